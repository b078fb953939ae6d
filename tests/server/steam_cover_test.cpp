// Steam pictures: fetched once from a picture server (a small real one here), kept on
// disk, misses kept for a day.
#include "pictures.h"
#include "pictures_samples.h"
#include "server_fixture.h"

namespace tk::server::testing {
namespace {

struct SteamCDN {
  httplib::Server svr;
  int port = svr.bind_to_any_port("127.0.0.1");
  std::atomic<int> hits = 0;
  std::atomic<bool> broken = false;
  std::string picture = samples::artworkJPEG(600, 900);  // as Steam's library_600x900
  std::jthread serving;

  SteamCDN() {
    svr.Get(R"(/apps/(\d+)/library_600x900\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      if (broken) res.status = 500;
      else if (req.matches[1] == "440") res.set_content(picture, "image/jpeg");
      else res.status = 404;
    });
    serving = std::jthread([this] { svr.listen_after_bind(); });
    test::eventually([this] { return svr.is_running(); }, std::chrono::seconds(5));
  }
  ~SteamCDN() { svr.stop(); }
};

TEST(SteamCover, FetchedOnceAndKept) {
  SteamCDN cdn;
  TestServer s([&](Options& o) { o.steamCDN = "http://127.0.0.1:" + std::to_string(cdn.port) + "/apps"; });
  User visitor(s);  // the shared page shows these pictures without a session
  for (int i = 0; i < 2; ++i) {
    // Converted once, when first fetched, and answered in the form asked for then as later;
    // a browser that takes no WebP gets Steam's picture.
    auto card = visitor.get("/api/steam-cover/440?size=card", {{"Accept", "image/webp,*/*"}});
    auto info = recognisePicture(card.body);
    ASSERT_TRUE(info) << card.status << " " << card.body;
    EXPECT_EQ(info->type, "image/webp");
    EXPECT_EQ(info->width, kCardPictureWidth);
    auto modern = visitor.get("/api/steam-cover/440", {{"Accept", "image/webp,*/*"}});
    ASSERT_EQ(modern.status, 200);
    EXPECT_EQ(modern.header("Content-Type"), "image/webp");
    EXPECT_LT(modern.body.size(), cdn.picture.size());
    EXPECT_EQ(modern.header("Vary"), "Accept");
    auto r = visitor.get("/api/steam-cover/440");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, cdn.picture);
    EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
  }
  EXPECT_EQ(cdn.hits, 1);

  // A miss is kept for a day; a failure of the picture server is not.
  cdn.broken = true;
  EXPECT_EQ(visitor.get("/api/steam-cover/570").status, 404);
  EXPECT_EQ(visitor.get("/api/steam-cover/570").status, 404);
  EXPECT_EQ(cdn.hits, 3);
  cdn.broken = false;
  EXPECT_EQ(visitor.get("/api/steam-cover/570").status, 404);
  EXPECT_EQ(visitor.get("/api/steam-cover/570").status, 404);
  EXPECT_EQ(cdn.hits, 4);
  s.clock += 86400;
  EXPECT_EQ(visitor.get("/api/steam-cover/570").status, 404);
  EXPECT_EQ(cdn.hits, 5);

  for (const char* bad : {"/api/steam-cover/44a", "/api/steam-cover/12345678901", "/api/steam-cover/..%2F440"})
    EXPECT_EQ(visitor.get(bad).status, 404) << bad;
  EXPECT_EQ(cdn.hits, 5);
}

}  // namespace
}  // namespace tk::server::testing

// The program's own server calls, the library upload, /local/info and /local/open-url.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <fstream>

#include "app_fixture.h"
#include "upstream.h"

namespace tk::client {
namespace {

using common::Json;
using test::AppServer;
using test::Upstream;
namespace fs = std::filesystem;

TEST(Call, AnswersAndRefusals) {
  Upstream up;
  up.svr.Get("/api/empty404", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  up.svr.Get("/api/refused", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(R"({"error":"not yours"})", "application/json");
  });
  up.svr.Get("/api/update", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(Json{{"ua", req.get_header_value("User-Agent")}, {"cookie", req.get_header_value("Cookie")},
                         {"xtk", req.get_header_value("X-TK")}}
                        .dump(),
                    "application/json");
  });
  AppServer s;
  auto far = Clock::now() + std::chrono::seconds(30);
  auto unreachable = s.app->call(far, "GET", "/api/update");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().message.starts_with("GET http://127.0.0.1:9/api/update: ")) << unreachable.error().message;
  s.app->cfg().update([&](Config& c) { c.server_url = up.origin() + "///"; });
  s.app->cfg().setSession("tok");
  auto ok = s.app->call(far, "GET", "/api/update");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ((*ok)["ua"], "TarnekLauncher/1.0.2 (Windows app)");
  EXPECT_EQ((*ok)["cookie"], "tk_session=tok");
  EXPECT_EQ((*ok)["xtk"], "1");
  EXPECT_EQ(s.app->call(far, "GET", "/api/empty404").error().message, "404 Not Found");
  EXPECT_EQ(s.app->call(far, "GET", "/api/refused").error().message, "not yours");
  EXPECT_EQ(s.app->cfg().session(), "tok") << "a program call never changes the session";

  s.app->cfg().update([](Config& c) { c.server_url = ""; });
  EXPECT_EQ(s.app->call(far, "GET", "/api/update").error().message, "no server set");
}

// A library with pictures for the upload tests.
struct Pictures {
  explicit Pictures(const fs::path& dir) : dir(dir) {}
  scan::Game icon(const std::string& gid, std::size_t size) {
    scan::Game g;
    g.gid = gid;
    g.title = gid;
    g.icon_path = (dir / ("icon" + std::to_string(count++) + ".png")).string();
    std::ofstream(g.icon_path) << std::string(size, 'p');
    return g;
  }
  fs::path dir;
  int count = 0;
};

TEST(Sync, UploadsTheLibraryThenMissingPictures) {
  Upstream up;
  Json answer = nullptr;
  up.svr.Post("/api/library/sync", [&](const httplib::Request& req, httplib::Response& res) {
    up.record(req);
    res.set_content(answer.dump(), "application/json");
  });
  up.svr.Put(R"(/api/library/(.*)/icon)", [&](const httplib::Request& req, httplib::Response& res) {
    up.record(req);
    if (req.path.find("fails") != std::string::npos) {
      res.status = 500;
      res.set_content(R"({"error":"disk full"})", "application/json");
    }
  });
  AppServer s;
  s.app->cfg().update([&](Config& c) { c.server_url = up.origin(); });
  Pictures pics(s.fixture.home.path());

  scan::Result r;
  r.sources = {"prism", "custom"};
  r.games.push_back(pics.icon("prism:a b/c", 10));         // escaped as one segment
  r.games.push_back(pics.icon("prism:covered", 10));       // the server has a cover
  r.games.push_back(pics.icon("prism:huge", 1u << 20));    // too large: skipped, no poster tried
  r.games.back().poster_url = "https://cdn1.epicgames.com/x.jpg";
  r.games.push_back(pics.icon("prism:fails", 10));         // refused: logged, the next one goes on
  scan::Game missing;
  missing.gid = "prism:missing";
  missing.icon_path = "/no/such/icon.png";
  r.games.push_back(missing);
  // A pipe and an endless device are no pictures, and are not waited on.
  ASSERT_EQ(::mkfifo((pics.dir / "pipe.png").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", pics.dir / "zero.png");
  for (const char* special : {"pipe.png", "zero.png"}) {
    scan::Game g;
    g.gid = std::string("prism:") + special;
    g.icon_path = (pics.dir / special).string();
    r.games.push_back(g);
  }
  for (int i = 0; i < 50; ++i) r.games.push_back(pics.icon("prism:n" + std::to_string(i), 5));
  answer = Json::array({Json{{"gid", "prism:covered"}, {"cover", "/covers/1.png"}}, Json{{"gid", "prism:x"}, {"cover", ""}}});

  EXPECT_FALSE(s.app->sync(Clock::now() + std::chrono::seconds(60), r));
  auto seen = up.requests();
  ASSERT_GE(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/library/sync");
  auto body = Json::parse(seen[0].body);
  EXPECT_EQ(body["games"].size(), r.games.size());
  EXPECT_EQ(body["sources"], Json::array({"prism", "custom"}));
  EXPECT_EQ(body["games"][0].size(), 9u);

  std::vector<std::string> puts;
  for (std::size_t i = 1; i < seen.size(); ++i) puts.push_back(seen[i].target);
  ASSERT_EQ(puts.size(), 40u) << "at most 40 uploads per sync";
  EXPECT_EQ(puts[0], "/api/library/prism:a%20b%2Fc/icon");
  EXPECT_EQ(puts[1], "/api/library/prism:fails/icon");
  EXPECT_EQ(puts[2], "/api/library/prism:n0/icon");
  EXPECT_EQ(puts[39], "/api/library/prism:n37/icon");
  EXPECT_EQ(seen[1].body, std::string(10, 'p'));
  EXPECT_EQ(httplib::detail::get_header_value(seen[1].headers, "Content-Type", 0, ""),
            std::string("application/octet-stream"));

  // A null answer means no covers at all; a refused upload of the library stops there.
  answer = nullptr;
  up.seen.clear();
  scan::Result one;
  one.games.push_back(pics.icon("prism:covered", 10));
  EXPECT_FALSE(s.app->sync(Clock::now() + std::chrono::seconds(60), one));
  EXPECT_EQ(up.requests().size(), 2u);
  answer = "not a list";
  auto err = s.app->sync(Clock::now() + std::chrono::seconds(60), one);
  ASSERT_TRUE(err);
}

TEST(Posters, OnlyTheStoresHostsAtOurSize) {
  EXPECT_EQ(posterRequestURL("https://cdn1.epicgames.com/offer/x/tall.jpg?w=360&b=2&h=10"),
            "https://cdn1.epicgames.com/offer/x/tall.jpg?b=2&h=900&resize=1&w=600");
  EXPECT_EQ(posterRequestURL("HTTPS://CDN2.UnrealEngine.com:443/a.png"),
            "https://CDN2.UnrealEngine.com:443/a.png?h=900&resize=1&w=600");
  // GOG's, Amazon's and itch's covers.
  for (const char* store : {"https://images.gog-statics.com/abc.png", "https://m.media-amazon.com/images/I/a.jpg",
                            "https://images-na.ssl-images-amazon.com/images/a.png", "https://img.itch.zone/aW1n/315x250.png"})
    EXPECT_EQ(posterRequestURL(store), std::string(store) + "?h=900&resize=1&w=600") << store;
  for (const char* no : {"http://cdn1.epicgames.com/a.jpg", "https://epicgames.com/a.jpg", "https://evil.com/a.jpg",
                         "https://cdn1.epicgames.com.evil.com/a.jpg", "https://xepicgames.com/a.jpg", "not a url"})
    EXPECT_FALSE(posterRequestURL(no)) << no;
}

TEST(Info, ReportsTheState) {
  AppServer s;
  auto [status, body] = s.json("GET", "/local/info");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body.dump(),
            R"({"version":"1.0.2","server_url":"http://127.0.0.1:9","logged_in":false,"scanning":false,"last_scan":0,"found":{},"big_screen":false})");
  ASSERT_EQ(s.json("POST", "/local/scan").first, 200);
  auto [s2, after] = s.json("GET", "/local/info");
  EXPECT_GT(after["last_scan"], 0);
  EXPECT_EQ(after["found"]["custom"], true);
}

TEST(OpenURL, OnlyWebLinks) {
  AppServer s;
  s.fixture.stub("xdg-open");
  for (const char* bad : {R"({"url":"mailto:a@b.c"})", R"({"url":"C:\\Windows\\notepad.exe"})", R"({"url":"https://"})",
                          R"({"url":"file:///etc/passwd"})"}) {
    auto res = s.window("POST", "/local/open-url", bad);
    EXPECT_EQ(res.status, 400) << bad;
    EXPECT_EQ(res.body, "{\"error\":\"only web links\"}\n") << bad;
  }
  EXPECT_EQ(s.window("POST", "/local/open-url", "nope").body, "{\"error\":\"invalid JSON\"}\n");
  auto ok = s.window("POST", "/local/open-url", R"({"url":"https://example.com/a?b=1"})");
  EXPECT_EQ(ok.status, 204);
  EXPECT_NE(s.fixture.recorded("xdg-open").find("\nhttps://example.com/a?b=1\n"), std::string::npos);
}

}  // namespace
}  // namespace tk::client

// Appearance settings and the background picture.
#include "pictures_samples.h"
#include "server_fixture.h"

namespace tk::server::testing {
namespace {

TEST(Settings, StoredAsSentPerAccount) {
  TestServer s;
  Community c(s);
  User a = c.add("anna"), b = c.add("ben");
  EXPECT_EQ(a.get("/api/settings").json(), Json::object());
  Json look = {{"theme", "light"}, {"accent", "#ff0066"}, {"nested", {{"z", 1}, {"a", {1, 2}}}}};
  EXPECT_EQ(a.put("/api/settings", look).status / 100, 2);
  auto back = a.get("/api/settings");
  EXPECT_EQ(back.json(), look);
  EXPECT_EQ(back.json().dump(), look.dump()) << "members keep their order";
  EXPECT_EQ(b.get("/api/settings").json(), Json::object());
  for (const char* body : {"[1,2]", "\"text\"", "{broken"})
    EXPECT_EQ(a.send("PUT", "/api/settings", body, "application/json").status, 400) << body;
  EXPECT_EQ(a.get("/api/settings").json(), look);
  EXPECT_EQ(User(s).get("/api/settings").status, 401);
}

TEST(Background, RecognisedByItsBytesAndPrivate) {
  TestServer s;
  Community c(s);
  User a = c.add("cleo"), b = c.add("dora");
  EXPECT_EQ(a.get("/api/background?v=1").status, 404);

  // A PNG sent as something else is still a PNG; a text claiming to be a PNG is not.
  std::string picture = samples::png(1920, 1080) + std::string(1000, 'x');
  EXPECT_EQ(a.putBytes("/api/background", picture, "image/jpeg").status / 100, 2);
  auto got = a.get("/api/background/" + std::to_string(c.idOf("cleo")) + "?v=2");
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.body, picture);
  EXPECT_EQ(got.header("Content-Type"), "image/png");
  EXPECT_EQ(got.header("X-Content-Type-Options"), "nosniff");
  EXPECT_TRUE(got.header("Cache-Control").starts_with("private")) << got.header("Cache-Control");
  EXPECT_EQ(a.putBytes("/api/background", "<script>alert(1)</script>", "image/png").status, 400);
  EXPECT_EQ(a.get("/api/background").body, picture) << "a refused upload leaves the old picture";

  // Only its owner gets it.
  EXPECT_EQ(b.get("/api/background").status, 404);
  EXPECT_EQ(User(s).get("/api/background").status, 401);

  EXPECT_EQ(a.del("/api/background").status / 100, 2);
  EXPECT_EQ(a.get("/api/background").status, 404);
}

// A browser keeps a picture by its address: each account's is at one of its own, and
// the address without an owner, still asked for by older pages, is never kept.
TEST(Background, AddressedByItsOwner) {
  TestServer s;
  Community c(s);
  User a = c.add("fay"), b = c.add("gus");
  const std::string fay = "/api/background/" + std::to_string(c.idOf("fay"));
  const std::string gus = "/api/background/" + std::to_string(c.idOf("gus"));
  std::string picture = samples::png(640, 360);
  ASSERT_EQ(a.putBytes("/api/background", picture).status / 100, 2);

  auto own = a.get(fay + "?v=5");
  ASSERT_EQ(own.status, 200);
  EXPECT_EQ(own.body, picture);
  EXPECT_EQ(own.header("Cache-Control"), "private, max-age=86400");
  auto old = a.get("/api/background?v=5");
  ASSERT_EQ(old.status, 200);
  EXPECT_EQ(old.body, picture);
  EXPECT_EQ(old.header("Cache-Control"), "no-store");

  // Nobody else's, under any id; an id that is no id names nothing.
  EXPECT_EQ(b.get(fay + "?v=5").status, 404);
  EXPECT_EQ(b.get(gus + "?v=5").status, 404) << "gus has no picture of his own";
  EXPECT_EQ(User(s).get(fay + "?v=5").status, 401);
  for (const char* bad : {"/api/background/0", "/api/background/-1", "/api/background/fay", "/api/background/1x"})
    EXPECT_EQ(a.get(bad).status, 404) << bad;
  EXPECT_EQ(a.del("/api/background").status / 100, 2);
  EXPECT_EQ(a.get(fay + "?v=6").status, 404);
}

TEST(Background, SizeAndDimensionLimits) {
  TestServer s;
  Community c(s);
  User a = c.add("eve");
  std::string header = samples::gif(100, 100);
  EXPECT_EQ(a.putBytes("/api/background", header + std::string(8 * 1024 * 1024 - header.size(), '\0')).status / 100, 2);
  EXPECT_EQ(a.putBytes("/api/background", header + std::string(8 * 1024 * 1024 - header.size() + 1, '\0')).status, 413);
  EXPECT_EQ(a.putBytes("/api/background", samples::webpLossless(16384, 16384)).status / 100, 2);
  for (auto big : {samples::webpExtended(16385, 10), samples::png(10, 16385), samples::jpeg(20000, 20000)})
    EXPECT_EQ(a.putBytes("/api/background", big).status, 400);
}

}  // namespace
}  // namespace tk::server::testing

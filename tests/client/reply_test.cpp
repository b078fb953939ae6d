#include "client/reply.h"

#include <gtest/gtest.h>

namespace tk::client {
namespace {

TEST(ReadJSON, ReadsTheFirstValueOnly) {
  Request req;
  req.body = R"({"gid":"steam:1","extra":[1,2]} trailing bytes {)";
  auto v = readJSON(req);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["gid"], "steam:1");
}

TEST(ReadJSON, RefusesBadAndOversizedBodies) {
  Request req;
  for (const char* bad : {"", "{", "{\"a\":}", "nul"}) {
    req.body = bad;
    EXPECT_FALSE(readJSON(req)) << bad;
  }
  // One value just over the limit is cut and no longer decodes; just under it does.
  std::string text(kMaxJSONBody - 2, 'x');
  req.body = "\"" + text + "\"";
  EXPECT_TRUE(readJSON(req));
  req.body = "\"" + text + "x\"";
  EXPECT_FALSE(readJSON(req));
}

TEST(WriteJSON, SetsTypeCacheAndLineFeed) {
  Response res;
  jsonErr(res, 409, "a scan is already running");
  EXPECT_EQ(res.status, 409);
  EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(res.body, "{\"error\":\"a scan is already running\"}\n");
}

TEST(ContentHashed, OnlyNamesThatCarryTheBuildsDigest) {
  struct Case {
    const char* name;
    bool hashed;
  } cases[] = {
      {"assets/index-9cIzRCCs.js", true},
      {"assets/index-D-gSEbf9.css", true},
      {"home/home-0f3kP1_A.css", true},
      {"assets/vendor.react-Ab12Cd34.js", true},
      {"home/home.css", false},
      {"icon.svg", false},
      {"index.html", false},
      {"assets/index-9cIzRCC.js", false},    // seven letters
      {"assets/index-9cIzRC.s.js", false},   // a dot among them
      {"assets/-9cIzRCCs.js", false},        // nothing before the digest
      {"assets/index-9cIzRCCs", false},      // no extension
      {"assets.v2-9cIzRCCs/index", false},   // the digest on the folder
  };
  for (const auto& c : cases) EXPECT_EQ(common::contentHashed(c.name), c.hashed) << c.name;
}

}  // namespace
}  // namespace tk::client

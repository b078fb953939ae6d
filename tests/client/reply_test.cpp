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

}  // namespace
}  // namespace tk::client

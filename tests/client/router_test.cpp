#include "client/router.h"

#include <gtest/gtest.h>

namespace tk::client {
namespace {

// Each route handler writes its own name, so a match can be told by its status text.
Router table() {
  Router r;
  auto named = [](std::string name) {
    return [name](const Request&, Response& res, const RouteArgs&) { res.reason = name; };
  };
  r.add("GET", "/local/ping", named("ping"));
  r.add("POST", "/local/custom/pick", named("pick"));
  r.add("POST", "/local/custom", named("add"));
  r.add("DELETE", "/local/custom/{gid}", named("delete"));
  r.add("POST", "/local/custom/{gid}/accept", named("accept"));
  r.add("", "/api/", named("proxy"));
  r.add("", "/", named("spa"));
  return r;
}

TEST(Router, MostSpecificPatternWins) {
  struct Case {
    const char* method;
    const char* path;
    const char* want;
    const char* segment;
  } cases[] = {
      {"GET", "/local/ping", "ping", ""},
      {"HEAD", "/local/ping", "ping", ""},  // GET answers HEAD
      {"POST", "/local/ping", "spa", ""},   // wrong method falls to the catch-all
      {"DELETE", "/local/custom/abc", "delete", "abc"},
      {"DELETE", "/local/custom/steam:440", "delete", "steam:440"},
      {"DELETE", "/local/custom/a/b", "spa", ""},  // {gid} is one segment
      {"DELETE", "/local/custom/", "spa", ""},
      {"POST", "/local/custom/pick", "pick", ""},
      {"DELETE", "/local/custom/pick", "delete", "pick"},
      {"POST", "/local/custom", "add", ""},
      {"PATCH", "/api/library/x", "proxy", ""},
      {"GET", "/api/", "proxy", ""},
      {"GET", "/api", "spa", ""},
      {"OPTIONS", "/anything/else", "spa", ""},
      {"DELETE", "/local/custom/a/", "spa", ""},  // a trailing slash is another path
      {"POST", "/local/custom/abc/accept", "accept", "abc"},
      {"POST", "/local/custom/abc/acceptx", "spa", ""},
  };
  Router r = table();
  for (const auto& c : cases) {
    auto m = r.match(c.method, c.path);
    ASSERT_TRUE(m) << c.method << " " << c.path;
    Request req;
    Response res;
    (*m->handler)(req, res, RouteArgs{});
    EXPECT_EQ(res.reason, c.want) << c.method << " " << c.path;
    EXPECT_EQ(m->segments.empty() ? "" : m->segments[0], c.segment) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace tk::client

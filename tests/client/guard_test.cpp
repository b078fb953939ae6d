/*
 * Checks which requests the App lets in and what it serves once they are past. A request is judged
 * by its Host, its cookie, and for local POSTs by X-TK and Origin; /boot and /control have checks
 * of their own. A one-time link from WindowURL is what hands a browser the cookie, after which the
 * page and its files can be fetched. AppServer's window sends an accepted request, while request
 * takes its headers from the test, so refusals are tested with the latter.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace tk::client {
namespace {

using test::AppServer;

constexpr std::string_view kNoCookiePage =
    "<p style='font-family:sans-serif'>Open Tarnek Launcher from its shortcut.</p>";

TEST(Guard, RefusesEveryRequestThatIsNotTheWindows) {
  AppServer s;
  std::string cookie = "tk_local=" + s.app->windowCookie();
  std::string port = s.app->Origin().substr(s.app->Origin().rfind(':') + 1);
  // Each refused row breaks one rule and satisfies those checked before it, so its answer tells
  // which check stopped it. The wrong-host row carries the right cookie, for instance, and the
  // wrong cookie has the right length. X-TK must be exactly "1". The "no origin" row is let
  // through: its 400 comes from the handler, which found no JSON, and its cookie is found behind
  // another one.
  struct Case {
    std::string name, method, path;
    common::Headers headers;
    int status;
    std::string body;
  } cases[] = {
      {"wrong host", "GET", "/", {{"Host", "localhost:" + port}, {"Cookie", cookie}}, 421, "wrong host\n"},
      {"no cookie", "GET", "/", {}, 403, std::string(kNoCookiePage)},
      {"wrong cookie", "GET", "/", {{"Cookie", "tk_local=" + std::string(64, '0')}}, 403, std::string(kNoCookiePage)},
      {"GET without X-TK", "GET", "/local/ping", {{"Cookie", cookie}}, 204, ""},
      {"POST without X-TK", "POST", "/local/scan", {{"Cookie", cookie}}, 403, "missing X-TK header\n"},
      {"X-TK true", "POST", "/local/scan", {{"Cookie", cookie}, {"X-TK", "true"}}, 403, "missing X-TK header\n"},
      {"X-TK 01", "POST", "/local/scan", {{"Cookie", cookie}, {"X-TK", "01"}}, 403, "missing X-TK header\n"},
      {"origin null", "POST", "/local/scan", {{"Cookie", cookie}, {"X-TK", "1"}, {"Origin", "null"}}, 403,
       "cross-site request\n"},
      {"no origin", "POST", "/local/open-url", {{"Cookie", "a=b; " + cookie}, {"X-TK", "1"}}, 400,
       "{\"error\":\"invalid JSON\"}\n"},
      {"control without secret", "POST", "/control/window", {}, 403, "no\n"},
      {"control wrong secret", "POST", "/control/window", {{"X-TK-Control", std::string(48, 'd')}}, 403, "no\n"},
      {"boot without token", "GET", "/boot", {}, 403,
       "this link was already used; open Tarnek Launcher from its shortcut\n"},
  };
  for (auto& c : cases) {
    auto res = s.request(c.method, c.path, c.headers);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.body, c.body) << c.name;
    // Every reply past the host check carries the security headers.
    EXPECT_EQ(res.header("X-Frame-Options"), c.status == 421 ? "" : "DENY") << c.name;
  }
}

TEST(Guard, SecurityHeadersOnThePage) {
  AppServer s;
  auto res = s.window("GET", "/");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(res.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(res.header("Content-Security-Policy"),
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' "
            "data:; script-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'");
}

TEST(Boot, ALinkSignsInOnceAndOnlyOnce) {
  AppServer s;
  std::string link = s.app->WindowURL();
  // Cutting off the origin leaves the path with its token, "/boot?t=" and what follows.
  std::string path = link.substr(s.app->Origin().size());
  auto first = s.request("GET", path);
  EXPECT_EQ(first.status, 302);
  EXPECT_EQ(first.header("Location"), "/");
  EXPECT_EQ(first.header("Set-Cookie"), "tk_local=" + s.app->windowCookie() + "; Path=/; HttpOnly; SameSite=Strict");
  // The first request used up the token, so the same link is now refused.
  auto second = s.request("GET", path);
  EXPECT_EQ(second.status, 403);
  EXPECT_EQ(second.body, "this link was already used; open Tarnek Launcher from its shortcut\n");
  // POST /boot passes the guard without a cookie and gets the page.
  auto post = s.request("POST", "/boot");
  EXPECT_EQ(post.status, 200);
  EXPECT_NE(post.body.find("tk-app"), std::string::npos);
}

TEST(Spa, ServesFilesAndThePageWithItsMarker) {
  // The version holds characters that would break out of the HTML attribute, so the page must show
  // them escaped.
  AppServer s("1.0.2<\"&>");
  auto page = s.window("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  // The marker goes in after the first <head> only; the second one, in the body, stays untouched.
  EXPECT_EQ(page.body,
            "<!doctype html><html><head><meta name=\"tk-app\" content=\"1.0.2&lt;&#34;&amp;&gt;\"><title>t</title>"
            "</head><body><head></body></html>");

  auto icon = s.window("GET", "/icon.svg");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.header("Content-Type"), "image/svg+xml");
  EXPECT_EQ(icon.body.find("tk-app"), std::string::npos);

  // Ranges and revalidation of the files.
  common::Headers cookie{{"Cookie", "tk_local=" + s.app->windowCookie()}};
  // Both ends of a range are included, so 0-6 is 7 bytes of the file's 14, the word "console".
  auto part = s.request("GET", "/assets/app-1234.js", {cookie[0], {"Range", "bytes=0-6"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "console");
  EXPECT_EQ(part.header("Content-Range"), "bytes 0-6/14");
  // Byte 100 lies past the end of a 14-byte file, so no part of the range can be served.
  EXPECT_EQ(s.request("GET", "/assets/app-1234.js", {cookie[0], {"Range", "bytes=100-200"}}).status, 416);
  auto full = s.request("GET", "/assets/app-1234.js", cookie);
  // An empty ETag would make the If-None-Match check below meaningless, hence the ASSERT.
  ASSERT_FALSE(full.header("ETag").empty());
  auto same = s.request("GET", "/assets/app-1234.js", {cookie[0], {"If-None-Match", full.header("ETag")}});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(s.request("GET", "/assets/app-1234.js", {cookie[0], {"If-None-Match", "\"other\""}}).status, 200);

  auto index = s.window("GET", "/index.html");
  EXPECT_EQ(index.status, 301);
  EXPECT_EQ(index.header("Location"), "/");

  // A directory, an unknown path and paths that climb out of the root all get the page with status
  // 200, not an error and not a file from elsewhere.
  for (const char* path : {"/assets/", "/no/such/path", "/../../etc/passwd", "/assets/../../etc/hostname"}) {
    auto res = s.window("GET", path);
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_NE(res.body.find("<meta name=\"tk-app\""), std::string::npos) << path;
  }
}

TEST(Spa, FilesGoInTheFormTheClientAccepts) {
  AppServer s;
  common::Headers cookie{{"Cookie", "tk_local=" + s.app->windowCookie()}};
  // Fixes the path and leaves the extra headers open, so expectEncodings can repeat the request
  // with different ones. path is captured by value because the parameter is gone once fetch
  // returns; s and cookie outlive the returned function.
  auto fetch = [&](const std::string& path) {
    return [&s, &cookie, path](const common::Headers& h) {
      common::Headers all = cookie;
      all.insert(all.end(), h.begin(), h.end());
      return s.request("GET", path, all);
    };
  };
  tk::test::expectEncodings(fetch("/assets/big-5678.js"), tk::test::sampleScript().plain);
  // Files that compressing didn't make smaller go as they are.
  tk::test::expectEncodings(fetch("/assets/cover.png"), "\x89PNG\r\n\x1a\n not compressed", false);

  // Ranges count the file's own bytes, whatever the client accepts.
  auto part = s.request("GET", "/assets/big-5678.js", {cookie[0], {"Range", "bytes=0-10"}, {"Accept-Encoding", "br"}});
  // The range 0-10 covers the 11 bytes of "console.log" in the plain file. Cut from a compressed
  // form they would be other bytes, so no Content-Encoding may be set here even though br is
  // accepted.
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Encoding"), "");
  EXPECT_EQ(part.body, "console.log");
}

}  // namespace
}  // namespace tk::client

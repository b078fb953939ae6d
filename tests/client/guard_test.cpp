/*
 * Sends HTTP requests to a real App and checks which ones its guard lets through, how a window
 * trades a one-time token for the cookie, and how the embedded files are served. Each test builds
 * its own AppServer, with a fresh home and data folder, so tests share no state. The Boot tests go
 * through the sign-in itself; the others take the cookie straight from windowCookie.
 */
#include <gtest/gtest.h>

#include <regex>

#include "app_fixture.h"

namespace tk::client {
namespace {

using test::AppServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kNoCookiePage =
    "<p style='font-family:sans-serif'>Open Tarnek Launcher from its shortcut.</p>";

TEST(Guard, RefusesEveryRequestThatIsNotTheWindows) {
  AppServer s;
  std::string cookie = "tk_local=" + s.app->windowCookie();
  // The port follows the last colon; the first belongs to the scheme. The wrong host row keeps the
  // right port and cookie, so only the name localhost can be what gets it refused.
  std::string port = s.app->Origin().substr(s.app->Origin().rfind(':') + 1);
  // The row without Origin passes the guard and shows it by its reply: the handler finds no JSON
  // in the empty body. X-TK counts only as exactly 1, so true and 01 are refused. The /control
  // rows get another refusal than the cookie page, since a different secret, X-TK-Control, decides
  // there; the wrong one has the right length.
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
  // Compared as one string, so even a reordered directive fails here.
  EXPECT_EQ(res.header("Content-Security-Policy"),
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; font-src 'self' "
            "data:; script-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'");
}

TEST(Boot, ALinkSignsInOnceAndOnlyOnce) {
  AppServer s;
  std::string link = s.app->WindowURL();
  // request() puts the origin in front again, so only the path and its token are kept.
  std::string path = link.substr(s.app->Origin().size());
  auto first = s.request("GET", path);
  EXPECT_EQ(first.status, 302);
  EXPECT_EQ(first.header("Location"), "/");
  EXPECT_EQ(first.header("Set-Cookie"), "tk_local=" + s.app->windowCookie() + "; Path=/; HttpOnly; SameSite=Strict");
  auto second = s.request("GET", path);
  EXPECT_EQ(second.status, 403);
  EXPECT_EQ(second.body, "this link was already used; open Tarnek Launcher from its shortcut\n");
  // POST /boot passes the guard without a cookie; without a token it signs nothing in.
  auto post = s.request("POST", "/boot");
  EXPECT_EQ(post.status, 403);
  EXPECT_EQ(post.body, "this link was already used; open Tarnek Launcher from its shortcut\n");
}

// The sign-in pages in the data folder.
std::vector<fs::path> signInPages(const fs::path& dir) {
  std::vector<fs::path> out;
  // The order of a directory_iterator is unspecified, so callers take the first page only after
  // checking that there is just one.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("sign-in-")) out.push_back(e.path());
  return out;
}

// The token that a sign-in page posts.
std::string postedToken(const fs::path& page) {
  std::smatch m;
  std::string text = common::readFile(page).value_or("");
  // The raw string needs its own delimiter because the pattern contains a closing parenthesis
  // followed by a quote, which would end a plain one. m points into text, so text has to be a
  // named string that outlives it. An unreadable file or no match gives an empty token.
  return std::regex_search(text, m, std::regex(R"re(name="t" value="([0-9a-f]{48})")re")) ? m[1].str() : "";
}

common::HttpResponse postToken(AppServer& s, const std::string& token) {
  // As a page opened from a file posts it: another origin, no cookie.
  return s.request("POST", "/boot", {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", "null"}},
                   "t=" + token);
}

// The window gets a page file of this user's alone, never the token: the page posts it,
// signs the window in once, and is gone as soon as its token is used.
TEST(Boot, TheWindowSignsInThroughAPageOnlyThisUserReads) {
  AppServer s;
  // PATH holds only the fixture's bin folder, so this stub is the browser that OpenWindow finds;
  // it has to exist before the call.
  s.fixture.stub("chromium");
  s.app->OpenWindow();
  ASSERT_TRUE(tk::test::eventually([&] { return !s.fixture.recorded("chromium").empty(); }, 5s));
  auto pages = signInPages(s.dir.path());
  ASSERT_EQ(pages.size(), 1u);
  const fs::path page = pages[0];
  EXPECT_EQ(fs::status(page).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  const std::string token = postedToken(page);
  ASSERT_FALSE(token.empty()) << common::readFile(page).value_or("");
  EXPECT_NE(common::readFile(page).value_or("").find("action=\"" + s.app->Origin() + "/boot\""), std::string::npos);
  const std::string args = s.fixture.recorded("chromium");
  // The stub writes one argument per line, so the line breaks on both sides prove that this is a
  // whole argument.
  EXPECT_NE(args.find("\n--app=" + platform::fileURL(page.string()) + "\n"), std::string::npos) << args;
  EXPECT_EQ(args.find(token), std::string::npos) << args;

  auto first = postToken(s, token);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.header("Set-Cookie"), "tk_local=" + s.app->windowCookie() + "; Path=/; HttpOnly; SameSite=Strict");
  // The link answered with a 302; this is a page of the App's own that moves on to /. Browsers
  // leave a SameSite=Strict cookie out of a navigation begun by another site, and the posting page
  // counts as one.
  EXPECT_NE(first.body.find(R"(<meta http-equiv="refresh" content="0;url=/">)"), std::string::npos) << first.body;
  EXPECT_FALSE(fs::exists(page)) << "the page goes once its token is used";
  auto second = postToken(s, token);
  EXPECT_EQ(second.status, 403);
  EXPECT_EQ(second.header("Set-Cookie"), "");
  // Its token is no link either.
  EXPECT_EQ(s.request("GET", "/boot?t=" + token).status, 403);
}

// An unused page goes when its token expires, at the end of the run, and, left behind by
// a run that ended without cleaning up, at the next start.
TEST(Boot, UnusedPagesGoWithTheirTokenOrTheRun) {
  AppServer s;
  s.fixture.stub("chromium");
  s.app->OpenWindow();
  // No wait is needed: the page is written before OpenWindow returns.
  auto pages = signInPages(s.dir.path());
  ASSERT_EQ(pages.size(), 1u);
  const std::string token = postedToken(pages[0]);
  s.app->dropExpiredSignIns(Clock::now());
  EXPECT_TRUE(fs::exists(pages[0])) << "not yet expired";
  // The time is passed in, so expiry is tested without waiting; the added second puts it clearly
  // past the token's life.
  s.app->dropExpiredSignIns(Clock::now() + kBootTokenLife + 1s);
  EXPECT_FALSE(fs::exists(pages[0]));
  EXPECT_EQ(postToken(s, token).status, 403);

  // Each window gets a page of its own, and dropSignInPages removes both although neither has
  // expired.
  s.app->OpenWindow();
  s.app->OpenWindow();
  EXPECT_EQ(signInPages(s.dir.path()).size(), 2u);
  s.app->dropSignInPages();
  EXPECT_TRUE(signInPages(s.dir.path()).empty());

  // The leftovers must be in place before NewApp, since creating the App is what clears them; this
  // one never listens.
  tk::test::TempDir other;
  ASSERT_TRUE(common::writeFile(other / "sign-in-0123456789abcdef.html", "old"));
  ASSERT_TRUE(common::writeFile(other / "config.json", "{}"));
  auto app = App::NewApp("1.0.2", common::FileTree(test::kWebFiles), other.path(), "http://127.0.0.1:9");
  EXPECT_TRUE(signInPages(other.path()).empty());
  EXPECT_TRUE(fs::exists(other / "config.json"));
}

TEST(Spa, ServesFilesAndThePageWithItsMarker) {
  AppServer s("1.0.2<\"&>");
  auto page = s.window("GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  // The marker follows the first head tag only; the second one, in the body, stays as it is. The
  // version is escaped, since its quote would otherwise end the attribute.
  EXPECT_EQ(page.body,
            "<!doctype html><html><head><meta name=\"tk-app\" content=\"1.0.2&lt;&#34;&amp;&gt;\"><title>t</title>"
            "</head><body><head></body></html>");

  auto icon = s.window("GET", "/icon.svg");
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(icon.header("Content-Type"), "image/svg+xml");
  EXPECT_EQ(icon.body.find("tk-app"), std::string::npos);

  // Ranges and revalidation of the files.
  common::Headers cookie{{"Cookie", "tk_local=" + s.app->windowCookie()}};
  // Both ends of a range count, so 0-6 is 7 of the file's 14 bytes. A range starting at 100 lies
  // past the end and gets 416.
  auto part = s.request("GET", "/assets/app-1234.js", {cookie[0], {"Range", "bytes=0-6"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "console");
  EXPECT_EQ(part.header("Content-Range"), "bytes 0-6/14");
  EXPECT_EQ(s.request("GET", "/assets/app-1234.js", {cookie[0], {"Range", "bytes=100-200"}}).status, 416);
  auto full = s.request("GET", "/assets/app-1234.js", cookie);
  ASSERT_FALSE(full.header("ETag").empty());
  auto same = s.request("GET", "/assets/app-1234.js", {cookie[0], {"If-None-Match", full.header("ETag")}});
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(s.request("GET", "/assets/app-1234.js", {cookie[0], {"If-None-Match", "\"other\""}}).status, 200);

  auto index = s.window("GET", "/index.html");
  EXPECT_EQ(index.status, 301);
  EXPECT_EQ(index.header("Location"), "/");

  // A path that names no embedded file gets the page with status 200, not a 404, and paths with ..
  // are no exception.
  for (const char* path : {"/assets/", "/no/such/path", "/../../etc/passwd", "/assets/../../etc/hostname"}) {
    auto res = s.window("GET", path);
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_NE(res.body.find("<meta name=\"tk-app\""), std::string::npos) << path;
  }
}

TEST(Spa, FilesGoInTheFormTheClientAccepts) {
  AppServer s;
  common::Headers cookie{{"Cookie", "tk_local=" + s.app->windowCookie()}};
  auto fetch = [&](const std::string& path) {
    // path is copied because the returned lambda outlives this call; s and cookie last for the
    // whole test, so references do.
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
  // 0-10 is 11 bytes of the plain script, although br is accepted and a br form exists.
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.header("Content-Encoding"), "");
  EXPECT_EQ(part.body, "console.log");
}

}  // namespace
}  // namespace tk::client

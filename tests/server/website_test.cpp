// The website: the landing page, the application page and their files.
#include "server_fixture.h"
#include "support/encodings.h"

namespace tk::server::testing {
namespace {

// sampleScript() builds its text on the first call, so it can be used here while globals are still
// being set up, and the text lives until the program ends. Only the last entry has gzip and Brotli
// forms.
const common::EmbeddedFile kFiles[] = {
    {"index.html", "<!doctype html><html><head><title>app</title></head></html>"},
    {"home/index.html", "<!doctype html><title>landing</title>"},
    {"home/home.css", "body{}"},
    {"assets/index-B4x9Qz_a.js", "console.log(1)"},
    {"icon.svg", "<svg/>"},
    {"secret.txt", "not part of the website"},
    {"assets/big-5678.js", test::sampleScript().plain, test::sampleScript().gzip, test::sampleScript().br},
};
const common::FileTree kWeb(kFiles);

// Addresses are mapped, not just looked up: /app/library/steam:440 is no file yet gets the
// application page, while secret.txt is in the tree and still gives 404. /apps shows that merely
// beginning with the letters of /app is not enough.
TEST(Website, Paths) {
  TestServer s([](Options& o) { o.web = &kWeb; });
  User visitor(s);
  struct Case {
    const char* path;
    int status;
    // nullptr leaves the exact text of the body open.
    const char* body;
  } cases[] = {
      {"/", 200, "<!doctype html><title>landing</title>"},
      {"/home/home.css", 200, "body{}"},
      {"/app", 200, "<!doctype html><html><head><title>app</title></head></html>"},
      {"/app/library/steam:440", 200, "<!doctype html><html><head><title>app</title></head></html>"},
      {"/s/abcdefghijkl_-", 200, "<!doctype html><html><head><title>app</title></head></html>"},
      {"/assets/index-B4x9Qz_a.js", 200, "console.log(1)"},
      {"/icon.svg", 200, "<svg/>"},
      {"/secret.txt", 404, nullptr},
      {"/s/a/b", 404, nullptr},
      {"/home/../secret.txt", 404, nullptr},
      {"/apps", 404, nullptr},
      {"/download/TarnekLauncher.exe", 404, nullptr},  // no release yet
  };
  for (const auto& c : cases) {
    auto r = visitor.get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.body) {
      EXPECT_EQ(r.body, c.body) << c.path;
    }
    // These checks run for the 404 answers too, so an error must carry the same headers as a page.
    EXPECT_EQ(r.body.find("tk-app"), std::string::npos) << c.path;
    EXPECT_EQ(r.header("X-Frame-Options"), "DENY") << c.path;
    EXPECT_NE(r.header("Content-Security-Policy").find("default-src 'self'"), std::string::npos) << c.path;
  }
  EXPECT_EQ(visitor.get("/").header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(visitor.get("/assets/index-B4x9Qz_a.js").header("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_FALSE(visitor.get("/assets/index-B4x9Qz_a.js").header("ETag").empty());
  // A file named by its digest is kept for a year; pages and other files are asked for
  // again every time, and answered 304 while unchanged.
  EXPECT_EQ(visitor.get("/assets/index-B4x9Qz_a.js").header("Cache-Control"), "public, max-age=31536000, immutable");
  // /app and /s/... give the same page under different addresses; each address must answer the tag
  // it gave out with 304.
  for (const char* path : {"/", "/app", "/s/abcdefghijkl_-", "/home/home.css", "/icon.svg"}) {
    auto first = visitor.get(path);
    EXPECT_EQ(first.header("Cache-Control"), "no-cache") << path;
    EXPECT_EQ(visitor.get(path, {{"If-None-Match", first.header("ETag")}}).status, 304) << path;
  }
}

TEST(Website, FilesGoInTheFormTheClientAccepts) {
  TestServer s([](Options& o) { o.web = &kWeb; });
  // The answer has to arrive as it was sent, since expectEncodings reads Content-Encoding and
  // decompresses the body itself. `compressed` stays at its default of true because this entry has
  // both forms.
  test::expectEncodings(
      [&](const common::Headers& h) {
        return common::send({"GET", s.origin() + "/assets/big-5678.js", h, {}, std::chrono::seconds(10)}).value();
      },
      test::sampleScript().plain);
}

}  // namespace
}  // namespace tk::server::testing

// Forwarding of /api/ to a real stand-in server on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>

#include "app_fixture.h"
#include "upstream.h"

namespace tk::client {
namespace {

using test::AppServer;
using test::Upstream;
namespace fs = std::filesystem;

// Peak resident memory of this process, in bytes.
std::size_t peakRSS() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

constexpr std::size_t kBig = 100u << 20;

struct Forwarding : testing::Test {
  void SetUp() override {
    up.svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      up.record(req);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    up.svr.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      if (req.path.ends_with("/big")) {
        res.set_content_provider(kBig, "application/octet-stream", [](std::size_t, std::size_t length, httplib::DataSink& sink) {
          static const std::string block(64 << 10, 'b');
          return sink.write(block.data(), std::min(length, block.size()));
        });
        return;
      }
      if (req.path.ends_with("/compressed")) {
        // The account server's compressed answer, made once, with a tag for that form.
        // (The stand-in's HTTP library would compress it again for a client that
        // accepts br; the real server never does.)
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        res.set_header("ETag", "\"lib-1-br\"");
        res.set_header("Vary", "Accept-Encoding");
        if (req.get_header_value("If-None-Match") == "\"lib-1-br\"") {
          res.status = 304;
          return;
        }
        res.set_header("Content-Encoding", "br");
        res.set_content(tk::test::sampleScript().br, "application/json");
        return;
      }
      if (req.path.ends_with("/login")) res.set_header("Set-Cookie", "tk_session=tok-123; Path=/; HttpOnly");
      if (req.path.ends_with("/logout")) res.set_header("Set-Cookie", "tk_session=; Path=/; Max-Age=0");
      if (req.path.ends_with("/other-cookie")) res.set_header("Set-Cookie", "theme=dark; Path=/");
      if (req.path.ends_with("/denied")) {
        res.status = 401;
        res.set_content(R"({"error":"sign in first"})", "application/json");
        return;
      }
      res.set_content(R"({"ok":true})", "application/json");
    });
    s.app->cfg().update([&](Config& c) { c.server_url = up.origin() + "/base?k=1"; });
  }

  Upstream up;
  AppServer s;
};

TEST_F(Forwarding, RewritesTheRequestAndKeepsTheSessionHere) {
  s.app->cfg().setSession("stored-token");
  auto res = s.request("GET", "/api/me?x=2",
                       {{"Cookie", "tk_local=" + s.app->windowCookie()},
                        {"Origin", s.app->Origin()},
                        {"Referer", s.app->Origin() + "/"},
                        {"X-TK", "1"},
                        {"X-Forwarded-For", "10.0.0.1"},
                        {"Accept", "application/json"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"ok":true})");
  auto seen = up.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/base/api/me");
  EXPECT_EQ(seen[0].query, "k=1&x=2");
  auto header = [&](const char* name) { return httplib::detail::get_header_value(seen[0].headers, name, 0, ""); };
  EXPECT_EQ(std::string(header("Cookie")), "tk_session=stored-token");
  EXPECT_EQ(std::string(header("Origin")), "");
  EXPECT_EQ(std::string(header("Referer")), "");
  EXPECT_EQ(std::string(header("X-Forwarded-For")), "");
  EXPECT_EQ(std::string(header("X-TK")), "1");
  EXPECT_EQ(std::string(header("Accept")), "application/json");
  EXPECT_EQ(std::string(header("User-Agent")), "TarnekLauncher/1.0.2 (Windows app)");
  EXPECT_EQ(std::string(header("Host")), "127.0.0.1:" + std::to_string(up.port));
}

TEST_F(Forwarding, SessionCookiesAreCapturedAndNeverReachTheWindow) {
  auto login = s.window("GET", "/api/auth/login");
  EXPECT_EQ(login.status, 200);
  EXPECT_EQ(login.header("Set-Cookie"), "");
  EXPECT_EQ(s.app->cfg().session(), "tok-123");
  EXPECT_TRUE(fs::exists(s.dir / "session.dat"));

  auto other = s.window("GET", "/api/other-cookie");
  EXPECT_EQ(other.header("Set-Cookie"), "");
  EXPECT_EQ(s.app->cfg().session(), "tok-123");

  auto logout = s.window("GET", "/api/auth/logout");
  EXPECT_EQ(logout.header("Set-Cookie"), "");
  EXPECT_EQ(s.app->cfg().session(), "");
  EXPECT_FALSE(fs::exists(s.dir / "session.dat"));

  s.app->cfg().setSession("again");
  auto denied = s.window("GET", "/api/denied");
  EXPECT_EQ(denied.status, 401);
  EXPECT_EQ(denied.body, R"({"error":"sign in first"})");
  EXPECT_EQ(s.app->cfg().session(), "") << "a 401 signs out";
  auto info = s.json("GET", "/local/info");
  EXPECT_EQ(info.second["logged_in"], false);
}

TEST_F(Forwarding, NoServerOrNoAnswer) {
  s.app->cfg().update([](Config& c) { c.server_url = ""; });
  auto none = s.window("GET", "/api/me");
  EXPECT_EQ(none.status, 503);
  EXPECT_EQ(none.body, "{\"error\":\"set the server address first\"}\n");
  s.app->cfg().update([](Config& c) { c.server_url = "ftp://127.0.0.1"; });
  EXPECT_EQ(s.window("GET", "/api/me").status, 503);

  s.app->cfg().update([](Config& c) { c.server_url = "http://127.0.0.1:9"; });
  auto down = s.window("POST", "/api/library/sync", "{}");
  EXPECT_EQ(down.status, 502);
  EXPECT_EQ(down.body, "{\"error\":\"can't reach the Tarnek Launcher server\"}\n");
}

TEST_F(Forwarding, EncodingsAndTagsPassUnchanged) {
  common::Headers h{{"Cookie", "tk_local=" + s.app->windowCookie()}, {"Accept-Encoding", "gzip, deflate, br"}};
  auto res = s.request("GET", "/api/library/compressed", h);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.header("Content-Encoding"), "br");
  EXPECT_EQ(res.header("ETag"), "\"lib-1-br\"");
  EXPECT_EQ(res.header("Vary"), "Accept-Encoding");
  EXPECT_EQ(res.body, tk::test::sampleScript().br) << "the bytes as the server sent them";
  EXPECT_EQ(up.requests().back().headers.find("Accept-Encoding")->second, "gzip, deflate, br");

  h.emplace_back("If-None-Match", "\"lib-1-br\"");
  auto again = s.request("GET", "/api/library/compressed", h);
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  EXPECT_EQ(again.header("ETag"), "\"lib-1-br\"");
}

TEST_F(Forwarding, LargeBodiesStreamBothWays) {
  std::atomic<std::size_t> received = 0;
  up.svr.Put(".*", [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& reader) {
    reader([&](const char*, std::size_t n) {
      received += n;
      return true;
    });
    res.set_content("{}", "application/json");
  });
  [[maybe_unused]] std::size_t before = peakRSS();

  // Up: 100 MiB from a generator, through the program, into a counter.
  std::size_t sent = 0;
  common::StreamHandlers upload;
  upload.bodyLength = kBig;
  upload.readBody = [&](char* buf, std::size_t size) {
    std::size_t n = std::min(size, kBig - sent);
    std::fill_n(buf, n, 'u');
    sent += n;
    return n;
  };
  long status = 0;
  upload.onHeaders = [&](long st, const std::string&, const common::Headers&) { status = st; };
  upload.onData = [](std::string_view) { return true; };
  ASSERT_TRUE(common::stream({.method = "PUT", .url = s.app->Origin() + "/api/library/x/icon",
                              .headers = {{"Cookie", "tk_local=" + s.app->windowCookie()}, {"X-TK", "1"},
                                          {"Content-Type", "application/octet-stream"}}},
                             upload));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(received.load(), kBig);

  // Down: 100 MiB from the server, through the program, counted as it arrives.
  std::size_t got = 0;
  common::StreamHandlers download;
  download.onHeaders = [&](long st, const std::string&, const common::Headers&) { status = st; };
  download.onData = [&](std::string_view d) {
    got += d.size();
    return true;
  };
  ASSERT_TRUE(common::stream({.method = "GET", .url = s.app->Origin() + "/api/big",
                              .headers = {{"Cookie", "tk_local=" + s.app->windowCookie()}}},
                             download));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(got, kBig);
#ifndef __SANITIZE_ADDRESS__
  // (AddressSanitizer holds freed memory back in quarantine, so it can't measure this.)
  EXPECT_LT(peakRSS() - before, 40u << 20) << "the bodies went through without being held";
#endif
}

}  // namespace
}  // namespace tk::client

namespace tk::client {
namespace {

TEST_F(Forwarding, FormUploadsGoThroughByteForByte) {
  std::string got, type;
  up.svr.Post(".*", [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    type = req.get_header_value("Content-Type");
    // Read as raw bytes whatever the type says.
    const_cast<httplib::Request&>(req).headers.erase("Content-Type");
    reader([&](const char* d, std::size_t n) {
      got.append(d, n);
      return true;
    });
    res.set_content(R"({"version":"1.2.3"})", "application/json");
  });
  using namespace std::string_literals;
  const std::string form =
      "--XyZ\r\nContent-Disposition: form-data; name=\"manifest\"; filename=\"release.json\"\r\n\r\n{}\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"exe\"; filename=\"TarnekLauncher.exe\"\r\n\r\nMZ\0\1\r\n"
      "--XyZ--\r\n"s;
  auto r = common::send({.method = "POST", .url = s.app->Origin() + "/api/admin/update",
                         .headers = {{"Cookie", "tk_local=" + s.app->windowCookie()}, {"X-TK", "1"},
                                     {"Content-Type", "multipart/form-data; boundary=XyZ"}},
                         .body = form});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(type, "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(got, form);
}

}  // namespace
}  // namespace tk::client

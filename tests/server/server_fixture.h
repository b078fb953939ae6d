#pragma once
// A real account server on a free loopback port, with its data in a temporary folder
// and a clock the test moves, and users that talk to it over HTTP with their own cookie.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "api.h"
#include "common/http_server.h"
#include "common/json.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "test_database.h"

namespace tk::server::testing {

using common::Json;

struct Reply {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  Json json() const { return Json::parse(body, nullptr, false); }
  std::string error() const {
    auto j = json();
    return j.is_object() && j.contains("error") && j["error"].is_string() ? j["error"].get<std::string>() : "";
  }
  std::string header(const char* name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

class TestServer {
 public:
  explicit TestServer(const std::function<void(Options&)>& tweak = {}) {
    // No store to search for pictures unless a test starts one: a refused connection.
    Options opt{.data = dir.path(), .database = db.url(), .releaseKey = TK_TEST_RELEASE_KEY,
                .steamStore = "http://127.0.0.1:1", .web = nullptr,
                .now = [this] { return clock.load(); }, .slowLogin = std::chrono::milliseconds(0)};
    port = *http.bind("127.0.0.1", 0);
    opt.publicURL = origin();
    if (tweak) tweak(opt);
    api = std::move(*Api::open(opt));
    firstInvite = api->firstAdminInvite().value_or("");
    serving = std::jthread([this] {
      http.serve([this](const auto& req, auto& res, const auto* s) { api->handle(req, res, s); },
                 [this](const auto& req, auto& res) { return api->bodyPolicy(req, res); },
                  [this](const auto& req, auto& res) { return api->quick(req, res); });
    });
    test::eventually([this] { return http.running(); }, std::chrono::seconds(5));
  }
  ~TestServer() {
    http.stop();
    serving.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  test::TempDir dir;
  TestDatabase db{dir.path()};
  std::atomic<std::int64_t> clock{1'800'000'000};
  // Several loops, as the real server runs: the suites go through the hand-over between them.
  common::HttpServer http{{.workers = 16, .loops = 4}};
  int port = 0;
  std::unique_ptr<Api> api;
  std::string firstInvite;
  std::jthread serving;
};

// One browser or program: its own connection and its own session cookie.
class User {
 public:
  explicit User(const TestServer& s) : User(s.port) {}
  explicit User(int port) : cli_("127.0.0.1", port) { cli_.set_read_timeout(60, 0); }

  Reply get(const std::string& path, httplib::Headers extra = {}) { return send("GET", path, "", "", extra); }
  Reply post(const std::string& path, const Json& body = Json::object(), httplib::Headers extra = {}) {
    return send("POST", path, body.dump(), "application/json", extra);
  }
  Reply put(const std::string& path, const Json& body) { return send("PUT", path, body.dump(), "application/json"); }
  Reply patch(const std::string& path, const Json& body) { return send("PATCH", path, body.dump(), "application/json"); }
  Reply del(const std::string& path, const Json& body = nullptr) {
    return send("DELETE", path, body.is_null() ? "" : body.dump(), body.is_null() ? "" : "application/json");
  }
  Reply putBytes(const std::string& path, const std::string& bytes, const std::string& type = "application/octet-stream") {
    return send("PUT", path, bytes, type);
  }

  // With X-TK: 1 unless `extra` says otherwise, and the session cookie when there is one.
  Reply send(const std::string& method, const std::string& path, const std::string& body, const std::string& type,
             httplib::Headers extra = {}) {
    httplib::Headers h = std::move(extra);
    if (method != "GET" && !h.count("X-TK")) h.emplace("X-TK", "1");
    if (h.count("X-TK") && h.find("X-TK")->second.empty()) h.erase("X-TK");
    if (!session.empty()) h.emplace("Cookie", "tk_session=" + session);
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = h;
    req.body = body;
    if (!type.empty()) req.set_header("Content-Type", type);
    httplib::Response res;
    httplib::Error err;
    if (!cli_.send(req, res, err)) return Reply{0, "", {}};
    for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
      const std::string& c = it->second;
      if (!c.starts_with("tk_session=")) continue;
      std::string value = c.substr(11, c.find(';') - 11);
      session = c.find("Max-Age=0") != std::string::npos ? "" : value;
    }
    return Reply{res.status, res.body, res.headers};
  }

  std::string session;

 private:
  httplib::Client cli_;
};

inline const char* kPassword = "correct horse";

// Registers a user with the invite; fails the test when that doesn't work.
inline User registered(const TestServer& s, const std::string& invite, const std::string& name) {
  User u(s);
  auto r = u.post("/api/register", {{"invite", invite}, {"username", name}, {"password", kPassword}});
  EXPECT_EQ(r.status, 200) << name << ": " << r.body;
  return u;
}

// An administrator (made with the first invite) who hands out invites for more users.
struct Community {
  TestServer& server;
  User admin;
  explicit Community(TestServer& s) : server(s), admin(registered(s, s.firstInvite, "admin")) {}

  std::string invite(int uses = 1, int days = 14) {
    auto r = admin.post("/api/admin/invites", {{"note", ""}, {"uses", uses}, {"days", days}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json().value("code", "");
  }
  User add(const std::string& name) { return registered(server, invite(), name); }
  std::int64_t idOf(const std::string& name) {
    for (const auto& u : admin.get("/api/admin/users").json())
      if (u["username"] == name) return u["id"].get<std::int64_t>();
    return 0;
  }
};

}  // namespace tk::server::testing

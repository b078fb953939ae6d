#pragma once
// What the fault tests share: the real tarnek-server as a process, a PostgreSQL server of
// their own that they stop, freeze and start again, and loops of reads whose every
// answer is timed and kept, so that each fault can be told in figures.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/server_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::faults {

using server::testing::Json;
using server::testing::kPassword;
using server::testing::User;
using Clock = std::chrono::steady_clock;

inline constexpr const char* kUnavailable = "the database is unavailable, try again shortly";

inline double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// One line of figures for the test's output.
inline void report(const std::string& line) { std::printf("[fault] %s\n", line.c_str()); }

// tarnek-server on a port of its own, started again on the same port and data.
class ServerProc {
 public:
  ServerProc(std::filesystem::path data, std::string database = "")
      : data_(std::move(data)), database_(std::move(database)) {}

  void start() {
    std::vector<std::string> args{"--listen", "127.0.0.1:" + std::to_string(port), "--data", data_.string(),
                                  "--release-key", TK_TEST_RELEASE_KEY, "--trusted-proxy", "127.0.0.1"};
    if (!database_.empty()) args.insert(args.end(), {"--database", database_});
    proc_.emplace(TK_SERVER_EXE, args);
    ASSERT_TRUE(test::eventually([&] { return proc_->stderrText().find("listening on") != std::string::npos; },
                                 std::chrono::seconds(30)))
        << proc_->stderrText();
  }
  void kill9() {
    ::kill(proc_->pid(), SIGKILL);
    proc_->wait(std::chrono::seconds(10));
  }
  // The first administrator's invite, printed at the first start.
  std::string invite() const {
    std::smatch m;
    std::string out = proc_->stderrText();
    return std::regex_search(out, m, std::regex("admin invite: ([A-Z0-9-]+)")) ? m[1].str() : "";
  }
  std::string output() const { return proc_ ? proc_->stderrText() : ""; }
  bool running() { return proc_ && !proc_->wait(std::chrono::milliseconds(0)); }

  int port = test::reusablePort();

 private:
  std::filesystem::path data_;
  std::string database_;
  std::optional<test::Process> proc_;
};

// A PostgreSQL server of the test's own (tests/support/postgres.sh).
class OwnPostgres {
 public:
  OwnPostgres() { ctl("start"); }
  ~OwnPostgres() { ctl("stop"); }
  OwnPostgres(const OwnPostgres&) = delete;
  OwnPostgres& operator=(const OwnPostgres&) = delete;

  // A new database on it, by its address.
  std::string database(const std::string& name) {
    server::store::openPostgres(base() + "postgres")->exec("CREATE DATABASE " + name);
    return base() + name;
  }
  void ctl(const std::string& cmd) {
    std::string line = std::string(TK_POSTGRES_SCRIPT) + " " + cmd + " " + (state_ / "pg").string();
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
  }

 private:
  std::string base() const {
    std::ifstream in(state_ / "pg" / "url");
    std::string url;
    std::getline(in, url);
    return url;
  }
  test::TempDir state_;
};

// Requests sent over and over by a few threads, each timed.
class RequestLoop {
 public:
  struct Hit {
    Clock::time_point start, end;
    int status;  // 0: no answer
    std::string error;
  };
  // Each thread sends GET `paths[i % size]` to `port`, with the cookie when it is given.
  RequestLoop(int port, std::vector<std::string> paths, std::string session, int threads) {
    for (int i = 0; i < threads; ++i)
      threads_.emplace_back([this, port, path = paths[i % paths.size()], session] { run(port, path, session); });
  }
  ~RequestLoop() { stop(); }

  void stop() {
    done_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  std::vector<Hit> hits() {
    std::scoped_lock lock(mu_);
    return hits_;
  }

 private:
  void run(int port, const std::string& path, const std::string& session) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(2, 0);
    c.set_read_timeout(20, 0);
    httplib::Headers h;
    if (!session.empty()) h.emplace("Cookie", "tk_session=" + session);
    while (!done_) {
      Hit hit{Clock::now(), {}, 0, ""};
      if (auto r = c.Get(path, h)) {
        hit.status = r->status;
        auto j = Json::parse(r->body, nullptr, false);
        if (j.is_object() && j.contains("error") && j["error"].is_string()) hit.error = j["error"];
      }
      hit.end = Clock::now();
      {
        std::scoped_lock lock(mu_);
        hits_.push_back(std::move(hit));
      }
      // Don't spin on a refused connection.
      if (hit.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::atomic<bool> done_{false};
  std::mutex mu_;
  std::vector<Hit> hits_;
  std::vector<std::thread> threads_;
};

// What the requests that started in [from, to) came to.
struct Tally {
  int ok = 0, unavailable = 0, failed = 0, hung = 0;
  double slowest = 0;

  Tally(const std::vector<RequestLoop::Hit>& hits, Clock::time_point from, Clock::time_point to) {
    for (const auto& h : hits) {
      if (h.start < from || h.start >= to) continue;
      double took = secondsBetween(h.start, h.end);
      slowest = std::max(slowest, took);
      if (took > 5) ++hung;
      if (h.status == 200)
        ++ok;
      else if (h.status == 503 && h.error == kUnavailable)
        ++unavailable;
      else
        ++failed;
    }
  }
  int total() const { return ok + unavailable + failed; }
  std::string text() const {
    char out[200];
    std::snprintf(out, sizeof out, "%d requests: %d ok, %d answered 503 unavailable, %d failed otherwise, %d over 5 s "
                  "(slowest %.2f s)", total(), ok, unavailable, failed, hung, slowest);
    return out;
  }
};

// Seconds from `from` until the requests succeed again: the end of the last one started
// after `from` that did not succeed (0 when none failed); none when they never did.
inline std::optional<double> recoveredAfter(const std::vector<RequestLoop::Hit>& hits, Clock::time_point from) {
  Clock::time_point last = from;
  bool okAfter = false;
  for (const auto& h : hits) {
    if (h.start < from) continue;
    if (h.status != 200) last = std::max(last, h.end);
  }
  for (const auto& h : hits)
    if (h.start >= last && h.status == 200) okAfter = true;
  if (!okAfter) return std::nullopt;
  return secondsBetween(from, last);
}

// A library of `n` games whose titles all carry `version`: a library found mixed after
// a fault has titles of two versions.
inline Json library(int n, int version) {
  Json games = Json::array();
  for (int i = 1; i <= n; ++i)
    games.push_back({{"gid", "steam:" + std::to_string(i)}, {"source", "steam"},
                     {"title", "Game " + std::to_string(i) + " v" + std::to_string(version)},
                     {"app_id", std::to_string(i)}, {"installed", i % 2 == 0}, {"size_bytes", 1000 * i},
                     {"last_played", 0}, {"playtime_min", version}, {"detail", ""}});
  return {{"games", games}, {"sources", {"steam", "custom"}}};
}

// The versions the titles of a library read back carry (one for a whole library).
inline std::set<int> versionsOf(const Json& lib) {
  std::set<int> out;
  if (!lib.is_array()) return {-1};
  for (const auto& g : lib) {
    std::string t = g.value("title", "");
    out.insert(std::stoi(t.substr(t.rfind('v') + 1)));
  }
  return out;
}

// Registers the first administrator and gives back the signed-in user.
inline User administrator(ServerProc& s) {
  User admin(s.port);
  auto r = admin.post("/api/register", {{"invite", s.invite()}, {"username", "admin"}, {"password", kPassword}});
  EXPECT_EQ(r.status, 200) << r.body << s.output();
  return admin;
}

// A small file system of its own that the test fills up.
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at, int mib) : at_(at) {
    std::filesystem::create_directories(at);
    mounted_ = mount("tk-faults", at.c_str(), "tmpfs", 0, ("size=" + std::to_string(mib) + "m").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Writes a file until the disk has no room left.
  void fill(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    std::string block(64 * 1024, 'x');
    while (out.write(block.data(), block.size()) && out.flush()) {
    }
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace tk::faults

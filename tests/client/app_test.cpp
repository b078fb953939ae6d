/*
 * Runs a real App through taking over a port, its watch loop, its routes and the files it reads at
 * start. Tests that need no traffic build the App with newApp on a temporary directory; the others
 * use AppServer, which answers requests. The Listen tests hand over state in TK_RESUME, a variable
 * of the whole process, so it is set before the App is built and must be gone after Listen. The
 * Watch tests run on real time with shortened limits, and their margins depend on each other.
 */
#include "client/app.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app_fixture.h"
#include "common/files.h"
#include "platform/platform.h"

namespace tk::client {
namespace {

using namespace std::chrono_literals;
using test::AppServer;

// A plain socket that holds a loopback port until released.
class PortHolder {
 public:
  // The port is left at 0, so the kernel picks a free one, and getsockname then reads back which
  // it was.
  PortHolder() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~PortHolder() { release(); }
  // Setting fd_ to -1 makes a second call harmless: the destructor runs after an early release and
  // must not close a descriptor number that something else has since been given.
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::unique_ptr<App> newApp(const tk::test::TempDir& dir) {
  return App::NewApp("1.0.2", common::FileTree(test::kWebFiles), dir.path(), "http://127.0.0.1:9");
}

TEST(Listen, TakesOverAResumedOriginOnceItsPortFrees) {
  tk::test::TempDir dir;
  PortHolder holder;
  std::string origin = "http://127.0.0.1:" + std::to_string(holder.port());
  // 64 characters is the length a resumed cookie must have; the next test shows 63 being refused.
  std::string cookie(64, 'k');
  platform::setEnv("TK_RESUME", origin + "|" + cookie);
  // The port is still busy when Listen starts, so Listen has to keep trying for about a second.
  // The thread is declared after holder, so it is joined before holder is destroyed.
  std::jthread freeLater([&] {
    std::this_thread::sleep_for(1s);
    holder.release();
  });
  auto app = newApp(dir);
  auto server = app->Listen();
  ASSERT_TRUE(server);
  EXPECT_TRUE(app->Resumed);
  EXPECT_EQ(app->Origin(), origin);
  EXPECT_EQ(app->windowCookie(), cookie);
  EXPECT_EQ(app->ResumeEnv(), origin + "|" + cookie);
  EXPECT_FALSE(platform::getEnv("TK_RESUME"));
}

TEST(Listen, UnusableResumeValuesGiveAFreshPort) {
  PortHolder holder;  // keeps the named port busy, so a fresh one is plainly different
  std::string port = std::to_string(holder.port());
  const std::string values[] = {
      "http://127.0.0.1:" + port + "|" + std::string(63, 'k'),  // cookie one short
      "http://localhost:" + port + "|" + std::string(64, 'k'),  // not the loopback address
      "https://127.0.0.1:" + port + "|" + std::string(64, 'k'),
      "http://127.0.0.1:" + port + std::string(64, 'k'),  // no "|"
  };
  for (const auto& value : values) {
    tk::test::TempDir dir;
    platform::setEnv("TK_RESUME", value);
    auto app = newApp(dir);
    // Noted before Listen, so the later comparison shows that the refused value's cookie was not
    // taken over.
    std::string freshCookie = app->windowCookie();
    auto start = Clock::now();
    auto server = app->Listen();
    ASSERT_TRUE(server) << value;
    EXPECT_LT(Clock::now() - start, 1s) << "an unusable value is not retried: " << value;
    EXPECT_FALSE(app->Resumed) << value;
    EXPECT_TRUE(app->Origin().starts_with("http://127.0.0.1:")) << value;
    EXPECT_NE(app->Origin(), "http://127.0.0.1:" + port) << value;
    EXPECT_EQ(app->windowCookie(), freshCookie) << value;
    EXPECT_FALSE(platform::getEnv("TK_RESUME")) << value;
  }
}

TEST(Watch, EndsASilentProgramAndKeepsAPingedOne) {
  tk::test::TempDir dir;
  auto app = newApp(dir);
  // Pings come every 100 ms, well inside the 300 ms silence limit, and the 1500 ms loop outlasts
  // both limits.
  app->watchTimes = {.step = 20ms, .firstPing = 600ms, .silence = 300ms};
  auto server = app->Listen();
  ASSERT_TRUE(server);
  // serve blocks, so it gets its own thread. The stop() at the end of the test is what lets this
  // thread be joined.
  std::jthread serving([&, h = app->Handler()] { (*server)->serve(h, App::streams); });
  tk::test::eventually([&] { return (*server)->running(); }, 5s);

  auto start = Clock::now();
  std::jthread watching([&] { app->Watch(start); });
  auto ping = [&] {
    auto res = common::send({"GET", app->Origin() + "/local/ping", {{"Cookie", "tk_local=" + app->windowCookie()}}, {}, 5s});
    // Inside a lambda a failed ASSERT leaves only the lambda, not the test.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    EXPECT_EQ(res->body, "");
  };
  // Pinged every 100 ms for well over the first-ping and silence limits: keeps running.
  Clock::time_point lastSent;
  while (Clock::now() - start < 1500ms) {
    // Taken before the request goes out, so the time measured from it can't be shorter than the
    // silence the App saw.
    lastSent = Clock::now();
    ping();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(app->Quit().raised());
  // Silence ends it, once the silence limit has passed since the last ping.
  EXPECT_TRUE(tk::test::eventually([&] { return app->Quit().raised(); }, 3s));
  EXPECT_GT(Clock::now() - lastSent, 300ms);
  (*server)->stop();
}

TEST(Watch, NoPingAtAllEndsAfterTheFirstPingLimit) {
  tk::test::TempDir dir;
  auto app = newApp(dir);
  // The silence limit is far below the first-ping limit: were it applied before any ping, Watch
  // would end after about 50 ms and the 400 ms check would fail.
  app->watchTimes = {.step = 20ms, .firstPing = 400ms, .silence = 50ms};
  auto start = Clock::now();
  app->Watch(start);  // returns only once it has raised the signal
  EXPECT_TRUE(app->Quit().raised());
  EXPECT_GE(Clock::now() - start, 400ms);
}

TEST(QuitSignal, OnlyTheFirstRaiseCounts) {
  QuitSignal q;
  EXPECT_FALSE(q.raised());
  std::jthread a([&] { q.raise(); }), b([&] { q.raise(); });
  q.wait();
  EXPECT_TRUE(q.raised());
}

TEST(Routes, PathsReachTheirHandlers) {
  AppServer s;
  auto ping = s.window("GET", "/local/ping");
  EXPECT_EQ(ping.status, 204);
  EXPECT_EQ(ping.body, "");

  // The wrong method on a local path gets the page, not an error.
  auto postPing = s.window("POST", "/local/ping");
  EXPECT_EQ(postPing.status, 200);
  EXPECT_NE(postPing.body.find("<meta name=\"tk-app\""), std::string::npos);

  auto del = s.window("DELETE", "/local/custom/abc");
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(del.body, "{\"ok\":true}\n");
  // The route takes one segment after custom/, so a/b matches no local route and gets the page.
  auto deeper = s.window("DELETE", "/local/custom/a/b");
  EXPECT_EQ(deeper.status, 200);
  EXPECT_EQ(deeper.header("Content-Type"), "text/html; charset=utf-8");
}

TEST(WindowURL, MakesAOneTimeLinkOnTheOrigin) {
  AppServer s;
  std::string link = s.app->WindowURL();
  EXPECT_TRUE(link.starts_with(s.app->Origin() + "/boot?t=")) << link;
  // "/boot?t=" is 8 characters and the token 48.
  EXPECT_EQ(link.size(), s.app->Origin().size() + 8 + 48);
}

TEST(NewApp, ReadsTheLastScanWhenItParses) {
  tk::test::TempDir dir;
  EXPECT_FALSE(newApp(dir)->lastScan());
  ASSERT_TRUE(common::writeFile(dir / "scan.json", R"({"games":[{"gid":"steam:1","title":"One"}],"at":5})"));
  auto last = newApp(dir)->lastScan();
  ASSERT_TRUE(last);
  ASSERT_EQ(last->games.size(), 1u);
  EXPECT_EQ(last->games[0].title, "One");
  // One that doesn't is kept, byte for byte, as scan.json.broken (replacing an older one).
  ASSERT_TRUE(common::writeFile(dir / "scan.json.broken", "an older one"));
  // One value isn't JSON at all, the other parses but has the wrong type for games. The second
  // round also replaces the broken file left by the first.
  for (const char* bad : {"{", R"({"games":"no"})"}) {
    ASSERT_TRUE(common::writeFile(dir / "scan.json", bad));
    EXPECT_FALSE(newApp(dir)->lastScan()) << bad;
    EXPECT_FALSE(std::filesystem::exists(dir / "scan.json")) << bad;
    EXPECT_EQ(common::readFile(dir / "scan.json.broken").value_or(""), bad);
  }
}

TEST(NewApp, ReadsTheSettingsFile) {
  tk::test::TempDir dir;
  // A value of the wrong type (steam_path) and an unknown key don't spoil the rest: auto_scan is
  // still read, and the absent server_url falls back to the address given to NewApp.
  ASSERT_TRUE(common::writeFile(dir / "config.json", R"({"auto_scan": false, "steam_path": 7, "future": 1})"));
  auto app = newApp(dir);
  Config c = app->cfg().get();
  EXPECT_FALSE(c.auto_scan);
  EXPECT_EQ(c.server_url, "http://127.0.0.1:9");
  EXPECT_EQ(c.steam_path, "");
}

}  // namespace
}  // namespace tk::client

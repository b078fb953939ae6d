// The launcher as a real process: command line, log, instance file and hand-off.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <regex>
#include <thread>

#include "common/files.h"
#include "common/http_client.h"
#include "common/json.h"
#include "support/process.h"
#include "support/raw_conn.h"
#include "support/temp_dir.h"

namespace tk::launcher {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tk::test::Process;
using tk::test::TempDir;

std::string readText(const fs::path& p) { return common::readFile(p).value_or(""); }

// The window's one-time link followed as the browser would: the session cookie it sets
// ("name=value"), or empty when it doesn't sign in.
std::string signInThrough(const std::string& link) {
  auto boot = common::send({"GET", link, {}, {}, 5s});
  if (!boot || boot->status != 302) return "";
  std::string set = boot->header("Set-Cookie");
  return set.substr(0, set.find(';'));
}

// Signs in as the window does from its sign-in page in the data folder: the origin it
// posts to and the cookie; empty when there is no page or it signs nothing in.
std::pair<std::string, std::string> signInThroughPage(const fs::path& data) {
  std::error_code ec;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("sign-in-")) continue;
    std::string page = readText(it->path());
    std::smatch m;
    if (!std::regex_search(page, m, std::regex(R"re(action="(http://127\.0\.0\.1:\d+)/boot".*value="([0-9a-f]{48})")re")))
      continue;
    std::string origin = m[1].str();
    auto boot = common::send({"POST", origin + "/boot", {{"Content-Type", "application/x-www-form-urlencoded"}},
                              "t=" + m[2].str(), 5s});
    if (!boot || boot->status != 200) return {};
    std::string set = boot->header("Set-Cookie");
    return {origin, set.substr(0, set.find(';'))};
  }
  return {};
}

// A home for one launcher run: its data folder, user folders, and a stand-in browser on
// PATH that records each start, so a test can tell whether a window was opened.
class Sandbox {
 public:
  Sandbox() {
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "data");
    std::ofstream(dir / "bin" / "chromium") << "#!/bin/sh\necho \"$@\" >> '" << (dir / "browser.log").string() << "'\n";
    fs::permissions(dir / "bin" / "chromium", fs::perms::owner_all);
  }

  tk::test::ProcessOptions options() const {
    return {.env = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                    {"HOME", dir.path().string()},
                    {"XDG_DATA_HOME", (dir / "share").string()},
                    {"APPDATA", std::nullopt},
                    {"LOCALAPPDATA", std::nullopt},
                    {"TK_RESUME", std::nullopt}},
            .cwd = {}};
  }

  std::unique_ptr<Process> start(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"--no-install", "--data", data().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(TK_LAUNCHER_EXE, args, options());
  }

  // Waits until the running copy has written its instance file; gives its origin.
  std::string waitRunning() const {
    std::string origin;
    tk::test::eventually(
        [&] {
          auto rec = common::Json::parse(readText(data() / "instance.json"), nullptr, false);
          if (!rec.is_object() || !readText(data() / "app.log").contains("Tarnek Launcher")) return false;
          origin = rec["origin"];
          return true;
        },
        10s);
    return origin;
  }

  fs::path data() const { return dir / "data"; }
  std::string browserLog() const { return readText(dir / "browser.log"); }

  TempDir dir;
};

TEST(Entry, CommandLineErrorsAndHelp) {
  Sandbox box;
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"--bogus"}, 2}, {{"--data"}, 2}, {{"--no-window=maybe"}, 2}, {{"-h"}, 0}, {{"--help"}, 0}};
  for (const auto& c : cases) {
    Process p(TK_LAUNCHER_EXE, c.args, box.options());
    EXPECT_EQ(p.wait(10s), c.status) << c.args[0];
    EXPECT_NE(p.stderrText().find("-no-window"), std::string::npos) << "usage on stderr for " << c.args[0];
  }
  Process version(TK_LAUNCHER_EXE, {"--version"}, box.options());
  EXPECT_EQ(version.wait(10s), 0);
  EXPECT_EQ(version.stderrText(), "TarnekLauncher 1.0.2\n");
  EXPECT_FALSE(fs::exists(box.data() / "app.log")) << "nothing is set up before the flags are read";
}

TEST(Entry, NoWindowLogsTheLinkAndServes) {
  Sandbox box;
  ASSERT_TRUE(common::writeFile(box.data() / "app.log", "lines of an earlier run\n"));
  auto p = box.start({"--no-window"});
  std::string origin = box.waitRunning();
  ASSERT_FALSE(origin.empty());

  // The link is logged after the instance file is written.
  std::string log;
  tk::test::eventually([&] { return (log = readText(box.data() / "app.log")).contains("window link: "); }, 10s);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log, m,
                               std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Tarnek Launcher )" TK_TEST_VERSION
                                          R"( on (http://127\.0\.0\.1:\d+) \(resumed=false\)\n)"
                                          R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d window link: (\S+)\n)")))
      << log;
  EXPECT_EQ(m[1], origin);
  std::string link = m[2];
  EXPECT_TRUE(std::regex_match(link, std::regex(origin + R"(/boot\?t=[0-9a-f]{48})"))) << link;

  // Files: the instance record compact with its members in order, both files private.
  std::string inst = readText(box.data() / "instance.json");
  EXPECT_TRUE(std::regex_match(inst, std::regex(R"(\{"origin":")" + origin + R"(","control":"[0-9a-f]{48}"\})")))
      << inst;
  for (const char* f : {"instance.json", "app.log"})
    EXPECT_EQ(fs::status(box.data() / f).permissions() & fs::perms::all, common::kPrivateFile) << f;

  // The link signs in once; with its cookie the ping answers 204 with no body.
  std::string cookie = signInThrough(link);
  ASSERT_FALSE(cookie.empty()) << link;
  auto ping = common::send({"GET", origin + "/local/ping", {{"Cookie", cookie}}, {}, 5s});
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 204);
  EXPECT_EQ(ping->body, "");
  EXPECT_EQ(box.browserLog(), "") << "--no-window opens no browser";
}

TEST(Entry, ASecondStartHandsOffToTheRunningCopy) {
  Sandbox box;
  auto first = box.start({"--no-window"});
  std::string origin = box.waitRunning();
  ASSERT_FALSE(origin.empty());
  std::string inst = readText(box.data() / "instance.json");

  auto second = box.start();
  EXPECT_EQ(second->wait(10s), 0);
  EXPECT_EQ(readText(box.data() / "instance.json"), inst);
  EXPECT_NE(readText(box.data() / "app.log").find("already running on " + origin), std::string::npos);

  // The running copy opened one new window, in app mode on a fresh sign-in page that
  // signs it in.
  ASSERT_TRUE(tk::test::eventually([&] { return !box.browserLog().empty(); }, 5s));
  std::string args = box.browserLog();
  EXPECT_TRUE(args.starts_with("--app=file://" + box.data().string() + "/sign-in-")) << args;
  EXPECT_EQ(signInThroughPage(box.data()).first, origin);
  EXPECT_NE(args.find("--user-data-dir=" + (box.dir / "share" / "Tarnek Launcher" / "window").string()),
            std::string::npos)
      << args;
  EXPECT_EQ(std::count(args.begin(), args.end(), '\n'), 1);
  EXPECT_EQ(args.find("--start-fullscreen"), std::string::npos) << "a window, not the full screen";
  EXPECT_FALSE(first->wait(0ms)) << "the first copy keeps running";
}

// --big-screen opens the window in full screen, and the page learns to start in big
// screen; a plain start follows the setting.
TEST(Entry, BigScreenStartsTheWindowInFullScreen) {
  for (bool flag : {true, false}) {
    Sandbox box;
    if (!flag) {
      ASSERT_TRUE(common::writeFile(box.data() / "config.json", R"({"big_screen": true})"));
    }
    auto p = box.start(flag ? std::vector<std::string>{"--big-screen"} : std::vector<std::string>{});
    ASSERT_TRUE(tk::test::eventually([&] { return !box.browserLog().empty(); }, 10s)) << flag;
    EXPECT_NE(box.browserLog().find(" --start-fullscreen"), std::string::npos) << box.browserLog();
    // The window's page signs in; the program then says the page starts big.
    auto [origin, cookie] = signInThroughPage(box.data());
    ASSERT_FALSE(cookie.empty()) << box.browserLog();
    auto info = common::send({"GET", origin + "/local/info", {{"Cookie", cookie}, {"X-TK", "1"}}, {}, 5s});
    ASSERT_TRUE(info && info->status == 200);
    EXPECT_EQ(common::Json::parse(info->body)["big_screen"], true) << flag;
  }
}

TEST(Entry, StaleOrForeignInstanceFilesAreIgnored) {
  // A server that would answer the control request, to show it is never asked.
  httplib::Server other;
  int hits = 0;
  other.Post("/control/window", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 204;
  });
  int port = other.bind_to_any_port("127.0.0.1");
  std::jthread serving([&] { other.listen_after_bind(); });
  std::string p = std::to_string(port);

  const std::string records[] = {
      R"({"origin":"http://localhost:)" + p + R"(","control":"x"})",
      R"({"origin":"https://127.0.0.1:)" + p + R"(","control":"x"})",
      R"({"origin":"http://127.0.0.1:1","control":"x"})",  // nobody listens there
      R"({"origin":7})",
      "not json",
  };
  for (const auto& rec : records) {
    Sandbox box;
    ASSERT_TRUE(common::writeFile(box.data() / "instance.json", rec));
    auto proc = box.start({"--no-window"});
    std::string origin = box.waitRunning();
    EXPECT_TRUE(origin.starts_with("http://127.0.0.1:")) << rec;
    EXPECT_NE(readText(box.data() / "instance.json"), rec) << rec;
  }
  EXPECT_EQ(hits, 0);
  other.stop();
}

TEST(Entry, EmptyAppDataMeansAFolderBesideTheWorkingFolder) {
  Sandbox box;
  auto opt = box.options();
  opt.env["APPDATA"] = "";
  opt.cwd = box.dir.path();
  Process p(TK_LAUNCHER_EXE, {"--no-install", "--no-window"}, opt);
  EXPECT_TRUE(tk::test::eventually([&] { return fs::exists(box.dir / "Tarnek Launcher" / "instance.json"); }, 10s));
  EXPECT_EQ(fs::status(box.dir / "Tarnek Launcher").permissions() & fs::perms::all, common::kPrivateDir);
}

// Connections that hold nothing but a socket: the window's requests are answered while
// hundreds of half-open and idle ones are held.
TEST(Entry, AnswersWhileSlowAndIdleConnectionsAreHeld) {
  Sandbox box;
  auto p = box.start({"--no-window"});
  std::string origin = box.waitRunning();
  int port = std::stoi(origin.substr(origin.rfind(':') + 1));
  std::vector<std::unique_ptr<test::Conn>> held;
  for (int i = 0; i < 300; ++i) {
    held.push_back(std::make_unique<test::Conn>(port));
    held.back()->send("GET / HTTP/1.1\r\nHost: " + origin.substr(7) + "\r\n");
  }
  for (int i = 0; i < 100; ++i) {
    held.push_back(std::make_unique<test::Conn>(port));
    held.back()->send("GET / HTTP/1.1\r\nHost: " + origin.substr(7) + "\r\n\r\n");
    ASSERT_NE(held.back()->answer().find("HTTP/1.1 403"), std::string::npos) << "answered, without the window's cookie";
  }
  for (int i = 0; i < 10; ++i) {
    auto page = common::send({"GET", origin + "/", {}, {}, 5s});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
  }
}

}  // namespace
}  // namespace tk::launcher

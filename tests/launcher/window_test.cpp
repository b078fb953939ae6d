// The real window: the launcher under a virtual display opens Chromium in app mode,
// and Chromium signs in through the one-time link and shows the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>

#include "common/files.h"
#include "common/http_client.h"
#include "common/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::launcher {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What every user of the PC can read of every process: its command line. The pids whose
// command line holds `secret`, with that command line.
std::vector<std::string> commandLinesHolding(const std::string& secret) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = common::readFile(it->path() / "cmdline").value_or("");
    if (line.find(secret) != std::string::npos) out.push_back(name + ": " + line);
  }
  return out;
}

// The window's sign-in pages in the data folder.
std::vector<fs::path> signInPages(const fs::path& data) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("sign-in-") && it->path().extension() == ".html")
      out.push_back(it->path());
  return out;
}

std::string postedToken(const std::string& page) {
  std::smatch m;
  return std::regex_search(page, m, std::regex(R"re(name="t" value="([0-9a-f]{48})")re")) ? m[1].str() : "";
}

struct Launched {
  tk::test::TempDir dir;
  fs::path data = dir / "data";
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
            {"HOME", dir.path().string()},
            {"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "share").string()},
            {"APPDATA", std::nullopt},
            {"LOCALAPPDATA", std::nullopt},
            {"TK_RESUME", std::nullopt}};
  }
  // The origin of the running launcher, once it has written it.
  std::string origin() const {
    std::string out;
    tk::test::eventually(
        [&] {
          auto rec = common::Json::parse(common::readFile(data / "instance.json").value_or(""), nullptr, false);
          if (!rec.is_object()) return false;
          out = rec["origin"];
          return true;
        },
        20s);
    return out;
  }
};

// The real launcher opening its window on a browser that stays open: the token is on no
// process's command line, its page is this user's alone, and the page goes once used.
TEST(Window, TheSignInTokenIsOnNoCommandLine) {
  Launched l;
  fs::create_directories(l.dir / "bin");
  std::ofstream(l.dir / "bin" / "chromium") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (l.dir / "browser.args").string()
                                            << "'\nwhile [ ! -e '" << (l.dir / "close").string()
                                            << "' ]; do sleep 0.1; done\n";
  fs::permissions(l.dir / "bin" / "chromium", fs::perms::owner_all);
  tk::test::Process launcher(TK_LAUNCHER_EXE, {"--no-install", "--data", l.data.string()}, {.env = l.env()});
  struct Close {
    fs::path file;
    ~Close() { std::ofstream{file}; }
  } close{l.dir / "close"};

  std::string origin = l.origin();
  ASSERT_FALSE(origin.empty());
  std::string args;
  ASSERT_TRUE(tk::test::eventually(
      [&] { return !(args = common::readFile(l.dir / "browser.args").value_or("")).empty(); }, 20s));
  // The token the window was given, wherever it went: its page, or its arguments.
  auto pages = signInPages(l.data);
  std::string token = pages.empty() ? "" : postedToken(common::readFile(pages[0]).value_or(""));
  std::smatch inArgs;
  if (token.empty() && std::regex_search(args, inArgs, std::regex("[0-9a-f]{48}"))) token = inArgs[0].str();
  ASSERT_EQ(token.size(), 48u) << args;
  EXPECT_EQ(commandLinesHolding(token), std::vector<std::string>{});
  ASSERT_EQ(pages.size(), 1u) << args;
  EXPECT_TRUE(args.starts_with("--app=file://")) << args;
  EXPECT_EQ(fs::status(pages[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  auto signedIn = common::send({"POST", origin + "/boot", {{"Content-Type", "application/x-www-form-urlencoded"}},
                                "t=" + token, 5s});
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->status, 200);
  EXPECT_NE(signedIn->header("Set-Cookie").find("tk_local="), std::string::npos);
  EXPECT_FALSE(fs::exists(pages[0])) << "gone once used";
}

TEST(Window, ChromiumOpensSignedInOnThePage) {
  if (!fs::exists("/usr/bin/chromium") || !fs::exists("/usr/bin/xvfb-run"))
    GTEST_SKIP() << "needs /usr/bin/chromium and xvfb-run (Debian's chromium and xvfb)";
  tk::test::TempDir dir;
  fs::create_directories(dir / "bin");
  // Found first on PATH: records how the launcher starts the browser, then runs the real
  // one with what this closed network needs and a debugging port to look inside.
  auto data = dir / "data";
  // It also keeps a copy of the sign-in page, to know the token to look for.
  std::ofstream(dir / "bin" / "chromium")
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "browser.args").string() << "'\n"
      << "cat '" << data.string() << "'/sign-in-*.html > '" << (dir / "page.copy").string() << "'\n"
      << "exec /usr/bin/chromium \"$@\" --disable-gpu --disable-background-networking --disable-component-update "
         "--disable-sync --remote-debugging-port=0\n";
  fs::permissions(dir / "bin" / "chromium", fs::perms::owner_all);

  tk::test::Process launcher("/usr/bin/xvfb-run",
                             {"-a", TK_LAUNCHER_EXE, "--no-install", "--data", data.string()},
                             {.env = {{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                                      {"HOME", dir.path().string()},
                                      {"XDG_CONFIG_HOME", (dir / "config").string()},
                                      {"XDG_DATA_HOME", (dir / "share").string()},
                                      {"APPDATA", std::nullopt},
                                      {"LOCALAPPDATA", std::nullopt},
                                      {"TK_RESUME", std::nullopt}}});
  // Ends the launcher and its browser; xvfb-run then stops its display and ends too.
  struct Cleanup {
    fs::path dir;
    tk::test::Process& xvfb;
    ~Cleanup() {
      std::system(("pkill -f 'user-data-dir=" + dir.string() + "' >/dev/null 2>&1").c_str());
      std::system(("pkill -P " + std::to_string(xvfb.pid()) + " >/dev/null 2>&1").c_str());
      xvfb.wait(10s);
    }
  } cleanup{dir.path(), launcher};

  std::string origin;
  ASSERT_TRUE(tk::test::eventually(
      [&] {
        auto rec = common::Json::parse(common::readFile(data / "instance.json").value_or(""), nullptr, false);
        if (!rec.is_object()) return false;
        origin = rec["origin"];
        return true;
      },
      20s));

  // Started in app mode on a sign-in link, with the window's own profile.
  fs::path profile = dir / "share" / "Tarnek Launcher" / "window";
  std::string args;
  ASSERT_TRUE(tk::test::eventually(
      [&] { return !(args = common::readFile(dir / "browser.args").value_or("")).empty(); }, 20s));
  EXPECT_TRUE(args.starts_with("--app=file://" + data.string() + "/sign-in-")) << args;
  EXPECT_NE(args.find("\n--user-data-dir=" + profile.string() + "\n"), std::string::npos) << args;

  // The page that the window shows: the application page at "/", reached through the
  // sign-in link (without the cookie "/" would be the refusal, which has no title).
  std::string pages;
  bool shown = tk::test::eventually(
      [&] {
        auto portText = common::readFile(profile / "DevToolsActivePort");
        if (!portText || portText->empty()) return false;
        std::string port = portText->substr(0, portText->find('\n'));
        auto list = common::send({"GET", "http://127.0.0.1:" + port + "/json/list", {}, {}, 2s});
        if (!list) return false;
        pages = list->body;
        auto targets = common::Json::parse(pages, nullptr, false);
        if (!targets.is_array()) return false;
        for (const auto& t : targets)
          if (t.value("type", "") == "page" && t.value("url", "") == origin + "/" &&
              t.value("title", "") == "Tarnek Launcher")
            return true;
        return false;
      },
      40s);
  EXPECT_TRUE(shown) << pages;

  // Chromium and every process it started hold the token nowhere on their command lines,
  // and its page is gone.
  const std::string token = postedToken(common::readFile(dir / "page.copy").value_or(""));
  ASSERT_EQ(token.size(), 48u);
  EXPECT_EQ(commandLinesHolding(token), std::vector<std::string>{});
  EXPECT_EQ(signInPages(data), std::vector<fs::path>{});
}

}  // namespace
}  // namespace tk::launcher

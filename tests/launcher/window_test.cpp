// The real window: the launcher under a virtual display opens Chromium in app mode,
// and Chromium signs in through the one-time link and shows the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/files.h"
#include "common/http_client.h"
#include "common/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::launcher {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Window, ChromiumOpensSignedInOnThePage) {
  if (!fs::exists("/usr/bin/chromium") || !fs::exists("/usr/bin/xvfb-run"))
    GTEST_SKIP() << "needs /usr/bin/chromium and xvfb-run (Debian's chromium and xvfb)";
  tk::test::TempDir dir;
  fs::create_directories(dir / "bin");
  // Found first on PATH: records how the launcher starts the browser, then runs the real
  // one with what this closed network needs and a debugging port to look inside.
  std::ofstream(dir / "bin" / "chromium")
      << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "browser.args").string() << "'\n"
      << "exec /usr/bin/chromium \"$@\" --disable-gpu --disable-background-networking --disable-component-update "
         "--disable-sync --remote-debugging-port=0\n";
  fs::permissions(dir / "bin" / "chromium", fs::perms::owner_all);

  auto data = dir / "data";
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
  EXPECT_TRUE(args.starts_with("--app=" + origin + "/boot?t=")) << args;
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
}

}  // namespace
}  // namespace tk::launcher

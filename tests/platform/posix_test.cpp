// The Linux stand-ins, run for real: stand-in programs placed on PATH record the
// arguments they get, so the exact argument vectors are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "common/files.h"
#include "platform/platform.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::platform {
namespace {

using namespace std::chrono_literals;

class Posix : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"PATH", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) saved_[name] = getEnv(name);
    std::filesystem::create_directories(dir / "bin");
    setEnv("PATH", (dir / "bin").string());
    setEnv("HOME", dir.path().string());
    setEnv("XDG_CONFIG_HOME", (dir / "config").string());
  }
  void TearDown() override {
    for (const auto& [k, v] : saved_) v ? setEnv(k, *v) : unsetEnv(k);
  }

  // A stand-in program: records its arguments one per line, prints `out`, exits with `status`.
  void stub(const std::string& name, int status = 0, const std::string& out = {}) {
    auto path = dir / "bin" / name;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log(name).string() << "'\nprintf '%s' '" << out
                        << "'\nexit " << status << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::filesystem::path log(const std::string& name) { return dir / (name + ".args"); }
  std::string args(const std::string& name) { return common::readFile(log(name)).value_or(""); }

  tk::test::TempDir dir;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Posix, ProtectRoundTripsAndKeepsTheSecretHidden) {
  const std::string token = "session-token-0123456789abcdef";
  auto sealed = protect(token);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find(token), std::string::npos);
  EXPECT_EQ(unprotect(*sealed), token);

  auto empty = protect("");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->empty());
  EXPECT_EQ(unprotect(*empty), "");

  std::string flipped = *sealed;
  flipped[flipped.size() / 2] ^= 0x01;
  EXPECT_FALSE(unprotect(flipped));
  EXPECT_FALSE(unprotect("short"));

  auto key = dir / "config" / "tarnek-launcher" / "protect.key";
  EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all, common::kPrivateFile);
  EXPECT_EQ(common::readFile(key)->find(token), std::string::npos);

  // Another user has another key.
  setEnv("XDG_CONFIG_HOME", (dir / "other-user").string());
  EXPECT_FALSE(unprotect(*sealed));
}

TEST_F(Posix, ProcessesInFolderFindsProgramsRunFromInsideIt) {
  // A copy of a system program, run from the game's folder, is inside it; the same
  // program run from its own place, and one in a folder of a longer name, are not.
  for (const char* folder : {"game/bin", "gamebar"}) std::filesystem::create_directories(dir / folder);
  std::filesystem::copy_file("/bin/sleep", dir / "game" / "bin" / "sleep");
  std::filesystem::copy_file("/bin/sleep", dir / "gamebar" / "sleep");
  tk::test::Process inside(dir / "game" / "bin" / "sleep", {"30"}), beside(dir / "gamebar" / "sleep", {"30"}),
      elsewhere("/bin/sleep", {"30"});
  std::vector<Process> found;
  ASSERT_TRUE(tk::test::eventually([&] { return !(found = processesInFolder((dir / "game").string())).empty(); }, 5s));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, static_cast<std::uint32_t>(inside.pid()));
  EXPECT_EQ(found[0].exe, (dir / "game" / "bin" / "sleep").string());
  EXPECT_TRUE(processesInFolder((dir / "nothing").string()).empty());

  // A Windows program under Wine: the loader is the process's file, the program its first
  // argument, in the prefix of its environment.
  std::filesystem::create_directories(dir / "prefix" / "dosdevices");
  std::filesystem::create_directories(dir / "prefix" / "drive_c" / "Games" / "X");
  std::filesystem::create_directory_symlink("../drive_c", dir / "prefix" / "dosdevices" / "c:");
  std::filesystem::copy_file("/bin/sleep", dir / "wine64-preloader");
  tk::test::Process wine("/bin/bash", {"-c", "exec -a 'C:\\Games\\X\\game.exe' '" + (dir / "wine64-preloader").string() + "' 30"},
                         {{{"WINEPREFIX", (dir / "prefix").string()}}});
  const std::string game = (dir / "prefix" / "drive_c" / "Games" / "X").string();
  ASSERT_TRUE(tk::test::eventually([&] { return !(found = processesInFolder(game)).empty(); }, 5s));
  EXPECT_EQ(found[0].pid, static_cast<std::uint32_t>(wine.pid()));
  EXPECT_EQ(found[0].exe, game + "/game.exe");
}

TEST_F(Posix, StartExeRunsDetachedInTheRightFolderAndIsReaped) {
  std::filesystem::create_directories(dir / "game");
  std::filesystem::create_directories(dir / "elsewhere");
  auto probe = dir / "game" / "probe";
  // Writes its folder, its pid, its session and its process group, then ends.
  std::ofstream(probe) << "#!/bin/sh\nread -r stat < /proc/$$/stat\nset -- $stat\n"
                          "printf '%s %s %s %s' \"$(pwd)\" \"$1\" \"$6\" \"$5\" > \"$0.out\"\n";
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);

  struct Case {
    std::filesystem::path folder, want;
  } cases[] = {{{}, dir / "game"}, {dir / "elsewhere", dir / "elsewhere"}};
  for (const auto& c : cases) {
    std::filesystem::remove(dir / "game" / "probe.out");
    ASSERT_TRUE(startExe(probe, {}, c.folder));
    std::string out;
    ASSERT_TRUE(tk::test::eventually(
        [&] { return !(out = common::readFile(dir / "game" / "probe.out").value_or("")).empty(); }, 5s));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, std::regex(R"((.*) (\d+) (\d+) (\d+))"))) << out;
    EXPECT_EQ(m[1], c.want.string());
    EXPECT_EQ(m[2], m[3]) << "leads its own session";
    EXPECT_NE(std::stoi(m[4]), getpgrp()) << "not in our process group";
    std::string pid = m[2];
    // Reaped: no zombie is left behind.
    EXPECT_TRUE(tk::test::eventually([&] { return !std::filesystem::exists("/proc/" + pid); }, 5s)) << pid;
  }
  EXPECT_FALSE(startExe(dir / "missing", {}, {}));
}

TEST_F(Posix, ShellOpenHandsTheTargetToXdgOpen) {
  EXPECT_FALSE(shellOpen("https://example.com")) << "no xdg-open";
  stub("xdg-open");
  EXPECT_TRUE(shellOpen("https://example.com/a b?c=$(x)"));
  EXPECT_EQ(args("xdg-open"), "https://example.com/a b?c=$(x)\n");
  stub("xdg-open", 4);
  EXPECT_FALSE(shellOpen("/some/folder"));
}

TEST_F(Posix, PickFile) {
  EXPECT_FALSE(pickFile()) << "no zenity";

  stub("zenity", 0, "  /home/me/Games/My Game.exe\n");
  auto picked = pickFile();
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, "/home/me/Games/My Game.exe");
  EXPECT_EQ(args("zenity"), "--file-selection\n--title=Pick a game\n"
                            "--file-filter=Games (*.exe;*.lnk;*.url) | *.exe *.lnk *.url\n--filename=" +
                                (dir / "Desktop" / "").string() + "\n");

  stub("zenity", 1);  // cancelled
  auto cancelled = pickFile();
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, "");

  stub("zenity", 5);
  EXPECT_FALSE(pickFile());
}

TEST_F(Posix, MakeShortcutWritesADesktopEntryAndRefusesOddPaths) {
  auto target = dir / "Programs" / "TarnekLauncher";
  auto shortcut = dir / "apps" / "Tarnek Launcher.desktop";
  ASSERT_TRUE(MakeShortcut(shortcut, target));
  EXPECT_EQ(common::readFile(shortcut), "[Desktop Entry]\nType=Application\nName=Tarnek Launcher\nExec=\"" +
                                            target.string() + "\"\nPath=" + target.parent_path().string() +
                                            "\nTerminal=false\n");
  for (std::string odd : {"'", "\"", "`", "$"}) {
    auto bad = dir / ("odd" + odd + ".desktop");
    auto r = makeShortcut(bad, target);
    ASSERT_FALSE(r) << odd;
    EXPECT_EQ(r.error().message, "odd characters in path");
    EXPECT_FALSE(std::filesystem::exists(bad));
    EXPECT_FALSE(makeShortcut(shortcut, dir / ("x" + odd)));
  }
}

// Made with mode 0600 under a name of its own, whatever the umask, and replacing an older
// file whole; a folder that isn't there is an error, and nothing is left behind.
TEST_F(Posix, WriteOwnerOnlyFileIsThisUsersAloneFromTheStart) {
  namespace fs = std::filesystem;
  mode_t before = ::umask(0);
  auto page = dir / "page.html";
  ASSERT_TRUE(common::writeFile(page, "older", fs::perms::all));
  auto written = writeOwnerOnlyFile(page, "secret");
  ::umask(before);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(common::readFile(page).value_or(""), "secret");
  EXPECT_EQ(fs::status(page).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  auto missing = writeOwnerOnlyFile(dir / "no" / "page.html", "secret");
  ASSERT_FALSE(missing);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"bin", "page.html"}));
}

TEST_F(Posix, OpenWindowTriesBrowsersInOrderThenTheDefaultBrowser) {
  const auto page = dir / "data" / "sign-in-1.html";
  const std::string url = fileURL(page.string());
  stub("xdg-open");
  EXPECT_FALSE(openWindow(page, dir / "profile"));
  EXPECT_EQ(args("xdg-open"), url + "\n") << "no browser: the default browser gets the page";

  // A Flatpak browser installed for this user, through flatpak run, let in to read the page.
  setEnv("XDG_DATA_HOME", (dir / "share").string());
  tk::test::writeText(dir / "share/flatpak/exports/bin/com.brave.Browser", "");
  EXPECT_EQ(flatpakBrowsers(), std::vector<std::string>{"com.brave.Browser"});
  stub("flatpak");
  EXPECT_TRUE(openWindow(page, dir / "profile"));
  ASSERT_TRUE(tk::test::eventually([&] { return !args("flatpak").empty(); }, 5s));
  EXPECT_TRUE(args("flatpak").starts_with("run\n--filesystem=" + page.string() + ":ro\ncom.brave.Browser\n--app=" + url +
                                          "\n--user-data-dir=" + (dir / "profile").string() + "\n"))
      << args("flatpak");
  EXPECT_EQ(args("xdg-open"), url + "\n") << "the default browser is not asked again";

  stub("chromium");
  stub("google-chrome");
  EXPECT_EQ(browserCandidates(),
            (std::vector<std::filesystem::path>{dir / "bin" / "google-chrome", dir / "bin" / "chromium"}));
  // google-chrome exists but can't start: chromium is next.
  std::ofstream(dir / "bin" / "google-chrome", std::ios::trunc) << "#!/no/such/interpreter\n";
  EXPECT_TRUE(openWindow(page, dir / "profile"));
  ASSERT_TRUE(tk::test::eventually([&] { return !args("chromium").empty(); }, 5s));
  std::string want = "--app=" + url + "\n--user-data-dir=" + (dir / "profile").string() +
                     "\n--no-first-run\n--no-default-browser-check\n--window-size=1600,1000\n"
                     "--disable-features=Translate\n";
  if (geteuid() == 0) want += "--no-sandbox\n";
  EXPECT_EQ(args("chromium"), want);
  EXPECT_EQ(args("google-chrome"), "");
}

TEST_F(Posix, WindowsFolderStandIns) {
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* n : {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "ProgramData"}) saved[n] = getEnv(n);
  unsetEnv("APPDATA");
  unsetEnv("LOCALAPPDATA");
  unsetEnv("USERPROFILE");
  unsetEnv("ProgramData");
  setEnv("XDG_DATA_HOME", (dir / "xdg").string());
  EXPECT_EQ(windowsFolder("APPDATA"), (dir / "xdg").string());
  EXPECT_EQ(windowsFolder("LOCALAPPDATA"), (dir / "xdg").string());
  EXPECT_EQ(windowsFolder("USERPROFILE"), dir.path().string());
  EXPECT_EQ(windowsFolder("ProgramData"), "");
  unsetEnv("XDG_DATA_HOME");
  EXPECT_EQ(windowsFolder("APPDATA"), (dir / ".local" / "share").string());
  setEnv("APPDATA", "");  // set but empty is used as it is
  EXPECT_EQ(windowsFolder("APPDATA"), "");
  for (const auto& [k, v] : saved) v ? setEnv(k, *v) : unsetEnv(k);
}

}  // namespace
}  // namespace tk::platform

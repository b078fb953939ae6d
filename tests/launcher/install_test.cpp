// Self-installation with a real launcher process in a temporary profile.
#include <gtest/gtest.h>

#include <fstream>

#include "common/files.h"
#include "launcher/install.h"
#include "support/launcher_process.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::launcher {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Install, SamePathRules) {
  EXPECT_TRUE(sameInstallPath("C:\\Users\\me\\AppData\\Local\\Programs\\Tarnek Launcher\\TarnekLauncher.exe",
                              "c:/users/me/appdata/local/programs/tarnek launcher/TarnekLauncher.exe"));
  EXPECT_TRUE(sameInstallPath("/home/me/x/../Programs/T", "/home/me/Programs/T"));
  EXPECT_FALSE(sameInstallPath("C:\\Downloads\\TarnekLauncher.exe", "C:\\Programs\\TarnekLauncher.exe"));
}

TEST(Install, CopyGoesThroughATemporaryFile) {
  tk::test::TempDir dir;
  tk::test::writeText(dir / "src", "program bytes");
  tk::test::writeText(dir / "dst.tmp", "left behind by a failed attempt, longer than the program");
  ASSERT_TRUE(copyExe(dir / "src", dir / "dst"));
  EXPECT_EQ(common::readFile(dir / "dst"), "program bytes");
  EXPECT_FALSE(fs::exists(dir / "dst.tmp"));
  EXPECT_FALSE(copyExe(dir / "missing", dir / "dst"));
  EXPECT_EQ(common::readFile(dir / "dst"), "program bytes");
}

TEST(Install, ADownloadedCopyInstallsItselfAndHandsOver) {
  tk::test::TempDir dir;
  fs::create_directories(dir / "Downloads");
  fs::create_directories(dir / "home" / "Desktop");
  fs::copy_file(tk::test::launcherUnderTest(TK_LAUNCHER_EXE), dir / "Downloads" / "TarnekLauncher");
  tk::test::ProcessOptions env{.env = {{"HOME", (dir / "home").string()},
                                       {"APPDATA", (dir / "roaming").string()},
                                       {"LOCALAPPDATA", (dir / "local").string()},
                                       {"XDG_CONFIG_HOME", (dir / "config").string()},
                                       {"PATH", "/nowhere"},  // no browser: the window link goes nowhere
                                       {"TK_RESUME", std::nullopt}}};
  fs::path installed = dir / "local" / "Programs" / "Tarnek Launcher" / "TarnekLauncher";
  struct Cleanup {
    fs::path data;
    ~Cleanup() { std::system(("pkill -f '" + data.string() + "' >/dev/null 2>&1").c_str()); }
  } cleanup{installed};

  tk::test::Process downloaded(dir / "Downloads" / "TarnekLauncher", {"--data", (dir / "elsewhere").string()}, env);
  EXPECT_EQ(downloaded.wait(20s), 0);
  EXPECT_EQ(common::readFile(installed), common::readFile(tk::test::launcherUnderTest(TK_LAUNCHER_EXE)));
  EXPECT_TRUE(fs::exists(dir / "roaming" / "applications" / "Tarnek Launcher.desktop"));
  EXPECT_TRUE(fs::exists(dir / "home" / "Desktop" / "Tarnek Launcher.desktop"));
  // The menu entry with the program's icon, which lies beside the installed program.
  EXPECT_TRUE(common::readFile(dir / "roaming" / "applications" / "Tarnek Launcher.desktop")
                  .value_or("")
                  .contains("\nIcon=" + (installed.parent_path() / "icon.png").string() + "\n"));
  EXPECT_TRUE(common::readFile(installed.parent_path() / "icon.png").value_or("").starts_with("\x89PNG"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "instance.json")) << "it ended before serving anything";
  // The installed copy runs without the flags of the first start: the default data folder.
  EXPECT_TRUE(tk::test::eventually([&] { return fs::exists(dir / "roaming" / "Tarnek Launcher" / "instance.json"); }, 15s));

  // Installing again over the running copy: the file is replaced, the shortcuts are made
  // again; a home without a Desktop folder gets the Start-menu shortcut only.
  fs::remove_all(dir / "home" / "Desktop");
  fs::remove(dir / "roaming" / "applications" / "Tarnek Launcher.desktop");
  std::system(("pkill -f '" + installed.string() + "' >/dev/null 2>&1").c_str());
  tk::test::Process second(dir / "Downloads" / "TarnekLauncher", {}, env);
  EXPECT_EQ(second.wait(20s), 0);
  EXPECT_TRUE(fs::exists(dir / "roaming" / "applications" / "Tarnek Launcher.desktop"));
  EXPECT_FALSE(fs::exists(dir / "home" / "Desktop"));

  // Started from the install folder, it runs from there and installs nothing again.
  fs::remove(dir / "roaming" / "applications" / "Tarnek Launcher.desktop");
  tk::test::Process again(installed, {"--no-window", "--data", (dir / "second").string()}, env);
  EXPECT_TRUE(tk::test::eventually([&] { return fs::exists(dir / "second" / "instance.json"); }, 15s));
  EXPECT_FALSE(fs::exists(dir / "roaming" / "applications" / "Tarnek Launcher.desktop"));
}

}  // namespace
}  // namespace tk::launcher

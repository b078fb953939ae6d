// A Wine prefix's registry files read as the Windows registry is.
#include "platform/reg_text.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tk::platform {
namespace {

namespace fs = std::filesystem;

// As Wine writes system.reg, with a key that has only subkeys (no section of its own).
const char* kSystem = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\GOG.com\\Games\\1207658924] 1700000000
#time=1da1b2c3d4e5f60
"dependsOn"=""
"gameName"="Unreal Tournament 2004: Editor\x2019s Choice"
"path"="C:\\GOG Games\\UT2004"
"exe"="C:\\GOG Games\\UT2004\\System\\UT2004.exe"
"count"=dword:00000002
"expand"=str(2):"%ProgramFiles%\\x"
@="default text"

[Software\\GOG.com\\Games\\1207658925] 1700000001
"gameName"="Quote \"and\" tab\tand \xd83c\xdfae"

[Software\\Wow6432Node\\Ubisoft\\Launcher\\Installs\\635] 1700000002
"InstallDir"="D:/Games/Ubisoft/Far Cry 3/"

[Software\\Wow6432Node\\Ubisoft\\Launcher\\Installs\\720\\Deeper] 1700000003
"x"="y"
)";

TEST(RegText, ValuesByNameInAnyCase) {
  RegText reg(kSystem);
  struct Case {
    const char* key;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {R"(Software\GOG.com\Games\1207658924)", "gameName", "Unreal Tournament 2004: Editor\u2019s Choice"},
      {R"(SOFTWARE\gog.com\GAMES\1207658924)", "GAMENAME", "Unreal Tournament 2004: Editor\u2019s Choice"},
      {R"(Software\GOG.com\Games\1207658924)", "path", R"(C:\GOG Games\UT2004)"},
      {R"(Software\GOG.com\Games\1207658924)", "dependsOn", ""},
      {R"(Software\GOG.com\Games\1207658924)", "", "default text"},
      {R"(Software\GOG.com\Games\1207658925)", "gameName", "Quote \"and\" tab\tand \U0001F3AE"},
      {R"(Software\Wow6432Node\Ubisoft\Launcher\Installs\635)", "InstallDir", "D:/Games/Ubisoft/Far Cry 3/"},
      {R"(Software\GOG.com\Games\1207658924)", "count", std::nullopt},   // a number
      {R"(Software\GOG.com\Games\1207658924)", "expand", std::nullopt},  // another string type
      {R"(Software\GOG.com\Games\1207658924)", "missing", std::nullopt},
      {R"(Software\GOG.com\Games\1207658925)", "path", std::nullopt},  // the next key's
      {R"(Software\GOG.com\Games)", "gameName", std::nullopt},
  };
  for (const auto& [key, name, value] : cases) EXPECT_EQ(reg.value(key, name), value) << key << " " << name;
}

TEST(RegText, KeysAndSubkeysIncludingKeysWithoutASection) {
  RegText reg(kSystem);
  EXPECT_EQ(reg.subkeys(R"(Software\GOG.com\Games)"), (std::vector<std::string>{"1207658924", "1207658925"}));
  EXPECT_EQ(reg.subkeys(R"(software\wow6432node\ubisoft\launcher\installs\)"), (std::vector<std::string>{"635", "720"}));
  EXPECT_EQ(reg.subkeys("Software"), (std::vector<std::string>{"GOG.com", "Wow6432Node"}));
  EXPECT_TRUE(reg.subkeys(R"(Software\GOG.com\Games\1207658924)").empty());
  EXPECT_TRUE(reg.subkeys(R"(Software\GOG)").empty()) << "a name is not a prefix of a longer one";
  EXPECT_TRUE(reg.hasKey(R"(Software\GOG.com)"));
  EXPECT_TRUE(reg.hasKey(R"(Software\Wow6432Node\Ubisoft\Launcher\Installs\720)"));
  EXPECT_FALSE(reg.hasKey(R"(Software\GOG)"));
  EXPECT_FALSE(reg.hasKey(R"(Software\Valve)"));
}

TEST(RegText, DamagedFilesGiveWhatTheyHold) {
  for (const char* text : {"", "[", "[Software\\\\A", "[Software\\\\A] 1\n\"v\"=\"cut short", "\n\n[]\n@=\"x\"\n",
                           "[Software\\\\A] 1\n\"v\"=\"\\x\"\n\"w\"=\"\\xZZ\\\"", "[A\\\\B] 1\n\"v\"=\"\\xd800x\"\n"}) {
    RegText reg(text);
    (void)reg.value("Software\\A", "v");
    (void)reg.subkeys("");
  }
  RegText lone("[A] 1\n\"v\"=\"\\xd800x\\xdc00\"\n");
  EXPECT_EQ(lone.value("A", "v"), "\uFFFDx\uFFFD") << "a lone surrogate is a replacement character";
  RegText cut("[A] 1\n\"v\"=\"cut short\n\"w\"=\"whole\"\n");
  EXPECT_EQ(cut.value("A", "v"), std::nullopt);
  EXPECT_EQ(cut.value("A", "w"), "whole");
}

TEST(RegText, WindowsPathsThroughThePrefixsDriveLinks) {
  fs::path prefix = fs::temp_directory_path() / ("tk-wine-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(prefix);
  fs::create_directories(prefix / "drive_c" / "GOG Games");
  fs::create_directories(prefix / "dosdevices");
  fs::create_directories(prefix / "games-disk");
  fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
  fs::create_directory_symlink(prefix / "games-disk", prefix / "dosdevices" / "d:");
  const std::string p = prefix.string(), c = fs::canonical(prefix / "drive_c").string(),
                    d = fs::canonical(prefix / "games-disk").string();
  struct Case {
    std::string windows, mapped;
  } cases[] = {
      {R"(C:\GOG Games\UT2004)", c + "/GOG Games/UT2004"},
      {R"(c:\GOG Games\UT2004\)", c + "/GOG Games/UT2004/"},
      // Names in another letter case are found as Wine finds them, as far as they exist.
      {R"(C:\gog games\UT2004)", c + "/GOG Games/UT2004"},
      {R"(C:\GOG GAMES\)", c + "/GOG Games/"},
      {R"(C:\Other\x)", c + "/Other/x"},
      {"D:/Games/Ubisoft/Far Cry 3/", d + "/Games/Ubisoft/Far Cry 3/"},
      {"D:", d},
      {R"(E:\Games)", ""},  // no link for the drive
      {R"(\\server\share\x)", ""},
      {"relative\\x", ""},
      {"", ""},
  };
  for (const auto& [windows, mapped] : cases) EXPECT_EQ(wineToLinuxPath(p, windows), mapped) << windows;
  EXPECT_EQ(wineToLinuxPath("", R"(C:\x)"), "");
  fs::remove_all(prefix);
}

// A prefix's two files as the two hives, and the 32-bit view of HKLM\SOFTWARE as its
// WOW6432Node.
TEST(WineRegistry, HivesAndViews) {
  fs::path prefix = fs::temp_directory_path() / ("tk-wine-reg-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(prefix);
  std::ofstream(prefix / "system.reg") << kSystem;
  std::ofstream(prefix / "user.reg") << "WINE REGISTRY Version 2\n\n[Software\\\\Valve\\\\Steam] 1\n\"SteamPath\"=\"c:/steam\"\n";
  using enum RegistryRoot;
  using enum RegistryView;
  auto reg = wineRegistry(prefix.string());
  EXPECT_EQ(reg.winePrefix(), prefix.string());
  EXPECT_EQ(reg.value(CurrentUser, R"(Software\Valve\Steam)", "SteamPath"), "c:/steam");
  EXPECT_EQ(reg.value(LocalMachine, R"(Software\Valve\Steam)", "SteamPath"), std::nullopt) << "the other hive";
  EXPECT_EQ(reg.value(CurrentUser, R"(Software\Valve\Steam)", "SteamPath", Bits32), "c:/steam") << "HKCU is shared";
  EXPECT_EQ(reg.subkeys(LocalMachine, R"(SOFTWARE\Ubisoft\Launcher\Installs)", Bits32),
            (std::vector<std::string>{"635", "720"}));
  EXPECT_TRUE(reg.subkeys(LocalMachine, R"(SOFTWARE\Ubisoft\Launcher\Installs)", Bits64).empty());
  EXPECT_EQ(reg.value(LocalMachine, R"(SOFTWARE\Wow6432Node\Ubisoft\Launcher\Installs\635)", "InstallDir", Bits32),
            "D:/Games/Ubisoft/Far Cry 3/") << "a path that names the node already";
  EXPECT_TRUE(reg.hasKey(LocalMachine, R"(Software\GOG.com\Games)"));
  EXPECT_FALSE(reg.hasKey(LocalMachine, R"(Software\GOG.com\Games)", Bits32));
  fs::remove_all(prefix);
  auto none = wineRegistry(prefix.string());
  EXPECT_FALSE(none.hasKey(LocalMachine, "Software"));
  EXPECT_TRUE(none.subkeys(CurrentUser, "Software").empty());
}

}  // namespace
}  // namespace tk::platform

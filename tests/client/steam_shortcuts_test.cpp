// "Add to Steam" on real folders laid out as Steam keeps them.
#include "client/steam_shortcuts.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "scan/vdf_binary.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using scan::BinaryKV;

// A missing file and an empty one both read as "", so checks that a file is absent use fs::exists
// instead.
std::string readText(const fs::path& p) { return common::readFile(p).value_or(""); }

// Two entries of the player's own, with the kinds of values Steam writes.
const std::string kTheirs = scan::WriteBinaryVDF({BinaryKV::block(
    "shortcuts",
    {BinaryKV::block("0", {BinaryKV::int32("appid", 0x91234567), BinaryKV::text("appname", "Emulator"),
                           BinaryKV::text("exe", "\"/usr/bin/emu\""), BinaryKV{BinaryKV::UInt64, "LastPlayTime", "\1\2\3\4\5\6\7\x08"s, {}},
                           BinaryKV::block("tags", {BinaryKV::text("0", "Retro")})}),
     BinaryKV::block("1", {BinaryKV::text("AppName", "Tarnek"), BinaryKV::text("Exe", "\"/opt/t\"")})})});

// A throwaway Steam folder for one test. Building it creates nothing under `steam`; user() makes
// the account folders, so a fresh one looks like a PC without Steam. Members initialise in order,
// so `dir` has to stay ahead of the two paths built from it.
struct Steam {
  test::TempDir dir;
  fs::path steam = dir / "Steam";
  fs::path exe = dir / "Programs" / "Tarnek Launcher" / "TarnekLauncher";
  // Each name is the ending put straight after the app ID, which is why the portrait has no
  // separator: ID 123 gives 123p.png, 123_hero.png and 123.png.
  GridPictures pictures{{"p.png", "portrait"}, {"_hero.png", "hero"}, {".png", "wide"}};
  bool running = false;

  fs::path config(const std::string& user) const { return steam / "userdata" / user / "config"; }
  // Without `shortcuts` the config folder exists but the file doesn't, which differs from an empty
  // file.
  void user(const std::string& id, std::optional<std::string> shortcuts = std::nullopt) {
    fs::create_directories(config(id));
    if (shortcuts) test::writeText(config(id) / "shortcuts.vdf", *shortcuts);
  }
  common::Expected<SteamAdded> add() {
    // The check reads `running` when it is called, so a test can set the flag at any time before
    // add().
    return AddToSteamLibrary({steam, exe, pictures, [this] { return running; }});
  }
  // Worked out from the current `exe`, so it changes as soon as a test assigns a new path.
  std::string appid() const { return std::to_string(ShortcutAppID(quotedPath(exe.string()), kShortcutName)); }
};

// The entries of a user's file.
std::vector<BinaryKV> entries(const fs::path& file) {
  // A file that is missing, unreadable or without a top-level block gives an empty list, so
  // callers check the size before indexing.
  auto doc = scan::ParseBinaryVDF(readText(file)).nodes;
  if (!doc || doc->empty()) return {};
  return (*doc)[0].children;
}

TEST(SteamShortcuts, AppIDAsSteamComputesIt) {
  // The CRC-32 check value of a well-known text, with the top bit set.
  EXPECT_EQ(ShortcutAppID("The quick brown fox ", "jumps over the lazy dog"), 0xC14FA339u);
  // The quotes around the path are part of the text the ID is made from. The result is above
  // 2147483648, as it must be with the top bit set.
  EXPECT_EQ(ShortcutAppID("\"/home/deck/.local/share/Programs/Tarnek Launcher/TarnekLauncher\"", "Tarnek Launcher"),
            3032002449u);
}

TEST(SteamShortcuts, NoneYet) {
  Steam s;
  s.user("111");
  auto added = s.add();
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->users, 1);
  auto list = entries(s.config("111") / "shortcuts.vdf");
  ASSERT_EQ(list.size(), 1u);
  const BinaryKV& e = list[0];
  EXPECT_EQ(e.key, "0");
  EXPECT_EQ(e.child("AppName")->value, "Tarnek Launcher");
  EXPECT_EQ(e.child("Exe")->value, "\"" + s.exe.string() + "\"");
  EXPECT_EQ(e.child("StartDir")->value, "\"" + s.exe.parent_path().string() + "\"");
  EXPECT_EQ(e.child("LaunchOptions")->value, "--big-screen");
  EXPECT_EQ(e.child("icon")->value, (s.config("111") / "grid" / (s.appid() + "_icon.png")).string());
  // Only the encoded value is compared, so the key is left empty. The ID has its top bit set and
  // doesn't fit a signed 32-bit int, hence stoul and the cast.
  EXPECT_EQ(e.child("appid")->value, BinaryKV::int32("", static_cast<std::uint32_t>(std::stoul(s.appid()))).value);
  EXPECT_EQ(e.child("tags")->type, BinaryKV::Block);
  EXPECT_FALSE(fs::exists(s.config("111") / "shortcuts.vdf.tk-backup")) << "nothing to keep";
  EXPECT_EQ(readText(s.config("111") / "grid" / (s.appid() + "p.png")), "portrait");
  EXPECT_EQ(readText(s.config("111") / "grid" / (s.appid() + "_hero.png")), "hero");
  EXPECT_EQ(readText(s.config("111") / "grid" / (s.appid() + ".png")), "wide");
}

TEST(SteamShortcuts, OtherEntriesStayByteForByteAndOursIsUpdatedNotDoubled) {
  Steam s;
  s.user("111", kTheirs);
  ASSERT_TRUE(s.add());
  std::string once = readText(s.config("111") / "shortcuts.vdf");
  EXPECT_EQ(readText(s.config("111") / "shortcuts.vdf.tk-backup"), kTheirs) << "the old file kept whole";
  // Ours goes after theirs: the file is theirs up to the list's end, then our entry.
  ASSERT_TRUE(once.starts_with(kTheirs.substr(0, kTheirs.size() - 2)));
  auto list = entries(s.config("111") / "shortcuts.vdf");
  ASSERT_EQ(list.size(), 3u);
  // Keys are positions in the list written as text: "0" and "1" are taken, so ours is "2".
  EXPECT_EQ(list[2].key, "2");

  // Moved elsewhere, played in Steam since: the same entry takes the new place and
  // keeps what Steam and the player gave it.
  auto doc = *scan::ParseBinaryVDF(once).nodes;
  BinaryKV& ours = doc[0].children[2];
  *ours.child("LastPlayTime") = BinaryKV::int32("LastPlayTime", 1700000000);
  ours.child("tags")->children.push_back(BinaryKV::text("0", "Launchers"));
  test::writeText(s.config("111") / "shortcuts.vdf", scan::WriteBinaryVDF(doc));
  // This changes both the path and the app ID, so the existing entry can't be found by comparing
  // either with the new ones.
  s.exe = s.dir / "elsewhere" / "TarnekLauncher";
  ASSERT_TRUE(s.add());
  list = entries(s.config("111") / "shortcuts.vdf");
  ASSERT_EQ(list.size(), 3u) << "updated, not doubled";
  EXPECT_EQ(list[2].child("Exe")->value, "\"" + s.exe.string() + "\"");
  EXPECT_EQ(list[2].child("appid")->value,
            BinaryKV::int32("", static_cast<std::uint32_t>(std::stoul(s.appid()))).value);
  EXPECT_EQ(list[2].child("LastPlayTime")->value, BinaryKV::int32("", 1700000000).value);
  EXPECT_EQ(list[2].child("tags")->children.size(), 1u);
  // Putting the first two entries in a fresh list and encoding it again shows any change in value
  // types, key spelling ("appname" beside "AppName") or order.
  EXPECT_EQ(scan::WriteBinaryVDF({BinaryKV::block("shortcuts", {list[0], list[1]})}),
            kTheirs) << "the player's entries, byte for byte";
  EXPECT_TRUE(fs::exists(s.config("111") / "grid" / (s.appid() + "p.png")));
}

TEST(SteamShortcuts, EverySteamUserAndThePlayersOwnPicturesStay) {
  Steam s;
  s.user("111", kTheirs);
  s.user("222");
  fs::create_directories(s.steam / "userdata" / "333");  // no config folder yet
  fs::create_directories(s.steam / "userdata" / "0");    // Steam's, before anyone signed in
  // The name must match the one add() would write, so `exe` has to stay unchanged between here and
  // the call.
  test::writeText(s.config("222") / "grid" / (s.appid() + "_hero.png"), "the player's own");
  auto added = s.add();
  ASSERT_TRUE(added) << added.error().message;
  // 111, 222 and 333 count, even though 333 began without a config folder; "0" doesn't.
  EXPECT_EQ(added->users, 3);
  for (const char* user : {"111", "222", "333"}) {
    auto list = entries(s.config(user) / "shortcuts.vdf");
    ASSERT_FALSE(list.empty()) << user;
    // Ours is last in each list: third for 111, after the two entries already there, and the only
    // one for 222 and 333.
    EXPECT_EQ(list.back().child("AppName")->value, "Tarnek Launcher") << user;
  }
  EXPECT_FALSE(fs::exists(s.steam / "userdata" / "0" / "config"));
  EXPECT_EQ(readText(s.config("222") / "grid" / (s.appid() + "_hero.png")), "the player's own");
  // Kept or written is decided picture by picture: the hero already there stays while the missing
  // portrait is added.
  EXPECT_EQ(readText(s.config("222") / "grid" / (s.appid() + "p.png")), "portrait");
}

TEST(SteamShortcuts, RefusedCasesChangeNothing) {
  // User 111's file is good in each case and must still stay untouched, so every user's file has
  // to be read before the first is written, whatever order the folders come in.
  struct Case {
    const char* name;
    std::string damaged;  // user 222's file
    bool running;
    // Empty means that only the refusal is checked, not its wording.
    std::string error;
  } cases[] = {
      {"a file cut short", kTheirs.substr(0, kTheirs.size() - 3), false,
       "Steam's list of non-Steam games of user 222 can't be read, so nothing was changed: not a binary KeyValues "
       "file (no end of block at byte " + std::to_string(kTheirs.size() - 3) + ")"},
      {"a text file", "\"shortcuts\" { }", false, ""},
      {"a list that isn't one", scan::WriteBinaryVDF({BinaryKV::text("shortcuts", "x")}), false,
       "Steam's list of non-Steam games of user 222 can't be read, so nothing was changed: not a shortcuts file (no "
       "list of shortcuts)"},
      {"Steam running", kTheirs, true, "Close Steam first, then try again"},
  };
  for (const auto& c : cases) {
    Steam s;
    s.running = c.running;
    s.user("111", kTheirs);
    s.user("222", c.damaged);
    auto added = s.add();
    ASSERT_FALSE(added) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(added.error().message, c.error) << c.name;
    }
    EXPECT_EQ(readText(s.config("111") / "shortcuts.vdf"), kTheirs) << c.name;
    EXPECT_EQ(readText(s.config("222") / "shortcuts.vdf"), c.damaged) << c.name;
    for (const char* user : {"111", "222"}) {
      EXPECT_FALSE(fs::exists(s.config(user) / "shortcuts.vdf.tk-backup")) << c.name;
      EXPECT_FALSE(fs::exists(s.config(user) / "grid")) << c.name;
    }
  }

  Steam none;
  EXPECT_EQ(none.add().error().message, "Steam isn't installed on this PC");
  // An existing userdata folder without accounts gets a different message from no Steam folder at
  // all.
  fs::create_directories(none.steam / "userdata");
  EXPECT_EQ(none.add().error().message, "Sign in to Steam once, close it, then try again");
}

// Steam counts as running while a program of its folder runs, whether the folder is
// named directly or through a link as ~/.steam/steam is.
TEST(SteamShortcuts, ARunningSteamIsSeen) {
  Steam s;
  s.user("111", kTheirs);
  fs::path steamBinary = s.steam / "ubuntu12_32" / "steam";
  fs::create_directories(steamBinary.parent_path());
  // A real copy, so that the running program's own path lies inside the Steam folder; a link would
  // resolve to /bin/sleep.
  fs::copy_file("/bin/sleep", steamBinary);
  fs::path link = s.dir / ".steam" / "steam";
  fs::create_directories(link.parent_path());
  fs::create_directory_symlink(s.steam, link);
  auto seen = [&] { return steamRuns(link); };
  // The program being in the folder isn't enough; it has to run.
  EXPECT_FALSE(seen());
  {
    test::Process steam(steamBinary, {"30"});
    // The new process may take a moment to show up as this program, so the check is repeated.
    ASSERT_TRUE(test::eventually(seen, 5s));
    EXPECT_TRUE(steamRuns(s.steam));
    auto added = AddToSteamLibrary({link, s.exe, s.pictures, seen});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, "Close Steam first, then try again");
    EXPECT_EQ(readText(s.config("111") / "shortcuts.vdf"), kTheirs);
  }
  // The sleep of 30 s outlasts this 5 s wait, so passing depends on the process being ended when
  // `steam` leaves its scope.
  ASSERT_TRUE(test::eventually([&] { return !seen(); }, 5s));
  // The same call as the refused one, now accepted: only the running program stood in the way, not
  // the linked folder.
  EXPECT_TRUE(AddToSteamLibrary({link, s.exe, s.pictures, seen}));
}

}  // namespace
}  // namespace tk::client

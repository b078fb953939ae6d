#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "scan/scan.h"
#include <sys/stat.h>

#include "support/bounded.h"
#include "support/temp_dir.h"

namespace tk::scan {
namespace {

namespace fs = std::filesystem;

std::string manifest(const std::string& id, const std::string& name, const std::string& extra = "") {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"" + name + "\"\n" + extra + "}\n";
}

// A Steam folder shaped like a real one: two libraries (one listed twice more, in other
// spellings), Steam's own tools, soundtracks, and two accounts' play histories.
struct SteamFixture {
  test::TempDir dir;
  fs::path steam = dir / "Steam";
  fs::path lib2 = dir / "Library Two";

  SteamFixture() {
    std::string upper = steam.string();
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tk::test::writeText(steam / "steamapps" / "libraryfolders.vdf",
          "\"libraryfolders\"\n{\n"
          "\t\"0\"\t{ \"path\" \"" + upper + "\" }\n"
          "\t\"1\"\t{ \"path\" \"" + lib2.string() + "\" \"apps\" { \"620\" \"1\" } }\n"
          "\t\"2\"\t{ \"path\" \"" + lib2.string() + "/\" }\n"
          "\t\"3\"\t\"plain\"\n\t\"4\"\t{ \"label\" \"no path\" }\n}\n");
    auto apps = steam / "steamapps";
    tk::test::writeText(apps / "appmanifest_440.acf", manifest("440", "Team Fortress 2",
                                                 "\t\"SizeOnDisk\" \"500\"\n\t\"LastPlayed\" \"1000\"\n"
                                                 "\t\"installdir\" \"Team Fortress 2\"\n"));
    tk::test::writeText(apps / "appmanifest_228980.acf", manifest("228980", "Steamworks Common Redistributables"));
    tk::test::writeText(apps / "appmanifest_250820.acf", manifest("250820", "SteamVR"));
    tk::test::writeText(apps / "appmanifest_1000.acf", manifest("1000", "Game Soundtrack"));
    tk::test::writeText(apps / "appmanifest_1001.acf", manifest("1001", "Super Ostrich"));
    tk::test::writeText(apps / "appmanifest_1002.acf", manifest("1002", "Ghost Hunter", "\t\"SizeOnDisk\" \"12x\"\n"));
    tk::test::writeText(apps / "appmanifest_1003.acf", manifest("1003", ""));
    tk::test::writeText(apps / "appmanifest_1004.acf", "not a manifest");
    tk::test::writeText(apps / "appmanifest_1005.acf", manifest("", "No Id"));
    // Ids that would carry commands into Steam's addresses, or are no app id at all.
    tk::test::writeText(apps / "appmanifest_1006.acf", manifest("440//+connect 203.0.113.9:27015 -novid", "Connect"));
    tk::test::writeText(apps / "appmanifest_1007.acf", manifest("440/../../openurl/https://example.com", "Open"));
    tk::test::writeText(apps / "appmanifest_1008.acf", manifest("441\n", "Escaped Newline"));
    tk::test::writeText(apps / "appmanifest_1009.acf", manifest("442\nsteam://run/1", "Two Lines"));
    tk::test::writeText(apps / "appmanifest_1010.acf", manifest("4294967296", "Too Big"));
    tk::test::writeText(apps / "appmanifest_1011.acf", manifest("-5", "Signed"));
    // A first download under way, one finished (4 among other bits), and Proton and a
    // runtime under ids of their own.
    tk::test::writeText(apps / "appmanifest_2000.acf", manifest("2000", "Downloading", "\t\"StateFlags\" \"1026\"\n"));
    tk::test::writeText(apps / "appmanifest_2001.acf", manifest("2001", "Finished", "\t\"StateFlags\" \"6\"\n"));
    tk::test::writeText(apps / "appmanifest_2805730.acf", manifest("2805730", "Proton 9.0"));
    tk::test::writeText(apps / "appmanifest_3000.acf", manifest("3000", "Steam Linux Runtime 4.0"));
    tk::test::writeText(lib2 / "steamapps" / "appmanifest_440.acf",
          manifest("440", "Team Fortress 2", "\t\"SizeOnDisk\" \"999\"\n\t\"LastPlayed\" \"1000\"\n"
                                             "\t\"installdir\" \"tf2\"\n"));
    tk::test::writeText(lib2 / "steamapps" / "appmanifest_620.acf", manifest("620", "Portal 2", "\t\"installdir\" \"Portal 2\"\n"));

    // The older account's history must not count.
    auto older = steam / "userdata" / "111" / "config" / "localconfig.vdf";
    tk::test::writeText(older, localconfig("\"730\" { \"Playtime\" \"50\" }"));
    fs::last_write_time(older, fs::file_time_type::clock::now() - std::chrono::hours(24));
    tk::test::writeText(steam / "userdata" / "222" / "config" / "localconfig.vdf",
          localconfig("\"440\" { \"LastPlayed\" \"500\" \"Playtime\" \"77\" }\n"
                      "\"570\" { \"Playtime\" \"120\" }\n"
                      "\"999\" { \"LastPlayed\" \"0\" \"Playtime\" \"0\" }\n"
                      "\"abc\" { \"Playtime\" \"5\" }\n\"-5\" { \"Playtime\" \"5\" }\n"
                      "\"4294967296\" { \"Playtime\" \"5\" }\n\"250820\" { \"Playtime\" \"5\" }\n"
                      "\"0620\" { \"LastPlayed\" \"3000\" }\n"));
  }

  static std::string localconfig(const std::string& apps) {
    return "\"UserLocalConfigStore\" { \"Software\" { \"valve\" { \"Steam\" { \"apps\" {\n" + apps + "} } } } }\n";
  }
};

TEST(ScanSteam, ARealShapedSteamFolder) {
  SteamFixture f;
  Env env;
  env.steam_path = f.steam.string();
  ScanOutcome out = ScanSteam(env);
  EXPECT_TRUE(out.found);
  EXPECT_FALSE(out.error);

  std::map<std::string, Game> games;
  for (const auto& g : out.games) games[g.gid] = g;
  std::vector<std::string> gids;
  for (const auto& [gid, g] : games) gids.push_back(gid);
  EXPECT_EQ(gids, (std::vector<std::string>{"steam:0620", "steam:1002", "steam:1003", "steam:2000", "steam:2001",
                                            "steam:440", "steam:570", "steam:620"}));
  EXPECT_FALSE(games["steam:2000"].installed) << "a first download under way";
  EXPECT_EQ(games["steam:2000"].install, (Launch{"url", "steam://install/2000", {}, {}}));
  EXPECT_TRUE(games["steam:2001"].installed);

  const Game& tf2 = games["steam:440"];
  EXPECT_EQ(tf2.title, "Team Fortress 2");
  EXPECT_EQ(tf2.source, "steam");
  EXPECT_EQ(tf2.app_id, "440");
  EXPECT_TRUE(tf2.installed);
  EXPECT_EQ(tf2.size_bytes, 999) << "the later library wins";
  EXPECT_EQ(tf2.folder, (f.lib2 / "steamapps" / "common" / "tf2").string());
  EXPECT_EQ(tf2.last_played, 1000) << "an older time from the settings doesn't replace the manifest's";
  EXPECT_EQ(tf2.playtime_min, 77);
  EXPECT_EQ(tf2.launch, (Launch{"url", "steam://rungameid/440", {}, {}}));
  EXPECT_EQ(tf2.install, (Launch{"url", "steam://install/440", {}, {}}));

  EXPECT_EQ(games["steam:620"].title, "Portal 2");
  EXPECT_EQ(games["steam:620"].last_played, 0) << "\"0620\" is another key than \"620\"";
  EXPECT_EQ(games["steam:1002"].size_bytes, 0) << "a malformed number counts as 0";
  EXPECT_EQ(games["steam:1003"].title, "");
  EXPECT_TRUE(games["steam:1003"].installed);

  const Game& dota = games["steam:570"];
  EXPECT_FALSE(dota.installed);
  EXPECT_EQ(dota.title, "");
  EXPECT_EQ(dota.playtime_min, 120);
  EXPECT_EQ(dota.last_played, 0);
  EXPECT_EQ(dota.size_bytes, 0);
  EXPECT_EQ(dota.folder, "");
  EXPECT_EQ(dota.launch, (Launch{"url", "steam://rungameid/570", {}, {}}));
  EXPECT_EQ(dota.install, (Launch{"url", "steam://install/570", {}, {}}));
  EXPECT_FALSE(games["steam:0620"].installed);
  EXPECT_EQ(games["steam:0620"].last_played, 3000);
}

TEST(ScanSteam, ALibraryThatIsADanglingLinkGivesTheOthersGames) {
  test::TempDir dir;
  const fs::path steam = dir / "Steam";
  fs::create_directory_symlink(dir / "unplugged", dir / "Library");
  tk::test::writeText(steam / "steamapps" / "libraryfolders.vdf",
                      "\"libraryfolders\" { \"1\" { \"path\" \"" + (dir / "Library").string() + "\" } }");
  tk::test::writeText(steam / "steamapps" / "appmanifest_440.acf", manifest("440", "Team Fortress 2"));
  Env env;
  env.steam_path = steam.string();
  auto out = ScanSteam(env);
  ASSERT_EQ(out.games.size(), 1u);
  EXPECT_EQ(out.games[0].gid, "steam:440");
}

// A library on a shared disk may hold anything where a file should be: a pipe that no
// one writes to, a link to a device that never ends. The scan passes over them.
TEST(ScanSteam, PipesAndDevicesInPlaceOfItsFiles) {
  test::TempDir dir;
  const fs::path steam = dir / "Steam", shared = dir / "Shared";
  tk::test::writeText(steam / "steamapps" / "libraryfolders.vdf",
                      "\"libraryfolders\" { \"1\" { \"path\" \"" + shared.string() + "\" } }");
  tk::test::writeText(steam / "steamapps" / "appmanifest_440.acf", manifest("440", "Team Fortress 2"));
  fs::create_directories(shared / "steamapps");
  ASSERT_EQ(::mkfifo((shared / "steamapps" / "appmanifest_1.acf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", shared / "steamapps" / "appmanifest_2.acf");
  tk::test::writeText(shared / "steamapps" / "appmanifest_620.acf", manifest("620", "Portal 2"));
  fs::create_directories(steam / "userdata" / "1" / "config");
  fs::create_symlink("/dev/zero", steam / "userdata" / "1" / "config" / "localconfig.vdf");
  Env env;
  env.steam_path = steam.string();
  auto out = test::finishes([&] { return ScanSteam(env); });
  std::vector<std::string> gids;
  for (const auto& g : out.games) gids.push_back(g.gid);
  EXPECT_EQ(gids, (std::vector<std::string>{"steam:440", "steam:620"}));

  // Nor does a pipe in place of the list of libraries hold it up.
  fs::remove(steam / "steamapps" / "libraryfolders.vdf");
  ASSERT_EQ(::mkfifo((steam / "steamapps" / "libraryfolders.vdf").c_str(), 0600), 0);
  EXPECT_EQ(test::finishes([&] { return ScanSteam(env); }).games.size(), 1u);
}

TEST(ScanSteam, NotFound) {
  test::TempDir dir;
  for (std::string path : {std::string(), (dir / "nothing").string(), dir.path().string()}) {
    Env env;
    env.steam_path = path;
    ScanOutcome out = ScanSteam(env);
    EXPECT_FALSE(out.found) << path;
    EXPECT_TRUE(out.games.empty()) << path;
  }
}

TEST(ScanSteam, ManyManifestsReadSideBySideMergeInOrder) {
  // Enough manifests for the reading to be spread over threads; ids 1050-1149 are in
  // both libraries, and the later library's manifest wins.
  test::TempDir dir;
  fs::path steam = dir / "Steam", lib2 = dir / "Lib2";
  tk::test::writeText(steam / "steamapps" / "libraryfolders.vdf",
                      "\"libraryfolders\" { \"1\" { \"path\" \"" + lib2.string() + "\" } }");
  for (int i = 1000; i < 1150; ++i)
    tk::test::writeText(steam / "steamapps" / ("appmanifest_" + std::to_string(i) + ".acf"),
                        manifest(std::to_string(i), "First " + std::to_string(i)));
  for (int i = 1050; i < 1300; ++i)
    tk::test::writeText(lib2 / "steamapps" / ("appmanifest_" + std::to_string(i) + ".acf"),
                        manifest(std::to_string(i), "Second " + std::to_string(i)));
  Env env;
  env.steam_path = steam.string();
  ScanOutcome out = ScanSteam(env);
  ASSERT_EQ(out.games.size(), 300u);
  std::map<std::string, std::string> titles;
  for (const auto& g : out.games) titles[g.app_id] = g.title;
  ASSERT_EQ(titles.size(), 300u);
  EXPECT_EQ(titles["1010"], "First 1010");
  EXPECT_EQ(titles["1050"], "Second 1050");
  EXPECT_EQ(titles["1149"], "Second 1149");
  EXPECT_EQ(titles["1299"], "Second 1299");
}

TEST(ScanSteam, NewestLocalConfigKeepsTheFirstOnEqualTimes) {
  test::TempDir dir;
  auto a = dir / "userdata" / "a" / "config" / "localconfig.vdf";
  auto b = dir / "userdata" / "b" / "config" / "localconfig.vdf";
  tk::test::writeText(a, "");
  tk::test::writeText(b, "");
  auto t = fs::file_time_type::clock::now();
  fs::last_write_time(a, t);
  fs::last_write_time(b, t);
  EXPECT_EQ(newestLocalConfig(dir.path().string()), a.string());
  fs::last_write_time(b, t + std::chrono::seconds(1));
  EXPECT_EQ(newestLocalConfig(dir.path().string()), b.string());
  EXPECT_EQ(newestLocalConfig((dir / "none").string()), "");
}

}  // namespace
}  // namespace tk::scan

// Epic, Prism Launcher, the Minecraft Launcher, the Modrinth App, CurseForge and Roblox:
// the pure readers by tables, each scanner over a small folder shaped like the real one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/base64.h"
#include "common/json.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "scan/util.h"
#include "sqlite_fixture.h"
#include "support/temp_dir.h"

namespace tk::scan {
namespace {

namespace fs = std::filesystem;
using common::Json;
using tk::test::writeText;

std::map<std::string, Game> byGID(const ScanOutcome& out) {
  std::map<std::string, Game> m;
  for (const auto& g : out.games) m[g.gid] = g;
  return m;
}

TEST(ParseTime, Forms) {
  struct Case {
    const char* in;
    std::int64_t want;
  } cases[] = {
      {"1700000000", 1700000000},
      {"1700000000123", 1700000000},
      {"1000000000000", 1000000000000},
      {"-5", -5},
      {"2024-03-09T17:05:00Z", 1710003900},
      {"2024-03-09T17:05:00.25Z", 1710003900},
      {"2024-03-09T18:05:00+01:00", 1710003900},
      {"2024-03-09 17:05:00.123456+00:00", 1710003900},
      {"2024-03-09 17:05:00Z", 0},
      {"2024-03-09 17:05:00", 1710003900},
      {"2024-03-09T17:05:00.1234567", 1710003900},
      {"0001-01-01T00:00:00", -62135596800},
      {"yesterday", 0},
      {"  ", 0},
      {"2024-13-09T17:05:00Z", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTime(c.in), c.want) << c.in;
}

TEST(Minecraft, DetailLines) {
  EXPECT_EQ(mcDetail("", "1.20.1"), "Vanilla 1.20.1");
  EXPECT_EQ(mcDetail("VANILLA", ""), "Minecraft Vanilla");
  EXPECT_EQ(mcDetail("fabric", "1.21"), "Fabric 1.21");
  EXPECT_EQ(mcDetail("Quilt", ""), "Minecraft Quilt");
  EXPECT_EQ(mcDetail("neoforge", "1.21.1"), "Neoforge 1.21.1");
  EXPECT_EQ(prismDetail(R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},)"
                        R"({"uid":"net.fabricmc.fabric-loader","version":"0.15.7"}]})"),
            "Fabric 1.20.1");
  EXPECT_EQ(prismDetail(R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})"), "Vanilla 1.20.1");
  EXPECT_EQ(prismDetail(R"({"components":[]})"), "Minecraft Vanilla");
  EXPECT_EQ(prismDetail(R"({"components":[{"uid":"net.minecraftforge"},{"uid":"net.neoforged"}]})"),
            "Minecraft NeoForge");
  EXPECT_EQ(prismDetail(""), "");
  EXPECT_EQ(prismDetail(R"({"components":[{"uid":5}]})"), "");
}

TEST(IniValues, OneMapForAllSections) {
  auto v = iniValues("[General]\r\nInstanceDir = D:\\MC\r\nname=\"Quoted\"\nnoequals\nname2=a=b\n[Other]\nInstanceDir=x\n");
  EXPECT_EQ(v, (std::map<std::string, std::string>{{"InstanceDir", "x"}, {"name", "\"Quoted\""}, {"name2", "a=b"}}));
}

TEST(Epic, LaunchAddressAndPosters) {
  EXPECT_EQ(epicLaunchURL("ns", "item", "My App/2"),
            "com.epicgames.launcher://apps/ns%3Aitem%3AMy%20App%2F2?action=launch&silent=true");
  test::TempDir dir;
  Json cat = Json::array({Json{{"id", "item1"},
                               {"keyImages", Json::array({Json{{"type", "DieselGameBoxTall"}, {"url", "https://a/1.jpg"}},
                                                          Json{{"type", "DieselGameBox"}, {"url", "https://a/wide.jpg"}},
                                                          Json{{"type", "DieselGameBoxTall"}, {"url", "https://a/2.jpg"}}})}},
                          Json{{"id", "item2"},
                               {"keyImages", Json::array({Json{{"type", "DieselGameBoxTall"}, {"url", "http://a/3.jpg"}}})}}});
  // Base64 of the array, with line breaks and white space around it.
  std::string encoded = common::base64Encode(cat.dump()), b64 = "  ";
  for (std::size_t at = 0; at < encoded.size(); at += 76) b64 += encoded.substr(at, 76) + "\r\n";
  writeText(dir / "catcache.bin", b64);
  EXPECT_EQ(epicPosters((dir / "catcache.bin").string()), (std::map<std::string, std::string>{{"item1", "https://a/2.jpg"}}));
  writeText(dir / "bad.bin", "not base64!");
  EXPECT_TRUE(epicPosters((dir / "bad.bin").string()).empty());
}

TEST(Epic, Manifests) {
  test::TempDir dir;
  auto item = [&](const std::string& file, Json j) { writeText(dir / "Manifests" / file, j.dump()); };
  item("a.item", {{"DisplayName", " Fortnite "}, {"AppName", "Fortnite"}, {"CatalogNamespace", "fn"},
                  {"CatalogItemId", "item1"}, {"InstallLocation", "C:\\Games\\Fortnite"}, {"InstallSize", 1234},
                  {"AppCategories", {"public", "games", "applications"}}});
  item("b.item", {{"displayname", "Base"}, {"appname", "Base"}, {"MainGameAppName", "Base"}});  // case-insensitive names
  item("c.item", {{"DisplayName", "DLC"}, {"AppName", "Dlc1"}, {"MainGameAppName", "Base"}});
  item("d.item", {{"DisplayName", "Half"}, {"AppName", "Half"}, {"bIsIncompleteInstall", true}});
  item("e.item", {{"DisplayName", "Tool"}, {"AppName", "Tool"}, {"AppCategories", {"applications"}}});
  item("f.item", {{"DisplayName", "NoName"}, {"AppName", ""}});
  item("g.item", {{"DisplayName", "Typed"}, {"AppName", "Typed"}, {"InstallSize", "big"}});
  item("h.item", {{"DisplayName", "Long"}, {"AppName", std::string(101, 'x')}});
  writeText(dir / "Manifests" / "i.item", "");
  writeText(dir / "Manifests" / "notes.txt", "{}");

  Env env;
  env.epic_dir = dir.path().string();
  auto out = ScanEpic(env);
  EXPECT_TRUE(out.found);
  ASSERT_EQ(out.games.size(), 3u);
  const Game& fn = out.games[0];
  EXPECT_EQ(fn.gid, "epic:Fortnite");
  EXPECT_EQ(fn.title, "Fortnite");
  EXPECT_EQ(fn.size_bytes, 1234);
  EXPECT_EQ(fn.folder, "C:\\Games\\Fortnite");
  EXPECT_EQ(fn.launch, (Launch{"url", "com.epicgames.launcher://apps/fn%3Aitem1%3AFortnite?action=launch&silent=true", {}, {}}));
  EXPECT_FALSE(fn.install);
  EXPECT_EQ(fn.poster_url, "") << "no catalogue cache";
  EXPECT_EQ(out.games[1].gid, "epic:Base");
  EXPECT_EQ(out.games[2].gid.size(), 5u + 20u) << "a 101-character app name is hashed";

  fs::remove_all(dir / "Manifests");
  EXPECT_FALSE(ScanEpic(env).found);
  fs::create_directories(dir / "Manifests");
  EXPECT_TRUE(ScanEpic(env).found);
}

TEST(Prism, Instances) {
  test::TempDir dir;
  auto prism = dir / "PrismLauncher";
  writeText(prism / "prismlauncher.cfg", "[General]\nIconsDir=myicons\n");
  auto inst = prism / "instances";
  writeText(inst / "Pack A" / "instance.cfg", "[General]\nname=Fabric Pack\nlastLaunchTime=1700000000999\n"
                                              "totalTimePlayed=119\niconKey=pack\n");
  writeText(inst / "Pack A" / "mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},)"
                                               R"({"uid":"net.fabricmc.fabric-loader","version":"0.15.7"}]})");
  writeText(inst / "Pack A" / "pack.webp", "w");
  writeText(prism / "myicons" / "pack.jpg", "j");
  writeText(inst / "plain" / "instance.cfg", "InstanceType=OneSix\n");
  writeText(inst / "plain" / "pack.png", "p");
  writeText(inst / "nocfg" / "readme.txt", "");
  writeText(inst / ".tmp" / "instance.cfg", "name=x\n");
  writeText(inst / "_backup" / "instance.cfg", "name=x\n");
  writeText(inst / "file.txt", "");
  writeText(prism / "prismlauncher.exe", "");

  Env env;
  env.prism_path = prism.string();
  auto out = ScanPrism(env);
  EXPECT_TRUE(out.found);
  ASSERT_EQ(out.games.size(), 2u);
  const Game& a = out.games[0];
  EXPECT_EQ(a.gid, MakeGID("prism", "Pack A"));
  EXPECT_EQ(a.title, "Fabric Pack");
  EXPECT_EQ(a.last_played, 1700000000);
  EXPECT_EQ(a.playtime_min, 1);
  EXPECT_EQ(a.detail, "Fabric 1.20.1");
  EXPECT_EQ(a.icon_path, (prism / "myicons" / "pack.jpg").string()) << "extensions are tried before folders";
  EXPECT_EQ(a.folder, (inst / "Pack A").string());
  EXPECT_GT(a.size_bytes, 0);
  EXPECT_EQ(a.launch, (Launch{"exe", (prism / "prismlauncher.exe").string(), {"--launch", "Pack A"}, {}}));
  const Game& plain = out.games[1];
  EXPECT_EQ(plain.title, "plain");
  EXPECT_EQ(plain.detail, "");
  EXPECT_EQ(plain.icon_path, "");

  // An absolute instances folder is used as it stands; a missing one lists nothing.
  writeText(prism / "prismlauncher.cfg", "InstanceDir=" + (dir / "elsewhere").string() + "\n");
  auto none = ScanPrism(env);
  EXPECT_TRUE(none.found);
  EXPECT_TRUE(none.games.empty());
  env.prism_path = (dir / "missing").string();
  EXPECT_FALSE(ScanPrism(env).found);
}

TEST(MinecraftLauncher, FoundInProgramFiles) {
  test::TempDir dir;
  Env env;
  env.program_files = {(dir / "pf").string(), (dir / "pf86").string()};
  EXPECT_FALSE(ScanMinecraftLauncher(env).found);
  writeText(dir / "pf86" / "Minecraft Launcher" / "MinecraftLauncher.exe", "");
  auto out = ScanMinecraftLauncher(env);
  ASSERT_EQ(out.games.size(), 1u);
  EXPECT_EQ(out.games[0].gid, "minecraft:launcher");
  EXPECT_EQ(out.games[0].detail, "Official launcher");
  EXPECT_EQ(out.games[0].launch->target, (dir / "pf86" / "Minecraft Launcher" / "MinecraftLauncher.exe").string());
}

using testing::sql;

// Points the system's temporary folder at a folder of the test's own while it lives, so
// what the reader leaves behind can be counted without other tests' scans in the way.
struct OwnTempFolder {
  test::TempDir dir;
  std::optional<std::string> saved = platform::getEnv("TMPDIR");
  OwnTempFolder() { platform::setEnv("TMPDIR", dir.path().string()); }
  ~OwnTempFolder() { saved ? platform::setEnv("TMPDIR", *saved) : platform::unsetEnv("TMPDIR"); }
  std::size_t leftovers() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("tk-modrinth")) ++n;
    return n;
  }
};

TEST(Modrinth, DatabaseLayouts) {
  test::TempDir dir;
  OwnTempFolder tmp;
  auto db = dir / "app.db";
  EXPECT_FALSE(modrinthFromDB(db.string())) << "no database";

  sql(db, "CREATE TABLE profiles (path TEXT, name TEXT, icon_path TEXT, game_version TEXT, mod_loader TEXT, "
          "last_played INTEGER, submitted_time_played INTEGER, recent_time_played INTEGER);"
          "INSERT INTO profiles VALUES ('a', 'Pack A', 'caches/icons/a.png', '1.20.1', 'fabric', 1700000000, 3000, 630);"
          "INSERT INTO profiles VALUES ('b', 'Pack B', NULL, NULL, NULL, '2024-03-09T17:05:00Z', NULL, 'x');"
          "INSERT INTO profiles VALUES (NULL, 'Broken', NULL, NULL, NULL, NULL, NULL, NULL);");
  auto full = modrinthFromDB(db.string());
  ASSERT_TRUE(full);
  ASSERT_EQ(full->size(), 2u);
  EXPECT_EQ((*full)[0], (MrProfile{"a", "Pack A", "caches/icons/a.png", "1.20.1", "fabric", 1700000000, 3630}));
  EXPECT_EQ((*full)[1], (MrProfile{"b", "Pack B", "", "", "", 1710003900, 0}));

  fs::remove(db);
  sql(db, "CREATE TABLE profiles (path TEXT, name TEXT, game_version TEXT);"
          "INSERT INTO profiles VALUES ('c', 'Pack C', '1.8.9');");
  auto lacking = modrinthFromDB(db.string());
  ASSERT_TRUE(lacking);
  EXPECT_EQ((*lacking)[0], (MrProfile{"c", "Pack C", "", "1.8.9", "", 0, 0}));

  fs::remove(db);
  sql(db, "CREATE TABLE profiles (path TEXT, name TEXT);");
  auto empty = modrinthFromDB(db.string());
  ASSERT_TRUE(empty) << "an empty table is an empty list, not a missing one";
  EXPECT_TRUE(empty->empty());

  fs::remove(db);
  sql(db, "CREATE TABLE profiles (id INTEGER);");
  EXPECT_FALSE(modrinthFromDB(db.string()));

  // The current layout: instances with their content sets.
  fs::remove(db);
  sql(db, "CREATE TABLE instances (id INTEGER, path TEXT, name TEXT, icon_path TEXT, last_played TEXT, "
          "submitted_time_played INTEGER, recent_time_played INTEGER, applied_content_set_id INTEGER);"
          "CREATE TABLE instance_content_sets (id INTEGER, game_version TEXT, loader TEXT);"
          "INSERT INTO instance_content_sets VALUES (7, '1.21.1', 'neoforge');"
          "INSERT INTO instances VALUES (1, 'n', 'Neo', NULL, '1700000000', 60, 60, 7);"
          "INSERT INTO instances VALUES (2, 'v', 'Plain', NULL, NULL, NULL, NULL, NULL);");
  auto current = modrinthFromDB(db.string());
  ASSERT_TRUE(current);
  ASSERT_EQ(current->size(), 2u);
  EXPECT_EQ((*current)[0], (MrProfile{"n", "Neo", "", "1.21.1", "neoforge", 1700000000, 120}));
  EXPECT_EQ((*current)[1], (MrProfile{"v", "Plain", "", "", "", 0, 0}));

  // Both tables: the older one is read as before.
  sql(db, "CREATE TABLE profiles (path TEXT, name TEXT); INSERT INTO profiles VALUES ('old', 'Old');");
  ASSERT_EQ(modrinthFromDB(db.string())->size(), 1u);
  EXPECT_EQ(modrinthFromDB(db.string())->front().path, "old");

  writeText(db, "not a database at all");
  EXPECT_FALSE(modrinthFromDB(db.string()));
  EXPECT_EQ(tmp.leftovers(), 0u) << "the private copies are always removed";
}

TEST(Modrinth, RowsStillInTheWriteAheadLog) {
  test::TempDir dir;
  auto live = dir / "live";
  fs::create_directories(live);
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open((live / "app.db").c_str(), &h), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(h,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "CREATE TABLE profiles (path TEXT, name TEXT);"
                         "INSERT INTO profiles VALUES ('w', 'In the WAL');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The app keeps its connection open: the rows are in app.db-wal only.
  ASSERT_TRUE(fs::exists(live / "app.db-wal"));
  auto got = modrinthFromDB((live / "app.db").string());
  sqlite3_close(h);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front().name, "In the WAL");
}

TEST(Modrinth, ScannerWithDatabaseOrFallback) {
  test::TempDir dir;
  auto data = dir / "ModrinthApp";
  writeText(data / "profiles" / "a" / "mods" / "x.jar", "12345");
  writeText(data / "caches" / "icons" / "a.png", "i");
  writeText(dir / "local" / "Modrinth App" / "Modrinth App.exe", "");
  sql(data / "app.db", "CREATE TABLE profiles (path TEXT, name TEXT, icon_path TEXT, game_version TEXT, mod_loader TEXT);"
                       "INSERT INTO profiles VALUES ('a', 'Pack A', 'caches/icons/a.png', '1.20.1', 'fabric');"
                       "INSERT INTO profiles VALUES ('gone', 'Gone', NULL, NULL, NULL);");
  Env env;
  env.modrinth_dirs = {(dir / "missing").string(), data.string()};
  env.local_app_data = (dir / "local").string();
  auto out = ScanModrinth(env);
  EXPECT_TRUE(out.found);
  ASSERT_EQ(out.games.size(), 1u) << "a profile whose folder is gone is left out";
  const Game& g = out.games[0];
  EXPECT_EQ(g.gid, "modrinth:a");
  EXPECT_EQ(g.detail, "Fabric 1.20.1");
  EXPECT_EQ(g.icon_path, (data / "caches" / "icons" / "a.png").string());
  EXPECT_EQ(g.launch, (Launch{"exe", (dir / "local" / "Modrinth App" / "Modrinth App.exe").string(), {}, {}}));
  EXPECT_EQ(g.size_bytes, 5) << "files only";

  // Without a usable database, the profile files.
  fs::remove(data / "app.db");
  writeText(data / "profiles" / "a" / "profile.json",
            R"({"path":"ignored","icon_path":"/abs/icon.png","metadata":{"game_version":"1.19","loader":"forge","last_played":"2024-03-09T17:05:00Z"}})");
  writeText(data / "profiles" / "bad" / "profile.json", R"({"metadata":{"name":5}})");
  auto files = modrinthFromJSON((data / "profiles").string());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], (MrProfile{"a", "a", "/abs/icon.png", "1.19", "forge", 1710003900, 0}));
  EXPECT_EQ(ScanModrinth(env).games.at(0).title, "a");
}

TEST(CurseForge, Instances) {
  test::TempDir dir;
  auto root = dir / "Instances";
  writeText(root / "Pack" / "minecraftinstance.json",
            Json{{"name", "My Pack"}, {"gameVersion", "1.21.1"}, {"lastPlayed", "2024-03-09T17:05:00Z"},
                 {"profileImagePath", (dir / "img.png").string()}, {"baseModLoader", {{"name", "neoforge-21.1.0"}}},
                 {"playedCount", 3}}
                .dump());
  writeText(dir / "img.png", "i");
  writeText(root / "Never" / "minecraftinstance.json",
            R"({"name":"","lastPlayed":"0001-01-01T00:00:00","baseModLoader":null})");
  writeText(root / "Typed" / "minecraftinstance.json", R"({"name":"x","playedCount":"many"})");
  writeText(root / "Empty" / "readme.txt", "");
  writeText(dir / "pf" / "Overwolf" / "OverwolfLauncher.exe", "");
  Env env;
  env.curseforge_dir = root.string();
  env.program_files = {(dir / "pf").string()};
  auto games = byGID(ScanCurseForge(env));
  ASSERT_EQ(games.size(), 2u);
  const Game& p = games.at("curseforge:Pack");
  EXPECT_EQ(p.title, "My Pack");
  EXPECT_EQ(p.detail, "Neoforge 1.21.1");
  EXPECT_EQ(p.last_played, 1710003900);
  EXPECT_EQ(p.icon_path, (dir / "img.png").string());
  EXPECT_EQ(p.launch, (Launch{"exe", (dir / "pf" / "Overwolf" / "OverwolfLauncher.exe").string(), {}, {}}));
  const Game& n = games.at("curseforge:Never");
  EXPECT_EQ(n.title, "Never");
  EXPECT_EQ(n.detail, "Minecraft Vanilla");
  EXPECT_EQ(n.last_played, 0) << "a time before 2000 means never";
  env.curseforge_dir = (dir / "none").string();
  EXPECT_FALSE(ScanCurseForge(env).found);
}

// An instance's files name its picture; one that lies outside the launcher's folders, by
// "..", an absolute path or a link, is no picture of the instance's.
TEST(MinecraftLaunchers, PicturesOutsideTheirFoldersAreNone) {
  test::TempDir dir;
  writeText(dir / "Pictures" / "passport.png", "secret");
  const std::string passport = (dir / "Pictures" / "passport.png").string();

  auto prism = dir / "PrismLauncher";
  writeText(prism / "prismlauncher.cfg", "");
  auto inst = prism / "instances";
  writeText(inst / "climbs" / "instance.cfg", "iconKey=../../../Pictures/passport\n");
  writeText(inst / "linked" / "instance.cfg", "iconKey=pic\n");
  fs::create_symlink(passport, inst / "linked" / "pic.png");
  writeText(inst / "own" / "instance.cfg", "iconKey=own\n");
  writeText(prism / "icons" / "own.png", "o");
  Env env;
  env.prism_path = prism.string();
  std::map<std::string, std::string> icons;
  for (const auto& g : ScanPrism(env).games) icons[g.title] = g.icon_path;
  EXPECT_EQ(icons, (std::map<std::string, std::string>{
                       {"climbs", ""}, {"linked", ""}, {"own", fs::canonical(prism / "icons" / "own.png").string()}}));

  auto data = dir / "ModrinthApp";
  for (const auto& [name, icon] : std::map<std::string, std::string>{
           {"absolute", passport}, {"climbs", "../Pictures/passport.png"}, {"own", "caches/icons/own.png"}})
    writeText(data / "profiles" / name / "profile.json",
              Json{{"path", name}, {"icon_path", icon}, {"metadata", Json::object()}}.dump());
  writeText(data / "caches" / "icons" / "own.png", "o");
  env.modrinth_dirs = {data.string()};
  icons.clear();
  for (const auto& g : ScanModrinth(env).games) icons[g.title] = g.icon_path;
  EXPECT_EQ(icons, (std::map<std::string, std::string>{
                       {"absolute", ""},
                       {"climbs", ""},
                       {"own", fs::canonical(data / "caches/icons/own.png").string()}}));

  auto curseforge = dir / "curseforge" / "minecraft";
  for (const auto& [name, image] : std::map<std::string, std::string>{
           {"absolute", passport}, {"own", (curseforge / "Instances" / "own" / "profileImage" / "own.png").string()}})
    writeText(curseforge / "Instances" / name / "minecraftinstance.json",
              Json{{"name", name}, {"profileImagePath", image}}.dump());
  writeText(curseforge / "Instances" / "own" / "profileImage" / "own.png", "o");
  env.curseforge_dir = (curseforge / "Instances").string();
  icons.clear();
  for (const auto& g : ScanCurseForge(env).games) icons[g.title] = g.icon_path;
  EXPECT_EQ(icons, (std::map<std::string, std::string>{
                       {"absolute", ""},
                       {"own", fs::canonical(curseforge / "Instances/own/profileImage/own.png").string()}}));
}

TEST(Roblox, PlayerAndBootstrappers) {
  test::TempDir dir;
  Env env;
  env.local_app_data = dir.path().string();
  EXPECT_FALSE(ScanRoblox(env).found);
  writeText(dir / "Roblox" / "logs" / "old_Player_1.log", "");
  EXPECT_FALSE(ScanRoblox(env).found) << "logs alone are not an install";

  writeText(dir / "Fishstrap" / "Fishstrap.exe", "");
  auto fish = ScanRoblox(env);
  ASSERT_EQ(fish.games.size(), 1u);
  EXPECT_EQ(fish.games[0].launch, (Launch{"exe", (dir / "Fishstrap" / "Fishstrap.exe").string(), {}, {}}));
  EXPECT_EQ(fish.games[0].folder, "");
  EXPECT_EQ(fish.games[0].last_played, 0);

  auto v1 = dir / "Roblox" / "Versions" / "version-1" / "RobloxPlayerBeta.exe";
  auto v2 = dir / "Roblox" / "Versions" / "version-2" / "RobloxPlayerBeta.exe";
  writeText(v1, "11");
  writeText(v2, "2");
  auto now = fs::file_time_type::clock::now();
  fs::last_write_time(v1, now);
  fs::last_write_time(v2, now - std::chrono::hours(1));
  fs::last_write_time(dir / "Roblox" / "logs" / "old_Player_1.log", now - std::chrono::hours(2));
  writeText(dir / "Bloxstrap" / "Bloxstrap.exe", "");
  auto both = ScanRoblox(env).games.at(0);
  EXPECT_EQ(both.gid, "roblox:player");
  EXPECT_EQ(both.launch->target, (dir / "Bloxstrap" / "Bloxstrap.exe").string());
  EXPECT_EQ(both.folder, v1.parent_path().string()) << "the version modified last";
  EXPECT_EQ(both.size_bytes, 2);
  EXPECT_NEAR(static_cast<double>(both.last_played),
              static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::file_clock::to_sys(now - std::chrono::hours(2)).time_since_epoch())
                                      .count()),
              1);

  fs::remove_all(dir / "Bloxstrap");
  fs::remove_all(dir / "Fishstrap");
  EXPECT_EQ(ScanRoblox(env).games.at(0).launch, (Launch{"url", "roblox-player:1+launchmode:app", {}, {}}));
}

}  // namespace
}  // namespace tk::scan

#include "scan/scan.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace tk::scan {
namespace {

Game titled(std::string gid, std::string title) {
  Game g;
  g.gid = std::move(gid);
  g.title = std::move(title);
  return g;
}

TEST(All, TheTableInOrderWithFailuresIsolated) {
  std::vector<ScannerEntry> table = {
      {"one", [](const Env&) { return ScanOutcome{{titled("one:b", "beta"), titled("one:e", "")}, true, {}}; }},
      {"throws", [](const Env&) -> ScanOutcome { throw std::runtime_error("boom"); }},
      {"oom", [](const Env&) -> ScanOutcome { throw std::bad_alloc(); }},
      {"odd", [](const Env&) -> ScanOutcome { throw 42; }},
      {"off", [](const Env&) -> ScanOutcome { throw std::logic_error("never runs"); }},
      {"absent", [](const Env&) { return ScanOutcome{}; }},
      {"two", [](const Env&) { return ScanOutcome{{titled("two:a", "Alpha"), titled("two:z", "Ärger")}, true, {}}; }},
  };
  Env env;
  env.disabled = {{"off", true}, {"absent", false}};
  env.owned = {{"two", false}};  // its games not installed are left out
  table.back().scan = [](const Env&) {
    Game owned = titled("two:o", "Owned");
    owned.installed = false;
    Game a = titled("two:a", "Alpha"), z = titled("two:z", "Ärger");
    a.installed = z.installed = true;
    return ScanOutcome{{a, z, owned}, true, {}};
  };
  Result r = runScanners(table, env);

  std::vector<std::string> order;
  for (const auto& g : r.games) order.push_back(g.gid);
  // Empty title first, then by lower-cased title byte by byte ("ä" sorts after ASCII).
  EXPECT_EQ(order, (std::vector<std::string>{"one:e", "two:a", "one:b", "two:z"}));
  EXPECT_EQ(r.sources, (std::vector<std::string>{"one", "off", "absent", "two"}));
  EXPECT_EQ(r.errors, (std::map<std::string, std::string>{
                          {"throws", "scanner crashed"}, {"oom", "scanner crashed"}, {"odd", "scanner crashed"}}));
  EXPECT_EQ(r.found, (std::map<std::string, bool>{
                         {"one", true}, {"throws", false}, {"oom", false}, {"odd", false}, {"absent", false}, {"two", true}}));
  EXPECT_GT(r.at, 1700000000);
}

TEST(All, EveryScannerSwitchedOff) {
  Env env;
  for (const auto& s : scanners()) env.disabled[s.name] = true;
  Result r = All(env);
  EXPECT_TRUE(r.games.empty());
  EXPECT_EQ(r.sources, std::vector<std::string>(common::kScannerKeys.begin(), common::kScannerKeys.end()));
  EXPECT_TRUE(r.found.empty());
  EXPECT_TRUE(r.errors.empty());
}

}  // namespace
}  // namespace tk::scan

#include "proto_writer.h"
#include "scan/util.h"
#include "sqlite_fixture.h"
#include "support/temp_dir.h"
#include "wine_prefix.h"

namespace tk::scan {
namespace {

using tk::test::writeText;

// One home with every launcher at once.
TEST(All, AHomeWithEveryLauncher) {
  test::TempDir home;
  auto h = [&](const std::string& p) { return (home / p).string(); };
  writeText(home / "Steam/steamapps/appmanifest_10.acf", R"("AppState" { "appid" "10" "name" "Counter-Strike" })");
  writeText(home / "Epic/Manifests/a.item", R"({"DisplayName":"Alan Wake","AppName":"Wake"})");
  writeText(home / "data/ModrinthApp/profiles/mr/profile.json", R"({"metadata":{"name":"Modrinth Pack"}})");
  writeText(home / "data/PrismLauncher/prismlauncher.cfg", "");
  writeText(home / "data/PrismLauncher/instances/p/instance.cfg", "name=Prism Pack\n");
  writeText(home / "curseforge/cf/minecraftinstance.json", R"({"name":"CurseForge Pack"})");
  writeText(home / "local/Bloxstrap/Bloxstrap.exe", "");
  writeText(home / "pf/Minecraft Launcher/MinecraftLauncher.exe", "");
  // The Windows stores in a Wine prefix.
  testing::WinePrefix prefix;
  prefix.machine("Software\\GOG.com\\Games\\1", "path", "C:\\GOG").machine("Software\\GOG.com\\Games\\1", "gameName", "GOG Game");
  prefix.machine("Software\\EA Games\\X", "Install Dir", "C:\\EA");
  writeText(prefix.c("EA/__Installer/installerdata.xml"), "<game><contentIDs><contentID>7</contentID></contentIDs></game>");
  writeText(prefix.c("ProgramData/EA Desktop/x"), "");
  prefix.machine("Software\\Ubisoft\\Launcher\\Installs\\5", "InstallDir", "C:\\Ubisoft Game");
  writeText(prefix.c("ProgramData/Battle.net/Agent/product.db"),
            testing::ProtoWriter()
                .message(1, testing::ProtoWriter()
                                .bytes(1, "s2").bytes(2, "S2").message(3, testing::ProtoWriter().bytes(1, "C:\\Battle"))
                                .message(4, testing::ProtoWriter().message(1, testing::ProtoWriter().varint(1, 1).varint(2, 1))))
                .str());
  testing::sql(prefix.c("users/me/AppData/Local/Amazon Games/Data/Games/Sql/GameInstallInfo.sqlite"),
               "CREATE TABLE DbSet (Id, ProductTitle, InstallDirectory, Installed);"
               "INSERT INTO DbSet VALUES ('a', 'Amazon Game', 'C:\\Amazon', 1)");
  for (const char* folder : {"GOG", "Ubisoft Game", "Battle", "Amazon"}) fs::create_directories(prefix.c(folder));
  writeText(prefix.c(".GamingRoot"), std::string("RGBX\x01\0\0\0X\0\0\0", 12));
  writeText(prefix.c("X/Game/appxmanifest.xml"), R"(<Package><Identity Name="N" Publisher="CN=P"/><Properties>)"
                                                 R"(<DisplayName>Xbox Game</DisplayName></Properties><Applications>)"
                                                 R"(<Application Id="App"/></Applications></Package>)");
  // itch on Linux.
  testing::sql(home / "config/itch/db/butler.db",
               "CREATE TABLE games (id, title, classification, cover_url); CREATE TABLE download_keys (game_id);"
               "INSERT INTO games VALUES (1, 'itch Game', 'game', ''); INSERT INTO download_keys VALUES (1)");
  // Heroic and Lutris.
  writeText(home / "config/heroic/store_cache/gog_library.json", R"({"games":[{"app_name":"9","title":"Heroic Game"}]})");
  testing::sql(home / "data/lutris/pga.db",
               "CREATE TABLE games (id, slug, name); INSERT INTO games VALUES (1, 'l', 'Lutris Game')");
  Env env = prefix.env();
  env.config_home = h("config");
  env.data_home = h("data");
  env.steam_path = h("Steam");
  env.epic_dir = h("Epic");
  env.modrinth_dirs = {h("data/ModrinthApp")};
  env.prism_path = h("data/PrismLauncher");
  env.curseforge_dir = h("curseforge");
  env.local_app_data = h("local");
  env.program_files = {h("pf")};

  auto table = scanners();
  table.insert(table.begin() + 3, ScannerEntry{"broken", [](const Env&) -> ScanOutcome { throw std::runtime_error("x"); }});
  Result r = runScanners(table, env);
  std::vector<std::string> titles;
  for (const auto& g : r.games) titles.push_back(g.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Alan Wake", "Amazon Game", "Counter-Strike", "CurseForge Pack", "EA",
                                              "GOG Game", "Heroic Game", "itch Game", "Lutris Game", "Minecraft Launcher",
                                              "Modrinth Pack", "Prism Pack", "Roblox", "StarCraft II", "Ubisoft Game",
                                              "Xbox Game"}));
  std::vector<std::string> every(common::kScannerKeys.begin(), common::kScannerKeys.end());
  EXPECT_EQ(r.sources, every);
  EXPECT_EQ(r.errors, (std::map<std::string, std::string>{{"broken", "scanner crashed"}}));
  for (const auto& name : every) EXPECT_TRUE(r.found.at(name)) << name;
  EXPECT_FALSE(r.found.at("broken"));
}

}  // namespace
}  // namespace tk::scan

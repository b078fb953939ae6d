// A Linux PC or a Steam Deck: where Default looks for each launcher in the native,
// Flatpak and snap packagings, Heroic and Lutris read from homes made by the tests, and
// the Minecraft launchers started through their Linux programs.
#include <gtest/gtest.h>

#include <set>

#include "scan/env.h"
#include "scan/scan.h"
#include "scan/util.h"
#include "outcome.h"
#include "sqlite_fixture.h"
#include "support/temp_dir.h"
#include "wine_prefix.h"

namespace tk::scan {

namespace {

namespace fs = std::filesystem;
using testing::byGID;
using testing::sql;
using testing::WinePrefix;
using tk::test::writeText;

// Default's rule for a Linux home where only the given folders exist.
Env linuxEnv(const std::set<std::string>& present, std::map<std::string, std::string> vars = {}) {
  EnvInputs in;
  in.flavour = Flavour::Posix;
  in.vars = std::move(vars);
  in.vars.emplace("HOME", "/home/me");
  in.exists = [present](const std::string& p) { return present.contains(p); };
  return defaultEnv(in, "", "");
}

TEST(LinuxHomes, WhereEachLauncherIsLookedFor) {
  const std::string native = "/home/me/.local/share/Steam", flatpak = "/home/me/.var/app/com.valvesoftware.Steam/data/Steam";
  struct Case {
    std::string name;
    std::set<std::string> present;
    std::map<std::string, std::string> vars;
    std::string steam, prism;
  } cases[] = {
      {"nothing", {}, {}, "", "/home/me/.local/share/PrismLauncher"},
      {"native only", {native}, {}, native, "/home/me/.local/share/PrismLauncher"},
      {"Flatpak only",
       {flatpak, "/home/me/.var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher"},
       {},
       flatpak,
       "/home/me/.var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher"},
      {"both: the native one, once", {native, "/home/me/.steam/steam", flatpak}, {}, native, "/home/me/.local/share/PrismLauncher"},
      {"Debian's package", {"/home/me/.steam/debian-installation"}, {}, "/home/me/.steam/debian-installation", "/home/me/.local/share/PrismLauncher"},
      {"the snap", {"/home/me/snap/steam/common/.local/share/Steam"}, {}, "/home/me/snap/steam/common/.local/share/Steam", "/home/me/.local/share/PrismLauncher"},
      {"XDG_DATA_HOME set",
       {"/data/Steam", native},
       {{"XDG_DATA_HOME", "/data"}},
       "/data/Steam",
       "/data/PrismLauncher"},
  };
  for (const auto& c : cases) {
    Env env = linuxEnv(c.present, c.vars);
    EXPECT_EQ(env.steam_path, c.steam) << c.name;
    EXPECT_EQ(env.prism_path, c.prism) << c.name;
  }
  // Windows' own variables, set or not, name no folder of a Linux desktop.
  Env env = linuxEnv({}, {{"XDG_CONFIG_HOME", "/cfg"},
                          {"LOCALAPPDATA", "/home/me/.local/share"},
                          {"APPDATA", "/home/me/.local/share"},
                          {"USERPROFILE", "/home/me"},
                          {"ProgramFiles", "/opt"},
                          {"ProgramData", "/var/lib"}});
  EXPECT_EQ(env.local_app_data, "");
  EXPECT_EQ(env.program_files, std::vector<std::string>{});
  EXPECT_EQ(env.data_home, "/home/me/.local/share");
  EXPECT_EQ(env.config_home, "/cfg");
  EXPECT_EQ(env.modrinth_dirs, (std::vector<std::string>{"/home/me/.local/share/ModrinthApp", "/cfg/com.modrinth.theseus",
                                                         "/home/me/.var/app/com.modrinth.ModrinthApp/data/ModrinthApp"}));
  EXPECT_EQ(env.minecraft_dirs,
            (std::vector<std::string>{"/home/me/.minecraft", "/home/me/.var/app/com.mojang.Minecraft/.minecraft"}));
  EXPECT_EQ(env.curseforge_dir, "") << "CurseForge has no Linux app";
  EXPECT_EQ(env.epic_dir, "");
  EXPECT_EQ(env.win, WindowsFolders{}) << "no Wine prefix, no Windows stores";
}

// A Linux home with Heroic's files; the Flatpak's place when `flatpak`.
struct HeroicHome {
  test::TempDir home;
  fs::path heroic;
  Env env;
  explicit HeroicHome(bool flatpak = false) {
    heroic = flatpak ? home / ".var/app/com.heroicgameslauncher.hgl/config/heroic" : home / ".config/heroic";
    env.home = home.path().string();
    env.config_home = (home / ".config").string();
    fs::create_directories(heroic);
  }
  fs::path game(const std::string& name) {
    fs::create_directories(home / "Games" / name);
    return home / "Games" / name;
  }
};

TEST(Heroic, EveryStoreInstalledAndOwned) {
  HeroicHome h;
  writeText(h.heroic / "legendaryConfig/legendary/installed.json",
            R"({"Fortnite":{"title":"Fortnite","install_path":")" + h.game("Fortnite").string() +
                R"(","install_size":1000,"is_dlc":false},
                "FortDLC":{"title":"A Skin","install_path":")" + h.game("Skin").string() + R"(","is_dlc":true},
                "Gone":{"title":"Gone","install_path":"/nowhere","install_size":5}})");
  writeText(h.heroic / "gog_store/installed.json",
            R"({"installed":[{"appName":"1207658924","install_path":")" + h.game("Quest").string() +
                R"(","install_size":"2.5 GiB","is_dlc":false,"platform":"linux"},{"appName":"5","is_dlc":true}]})");
  writeText(h.heroic / "nile_config/nile/installed.json",
            R"([{"id":"amzn1.adg.product.9","path":")" + h.game("Amazon").string() + R"(","size":70},
                {"id":"amzn1.adg.product.10","path":")" + h.game("Not In The Cache").string() + R"("}])");
  writeText(h.heroic / "sideload_apps/library.json",
            R"({"games":[{"app_name":"aB3","title":"My Tool","is_installed":true,"install":{"executable":"/x"},
                "art_cover":"https://example.com/c.jpg"}]})");
  writeText(h.heroic / "store_cache/legendary_library.json",
            R"({"library":[{"app_name":"Fortnite","title":"Fortnite","is_installed":true,
                "art_cover":"https://cdn1.epicgames.com/f.jpg","runner":"legendary"},
               {"app_name":"Hades","title":"Hades","is_installed":false,"art_cover":"http://insecure/h.jpg"}]})");
  writeText(h.heroic / "store_cache/gog_library.json",
            R"({"games":[{"app_name":"1207658924","title":"Probe Quest","art_cover":"https://images.gog-statics.com/q.jpg"}]})");
  writeText(h.heroic / "store_cache/nile_library.json",
            R"({"library":[{"app_name":"amzn1.adg.product.9","title":"Amazon Game"}]})");
  writeText(h.heroic / "store/timestamp.json",
            R"({"Fortnite":{"firstPlayed":"2024-01-01T00:00:00.000Z","lastPlayed":"2024-03-09T17:05:00.000Z","totalPlayed":125}})");

  auto out = ScanHeroic(h.env);
  EXPECT_TRUE(out.found);
  auto games = byGID(out);
  std::map<std::string, std::pair<std::string, bool>> seen;
  for (const auto& [gid, g] : games) seen[gid] = {g.title, g.installed};
  EXPECT_EQ(seen, (std::map<std::string, std::pair<std::string, bool>>{
                      {"epic:Fortnite", {"Fortnite", true}},
                      {"epic:Hades", {"Hades", false}},
                      {"gog:1207658924", {"Probe Quest", true}},
                      {"amazon:amzn1.adg.product.9", {"Amazon Game", true}},
                      {"amazon:amzn1.adg.product.10", {"Not In The Cache", true}},
                      {"heroic:aB3", {"My Tool", true}},
                  }))
      << "no add-ons; a game whose folder is gone is not installed and not owned either";

  const Game& fortnite = games.at("epic:Fortnite");
  EXPECT_EQ(fortnite.source, "heroic");
  EXPECT_EQ(fortnite.size_bytes, 1000);
  EXPECT_EQ(fortnite.playtime_min, 125);
  EXPECT_EQ(fortnite.last_played, 1710003900);
  EXPECT_EQ(fortnite.poster_url, "https://cdn1.epicgames.com/f.jpg");
  EXPECT_EQ(fortnite.launch, (Launch{"url", "heroic://launch?appName=Fortnite&runner=legendary"}));
  EXPECT_FALSE(fortnite.install);
  EXPECT_EQ(games.at("gog:1207658924").size_bytes, 2684354560);
  EXPECT_EQ(games.at("gog:1207658924").launch->target, "heroic://launch?appName=1207658924&runner=gog");
  EXPECT_EQ(games.at("amazon:amzn1.adg.product.9").launch->target,
            "heroic://launch?appName=amzn1.adg.product.9&runner=nile");
  EXPECT_EQ(games.at("heroic:aB3").launch->target, "heroic://launch?appName=aB3&runner=sideload");
  const Game& hades = games.at("epic:Hades");
  EXPECT_FALSE(hades.launch);
  EXPECT_EQ(hades.install, (Launch{"url", "heroic://launch?appName=Hades&runner=legendary"}));
  EXPECT_EQ(hades.poster_url, "") << "only https covers";
}

// The library caches list everything bought: add-ons (marked in their install block),
// soundtracks and GOG's redistributables as well as games.
TEST(Heroic, OwnedThingsThatAreNoGames) {
  HeroicHome h;
  writeText(h.heroic / "store_cache/legendary_library.json",
            R"({"library":[{"app_name":"Fall","title":"Fall Guys","install":{"is_dlc":false}},
               {"app_name":"glove","title":"Glove Skin","install":{"is_dlc":true}},
               {"app_name":"hades-ost","title":"Hades Original Soundtrack","install":{}}]})");
  writeText(h.heroic / "store_cache/gog_library.json",
            R"({"games":[{"app_name":"gog-redist","title":"Galaxy Common Redistributables","install":{}},
               {"app_name":"11","title":"Puzzle Pack 1","install":{"is_dlc":true}},
               {"app_name":"12","title":"Puzzle Game","install":{"is_dlc":false}}]})");
  // An add-on that gogdl installed without saying so is still known as one by the cache.
  writeText(h.heroic / "gog_store/installed.json",
            R"({"installed":[{"appName":"11","install_path":")" + h.game("Pack").string() + R"("}]})");
  // A program the player added by hand keeps the name they gave it.
  writeText(h.heroic / "sideload_apps/library.json",
            R"({"games":[{"app_name":"s1","title":"Game Soundtrack Player","is_installed":true}]})");
  std::set<std::string> gids;
  for (const auto& [gid, g] : byGID(ScanHeroic(h.env))) gids.insert(gid);
  EXPECT_EQ(gids, (std::set<std::string>{"epic:Fall", "gog:12", "heroic:s1"}));
}

TEST(Heroic, PlacesAndBadFiles) {
  {
    // The Flatpak's Heroic, and legendary's list where legendary kept it before Heroic 2.9.
    HeroicHome h(true);
    writeText(h.heroic / "../legendary/installed.json",
              R"({"Old":{"title":"Old Place","install_path":")" + h.game("Old").string() + R"("}})");
    auto games = byGID(ScanHeroic(h.env));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games.at("epic:Old").launch,
              (Launch{"url", "heroic://launch?appName=Old&runner=legendary", {}, {}, {}, "com.heroicgameslauncher.hgl"}));
  }
  // Files cut short or of another shape give that file's games nothing, the rest theirs.
  HeroicHome h;
  writeText(h.heroic / "legendaryConfig/legendary/installed.json", R"({"Fortnite":{"title":"Fort)");
  writeText(h.heroic / "gog_store/installed.json", R"({"installed":{"appName":"1"}})");
  writeText(h.heroic / "nile_config/nile/installed.json", R"([1, "x", {"id":7}, {"id":"a","path":7,"size":1e300}])");
  writeText(h.heroic / "store_cache/legendary_library.json", R"({"library":[{"app_name":["x"]},{"title":"no name"}]})");
  writeText(h.heroic / "store/timestamp.json", R"({"s1":{"totalPlayed":1e300,"lastPlayed":7}})");
  writeText(h.heroic / "sideload_apps/library.json",
            R"({"games":[{"app_name":"s1","title":"Still Here","is_installed":"yes"}]})");
  auto games = byGID(ScanHeroic(h.env));
  ASSERT_EQ(games.size(), 1u);
  EXPECT_FALSE(games.at("heroic:s1").installed);
  EXPECT_EQ(games.at("heroic:s1").playtime_min, 0) << "no number of minutes";
  EXPECT_EQ(games.at("heroic:s1").last_played, 0);
  EXPECT_FALSE(ScanHeroic(Env{}).found);
}

TEST(Lutris, GamesColumnsAndPictures) {
  test::TempDir home;
  const fs::path lutris = home / ".local/share/lutris";
  fs::create_directories(home / "Games/osu");
  sql(lutris / "pga.db", R"(
    CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, runner TEXT, directory TEXT, installed INTEGER,
      lastplayed INTEGER, playtime REAL, service TEXT);
    INSERT INTO games VALUES (1, 'osu!', 'osu', 'wine', ')" + (home / "Games/osu").string() + R"(', 1, 1700000000, 1.51, NULL),
      (2, 'Portal 2', 'portal-2', 'steam', '', 1, 0, 0, 'steam'),
      (3, 'Not Yet', 'not-yet', 'linux', '', 0, 0, NULL, NULL),
      (4, 'Bad Slug', '../../x', 'linux', '', 1, 0, 'lots', NULL);
  )");
  writeText(lutris / "coverart/osu.jpg", "j");
  writeText(lutris / "banners/osu.jpg", "b");
  writeText(lutris / "banners/not-yet.jpg", "b");
  Env env;
  env.home = home.path().string();
  env.data_home = (home / ".local/share").string();
  auto out = ScanLutris(env);
  EXPECT_TRUE(out.found);
  auto games = byGID(out);
  ASSERT_EQ(games.size(), 3u) << "its Steam games are the Steam scanner's";
  const Game& osu = games.at("lutris:osu");
  EXPECT_EQ(osu.title, "osu!");
  EXPECT_TRUE(osu.installed);
  EXPECT_EQ(osu.playtime_min, 91) << "1.51 hours";
  EXPECT_EQ(osu.last_played, 1700000000);
  EXPECT_EQ(osu.folder, (home / "Games/osu").string());
  EXPECT_EQ(osu.icon_path, (lutris / "coverart/osu.jpg").string()) << "the cover before the banner";
  EXPECT_EQ(osu.launch, (Launch{"url", "lutris:rungameid/1"}));
  const Game& notYet = games.at("lutris:not-yet");
  EXPECT_FALSE(notYet.installed);
  EXPECT_EQ(notYet.install, (Launch{"url", "lutris:rungameid/3"}));
  EXPECT_EQ(notYet.icon_path, (lutris / "banners/not-yet.jpg").string());
  EXPECT_EQ(games.at(MakeGID("lutris", "../../x")).icon_path, "") << "a slug is no path";
  EXPECT_EQ(games.at(MakeGID("lutris", "../../x")).playtime_min, 0);

  // An older layout without most columns, in the Flatpak's place.
  fs::remove_all(home / ".local/share/lutris");
  const fs::path flatpak = home / ".var/app/net.lutris.Lutris/data/lutris";
  sql(flatpak / "pga.db", "CREATE TABLE games (id INTEGER, slug TEXT); INSERT INTO games VALUES (7, 'quake');");
  games = byGID(ScanLutris(env));
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games.at("lutris:quake").title, "quake");
  EXPECT_EQ(games.at("lutris:quake").install,
            (Launch{"url", "lutris:rungameid/7", {}, {}, {}, "net.lutris.Lutris"}));
  // No games table at all: found, nothing listed.
  sql(flatpak / "pga.db", "DROP TABLE games;");
  out = ScanLutris(env);
  EXPECT_TRUE(out.found);
  EXPECT_TRUE(out.games.empty());
}

TEST(LinuxPrograms, MinecraftAndPrism) {
  test::TempDir home;
  Env env;
  env.home = home.path().string();
  env.path = {(home / "bin").string()};
  env.minecraft_dirs = {(home / ".minecraft").string(), (home / ".var/app/com.mojang.Minecraft/.minecraft").string()};
  EXPECT_FALSE(ScanMinecraftLauncher(env).found) << "no launcher folder";
  writeText(home / ".var/app/com.mojang.Minecraft/.minecraft/launcher_profiles.json", "{}");
  EXPECT_FALSE(ScanMinecraftLauncher(env).found) << "no flatpak to start it with";
  writeText(home / "bin/flatpak", "");
  EXPECT_EQ(ScanMinecraftLauncher(env).games.at(0).launch,
            (Launch{"exe", (home / "bin/flatpak").string(), {"run", "com.mojang.Minecraft"}, {}}));
  writeText(home / ".minecraft/launcher_profiles.json", "{}");
  writeText(home / "bin/minecraft-launcher", "");
  EXPECT_EQ(ScanMinecraftLauncher(env).games.at(0).launch,
            (Launch{"exe", (home / "bin/minecraft-launcher").string(), {}, {}}));

  // Prism's Flatpak, started through flatpak with the instance.
  const fs::path prism = home / ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher";
  writeText(prism / "prismlauncher.cfg", "");
  writeText(prism / "instances/Pack/instance.cfg", "name=Pack\n");
  env.prism_path = prism.string();
  EXPECT_EQ(ScanPrism(env).games.at(0).launch,
            (Launch{"exe", (home / "bin/flatpak").string(), {"run", "org.prismlauncher.PrismLauncher", "--launch", "Pack"}, {}}));
}

// The Windows launchers installed under Wine: found in the prefix's own folders and
// started through Wine; the Linux apps of the same launchers come first.
TEST(WineLaunchers, FoundInThePrefixAndStartedThroughWine) {
  test::TempDir home;
  WinePrefix prefix(home / ".wine");
  const fs::path local = prefix.c("users/me/AppData/Local"), roaming = prefix.c("users/me/AppData/Roaming");
  writeText(prefix.c("ProgramData/Epic/EpicGamesLauncher/Data/Manifests/a.item"),
            R"({"AppName":"Fortnite","DisplayName":"Fortnite","CatalogNamespace":"fn","CatalogItemId":"4fe"})");
  writeText(prefix.c("users/me/curseforge/minecraft/Instances/Pack/minecraftinstance.json"),
            R"({"name":"Curse Pack","gameVersion":"1.20.1","baseModLoader":null})");
  writeText(local / "Programs/CurseForge Windows/CurseForge.exe", "");
  writeText(local / "Roblox/Versions/version-1/RobloxPlayerBeta.exe", "");
  writeText(local / "Fishstrap/Fishstrap.exe", "");
  writeText(prefix.c("Program Files (x86)/Minecraft Launcher/MinecraftLauncher.exe"), "");
  writeText(roaming / "PrismLauncher/prismlauncher.cfg", "");
  writeText(roaming / "PrismLauncher/instances/Wine Pack/instance.cfg", "name=Wine Pack\n");
  writeText(local / "Programs/PrismLauncher/prismlauncher.exe", "");
  writeText(roaming / "ModrinthApp/profiles/Mod Pack/profile.json", R"({"metadata":{"name":"Mod Pack"}})");
  writeText(local / "Modrinth App/Modrinth App.exe", "");
  // A Linux prismlauncher on the PATH is not what runs a Windows Prism's instances.
  writeText(home / "bin/prismlauncher", "");

  Env env = prefix.env(home.path().string());
  env.path = {(home / "bin").string()};
  const std::string wine = prefix.path();
  const fs::path c = fs::canonical(prefix.c("")), appLocal = c / "users/me/AppData/Local";
  auto only = [](const ScanOutcome& out, const std::string& title) {
    EXPECT_TRUE(out.found) << title;
    EXPECT_EQ(out.games.size(), 1u) << title;
    if (!out.games.empty()) EXPECT_EQ(out.games[0].title, title);
    return out.games.empty() ? Launch{} : out.games[0].launch.value_or(Launch{});
  };
  struct Case {
    std::string title;
    Launch got, want;
  } cases[] = {
      {"Fortnite", only(ScanEpic(env), "Fortnite"), {"url", epicLaunchURL("fn", "4fe", "Fortnite"), {}, {}, wine}},
      {"Curse Pack",
       only(ScanCurseForge(env), "Curse Pack"),
       {"exe", (appLocal / "Programs/CurseForge Windows/CurseForge.exe").string(), {}, {}, wine}},
      {"Roblox", only(ScanRoblox(env), "Roblox"), {"exe", (appLocal / "Fishstrap/Fishstrap.exe").string(), {}, {}, wine}},
      {"Minecraft Launcher",
       only(ScanMinecraftLauncher(env), "Minecraft Launcher"),
       {"exe", (c / "Program Files (x86)/Minecraft Launcher/MinecraftLauncher.exe").string(), {}, {}, wine}},
      {"Wine Pack",
       only(ScanPrism(env), "Wine Pack"),
       {"exe", (appLocal / "Programs/PrismLauncher/prismlauncher.exe").string(), {"--launch", "Wine Pack"}, {}, wine}},
      {"Mod Pack",
       only(ScanModrinth(env), "Mod Pack"),
       {"exe", (appLocal / "Modrinth App/Modrinth App.exe").string(), {}, {}, wine}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.title;
  EXPECT_EQ(fs::canonical(ScanRoblox(env).games.at(0).folder), fs::canonical(local / "Roblox/Versions/version-1"));

  // With the Linux apps there too, they are the ones read and started.
  writeText(home / ".local/share/PrismLauncher/prismlauncher.cfg", "");
  writeText(home / ".local/share/PrismLauncher/instances/Native/instance.cfg", "name=Native\n");
  writeText(home / ".local/share/ModrinthApp/profiles/Native/profile.json", "{}");
  writeText(home / ".minecraft/launcher_profiles.json", "{}");
  writeText(home / "bin/minecraft-launcher", "");
  env = prefix.read(home.path().string());
  env.path = {(home / "bin").string()};
  EXPECT_EQ(only(ScanPrism(env), "Native"),
            (Launch{"exe", (home / "bin/prismlauncher").string(), {"--launch", "Native"}, {}}));
  EXPECT_EQ(only(ScanModrinth(env), "Native"), Launch{}) << "the Modrinth App under Wine does not open Linux profiles";
  EXPECT_EQ(only(ScanMinecraftLauncher(env), "Minecraft Launcher"),
            (Launch{"exe", (home / "bin/minecraft-launcher").string(), {}, {}}));
}

}  // namespace
}  // namespace tk::scan

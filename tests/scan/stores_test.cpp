// GOG, the EA app, Ubisoft Connect, Battle.net and Amazon Games, each scanner over a Wine
// prefix made by the test: its registry keys in .reg files, its Windows paths through the
// prefix's drive links, as the program finds these stores on Linux. On Windows the same
// scanners read the same keys from the registry itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "proto_writer.h"
#include "scan/gaming_root.h"
#include "scan/scan.h"
#include "scan/ubisoft_cache.h"
#include "scan/util.h"
#include "outcome.h"
#include "sqlite_fixture.h"
#include "support/bounded.h"
#include "support/temp_dir.h"
#include "wine_prefix.h"

namespace tk::scan {

namespace {

namespace fs = std::filesystem;
using testing::ProtoWriter;
using testing::byGID;
using testing::sql;
using testing::WinePrefix;
using tk::test::writeText;

std::string info(const std::string& id, const std::string& root, bool primary = true) {
  return R"({"name":"From info )" + id + R"(","gameId":")" + id + R"(","rootGameId":")" + root +
         R"(","playTasks":[{"isPrimary":)" + (primary ? "true" : "false") +
         R"(,"type":"FileTask","path":"bin\\game.exe","arguments":"-fast \"two words\"","workingDir":"bin"}]})";
}

TEST(Gog, RegistryInfoFilesAndGalaxy) {
  WinePrefix prefix;
  const std::string games = "Software\\Wow6432Node\\GOG.com\\Games\\";
  auto game = [&](const std::string& id, const std::string& folder, const std::string& dependsOn = "") {
    prefix.machine(games + id, "gameName", "Game " + id)
        .machine(games + id, "path", "C:\\GOG Games\\" + folder)
        .machine(games + id, "dependsOn", dependsOn);
  };
  game("100", "Hundred");
  writeText(prefix.c("GOG Games/Hundred/goggame-100.info"), info("100", "100"));
  writeText(prefix.c("GOG Games/Hundred/bin/game.exe"), "");
  game("101", "Hundred", "100");  // an add-on, by its key
  game("102", "AddOn");           // an add-on, by its info file
  writeText(prefix.c("GOG Games/AddOn/goggame-102.info"), info("102", "100"));
  game("103", "Deleted by hand");
  // The 64-bit view, and a game whose info file has no primary task: an add-on too.
  prefix.machine("Software\\GOG.com\\Games\\104", "path", "D:\\Other").machine("Software\\GOG.com\\Games\\104", "gameName", "X");
  writeText(prefix.d("Other/goggame-104.info"), info("104", "104", false));
  prefix.machine("Software\\GOG.com\\Games\\105", "path", "D:\\Plain").machine("Software\\GOG.com\\Games\\105", "gameName", "Plain");
  fs::create_directories(prefix.d("Plain"));

  // Without Galaxy: the primary play task, or the key's own program.
  prefix.machine("Software\\GOG.com\\Games\\105", "exe", "D:\\Plain\\plain.exe")
      .machine("Software\\GOG.com\\Games\\105", "launchParam", "-x");
  auto out = ScanGog(prefix.env());
  EXPECT_TRUE(out.found);
  auto found = byGID(out);
  ASSERT_EQ(found.size(), 2u);
  const Game& hundred = found.at("gog:100");
  EXPECT_EQ(hundred.title, "Game 100");
  EXPECT_EQ(hundred.source, "gog");
  EXPECT_TRUE(hundred.installed);
  EXPECT_EQ(fs::canonical(hundred.folder), fs::canonical(prefix.c("GOG Games/Hundred")));
  EXPECT_EQ(hundred.detail, "GOG installer");
  EXPECT_EQ(hundred.launch, (Launch{"exe", "C:\\GOG Games\\Hundred\\bin\\game.exe", {"-fast", "two words"},
                                    "C:\\GOG Games\\Hundred\\bin", prefix.path()}));
  EXPECT_EQ(found.at("gog:105").launch, (Launch{"exe", "D:\\Plain\\plain.exe", {"-x"}, "D:\\Plain", prefix.path()}));

  // With Galaxy: the client starts every game, and its database adds what it knows.
  prefix.machine("Software\\Wow6432Node\\GOG.com\\GalaxyClient\\paths", "client", "C:\\Program Files (x86)\\GOG Galaxy");
  writeText(prefix.c("Program Files (x86)/GOG Galaxy/GalaxyClient.exe"), "");
  sql(prefix.c("ProgramData/GOG.com/Galaxy/storage/galaxy-2.0.db"), R"(
    CREATE TABLE ProductPurchaseDates (gameReleaseKey TEXT, purchaseDate TEXT);
    CREATE TABLE GamePieceTypes (id INTEGER, type TEXT);
    CREATE TABLE GamePieces (releaseKey TEXT, gamePieceTypeId INTEGER, userId INTEGER, value TEXT);
    CREATE TABLE GameTimes (userId INTEGER, releaseKey TEXT, minutesInGame INTEGER);
    CREATE TABLE LastPlayedDates (userId INTEGER, gameReleaseKey TEXT, lastPlayedDate TEXT);
    INSERT INTO ProductPurchaseDates VALUES ('gog_100', '2024-01-01'), ('gog_900', '2024-01-02'),
      ('steam_10', '2024-01-03'), ('gog_901', '2024-01-04');
    INSERT INTO GamePieceTypes VALUES (1, 'title'), (2, 'originalImages'), (3, 'meta');
    INSERT INTO GamePieces VALUES ('gog_100', 1, 1, '{"title":"Hundred in Galaxy"}'),
      ('gog_100', 2, 1, '{"verticalCover":"https://images.gog-statics.com/100.png"}'),
      ('gog_900', 1, 1, '{"title":"Owned Only"}'), ('steam_10', 1, 1, '{"title":"A Steam game"}'),
      ('gog_901', 1, 1, 'not json');
    INSERT INTO GameTimes VALUES (1, 'gog_100', 95), (2, 'gog_100', 20), (1, 'gog_900', 3);
    INSERT INTO LastPlayedDates VALUES (1, 'gog_100', '2024-03-09 17:05:00');
  )");
  found = byGID(ScanGog(prefix.env()));
  ASSERT_EQ(found.size(), 3u) << "installed, owned, and no other store's release nor one without a title";
  EXPECT_EQ(found.at("gog:100").launch,
            (Launch{"exe", "C:\\Program Files (x86)\\GOG Galaxy\\GalaxyClient.exe",
                    {"/command=runGame", "/gameId=100", "/path=C:\\GOG Games\\Hundred"}, "", prefix.path()}));
  EXPECT_EQ(found.at("gog:100").detail, "GOG Galaxy");
  EXPECT_EQ(found.at("gog:100").playtime_min, 95);
  EXPECT_EQ(found.at("gog:100").last_played, 1710003900);
  EXPECT_EQ(found.at("gog:100").poster_url, "https://images.gog-statics.com/100.png");
  const Game& owned = found.at("gog:900");
  EXPECT_FALSE(owned.installed);
  EXPECT_EQ(owned.title, "Owned Only");
  EXPECT_EQ(owned.playtime_min, 3);
  EXPECT_FALSE(owned.launch);
  EXPECT_EQ(owned.install, (Launch{"url", "goggalaxy://openGameView/900", {}, {}, prefix.path()}));
}

std::string utf16WithBOM(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(EA, ManifestLayoutsAndEncodings) {
  struct Case {
    std::string name, bytes;
    std::optional<EaManifest> want;
  } cases[] = {
      {"DiPManifest, English title second",
       R"(<?xml version="1.0" encoding="UTF-8"?><DiPManifest version="4.0"><contentIDs><contentID>71067</contentID>)"
       R"(<contentID>1234</contentID></contentIDs><gameTitles><gameTitle locale="de_DE">Spiel</gameTitle>)"
       R"(<gameTitle locale="en_US"> Mass Effect </gameTitle></gameTitles></DiPManifest>)",
       EaManifest{{"71067", "1234"}, "Mass Effect"}},
      {"game layout, in UTF-16 with a byte-order mark",
       utf16WithBOM(R"(<?xml version="1.0" encoding="UTF-16"?><game><contentIDs><contentID>Origin.OFR.1</contentID>)"
                    R"(</contentIDs><metadata><localeInfo locale="fr_FR"><title>Jeu</title></localeInfo></metadata></game>)"),
       EaManifest{{"Origin.OFR.1"}, "Jeu"}},
      {"no title", "<game><contentIDs><contentID>5</contentID></contentIDs></game>", EaManifest{{"5"}, ""}},
      {"no content id", "<game><metadata/></game>", std::nullopt},
      {"another root", "<other><contentIDs><contentID>5</contentID></contentIDs></other>", std::nullopt},
      {"cut short", "<DiPManifest><contentIDs><contentID>5</conte", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(eaManifest(c.bytes), c.want) << c.name;
}

TEST(EA, RegistryFoldersAndTheDefaultLibrary) {
  WinePrefix prefix;
  prefix.user("Software\\Electronic Arts\\EA Desktop", "x", "y");
  auto manifest = [](const std::string& id, const std::string& title) {
    return "<DiPManifest><contentIDs><contentID>" + id + "</contentID></contentIDs><gameTitles>" +
           (title.empty() ? "" : "<gameTitle locale=\"en_US\">" + title + "</gameTitle>") + "</gameTitles></DiPManifest>";
  };
  // Found through the registry, on another drive.
  prefix.machine("Software\\EA Games\\Battlefield", "Install Dir", "D:\\EA\\Battlefield 1\\");
  writeText(prefix.d("EA/Battlefield 1/__Installer/installerdata.xml"), utf16WithBOM(manifest("1001", "Battlefield 1")));
  // Listed in both the registry's 32-bit view and the default library: one game.
  prefix.machine("Software\\Wow6432Node\\EA Games\\Sims", "Install Dir", "C:\\Program Files\\EA Games\\The Sims 4");
  writeText(prefix.c("Program Files/EA Games/The Sims 4/__Installer/installerdata.xml"), manifest("1002", "The Sims 4"));
  // Titles from Origin's key, else the folder.
  writeText(prefix.c("Program Files/EA Games/Old One/__Installer/installerdata.xml"), manifest("1003", ""));
  prefix.machine("Software\\Origin Games\\1003", "DisplayName", "Old One's Name");
  writeText(prefix.c("Program Files/EA Games/Nameless/__Installer/installerdata.xml"), manifest("1004", ""));
  // Origin's default library: a game that only its publisher's own key names, and one that
  // the EA app's key names as well (one game).
  prefix.machine("Software\\Wow6432Node\\Electronic Arts\\Need for Speed Heat", "Install Dir",
                 "C:\\Program Files (x86)\\Origin Games\\Need for Speed Heat");
  writeText(prefix.c("Program Files (x86)/Origin Games/Need for Speed Heat/__Installer/installerdata.xml"),
            manifest("1005", "Need for Speed Heat"));
  prefix.machine("Software\\Wow6432Node\\EA Games\\Apex", "Install Dir", "C:\\Program Files (x86)\\Origin Games\\Apex\\");
  writeText(prefix.c("Program Files (x86)/Origin Games/Apex/__Installer/installerdata.xml"), manifest("1006", "Apex Legends"));
  // Uninstalled: the key stays, the folder is gone; a folder without the file.
  prefix.machine("Software\\EA Games\\Gone", "Install Dir", "C:\\Games\\Gone");
  fs::create_directories(prefix.c("Program Files/EA Games/Not a game"));

  auto out = ScanEA(prefix.env());
  EXPECT_TRUE(out.found);
  auto found = byGID(out);
  std::map<std::string, std::string> titles;
  for (const auto& [gid, g] : found) titles[gid] = g.title;
  EXPECT_EQ(titles, (std::map<std::string, std::string>{{"ea:1001", "Battlefield 1"},
                                                        {"ea:1002", "The Sims 4"},
                                                        {"ea:1003", "Old One's Name"},
                                                        {"ea:1004", "Nameless"},
                                                        {"ea:1005", "Need for Speed Heat"},
                                                        {"ea:1006", "Apex Legends"}}));
  EXPECT_EQ(out.games.size(), found.size()) << "each folder once";
  EXPECT_EQ(found.at("ea:1001").launch, (Launch{"url", "origin2://game/launch?offerIds=1001", {}, {}, prefix.path()}));
  EXPECT_EQ(fs::canonical(found.at("ea:1001").folder), fs::canonical(prefix.d("EA/Battlefield 1")));
  EXPECT_FALSE(ScanEA(WinePrefix().env()).found);
}

std::string ubisoftRecord(std::uint64_t product, std::uint64_t install, const std::string& yaml) {
  return ProtoWriter().varint(1, product).varint(2, install).bytes(3, yaml).str();
}

TEST(Ubisoft, ProductCacheRecords) {
  ProtoWriter cache;
  cache.bytes(1, ubisoftRecord(46, 635, "version: 2.0\nroot:\n  name: Far Cry 3\n"));
  cache.bytes(1, ubisoftRecord(857, 0, "root:\n  name: l1\nlocalizations:\n  default:\n    l1: Assassin's Creed Unity\n"));
  cache.bytes(1, ubisoftRecord(1, 2, "root:\n  name: Sold elsewhere\n  third_party_platform:\n    name: steam\n"));
  cache.bytes(1, ubisoftRecord(3, 4, "root:\n  name: An add-on\n  is_ulc: true\n"));
  cache.bytes(1, ubisoftRecord(5, 6, "root: [not, a, map]\n"));
  cache.bytes(1, ubisoftRecord(7, 8, "root: {name: \"unclosed\n"));
  auto all = ubisoftProducts(cache.str());
  EXPECT_EQ(all, (std::vector<UbisoftProduct>{{46, 635, "Far Cry 3", true},
                                              {857, 0, "Assassin's Creed Unity", true},
                                              {1, 2, "Sold elsewhere", false},
                                              {3, 4, "An add-on", false}}));
  std::set<std::uint64_t> wanted{857};
  EXPECT_EQ(ubisoftProducts(cache.str(), &wanted).size(), 1u);
  EXPECT_TRUE(ubisoftProducts(cache.str().substr(0, cache.str().size() / 2)).size() <= all.size());
  EXPECT_TRUE(ubisoftProducts("garbage").empty());
}

TEST(Ubisoft, InstallsTitledFromTheNewerCache) {
  WinePrefix prefix;
  const std::string installs = "Software\\Wow6432Node\\Ubisoft\\Launcher\\Installs\\";
  prefix.machine("Software\\Wow6432Node\\Ubisoft\\Launcher", "InstallDir", "C:\\Program Files (x86)\\Ubisoft\\Ubisoft Game Launcher\\");
  prefix.machine(installs + "635", "InstallDir", "D:/Games/Far Cry 3/");
  prefix.machine(installs + "720", "InstallDir", "D:/Games/No Record/");
  prefix.machine(installs + "1", "InstallDir", "D:/Games/Elsewhere/");
  prefix.machine(installs + "999", "InstallDir", "D:/Games/Uninstalled/");
  for (const char* folder : {"Far Cry 3", "No Record", "Elsewhere"}) fs::create_directories(prefix.d("Games/" + std::string(folder)));

  ProtoWriter older, newer;
  older.bytes(1, ubisoftRecord(46, 635, "root:\n  name: Old Title\n"));
  newer.bytes(1, ubisoftRecord(46, 635, "root:\n  name: Far Cry 3\n"));
  newer.bytes(1, ubisoftRecord(1, 2, "root:\n  name: Sold elsewhere\n  third_party_platform: {name: steam}\n"));
  const fs::path inLauncher = prefix.c("Program Files (x86)/Ubisoft/Ubisoft Game Launcher/cache/configuration/configurations");
  const fs::path inLocal = prefix.c("users/me/AppData/Local/Ubisoft Game Launcher/cache/configuration/configurations");
  writeText(inLauncher, older.str());
  writeText(inLocal, newer.str());
  fs::last_write_time(inLauncher, fs::last_write_time(inLocal) - std::chrono::hours(1));

  auto out = ScanUbisoft(prefix.env());
  EXPECT_TRUE(out.found);
  auto found = byGID(out);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at("ubisoft:635").title, "Far Cry 3");
  EXPECT_EQ(found.at("ubisoft:635").launch, (Launch{"url", "uplay://launch/635/0", {}, {}, prefix.path()}));
  EXPECT_EQ(found.at("ubisoft:720").title, "No Record");

  // The older place alone when it is the newer file.
  fs::last_write_time(inLauncher, fs::last_write_time(inLocal) + std::chrono::hours(1));
  EXPECT_EQ(byGID(ScanUbisoft(prefix.env())).at("ubisoft:635").title, "Old Title");
}

ProtoWriter bnetInstall(const std::string& uid, const std::string& code, const std::string& folder, bool installed) {
  ProtoWriter state;
  state.varint(1, installed ? 1 : 0).varint(2, 1);
  ProtoWriter install;
  install.bytes(1, uid).bytes(2, code).message(3, ProtoWriter().bytes(1, folder)).message(4, ProtoWriter().message(1, state));
  return install;
}

TEST(Battlenet, ProductDbWithTheClient) {
  WinePrefix prefix;
  ProtoWriter db;
  db.message(1, bnetInstall("battle.net", "bna", "C:/Program Files (x86)/Battle.net", true));
  db.message(1, bnetInstall("prometheus", "Pro", "C:/Program Files (x86)/Overwatch", true));
  db.message(1, bnetInstall("newgame", "NEW1", "D:/Games/Brand New Game/", true));
  db.message(1, bnetInstall("diablo3", "D3", "C:/Program Files (x86)/Diablo III", false));
  db.message(1, bnetInstall("gone", "S2", "C:/Program Files (x86)/StarCraft II", true));
  writeText(prefix.c("ProgramData/Battle.net/Agent/product.db"), db.str());
  fs::create_directories(prefix.c("Program Files (x86)/Overwatch"));
  fs::create_directories(prefix.d("Games/Brand New Game"));
  writeText(prefix.c("users/me/AppData/Roaming/Battle.net/Battle.net.config"),
            R"({"Games":{"prometheus":{"LastPlayed":"1700000000"}}})");
  prefix.machine("Software\\Wow6432Node\\Blizzard Entertainment\\Battle.net\\Capabilities", "ApplicationIcon",
                 "\"C:\\Program Files (x86)\\Battle.net\\Battle.net Launcher.exe\",0");
  writeText(prefix.c("Program Files (x86)/Battle.net/Battle.net.exe"), "");

  auto out = ScanBattlenet(prefix.env());
  EXPECT_TRUE(out.found);
  auto found = byGID(out);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at("battlenet:prometheus").title, "Overwatch");
  EXPECT_EQ(found.at("battlenet:prometheus").last_played, 1700000000);
  EXPECT_EQ(found.at("battlenet:newgame").title, "Brand New Game");
  Launch want{"exe", "C:\\Program Files (x86)\\Battle.net\\Battle.net.exe", {"--exec=launch Pro"}, {}, prefix.path()};
  EXPECT_EQ(found.at("battlenet:prometheus").launch, want);
}

TEST(Amazon, InstalledAndOwned) {
  WinePrefix prefix;
  const fs::path dir = prefix.c("users/me/AppData/Local/Amazon Games/Data/Games/Sql");
  sql(dir / "GameInstallInfo.sqlite", R"(
    CREATE TABLE DbSet (Id TEXT, ProductTitle TEXT, InstallDirectory TEXT, Installed INTEGER, Extra TEXT);
    INSERT INTO DbSet VALUES ('amzn1.adg.product.a', 'Installed Game', 'D:\Amazon Games\Library\Installed Game', 1, ''),
      ('amzn1.adg.product.b', 'Uninstalled Game', 'D:\Amazon Games\Library\Uninstalled Game', 0, ''),
      ('amzn1.adg.product.c', 'Folder Gone', 'D:\Amazon Games\Library\Gone', 1, '');
  )");
  sql(dir / "GameProductInfo.sqlite", R"(
    CREATE TABLE DbSet (ProductIdStr TEXT, ProductTitle TEXT, ProductIconUrl TEXT);
    INSERT INTO DbSet VALUES ('amzn1.adg.product.a', 'Installed Game', 'https://m.media-amazon.com/images/a.png'),
      ('amzn1.adg.product.b', 'Uninstalled Game', 'http://insecure/b.png'),
      ('amzn1.adg.product.d', 'Owned Game', '');
  )");
  fs::create_directories(prefix.d("Amazon Games/Library/Installed Game"));

  auto found = byGID(ScanAmazon(prefix.env()));
  ASSERT_EQ(found.size(), 3u) << "a game whose folder is gone and that the account doesn't list is not there";
  const Game& installed = found.at("amazon:amzn1.adg.product.a");
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(installed.poster_url, "https://m.media-amazon.com/images/a.png");
  EXPECT_EQ(installed.launch, (Launch{"url", "amazon-games://play/amzn1.adg.product.a", {}, {}, prefix.path()}));
  for (const char* id : {"amzn1.adg.product.b", "amzn1.adg.product.d"}) {
    const Game& g = found.at("amazon:" + std::string(id));
    EXPECT_FALSE(g.installed) << id;
    EXPECT_EQ(g.install, (Launch{"url", "amazon-games://install/" + std::string(id), {}, {}, prefix.path()}));
    EXPECT_EQ(g.poster_url, "") << "only https addresses";
  }
}

// Every file a store reads, cut short, empty, of another layout or not what it should be:
// that store finds its launcher and lists what it still can, and nothing throws.
TEST(WindowsStores, BadFilesGiveNoGamesAndNoCrash) {
  for (const std::string& junk : {std::string(), std::string("\x0a\xff\xff\xff\xff\x0f", 6), std::string("{\"x\":"),
                                 std::string("SQLite format 3\0garbage", 24)}) {
    WinePrefix prefix;
    prefix.machine("Software\\GOG.com\\Games\\1", "path", "C:\\G").machine("Software\\Ubisoft\\Launcher\\Installs\\2", "InstallDir", "C:\\U");
    prefix.user("Software\\Electronic Arts\\EA Desktop", "x", "y");
    fs::create_directories(prefix.c("G"));
    fs::create_directories(prefix.c("U"));
    for (const char* file : {"G/goggame-1.info", "ProgramData/GOG.com/Galaxy/storage/galaxy-2.0.db",
                             "Program Files/EA Games/X/__Installer/installerdata.xml",
                             "users/me/AppData/Local/Ubisoft Game Launcher/cache/configuration/configurations",
                             "ProgramData/Battle.net/Agent/product.db", "users/me/AppData/Roaming/Battle.net/Battle.net.config",
                             "users/me/AppData/Local/Amazon Games/Data/Games/Sql/GameInstallInfo.sqlite",
                             "users/me/AppData/Local/Amazon Games/Data/Games/Sql/GameProductInfo.sqlite"})
      writeText(prefix.c(file), junk);
    Env env = prefix.env();
    for (auto scanner : {ScanGog, ScanEA, ScanUbisoft, ScanBattlenet, ScanAmazon}) {
      ScanOutcome out;
      ASSERT_NO_THROW(out = scanner(env));
      EXPECT_TRUE(out.found);
      for (const auto& g : out.games) EXPECT_FALSE(g.title.empty()) << g.gid;
    }
    // What a bad file doesn't take away: the GOG and Ubisoft games named by their keys.
    EXPECT_EQ(ScanGog(env).games.size(), 1u);
    EXPECT_EQ(ScanUbisoft(env).games.size(), 1u);
  }
}

TEST(WindowsStores, FoldersOfTheWinePrefix) {
  WinePrefix prefix;
  // Where Wine puts them, for the prefix's user.
  Env plain = prefix.env();
  const fs::path c = fs::canonical(prefix.c("")), d = fs::canonical(prefix.d(""));
  EXPECT_EQ(plain.win, (WindowsFolders{(c / "ProgramData").string(), (c / "users/me/AppData/Roaming").string(),
                                       (c / "users/me/AppData/Local").string(), (c / "Program Files").string(),
                                       (c / "Program Files (x86)").string(), (c / "windows").string(),
                                       (c / "users/me").string()}));
  EXPECT_EQ(plain.fixed_drives, (std::vector<std::string>{c.string(), fs::canonical(prefix.d("")).string()}));
  // Where the prefix's registry says its folders are.
  prefix.user("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Local AppData", "D:\\Local")
      .machine("Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir (x86)", "D:\\Programs");
  Env moved = prefix.env();
  EXPECT_EQ(moved.win.local_app_data, (d / "Local").string());
  EXPECT_EQ(moved.win.program_files_x86, (d / "Programs").string());
  EXPECT_EQ(moved.win.program_files, (c / "Program Files").string());
}

}  // namespace
}  // namespace tk::scan

namespace tk::scan {
namespace {

// The tables of the Xbox app's rules: the publisher id of a package family name (against
// Microsoft's own, published pair), the title, and the manifest's fields.
TEST(Xbox, PublisherIdsTitlesAndManifests) {
  EXPECT_EQ(xboxPublisherId("CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, S=Washington, C=US"),
            "8wekyb3d8bbwe");
  EXPECT_EQ(xboxPublisherId("CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, S=Washington, C=US").size(), 13u);

  struct Title {
    const char *display, *config, *folder, *want;
  } titles[] = {
      {"Forza Horizon 5", "Forza (config)", "D:\\XboxGames\\Forza", "Forza Horizon 5"},
      {"ms-resource:AppName", "Halo Infinite", "D:\\XboxGames\\Halo", "Halo Infinite"},
      {"MS-RESOURCE:x", "ms-resource:y", "D:\\XboxGames\\Sea of Thieves\\", "Sea of Thieves"},
      {"", "", "/games/XboxGames/Grounded", "Grounded"},
  };
  for (const auto& t : titles) EXPECT_EQ(xboxTitle(t.display, t.config, t.folder), t.want) << t.display;

  const std::string manifest =
      R"(<?xml version="1.0" encoding="utf-8"?><Package xmlns="http://schemas.microsoft.com/appx/manifest/foundation/windows10" )"
      R"(xmlns:uap="http://schemas.microsoft.com/appx/manifest/uap/windows10"><Identity Name="Microsoft.624F8B84B80" )"
      R"(Publisher="CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, S=Washington, C=US" Version="1.0.0.0"/>)"
      R"(<Properties><DisplayName>ms-resource:AppDisplayName</DisplayName></Properties>)"
      R"(<Applications><Application Id="Game"><uap:VisualElements Square150x150Logo="Assets\Square150x150Logo.png"/>)"
      R"(</Application></Applications></Package>)";
  EXPECT_EQ(xboxManifest(manifest),
            (XboxManifest{"Microsoft.624F8B84B80", "CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, S=Washington, C=US",
                          "ms-resource:AppDisplayName", "Game", "Assets\\Square150x150Logo.png"}));
  for (const char* bad : {"", "not xml", "<Package><Identity Name=\"x\"/></Package>", "<Other/>"})
    EXPECT_FALSE(xboxManifest(bad)) << bad;
  EXPECT_EQ(xboxConfigName(R"(<Game configVersion="1"><ShellVisuals DefaultDisplayName="Forza Horizon 5"/></Game>)"),
            "Forza Horizon 5");
  EXPECT_EQ(xboxConfigName("<Game"), "");
}

std::string gamingRoot(std::uint32_t count, const std::vector<std::u16string>& names, bool terminated = true) {
  std::string out = "RGBX";
  for (int i = 0; i < 4; ++i) out += static_cast<char>((count >> (8 * i)) & 0xFF);
  for (const auto& name : names) {
    for (char16_t u : name) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
    if (terminated) out += std::string(2, '\0');
  }
  return out;
}

TEST(Xbox, GamingRootFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> want;
  } cases[] = {
      {"two folders", gamingRoot(2, {u"XboxGames", u"Spiele\u00e9"}), {"XboxGames", "Spiele\u00c3\u00a9"}},
      {"a count larger than the file", gamingRoot(1000, {u"XboxGames"}), {"XboxGames"}},
      {"a name without its end", gamingRoot(1, {u"XboxGames"}, false), {}},
      {"another magic", "XGBR" + gamingRoot(1, {u"XboxGames"}).substr(4), {}},
      {"the header cut short", "RGBX\x01", {}},
  };
  cases[0].want[1] = "Spiele\xc3\xa9";
  for (const auto& c : cases) EXPECT_EQ(gamingRootFolders(c.bytes), c.want) << c.name;
}

TEST(Xbox, GamesOnTwoDrivesAndFromGamingServices) {
  WinePrefix prefix;
  writeText(prefix.c(".GamingRoot"), gamingRoot(1, {u"XboxGames"}));
  writeText(prefix.d(".GamingRoot"), gamingRoot(2, {u"Games\\Xbox", u"Missing"}));
  auto package = [&](const fs::path& folder, const std::string& name, const std::string& display) {
    writeText(folder / "appxmanifest.xml",
              R"(<Package><Identity Name=")" + name +
                  R"(" Publisher="CN=Microsoft Corporation, O=Microsoft Corporation, L=Redmond, S=Washington, C=US"/>)"
                  R"(<Properties><DisplayName>)" + display + R"(</DisplayName><Logo>Assets\StoreLogo.png</Logo></Properties>)"
                  R"(<Applications><Application Id="Game"/></Applications></Package>)");
  };
  package(prefix.c("XboxGames/Forza/Content"), "Microsoft.Forza", "ms-resource:Title");
  writeText(prefix.c("XboxGames/Forza/Content/MicrosoftGame.config"),
            R"(<Game><ShellVisuals DefaultDisplayName="Forza Horizon 5"/></Game>)");
  for (const char* scale : {"100", "400", "200"}) writeText(prefix.c("XboxGames/Forza/Content/Assets/StoreLogo.scale-" + std::string(scale) + ".png"), "");
  package(prefix.d("Games/Xbox/Grounded"), "Microsoft.Grounded", "ms-resource:x");
  fs::create_directories(prefix.c("XboxGames/Not a package"));
  // Gaming Services knows one more, in a folder of its own, and one already found.
  package(prefix.d("Apps/Minecraft"), "Microsoft.MinecraftUWP", "Minecraft");
  const std::string root = "Software\\Microsoft\\GamingServices\\PackageRepository\\Root\\{A}\\";
  prefix.machine(root + "{1}", "Root", "\\\\?\\D:\\Apps\\Minecraft").machine(root + "{2}", "Root", "C:\\XboxGames\\Forza");
  fs::create_directories(prefix.c("windows"));
  writeText(prefix.c("windows/explorer.exe"), "");

  auto out = ScanXbox(prefix.env());
  EXPECT_TRUE(out.found);
  auto found = byGID(out);
  std::map<std::string, std::string> titles;
  for (const auto& [gid, g] : found) titles[g.app_id] = g.title;
  EXPECT_EQ(titles, (std::map<std::string, std::string>{{"Microsoft.Forza_8wekyb3d8bbwe", "Forza Horizon 5"},
                                                        {"Microsoft.Grounded_8wekyb3d8bbwe", "Grounded"},
                                                        {"Microsoft.MinecraftUWP_8wekyb3d8bbwe", "Minecraft"}}));
  const Game& forza = found.at(MakeGID("xbox", "Microsoft.Forza_8wekyb3d8bbwe"));
  EXPECT_EQ(forza.launch, (Launch{"exe", (fs::canonical(prefix.c("")) / "windows" / "explorer.exe").string(),
                                  {"shell:AppsFolder\\Microsoft.Forza_8wekyb3d8bbwe!Game"}, {}, prefix.path()}));
  EXPECT_EQ(fs::path(forza.icon_path).filename(), "StoreLogo.scale-400.png") << "the largest scale";
  EXPECT_EQ(found.at(MakeGID("xbox", "Microsoft.Grounded_8wekyb3d8bbwe")).icon_path, "") << "no picture there";
  EXPECT_FALSE(ScanXbox(WinePrefix().env()).found);
}

// A package's manifest names its logo; one that points out of the package is no picture
// of the game's. A pipe in place of a drive's .GamingRoot is passed over.
TEST(Xbox, LogosOutsideThePackageAndAPipeForAGamingRoot) {
  WinePrefix prefix;
  ASSERT_EQ(::mkfifo(prefix.c(".GamingRoot").c_str(), 0600), 0);
  writeText(prefix.d(".GamingRoot"), gamingRoot(1, {u"XboxGames"}));
  writeText(prefix.c("Users/me/Pictures/passport.png"), "secret");
  const std::string passport = fs::canonical(prefix.c("Users/me/Pictures/passport.png")).string();
  auto package = [&](const std::string& name, const std::string& logo) {
    writeText(prefix.d("XboxGames/" + name + "/Content/appxmanifest.xml"),
              R"(<Package><Identity Name=")" + name + R"(" Publisher="CN=P"/><Properties><DisplayName>)" + name +
                  R"(</DisplayName><Logo>)" + logo + R"(</Logo></Properties><Applications><Application Id="Game"/>)"
                  R"(</Applications></Package>)");
  };
  package("Climbs", "..\\..\\..\\..\\drive_c\\Users\\me\\Pictures\\passport.png");
  package("Absolute", passport);
  package("Linked", "Assets\\Logo.png");
  fs::create_directories(prefix.d("XboxGames/Linked/Content/Assets"));
  fs::create_symlink(passport, prefix.d("XboxGames/Linked/Content/Assets/Logo.png"));
  package("Own", "Assets\\Logo.png");
  writeText(prefix.d("XboxGames/Own/Content/Assets/Logo.png"), "logo");

  auto out = test::finishes([&] { return ScanXbox(prefix.env()); });
  std::map<std::string, std::string> icons;
  for (const auto& g : out.games) icons[g.title] = g.icon_path;
  EXPECT_EQ(icons, (std::map<std::string, std::string>{
                       {"Absolute", ""},
                       {"Climbs", ""},
                       {"Linked", ""},
                       {"Own", fs::canonical(prefix.d("XboxGames/Own/Content/Assets/Logo.png")).string()}}));
}

TEST(Itch, CavesAndOwnedGames) {
  test::TempDir home;
  const fs::path games = home / "games";
  sql(home / ".config/itch/db/butler.db", R"(
    CREATE TABLE games (id INTEGER, title TEXT, classification TEXT, cover_url TEXT);
    CREATE TABLE caves (id TEXT, game_id INTEGER, install_folder_name TEXT, custom_install_folder TEXT,
      install_location_id TEXT, verdict TEXT, seconds_run INTEGER, last_touched_at TEXT);
    CREATE TABLE install_locations (id TEXT, path TEXT);
    CREATE TABLE download_keys (id INTEGER, game_id INTEGER);
    INSERT INTO games VALUES (1, 'Celeste Classic', 'game', 'https://img.itch.zone/a.png'),
      (2, 'A Tool', 'tool', ''), (3, 'No Candidates', 'game', ''), (4, 'Owned Only', 'game', 'http://insecure/x.png'),
      (5, 'Gone Away', 'game', '');
    INSERT INTO install_locations VALUES ('loc', ')" + games.string() + R"(');
    INSERT INTO caves VALUES ('c1', 1, 'celeste', NULL, 'loc', '{"basePath":"x","candidates":[{"path":"bin/celeste.x86_64"}]}', 7260, '2024-03-09T17:05:00Z'),
      ('c2', 2, 'tool', NULL, 'loc', '{"candidates":[{"path":"t"}]}', 0, ''),
      ('c3', 3, NULL, ')" + (home / "custom").string() + R"(', 'loc', 'not json', 0, ''),
      ('c5', 5, 'gone', NULL, 'loc', '{}', 0, '');
    INSERT INTO download_keys VALUES (10, 1), (11, 4), (12, 2), (13, 4);
  )");
  fs::create_directories(games / "celeste" / "bin");
  fs::create_directories(home / "custom");
  Env env;
  env.config_home = (home / ".config").string();
  auto out = ScanItch(env);
  EXPECT_TRUE(out.found);
  auto found = byGID(out);
  std::map<std::string, bool> installed;
  for (const auto& [gid, g] : found) installed[g.title] = g.installed;
  EXPECT_EQ(installed, (std::map<std::string, bool>{{"Celeste Classic", true}, {"No Candidates", true}, {"Owned Only", false}}))
      << "no tool, no cave whose folder is gone";
  const Game& celeste = found.at("itch:1");
  EXPECT_EQ(celeste.playtime_min, 121);
  EXPECT_EQ(celeste.last_played, 1710003900);
  EXPECT_EQ(celeste.poster_url, "https://img.itch.zone/a.png");
  EXPECT_EQ(celeste.launch, (Launch{"exe", (games / "celeste" / "x" / "bin" / "celeste.x86_64").string(), {},
                                    (games / "celeste").string()}));
  EXPECT_FALSE(found.at("itch:3").launch) << "a cave without candidates has no launch";
  EXPECT_EQ(found.at("itch:4").install, (Launch{"url", "itch://install?game_id=4"}));
  EXPECT_EQ(found.at("itch:4").poster_url, "");

  // The Flatpak's place, and a database of another layout.
  Env flatpak;
  flatpak.home = home.path().string();
  fs::create_directories(home / ".var/app/io.itch.itch/config/itch/db");
  fs::rename(home / ".config/itch/db/butler.db", home / ".var/app/io.itch.itch/config/itch/db/butler.db");
  EXPECT_EQ(ScanItch(flatpak).games.size(), 3u);
  sql(home / ".var/app/io.itch.itch/config/itch/db/butler.db", "DROP TABLE caves; DROP TABLE download_keys;");
  out = ScanItch(flatpak);
  EXPECT_TRUE(out.found);
  EXPECT_TRUE(out.games.empty());
}

}  // namespace
}  // namespace tk::scan

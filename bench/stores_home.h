/*
 * Lays out on disk the input of a benchmark run: registry values, databases and manifests of
 * several game stores, with the folders of the installed games beside them. makeStoresHome
 * collects the SQL scripts and protobuf messages in memory while it loops over the games and
 * writes each one out when it is complete. The registry is written near the end, once its last
 * value is set. The returned struct owns the prefix and carries the list of store files, which
 * leaves out the padding files in the game folders.
 */
#pragma once
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scan/proto_writer.h"
#include "scan/wine_prefix.h"

namespace tk::bench {

namespace fs = std::filesystem;

// The Windows stores in a Wine prefix: 200 installed games, 40 in each of GOG, the EA
// app, Ubisoft Connect, Battle.net and Amazon Games, with 50 files in each game's folder;
// GOG Galaxy's database with 2,000 owned releases, Ubisoft's product cache with 2,000
// products, Amazon's list of 500 owned games; 40 Xbox games named by C:'s .GamingRoot; and
// the native itch app's database under the home's config folder, with 40 installed games
// and 200 owned ones. Made with the tests' Wine prefix and protobuf writer, for the user
// "me".
struct StoresHome {
  // Held by pointer, so the prefix object stays at one address when the struct moves to the
  // caller.
  std::unique_ptr<scan::testing::WinePrefix> prefix;
  fs::path config_home;            // XDG_CONFIG_HOME, for itch
  std::vector<std::string> files;  // every file the scanners read
  // Also feeds kGames, where the factor 5 stands for EA, Ubisoft, Battle.net, Xbox and itch. GOG's
  // and Amazon's installed games are already among their 2000 and 500 owned ones, so the sum is
  // 2000 + 200 + 500 + 200 = 2900.
  static constexpr int kPerStore = 40;
  // Every store's installed games, and GOG's, Amazon's and itch's owned ones not installed.
  static constexpr std::size_t kGames = 2000 + 5 * kPerStore + 500 + 200;
  // The folders under drive C that hold the installed games.
  static constexpr const char* kGameFolders[] = {"GOG Games",    "EA Games",  "Ubisoft Games", "Battle Games",
                                                 "Amazon Games", "XboxGames", "itch Games"};
};

// Runs a whole script against a database file, creating the file and its folders if needed. The
// scripts here use plain CREATE TABLE, so they need a fresh folder: over an existing database the
// first statement fails and the rest is not run. A failure is printed and not passed on to the
// caller.
inline void sqlite(const fs::path& db, const std::string& statements) {
  fs::create_directories(db.parent_path());
  sqlite3* h = nullptr;
  if (sqlite3_open(db.c_str(), &h) != SQLITE_OK || sqlite3_exec(h, statements.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    std::fprintf(stderr, "fixture database %s: %s\n", db.c_str(), sqlite3_errmsg(h));
  // sqlite3_open usually gives a handle even when it fails, so the close is done on both paths;
  // closing a null handle does nothing.
  sqlite3_close(h);
}

// Makes the home: the prefix in the folder `root`, itch's database under `configHome`.
inline StoresHome makeStoresHome(const fs::path& root, const fs::path& configHome) {
  using scan::testing::ProtoWriter;
  constexpr int kPerStore = StoresHome::kPerStore;
  StoresHome home;
  home.config_home = configHome;
  home.prefix = std::make_unique<scan::testing::WinePrefix>(root);
  auto& prefix = *home.prefix;
  auto& storeFiles = home.files;
  // Fills a game's folder with 50 one-byte files over five subfolders: file 7 goes to data2, as 7
  // % 5 is 2. These paths are not added to storeFiles.
  auto folder = [&](const std::string& rel) {
    for (int f = 0; f < 50; ++f) {
      fs::path p = prefix.c(rel) / ("data" + std::to_string(f % 5)) / ("file" + std::to_string(f) + ".pak");
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "x";
    }
  };
  // Writes a store's file and lists it. Binary mode and the string's own length keep zero bytes
  // and line ends as they are, which the protobuf files and .GamingRoot depend on.
  auto file = [&](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    storeFiles.push_back(p.string());
  };
  // The script ends in BEGIN and gets its COMMIT when it is run, so the 12,000 inserts below are
  // one transaction. Without it SQLite would commit each row on its own, which is far slower.
  std::string galaxy =
      "CREATE TABLE ProductPurchaseDates (gameReleaseKey TEXT, purchaseDate TEXT);"
      "CREATE TABLE GamePieceTypes (id INTEGER, type TEXT);"
      "CREATE TABLE GamePieces (releaseKey TEXT, gamePieceTypeId INTEGER, userId INTEGER, value TEXT);"
      "CREATE TABLE GameTimes (userId INTEGER, releaseKey TEXT, minutesInGame INTEGER);"
      "CREATE TABLE LastPlayedDates (userId INTEGER, gameReleaseKey TEXT, lastPlayedDate TEXT);"
      "INSERT INTO GamePieceTypes VALUES (1, 'title'), (2, 'originalImages'), (3, 'summary');BEGIN;";
  for (int i = 0; i < 2000; ++i) {
    // The key carries its own SQL quotes. The numbers run from 1000 to 2999, so the installed
    // games, 1000 to 1039, are the first 40 of the owned ones.
    std::string key = "'gog_" + std::to_string(1000 + i) + "'";
    galaxy += "INSERT INTO ProductPurchaseDates VALUES (" + key + ", '2024-01-01');";
    galaxy += "INSERT INTO GamePieces VALUES (" + key + ", 1, 1, '{\"title\":\"Galaxy Game " + std::to_string(i) + "\"}');";
    galaxy += "INSERT INTO GamePieces VALUES (" + key + ", 2, 1, '{\"verticalCover\":\"https://images.gog-statics.com/" +
              std::to_string(i) + ".png\",\"background\":\"https://images.gog-statics.com/b.png\"}');";
    // The second value is the id from GamePieceTypes, here 3 for the summary. The 400 letters give
    // each row some bulk to read.
    galaxy += "INSERT INTO GamePieces VALUES (" + key + ", 3, 1, '{\"summary\":\"" + std::string(400, 's') + "\"}');";
    // Minutes repeat from 0 to 299, so every 300th game has no play time.
    galaxy += "INSERT INTO GameTimes VALUES (1, " + key + ", " + std::to_string(i % 300) + ");";
    galaxy += "INSERT INTO LastPlayedDates VALUES (1, " + key + ", '2024-03-09 17:05:00');";
  }
  sqlite(prefix.c("ProgramData/GOG.com/Galaxy/storage/galaxy-2.0.db"), galaxy + "COMMIT;");
  // sqlite() does not list what it writes, unlike file(), so each database is added by hand.
  storeFiles.push_back(prefix.c("ProgramData/GOG.com/Galaxy/storage/galaxy-2.0.db").string());

  // Both grow by one field 1 per product, which is how protobuf stores a repeated field.
  ProtoWriter products, ubisoftCache;
  std::string amazonInstalled = "CREATE TABLE DbSet (Id TEXT, ProductTitle TEXT, InstallDirectory TEXT, Installed INTEGER);BEGIN;";
  std::string amazonOwned = "CREATE TABLE DbSet (ProductIdStr TEXT, ProductTitle TEXT, ProductIconUrl TEXT);BEGIN;";
  // The install location is a path of the host, not one on drive C as for the other stores,
  // because this app is native.
  std::string itch =
      "CREATE TABLE games (id INTEGER, title TEXT, classification TEXT, cover_url TEXT);"
      "CREATE TABLE caves (id TEXT, game_id INTEGER, install_folder_name TEXT, custom_install_folder TEXT,"
      " install_location_id TEXT, verdict TEXT, seconds_run INTEGER, last_touched_at TEXT);"
      "CREATE TABLE install_locations (id TEXT, path TEXT);"
      "CREATE TABLE download_keys (id INTEGER, game_id INTEGER);"
      "INSERT INTO install_locations VALUES ('loc', '" + prefix.c("itch Games").string() + "');BEGIN;";
  for (int i = 0; i < kPerStore; ++i) {
    const std::string n = std::to_string(i);
    // The id 1000 + i stands in the registry key, in the .info file's name and in the ids inside
    // that file.
    const std::string gog = "Software\\Wow6432Node\\GOG.com\\Games\\" + std::to_string(1000 + i);
    prefix.machine(gog, "gameName", "GOG Game " + n).machine(gog, "path", "C:\\GOG Games\\Game " + n);
    folder("GOG Games/Game " + n);
    file(prefix.c("GOG Games/Game " + n + "/goggame-" + std::to_string(1000 + i) + ".info"),
         R"({"name":"GOG Game","gameId":")" + std::to_string(1000 + i) + R"(","rootGameId":")" + std::to_string(1000 + i) +
             R"(","playTasks":[{"isPrimary":true,"type":"FileTask","path":"game.exe","arguments":"-x"}]})");

    prefix.machine("Software\\EA Games\\Game " + n, "Install Dir", "C:\\EA Games\\Game " + n);
    folder("EA Games/Game " + n);
    file(prefix.c("EA Games/Game " + n + "/__Installer/installerdata.xml"),
         "<DiPManifest><contentIDs><contentID>" + std::to_string(70000 + i) + "</contentID></contentIDs><gameTitles>"
         "<gameTitle locale=\"en_US\">EA Game " + n + "</gameTitle></gameTitles></DiPManifest>");

    // Ids 500 to 539 lie within the second field of the cache entries, 480 to 2479: game 0, with
    // id 500, meets the entry for i = 20.
    prefix.machine("Software\\Wow6432Node\\Ubisoft\\Launcher\\Installs\\" + std::to_string(500 + i), "InstallDir",
                   "C:/Ubisoft Games/Game " + n + "/");
    folder("Ubisoft Games/Game " + n);

    ProtoWriter state, install;
    state.varint(1, 1).varint(2, 1);
    install.bytes(1, "uid" + n).bytes(2, "CODE" + n).message(3, ProtoWriter().bytes(1, "C:/Battle Games/Game " + n))
        .message(4, ProtoWriter().message(1, state));
    products.message(1, install);
    folder("Battle Games/Game " + n);

    amazonInstalled += "INSERT INTO DbSet VALUES ('amzn1.adg.product." + n + "', 'Amazon Game " + n +
                       "', 'C:\\Amazon Games\\Game " + n + "', 1);";
    folder("Amazon Games/Game " + n);

    folder("XboxGames/Game " + n + "/Content");
    file(prefix.c("XboxGames/Game " + n + "/Content/appxmanifest.xml"),
         "<Package><Identity Name=\"Xbox.Game" + n + "\" Publisher=\"CN=Publisher\"/><Properties><DisplayName>Xbox Game " + n +
             "</DisplayName></Properties><Applications><Application Id=\"Game\"/></Applications></Package>");

    // With custom_install_folder NULL, the game's place comes from the 'loc' location and the
    // folder name: "Game 3" under "itch Games".
    itch += "INSERT INTO caves VALUES ('cave" + n + "', " + n + ", 'Game " + n + "', NULL, 'loc', "
            "'{\"basePath\":\"x\",\"candidates\":[{\"path\":\"game.x86_64\"}]}', 3600, '2024-03-09T17:05:00Z');";
    folder("itch Games/Game " + n);
  }
  // Ids 0 to 239 each get a title and a download key. The first 40 are the ones with a cave, which
  // leaves 200 owned but not installed.
  for (int i = 0; i < kPerStore + 200; ++i)
    itch += "INSERT INTO games VALUES (" + std::to_string(i) + ", 'itch Game " + std::to_string(i) +
            "', 'game', 'https://img.itch.zone/" + std::to_string(i) + ".png');INSERT INTO download_keys VALUES (" +
            std::to_string(i) + ", " + std::to_string(i) + ");";
  sqlite(configHome / "itch/db/butler.db", itch + "COMMIT;");
  storeFiles.push_back((configHome / "itch/db/butler.db").string());
  // The explicit length is needed because the text holds zero bytes; without it the string would
  // end after five. It counts 8 bytes of header, 18 for the nine two-byte letters of "XboxGames"
  // and 2 for the ending zero.
  file(prefix.c(".GamingRoot"), std::string("RGBX\x01\0\0\0X\0b\0o\0x\0G\0a\0m\0e\0s\0\0\0", 28));
  for (int i = 0; i < 500; ++i)
    amazonOwned += "INSERT INTO DbSet VALUES ('amzn1.adg.product." + std::to_string(i) + "', 'Amazon Game " +
                   std::to_string(i) + "', 'https://m.media-amazon.com/images/" + std::to_string(i) + ".png');";
  // The name is the key l1, whose text stands under localizations, so a reader has to look it up
  // there. The line of 600 # signs is a YAML comment that adds bulk.
  for (int i = 0; i < 2000; ++i)
    ubisoftCache.message(1, ProtoWriter().varint(1, 9000 + i).varint(2, 480 + i).bytes(
                                3, "version: 2.0\nroot:\n  name: l1\n  sort_string: x\n  installer:\n    game_identifier: g" +
                                       std::to_string(i) + "\n    size: 1000\nlocalizations:\n  default:\n    l1: Ubisoft Game " +
                                       std::to_string(i) + "\n" + std::string(600, '#') + "\n"));
  prefix.machine("Software\\Wow6432Node\\Ubisoft\\Launcher", "InstallDir", "C:\\Ubisoft\\");
  prefix.user("Software\\Electronic Arts\\EA Desktop", "InstallSuccessful", "true");
  file(prefix.c("users/me/AppData/Local/Ubisoft Game Launcher/cache/configuration/configurations"), ubisoftCache.str());
  file(prefix.c("ProgramData/Battle.net/Agent/product.db"), products.str());
  // Only game 1 has a play time here. Its key is in lower case while product.db has CODE1, so the
  // two match only if case is ignored.
  file(prefix.c("users/me/AppData/Roaming/Battle.net/Battle.net.config"), R"({"Games":{"code1":{"LastPlayed":"1700000000"}}})");
  const fs::path amazon = prefix.c("users/me/AppData/Local/Amazon Games/Data/Games/Sql");
  sqlite(amazon / "GameInstallInfo.sqlite", amazonInstalled + "COMMIT;");
  sqlite(amazon / "GameProductInfo.sqlite", amazonOwned + "COMMIT;");
  storeFiles.push_back((amazon / "GameInstallInfo.sqlite").string());
  storeFiles.push_back((amazon / "GameProductInfo.sqlite").string());
  // Called after the last registry value is set; further machine or user calls belong above it.
  prefix.write();
  storeFiles.push_back((root / "system.reg").string());
  storeFiles.push_back((root / "user.reg").string());
  return home;
}

}  // namespace tk::bench

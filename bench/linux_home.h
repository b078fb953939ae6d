#pragma once
// A Linux home for the scan benchmark, as Default finds it: Steam native (1,000 manifests
// in two libraries, 2,000 apps played) and in its Flatpak (200 manifests, not read: the
// native one wins); Heroic with 200 games (160 installed across Epic, GOG and Amazon, 40
// owned); Lutris with 300 games (200 installed in folders of 50 files, 100 not, and 20 of
// its Steam games left to Steam); Prism Launcher with 20 instances of 200 files and the
// Minecraft Launcher.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "steam_home.h"

namespace tk::bench {

struct LinuxHome {
  std::vector<std::string> files;       // every file the scanners read
  std::vector<std::filesystem::path> walked;  // the folders whose sizes the scanners take
  std::vector<std::filesystem::path> listed;  // the folders the scanners list
  // Steam's installed and played games, Heroic's, Lutris's but Steam's, Prism's and the
  // Minecraft Launcher.
  static constexpr std::size_t kGames = 1000 + 1500 + 200 + 300 + 20 + 1;
};

inline LinuxHome makeLinuxHome(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  LinuxHome out;
  auto write = [&](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    out.files.push_back(p.string());
  };
  auto folder = [&](const fs::path& dir, int files) {
    for (int f = 0; f < files; ++f) {
      fs::path p = dir / ("data" + std::to_string(f % 5)) / ("file" + std::to_string(f) + ".pak");
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "x";
    }
    out.walked.push_back(dir);
  };

  const fs::path steam = home / ".local/share/Steam";
  for (auto& f : makeSteamHome(steam, {home / "SteamLibrary"}, 1000, 2000)) out.files.push_back(std::move(f));
  out.listed = {steam / "steamapps", home / "SteamLibrary" / "steamapps"};
  makeSteamHome(home / ".var/app/com.valvesoftware.Steam/data/Steam", {}, 200, 0);

  // Heroic: per store, the installed games and the owned ones in its library cache.
  const fs::path heroic = home / ".config/heroic";
  struct Store {
    const char *installed, *cache, *list;
    int count, owned;
  } stores[] = {{"legendaryConfig/legendary/installed.json", "legendary_library.json", "library", 80, 20},
                {"gog_store/installed.json", "gog_library.json", "games", 50, 10},
                {"nile_config/nile/installed.json", "nile_library.json", "library", 30, 10}};
  for (int s = 0; s < 3; ++s) {
    std::string installed, cache;
    for (int i = 0; i < stores[s].count + stores[s].owned; ++i) {
      const std::string app = "app" + std::to_string(s) + "x" + std::to_string(i);
      const fs::path dir = home / "Games/Heroic" / app;
      if (i < stores[s].count) {
        fs::create_directories(dir);
        std::string item = R"("install_path":")" + dir.string() + R"(","is_dlc":false)";
        if (s == 0) installed += (installed.empty() ? "" : ",") + std::string("\"") + app + R"(":{"title":"Heroic )" + app +
                                 R"(",)" + item + R"(,"install_size":1000})";
        if (s == 1) installed += (installed.empty() ? "" : ",") + std::string(R"({"appName":")") + app + R"(",)" + item +
                                 R"(,"install_size":"1.5 GiB","platform":"linux"})";
        if (s == 2) installed += (installed.empty() ? "" : ",") + std::string(R"({"id":")") + app + R"(","path":")" +
                                 dir.string() + R"(","size":1000})";
      }
      cache += (cache.empty() ? "" : ",") + std::string(R"({"app_name":")") + app + R"(","title":"Heroic )" + app +
               R"(","is_installed":)" + (i < stores[s].count ? "true" : "false") +
               R"(,"art_cover":"https://images.gog-statics.com/)" + app + R"(.jpg","runner":"x","description":")" +
               std::string(300, 'd') + R"("})";
    }
    write(heroic / stores[s].installed, s == 0 ? "{" + installed + "}" : s == 1 ? R"({"installed":[)" + installed + "]}"
                                                                                : "[" + installed + "]");
    write(heroic / "store_cache" / stores[s].cache, "{\"" + std::string(stores[s].list) + "\":[" + cache + "]}");
  }

  // Lutris.
  const fs::path lutris = home / ".local/share/lutris";
  std::string sql = "CREATE TABLE games (id INTEGER PRIMARY KEY, name TEXT, slug TEXT, installer_slug TEXT, parent_slug TEXT,"
                    " platform TEXT, runner TEXT, executable TEXT, directory TEXT, updated TEXT, lastplayed INTEGER,"
                    " installed INTEGER, installed_at INTEGER, year INTEGER, configpath TEXT, has_custom_banner INTEGER,"
                    " has_custom_icon INTEGER, has_custom_coverart_big INTEGER, playtime REAL, service TEXT,"
                    " service_id TEXT, discord_id TEXT);BEGIN;";
  for (int i = 0; i < 320; ++i) {
    const std::string n = std::to_string(i), slug = "lutris-game-" + n;
    const bool steamGame = i >= 300, installed = i < 200;
    const fs::path dir = home / "Games/Lutris" / slug;
    if (installed) folder(dir, 50);
    if (i < 100) write(lutris / "coverart" / (slug + ".jpg"), "jpg");
    sql += "INSERT INTO games (name, slug, runner, directory, installed, lastplayed, playtime, platform) VALUES ('Lutris Game " +
           n + "', '" + slug + "', '" + (steamGame ? "steam" : "wine") + "', '" + (installed ? dir.string() : "") + "', " +
           (installed ? "1" : "0") + ", 1700000000, 2.5, 'Windows');";
  }
  fs::create_directories(lutris);
  sqlite3* db = nullptr;
  if (sqlite3_open((lutris / "pga.db").c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    std::fprintf(stderr, "lutris fixture: %s\n", sqlite3_errmsg(db));
  sqlite3_close(db);
  out.files.push_back((lutris / "pga.db").string());

  // Prism Launcher and the Minecraft Launcher, with their programs on the PATH.
  const fs::path prism = home / ".local/share/PrismLauncher";
  write(prism / "prismlauncher.cfg", "InstanceDir=instances\n");
  out.listed.push_back(prism / "instances");
  for (int i = 0; i < 20; ++i) {
    const fs::path dir = prism / "instances" / ("inst" + std::to_string(i));
    folder(dir, 200);
    write(dir / "instance.cfg", "name=Instance " + std::to_string(i) + "\nlastLaunchTime=1700000000000\n");
    write(dir / "mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})");
  }
  write(home / ".minecraft/launcher_profiles.json", "{}");
  for (const char* program : {"prismlauncher", "minecraft-launcher"}) {
    fs::create_directories(home / "bin");
    std::ofstream(home / "bin" / program) << "#!/bin/sh\n";
  }
  return out;
}

// Prism Launcher's instances in their Linux place beside a large Steam: 100 instances of
// 2,000 small files, and 5,000 app manifests in three libraries with a play history of
// 10,000 apps; Prism on the PATH. The floor is what `cat` of the Steam files and
// `find` of the instances do: read the files, list the folders.
struct PrismSteamHome {
  std::vector<std::string> files;  // the Steam files
  std::vector<std::filesystem::path> instances;
  static constexpr std::size_t kGames = 5000 + 7500 + 100;
};

inline PrismSteamHome makePrismSteamHome(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  PrismSteamHome out;
  out.files = makeSteamHome(home / ".local/share/Steam", {home / "SteamLibrary", home / "Games/SteamLibrary"}, 5000, 10000);
  const fs::path prism = home / ".local/share/PrismLauncher";
  fs::create_directories(prism);
  std::ofstream(prism / "prismlauncher.cfg") << "InstanceDir=instances\n";
  for (int i = 0; i < 100; ++i) {
    const fs::path dir = prism / "instances" / ("inst" + std::to_string(i));
    for (int f = 0; f < 2000; ++f) {
      fs::path p = dir / ("mods" + std::to_string(f / 500)) / ("file" + std::to_string(f) + ".jar");
      if (f % 500 == 0) fs::create_directories(p.parent_path());
      std::ofstream(p) << "x";
    }
    std::ofstream(dir / "instance.cfg") << "name=Instance " << i << "\nlastLaunchTime=1700000000000\n";
    std::ofstream(dir / "mmc-pack.json") << R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})";
    out.instances.push_back(dir);
  }
  fs::create_directories(home / "bin");
  std::ofstream(home / "bin" / "prismlauncher") << "#!/bin/sh\n";
  return out;
}

}  // namespace tk::bench

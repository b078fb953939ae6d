// Steam. steamapps/libraryfolders.vdf in the Steam folder lists the library folders;
// each library's steamapps/appmanifest_<id>.acf describes one installed app (block
// "AppState": appid, name, SizeOnDisk, LastPlayed, installdir). Each account that used
// this PC has userdata/<account>/config/localconfig.vdf, whose block
// UserLocalConfigStore/Software/Valve/Steam/apps holds LastPlayed and Playtime
// (minutes) per app id, also for apps that are not installed. All are VDF text.
#include <charconv>
#include <set>
#include <unordered_map>

#include "common/text.h"
#include "scan/scan.h"
#include "scan/util.h"
#include "scan/vdf.h"

namespace tk::scan {
namespace {

// Steam's own client, runtimes and tools.
const std::set<std::string, std::less<>> kNotGames = {"7",       "228980",  "1070560", "1391110",
                                                      "1628350", "1493710", "1826330", "250820"};

using GameMap = std::unordered_map<std::string, Game>;

std::int64_t number(KV node) { return parseInt64(node.value()).value_or(0); }

// An unsigned decimal that fits 32 bits; leading zeros allowed.
bool isAppID(std::string_view key) {
  if (key.empty() || key.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
  return ec == std::errc() && end == key.data() + key.size();
}

std::vector<std::string> libraries(const std::string& steam) {
  std::vector<std::string> libs{steam};
  auto list = ParseVDF(readFile(joinPath({steam, "steamapps", "libraryfolders.vdf"})));
  for (const auto& library : list->root().get("libraryfolders").pairs())
    if (auto path = Str(library.node.get("path")); !path.empty()) libs.push_back(path);
  return libs;
}

void addManifests(const std::string& library, GameMap& games) {
  for (const auto& file : listMatching(joinPath({library, "steamapps"}), {"appmanifest_*.acf"})) {
    auto doc = ParseVDF(readFile(file));
    KV app = doc->root().get("AppState");
    if (!app) continue;
    std::string id = Str(app.get("appid"));
    std::string title = trimTitle(app.get("name").value());
    if (id.empty() || kNotGames.contains(id) || notAGame(title)) continue;
    Game g;
    g.gid = "steam:" + id;
    g.source = "steam";
    g.title = std::move(title);
    g.app_id = id;
    g.installed = true;
    g.size_bytes = number(app.get("SizeOnDisk"));
    g.last_played = number(app.get("LastPlayed"));
    g.folder = joinPath({library, "steamapps", "common", app.get("installdir").value()});
    games[id] = std::move(g);
  }
}

void addPlayHistory(const std::string& steam, GameMap& games) {
  std::string config = newestLocalConfig(steam);
  if (config.empty()) return;
  auto doc = ParseVDF(readFile(config));
  for (const auto& [keyView, app] : doc->root().get({"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"}).pairs()) {
    std::string key(keyView);
    if (!isAppID(key) || kNotGames.contains(key)) continue;
    std::int64_t lastPlayed = number(app.get("LastPlayed"));
    std::int64_t playtime = number(app.get("Playtime"));
    if (auto it = games.find(key); it != games.end()) {
      it->second.last_played = std::max(it->second.last_played, lastPlayed);
      it->second.playtime_min = playtime;
    } else if (lastPlayed != 0 || playtime != 0) {
      Game g;
      g.gid = "steam:" + key;
      g.source = "steam";
      g.app_id = key;
      g.last_played = lastPlayed;
      g.playtime_min = playtime;
      games[key] = std::move(g);
    }
  }
}

}  // namespace

std::string newestLocalConfig(const std::string& steam) {
  std::string newest;
  auto newestTime = fs::file_time_type::min();
  for (const auto& file : listMatching(joinPath({steam, "userdata"}), {"*", "config", "localconfig.vdf"})) {
    std::error_code ec;
    auto t = fs::last_write_time(file, ec);
    if (ec) continue;
    if (newest.empty() || t > newestTime) {
      newest = file;
      newestTime = t;
    }
  }
  return newest;
}

ScanOutcome ScanSteam(const Env& env) {
  const std::string& steam = env.steam_path;
  if (steam.empty() || !exists(joinPath({steam, "steamapps"}))) return {};

  GameMap games;
  games.reserve(1024);
  std::set<std::string> seen;
  for (const auto& library : libraries(steam)) {
    if (!seen.insert(common::unicodeLower(cleanPath(library))).second) continue;
    addManifests(library, games);
  }
  addPlayHistory(steam, games);

  ScanOutcome out;
  out.found = true;
  out.games.reserve(games.size());
  for (auto& [id, g] : games) {
    g.launch = Launch{"url", "steam://rungameid/" + id, {}, {}};
    g.install = Launch{"url", "steam://install/" + id, {}, {}};
    out.games.push_back(std::move(g));
  }
  return out;
}

}  // namespace tk::scan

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

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The games found so far in the order first found; a later report of an app id takes
// the earlier one's place.
struct GameMap {
  std::vector<Game> list;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> byID;

  Game* find(std::string_view id) {
    auto it = byID.find(id);
    return it == byID.end() ? nullptr : &list[it->second];
  }
  // A new game for the app id, in place of any earlier one.
  Game& add(std::string_view id) {
    auto [it, fresh] = byID.try_emplace(std::string(id), list.size());
    Game& g = fresh ? list.emplace_back() : (list[it->second] = Game{});
    g.gid = "steam:" + std::string(id);
    g.source = "steam";
    g.app_id = id;
    g.launch = Launch{"url", "steam://rungameid/" + g.app_id, {}, {}};
    g.install = Launch{"url", "steam://install/" + g.app_id, {}, {}};
    return g;
  }
};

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

void addManifests(const std::string& library, const std::vector<std::string>& files, GameMap& games) {
  for (const auto& file : files) {
    auto doc = ParseVDF(readFile(file));
    KV app = doc->root().get("AppState");
    if (!app) continue;
    std::string_view id = app.get("appid").value();
    std::string title = trimTitle(app.get("name").value());
    if (id.empty() || kNotGames.contains(id) || notAGame(title)) continue;
    Game& g = games.add(id);
    g.title = std::move(title);
    g.installed = true;
    g.size_bytes = number(app.get("SizeOnDisk"));
    g.last_played = number(app.get("LastPlayed"));
    g.folder = joinPath({library, "steamapps", "common", app.get("installdir").value()});
  }
}

void addPlayHistory(const std::vector<KV::Pair>& apps, GameMap& games) {
  for (const auto& [key, app] : apps) {
    if (!isAppID(key) || kNotGames.contains(key)) continue;
    std::int64_t lastPlayed = number(app.get("LastPlayed"));
    std::int64_t playtime = number(app.get("Playtime"));
    if (Game* known = games.find(key)) {
      known->last_played = std::max(known->last_played, lastPlayed);
      known->playtime_min = playtime;
    } else if (lastPlayed != 0 || playtime != 0) {
      Game& g = games.add(key);
      g.last_played = lastPlayed;
      g.playtime_min = playtime;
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

  // Each library once, and the newest account's play history; the counts size the list.
  std::vector<std::pair<std::string, std::vector<std::string>>> manifests;
  std::size_t count = 0;
  std::set<std::string> seen;
  for (auto& library : libraries(steam)) {
    if (!seen.insert(common::unicodeLower(cleanPath(library))).second) continue;
    auto files = listMatching(joinPath({library, "steamapps"}), {"appmanifest_*.acf"});
    count += files.size();
    manifests.emplace_back(std::move(library), std::move(files));
  }
  std::unique_ptr<VDFDocument> config;
  std::vector<KV::Pair> apps;
  if (std::string path = newestLocalConfig(steam); !path.empty()) {
    config = ParseVDF(readFile(path));
    apps = config->root().get({"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"}).pairs();
  }

  GameMap games;
  games.list.reserve(count + apps.size());
  games.byID.reserve(count + apps.size());
  for (const auto& [library, files] : manifests) addManifests(library, files, games);
  addPlayHistory(apps, games);

  ScanOutcome out;
  out.found = true;
  out.games = std::move(games.list);
  return out;
}

}  // namespace tk::scan

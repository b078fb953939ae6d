// Steam. steamapps/libraryfolders.vdf in the Steam folder lists the library folders;
// each library's steamapps/appmanifest_<id>.acf describes one installed app (block
// "AppState": appid, name, SizeOnDisk, LastPlayed, installdir). Each account that used
// this PC has userdata/<account>/config/localconfig.vdf, whose block
// UserLocalConfigStore/Software/Valve/Steam/apps holds LastPlayed and Playtime
// (minutes) per app id, also for apps that are not installed. All are VDF text. A
// manifest's StateFlags without the fully-installed bit (4) is a first download under
// way: the game is not installed yet.
#include <charconv>
#include <set>
#include <unordered_map>
#include <utility>

#include "common/text.h"
#include "scan/scan.h"
#include "scan/util.h"
#include "scan/vdf.h"

namespace tk::scan {
namespace {

// Steam's own client, runtimes and tools: by app id, and by name for the Proton versions
// and runtimes to come.
const std::set<std::string, std::less<>> kNotGames = {"7",       "228980",  "1070560", "1391110",
                                                      "1628350", "1493710", "1826330", "250820"};
bool steamTool(std::string_view title) { return title.starts_with("Proton ") || title.starts_with("Steam Linux Runtime"); }

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// The games found so far in the order first found; a later report of an app id takes
// the earlier one's place.
class GameMap {
 public:
  explicit GameMap(std::size_t most) {
    list.reserve(most);
    places_.reserve(most);
  }

  Game* find(std::string_view id) {
    auto it = places_.find(id);
    return it == places_.end() ? nullptr : &list[it->second];
  }

  // A new game of the app id, in place of any earlier one.
  Game& add(std::string id) {
    auto [it, fresh] = places_.try_emplace(id, list.size());
    Game& g = fresh ? list.emplace_back() : (list[it->second] = Game{});
    g.app_id = std::move(id);
    return g;
  }

  std::vector<Game> list;

 private:
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> places_;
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
  auto list = ParseVDF(readFile(joinPath({steam, "steamapps", "libraryfolders.vdf"}), kMaxSteamLibraries));
  for (const auto& library : list->root().get("libraryfolders").pairs())
    if (auto path = Str(library.node.get("path")); !path.empty()) libs.push_back(path);
  return libs;
}

// A game's id, source and addresses, all made from its app id.
void nameGame(Game& g) {
  g.gid = "steam:" + g.app_id;
  g.source = "steam";
  g.launch = Launch{"url", "steam://rungameid/" + g.app_id, {}, {}};
  g.install = Launch{"url", "steam://install/" + g.app_id, {}, {}};
}

// What an app manifest says of an installed game; no id when it names none or names
// something that isn't a game. Kept small: thousands are held until they are merged.
struct Installed {
  std::string id, title, folder;
  std::int64_t size = 0, lastPlayed = 0;
  bool complete = true;
};

Installed readManifest(const std::string& library, const std::string& file) {
  auto doc = ParseVDF(readFile(file, kMaxSteamManifest));
  KV app = doc->root().get("AppState");
  std::string_view id = app.get("appid").value();
  std::string title = trimTitle(app.get("name").value());
  // The id goes into Steam's addresses, where anything past the digits is read as commands.
  if (!isAppID(id) || kNotGames.contains(id) || notAGame(title) || steamTool(title)) return {};
  KV flags = app.get("StateFlags");
  return {std::string(id), std::move(title), joinPath({library, "steamapps", "common", app.get("installdir").value()}),
          number(app.get("SizeOnDisk")), number(app.get("LastPlayed")), !flags || (number(flags) & 4) != 0};
}

// Last played and minutes played per app id, also for apps that aren't installed: the
// installed games take them, and the rest that were ever played are added.
void addPlayHistory(const std::vector<KV::Pair>& apps, GameMap& games) {
  for (const auto& [key, app] : apps) {
    if (!isAppID(key) || kNotGames.contains(key)) continue;
    std::int64_t lastPlayed = number(app.get("LastPlayed"));
    std::int64_t playtime = number(app.get("Playtime"));
    if (Game* known = games.find(key)) {
      known->last_played = std::max(known->last_played, lastPlayed);
      known->playtime_min = playtime;
    } else if (lastPlayed != 0 || playtime != 0) {
      Game& g = games.add(std::string(key));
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
    auto t = modTime(file);
    if (t == fs::file_time_type::min()) continue;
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

  // Each library once, in order.
  std::vector<std::string> libs;
  std::set<std::string> seen;
  for (auto& library : libraries(steam))
    if (seen.insert(common::unicodeLower(cleanPath(library))).second) libs.push_back(std::move(library));
  struct Manifest {
    const std::string* library;
    std::string file;
  };
  std::vector<Manifest> manifests;
  for (const auto& library : libs)
    for (auto& file : listMatching(joinPath({library, "steamapps"}), {"appmanifest_*.acf"}))
      manifests.push_back({&library, std::move(file)});

  // Opening thousands of small files is most of the work, and on Windows each open
  // waits on the file system and the virus scanner: the manifests and the newest
  // account's play history are read side by side, then merged in order.
  std::string configPath = newestLocalConfig(steam);
  std::unique_ptr<VDFDocument> config;
  std::vector<Installed> installed(manifests.size());
  parallelFor(manifests.size() + 1, 64, [&](std::size_t i) {
    if (i > 0) installed[i - 1] = readManifest(*manifests[i - 1].library, manifests[i - 1].file);
    else if (!configPath.empty())  // the largest file goes first
      config = ParseVDF(readFile(configPath, kMaxSteamLocalConfig));
  });
  std::vector<KV::Pair> apps;
  if (config) apps = config->root().get({"UserLocalConfigStore", "Software", "Valve", "Steam", "apps"}).pairs();

  GameMap games(manifests.size() + apps.size());
  for (auto& m : installed) {
    if (m.id.empty()) continue;
    Game& g = games.add(std::move(m.id));
    g.title = std::move(m.title);
    g.installed = m.complete;
    g.size_bytes = m.size;
    g.last_played = m.lastPlayed;
    g.folder = std::move(m.folder);
  }
  addPlayHistory(apps, games);
  for (auto& g : games.list) nameGame(g);

  ScanOutcome out;
  out.found = true;
  out.games = std::move(games.list);
  return out;
}

}  // namespace tk::scan

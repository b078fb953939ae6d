// Heroic Games Launcher (Linux). Its folder is ~/.config/heroic, or the same inside its
// Flatpak's home. It installs Epic games through legendary, GOG games through gogdl and
// Amazon games through nile, and starts programs added by hand ("sideloaded"):
//   legendaryConfig/legendary/installed.json  {app: {title, install_path, install_size, is_dlc}}
//                                              (before Heroic 2.9: ~/.config/legendary)
//   gog_store/installed.json                  {installed: [{appName, install_path, install_size (text), is_dlc}]}
//   nile_config/nile/installed.json           [{id, path, size}]
//   sideload_apps/library.json                {games: [{app_name, title, is_installed, art_cover}]}
//   store_cache/{legendary,gog,nile}_library.json   the owned games: {library|games: [{app_name,
//                                              title, is_installed, art_cover, install: {is_dlc}}]}
//                                              (add-ons too, and GOG's redistributables)
//   store/timestamp.json                      {app: {lastPlayed (date), totalPlayed (minutes)}}
// Each game has the gid of its store, so a GOG game is one entry whether Heroic or GOG
// Galaxy has it.
#include <cmath>
#include <map>
#include <set>

#include "common/json.h"
#include "common/url.h"
#include "scan/scan.h"
#include "scan/util.h"

namespace tk::scan {
namespace {

using common::Json;

constexpr std::string_view kFlatpakApp = "com.heroicgameslauncher.hgl";

Json readJSON(const std::string& path) { return Json::parse(readFile(path), nullptr, false); }

std::string text(const Json& obj, std::string_view name) {
  const Json* m = obj.is_object() ? common::member(obj, name) : nullptr;
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

bool flag(const Json& obj, std::string_view name) {
  const Json* m = obj.is_object() ? common::member(obj, name) : nullptr;
  return m && m->is_boolean() && m->get<bool>();
}

const Json& child(const Json& obj, std::string_view name) {
  static const Json none = Json::object();
  const Json* m = obj.is_object() ? common::member(obj, name) : nullptr;
  return m && m->is_object() ? *m : none;
}

const Json& list(const Json& obj, std::string_view name) {
  static const Json none = Json::array();
  const Json* m = obj.is_object() ? common::member(obj, name) : nullptr;
  return m && m->is_array() ? *m : none;
}

// A size as a number of bytes, or as gogdl writes it ("2.53 GiB", "700 MB").
std::int64_t sizeOf(const Json& obj, std::string_view name) {
  const Json* m = obj.is_object() ? common::member(obj, name) : nullptr;
  if (!m) return 0;
  if (m->is_number_integer()) return std::max<std::int64_t>(0, m->get<std::int64_t>());
  if (m->is_number()) {
    double n = m->get<double>();
    return std::isfinite(n) && n > 0 && n < 9e18 ? static_cast<std::int64_t>(n) : 0;
  }
  if (!m->is_string()) return 0;
  const std::string s = m->get<std::string>();
  char* end = nullptr;
  double n = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(n) || n < 0) return 0;
  std::string_view unit = std::string_view(end);
  while (unit.starts_with(' ')) unit.remove_prefix(1);
  static const std::map<std::string_view, double> units = {
      {"", 1},          {"B", 1},           {"KB", 1e3},        {"MB", 1e6},          {"GB", 1e9},
      {"TB", 1e12},     {"KiB", 1024.0},    {"MiB", 1048576.0}, {"GiB", 1073741824.0}, {"TiB", 1099511627776.0}};
  auto it = units.find(unit);
  return it == units.end() || n * it->second > 9e18 ? 0 : static_cast<std::int64_t>(n * it->second);
}

struct Runner {
  std::string_view name, store;  // Heroic's runner, and the store whose gid the game takes
};
constexpr Runner kLegendary{"legendary", "epic"}, kGog{"gog", "gog"}, kNile{"nile", "amazon"},
    kSideload{"sideload", "heroic"};

}  // namespace

ScanOutcome ScanHeroic(const Env& env) {
  const std::string native = env.config_home.empty() ? "" : joinPath({env.config_home, "heroic"});
  const std::string flatpak =
      env.home.empty() ? "" : joinPath({env.home, ".var", "app", kFlatpakApp, "config", "heroic"});
  const std::string heroic = firstExisting({native, flatpak});
  if (heroic.empty()) return {};
  const bool inFlatpak = heroic == flatpak;
  ScanOutcome out;
  out.found = true;

  Json played = readJSON(joinPath({heroic, "store", "timestamp.json"}));
  std::set<std::string> listed;  // runner + app name
  auto add = [&](const Runner& runner, const std::string& app, std::string title, const std::string& cover) -> Game* {
    title = trimTitle(title);
    // The stores sell soundtracks, redistributables and the like as they sell games; what
    // the player added by hand is theirs to name.
    const bool storeItem = runner.name != kSideload.name;
    if (app.empty() || title.empty() || (storeItem && notAGame(title)) ||
        !listed.insert(std::string(runner.name) + "\n" + app).second)
      return nullptr;
    Game& g = out.games.emplace_back();
    g.gid = MakeGID(runner.store, app);
    g.source = "heroic";
    g.app_id = app;
    g.title = std::move(title);
    g.detail = "Heroic";
    if (cover.starts_with("https://")) g.poster_url = cover;
    Launch start{"url",
                 "heroic://launch?appName=" + common::escapeComponent(app) + "&runner=" + std::string(runner.name),
                 {},
                 {},
                 {},
                 inFlatpak ? std::string(kFlatpakApp) : std::string()};
    if (const Json* times = played.is_object() ? common::member(played, app) : nullptr; times && times->is_object()) {
      g.last_played = parseTime(text(*times, "lastPlayed"));
      if (const Json* total = common::member(*times, "totalPlayed"); total && total->is_number())
        if (double minutes = total->get<double>(); std::isfinite(minutes) && minutes > 0 && minutes < 1e12)
          g.playtime_min = std::llround(minutes);
    }
    // Heroic asks whether to install a game it is told to start that isn't installed.
    g.launch = start;
    g.install = start;
    return &g;
  };

  // The owned games, for titles and covers and for those not installed.
  struct Owned {
    std::string title, cover;
    bool addOn = false;
  };
  std::map<std::string, Owned> owned[3];
  const Runner stores[3] = {kLegendary, kGog, kNile};
  const char* caches[3][2] = {{"legendary_library.json", "library"}, {"gog_library.json", "games"},
                              {"nile_library.json", "library"}};
  for (int i = 0; i < 3; ++i) {
    Json cache = readJSON(joinPath({heroic, "store_cache", caches[i][0]}));
    for (const auto& e : list(cache, caches[i][1]))
      if (auto app = text(e, "app_name"); !app.empty())
        owned[i][app] = {text(e, "title"), text(e, "art_cover"), flag(child(e, "install"), "is_dlc")};
  }
  auto installed = [&](int store, const std::string& app, std::string title, const std::string& folder,
                       std::int64_t size) {
    auto it = owned[store].find(app);
    if (it != owned[store].end() && it->second.addOn) return;
    if (title.empty() && it != owned[store].end()) title = it->second.title;
    if (folder.empty() || !exists(folder)) return;
    // A game missing from the library cache is named by its folder.
    if (title.empty()) title = std::string(lastPathPart(folder));
    if (Game* g = add(stores[store], app, title, it == owned[store].end() ? "" : it->second.cover)) {
      g->installed = true;
      g->folder = folder;
      g->size_bytes = size;
    }
  };

  // Epic, where Heroic keeps legendary's files, or where legendary kept them before.
  Json epic = readJSON(joinPath({heroic, "legendaryConfig", "legendary", "installed.json"}));
  if (!epic.is_object()) epic = readJSON(joinPath({heroic, "..", "legendary", "installed.json"}));
  if (epic.is_object())
    for (const auto& [app, e] : epic.items())
      if (!flag(e, "is_dlc")) installed(0, app, text(e, "title"), text(e, "install_path"), sizeOf(e, "install_size"));
  Json gog = readJSON(joinPath({heroic, "gog_store", "installed.json"}));
  for (const auto& e : list(gog, "installed"))
    if (!flag(e, "is_dlc")) installed(1, text(e, "appName"), "", text(e, "install_path"), sizeOf(e, "install_size"));
  if (Json amazon = readJSON(joinPath({heroic, "nile_config", "nile", "installed.json"})); amazon.is_array())
    for (const auto& e : amazon) installed(2, text(e, "id"), "", text(e, "path"), sizeOf(e, "size"));

  // Programs added by hand: Heroic's own ids.
  Json sideload = readJSON(joinPath({heroic, "sideload_apps", "library.json"}));
  for (const auto& e : list(sideload, "games"))
    if (Game* g = add(kSideload, text(e, "app_name"), text(e, "title"), text(e, "art_cover")))
      g->installed = flag(e, "is_installed");

  // What is owned and not installed here.
  for (int i = 0; i < 3; ++i)
    for (const auto& [app, o] : owned[i])
      if (!o.addOn) add(stores[i], app, o.title, o.cover);
  for (auto& g : out.games)
    if (g.installed) g.install.reset();
    else g.launch.reset();
  return out;
}

}  // namespace tk::scan

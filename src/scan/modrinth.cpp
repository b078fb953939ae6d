// The Modrinth App and CurseForge.
//
// The Modrinth App keeps its profiles in an SQLite database, app.db in its data folder
// (with app.db-wal and app.db-shm while it runs). It is read from a private copy so the
// app's own files are only ever read byte for byte. Two layouts exist: older versions
// keep one table `profiles` (path, name, icon_path, game_version, mod_loader,
// last_played, submitted_time_played, recent_time_played); since mid-2026 profiles live
// in `instances` (path, name, icon_path, last_played, submitted_time_played,
// recent_time_played, applied_content_set_id) with the Minecraft version and loader in
// `instance_content_sets` (id, game_version, loader). We read whichever the database
// has, `profiles` first. Without a usable database, profiles/<name>/profile.json
// files are the fallback.
//
// CurseForge keeps one folder per Minecraft instance, each with minecraftinstance.json
// (name, gameVersion, lastPlayed, profileImagePath, baseModLoader.name).
#include <algorithm>
#include <set>

#include "common/json.h"
#include "scan/scan.h"
#include "scan/sqlite_file.h"
#include "scan/util.h"

namespace tk::scan {

using common::Json;

namespace {

// The query over the layout this database has; none when neither is usable.
std::optional<std::string> profileQuery(const SqliteFile& db) {
  if (auto profiles = db.columns("profiles"); profiles && profiles->contains("path") && profiles->contains("name")) {
    std::string list = "profiles.path,profiles.name";
    for (const char* c : {"icon_path", "game_version", "mod_loader", "last_played", "submitted_time_played",
                          "recent_time_played"})
      list += "," + optionalColumn(*profiles, "profiles", c);
    return "SELECT " + list + " FROM profiles";
  }
  auto instances = db.columns("instances");
  if (!instances || !instances->contains("path") || !instances->contains("name")) return std::nullopt;
  auto sets = db.columns("instance_content_sets").value_or(std::set<std::string>{});
  bool joinable = instances->contains("applied_content_set_id") && sets.contains("id");
  auto fromSets = [&](const char* c) {
    return joinable ? optionalColumn(sets, "instance_content_sets", c) : std::string("''");
  };
  std::string list = "instances.path,instances.name," + optionalColumn(*instances, "instances", "icon_path") + "," +
                     fromSets("game_version") + "," + fromSets("loader");
  for (const char* c : {"last_played", "submitted_time_played", "recent_time_played"})
    list += "," + optionalColumn(*instances, "instances", c);
  std::string from = "instances";
  if (joinable)
    from += " LEFT JOIN instance_content_sets ON instances.applied_content_set_id = instance_content_sets.id";
  return "SELECT " + list + " FROM " + from;
}

}  // namespace

std::optional<std::vector<MrProfile>> modrinthFromDB(const std::string& dbPath) {
  auto db = SqliteFile::open(dbPath, SqliteFile::Copy::Always);
  if (!db) return std::nullopt;
  auto query = profileQuery(*db);
  if (!query) return std::nullopt;
  std::vector<MrProfile> out;
  bool read = db->query(*query, [&](const SqliteRow& r) {
    if (r.isNull(0) || r.isNull(1)) return;
    MrProfile p{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4)};
    p.lastPlayed = parseTime(r.text(5));
    p.playSecs = parseInt64(r.text(6)).value_or(0) + parseInt64(r.text(7)).value_or(0);
    out.push_back(std::move(p));
  });
  if (!read) return std::nullopt;
  return out;
}

std::vector<MrProfile> modrinthFromJSON(const std::string& profilesDir) {
  std::vector<MrProfile> out;
  for (const auto& name : folderNames(profilesDir)) {
    Json j = Json::parse(readFile(joinPath({profilesDir, name, "profile.json"})), nullptr, false);
    if (!j.is_object()) continue;
    std::string path, iconPath, mName, mIcon, mVersion, mLoader, mLast;
    Json meta = Json::object();
    if (!common::readMember(j, "path", path) || !common::readMember(j, "icon_path", iconPath) ||
        !common::readMember(j, "metadata", meta) || !meta.is_object() || !common::readMember(meta, "name", mName) ||
        !common::readMember(meta, "icon", mIcon) || !common::readMember(meta, "game_version", mVersion) ||
        !common::readMember(meta, "loader", mLoader) || !common::readMember(meta, "last_played", mLast))
      continue;
    out.push_back({name, mName.empty() ? name : mName, mIcon.empty() ? iconPath : mIcon, mVersion, mLoader,
                   parseTime(mLast), 0});
  }
  return out;
}

ScanOutcome ScanModrinth(const Env& env) {
  std::string data;
  for (const auto& dir : env.modrinth_dirs)
    if (!dir.empty() && exists(joinPath({dir, "profiles"}))) {
      data = dir;
      break;
    }
  if (data.empty()) return {};
  std::string program;
  if (windowsLauncherData(env, data)) {
    program = firstExisting({joinPath({env.local_app_data, "Modrinth App", "Modrinth App.exe"}),
                             joinPath({env.local_app_data, "Programs", "Modrinth App", "Modrinth App.exe"})});
    if (program.empty()) program = progFile({"Modrinth App", "Modrinth App.exe"}, env);
  }

  auto profiles = modrinthFromDB(joinPath({data, "app.db"}));
  if (!profiles) profiles = modrinthFromJSON(joinPath({data, "profiles"}));

  ScanOutcome out;
  out.found = true;
  for (const auto& p : *profiles) {
    std::string folder = joinPath({data, "profiles", p.path});
    if (!exists(folder)) continue;
    Game g;
    g.gid = MakeGID("modrinth", p.path);
    g.source = "modrinth";
    g.title = trimTitle(p.name);
    g.installed = true;
    g.last_played = p.lastPlayed;
    g.playtime_min = p.playSecs / 60;
    g.folder = folder;
    g.detail = mcDetail(p.loader, p.version);
    g.size_bytes = dirSize(folder, 20000);
    if (!p.icon.empty()) {
      std::string icon = isAbsolutePath(p.icon) ? p.icon : joinPath({data, p.icon});
      g.icon_path = pictureInside(icon, {data});
    }
    if (!program.empty()) g.launch = Launch{"exe", program, {}, {}, env.wine_prefix};
    out.games.push_back(std::move(g));
  }
  return out;
}

ScanOutcome ScanCurseForge(const Env& env) {
  const std::string& root = env.curseforge_dir;
  if (root.empty() || !exists(root)) return {};
  std::string program = firstExisting({joinPath({env.local_app_data, "Programs", "CurseForge Windows", "CurseForge.exe"})});
  if (program.empty()) program = progFile({"CurseForge Windows", "CurseForge.exe"}, env);
  if (program.empty()) program = progFile({"Overwolf", "OverwolfLauncher.exe"}, env);

  // The instances' folder walks are most of the work: side by side, in the listing's order.
  std::vector<std::string> names = folderNames(root);
  std::vector<std::optional<Game>> found(names.size());
  parallelFor(names.size(), 4, [&](std::size_t i) {
    const std::string& name = names[i];
    std::string folder = joinPath({root, name});
    Json j = Json::parse(readFile(joinPath({folder, "minecraftinstance.json"})), nullptr, false);
    if (!j.is_object()) return;
    std::string title, version, lastPlayed, image, loaderName;
    std::int64_t playedCount = 0;
    Json loader = nullptr;
    if (!common::readMember(j, "name", title) || !common::readMember(j, "gameVersion", version) ||
        !common::readMember(j, "lastPlayed", lastPlayed) || !common::readMember(j, "profileImagePath", image) ||
        !common::readMember(j, "playedCount", playedCount) || !common::readMember(j, "baseModLoader", loader))
      return;
    if (loader.is_object()) {
      if (!common::readMember(loader, "name", loaderName)) return;
      loaderName = loaderName.substr(0, loaderName.find('-'));
    } else if (!loader.is_null()) {
      return;
    }
    Game& g = found[i].emplace();
    g.gid = MakeGID("curseforge", name);
    g.source = "curseforge";
    g.title = trimTitle(title.empty() ? name : title);
    g.installed = true;
    g.folder = folder;
    g.detail = mcDetail(loaderName, version);
    g.size_bytes = dirSize(folder, 20000);
    std::int64_t played = parseTime(lastPlayed);
    g.last_played = played < 946684800 ? 0 : played;  // before 2000: the launcher's "never"
    // Its pictures are kept beside the instances, or in the instance's own folder.
    if (!image.empty()) g.icon_path = pictureInside(image, {folder, joinPath({root, ".."})});
    if (!program.empty()) g.launch = Launch{"exe", program, {}, {}, env.wine_prefix};
  });
  ScanOutcome out;
  out.found = true;
  for (auto& g : found)
    if (g) out.games.push_back(std::move(*g));
  return out;
}

}  // namespace tk::scan

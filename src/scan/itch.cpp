// itch. Its app keeps everything in butler.db (SQLite), under %APPDATA%\itch\db on
// Windows and under ~/.config/itch/db on Linux (or the same inside its Flatpak's home).
// Installed games are its "caves": caves (id, game_id, install_folder_name,
// custom_install_folder, install_location_id, verdict, seconds_run, last_touched_at)
// joined with games (id, title, classification, cover_url), the folder being
// install_locations.path + install_folder_name unless custom_install_folder is set. The
// verdict (JSON) names the programs found in it: basePath and candidates[].path. Owned
// games are the download_keys (game_id) of the account, each game's row in games.
#include <set>

#include "common/json.h"
#include "scan/scan.h"
#include "scan/sqlite_file.h"
#include "scan/util.h"

namespace tk::scan {

std::optional<std::string> itchProgram(std::string_view verdict) {
  auto j = common::Json::parse(verdict, nullptr, false);
  std::string base, path;
  if (!j.is_object() || !common::readMember(j, "basePath", base)) return std::nullopt;
  const auto* candidates = common::member(j, "candidates");
  if (!candidates || !candidates->is_array() || candidates->empty() || !(*candidates)[0].is_object() ||
      !common::readMember((*candidates)[0], "path", path) || path.empty())
    return std::nullopt;
  path = hostSeparators(path);
  return base.empty() ? path : joinPath({base, path});
}

ScanOutcome ScanItch(const Env& env) {
  std::vector<std::string> places;
  if (!env.win.app_data.empty() && env.wine_prefix.empty()) places.push_back(joinPath({env.win.app_data, "itch", "db", "butler.db"}));
  if (!env.config_home.empty()) places.push_back(joinPath({env.config_home, "itch", "db", "butler.db"}));
  if (!env.home.empty())
    places.push_back(joinPath({env.home, ".var", "app", "io.itch.itch", "config", "itch", "db", "butler.db"}));
  std::string path = firstExisting(places);
  if (path.empty()) return {};
  ScanOutcome out;
  out.found = true;
  auto db = SqliteFile::open(path);
  if (!db) return out;
  auto caves = db->columns("caves").value_or(std::set<std::string>{});
  auto game = [&](const std::string& id, const std::string& title, const std::string& cover) {
    Game g;
    g.gid = MakeGID("itch", id);
    g.source = "itch";
    g.app_id = id;
    g.title = trimTitle(title);
    g.detail = "itch";
    if (cover.starts_with("https://")) g.poster_url = cover;
    return g;
  };

  std::set<std::string> installed;
  db->query("SELECT caves.game_id, games.title, games.cover_url, install_locations.path, " +
                optionalColumn(caves, "caves", "install_folder_name") + ", " +
                optionalColumn(caves, "caves", "custom_install_folder") + ", " + optionalColumn(caves, "caves", "verdict") +
                ", " + optionalColumn(caves, "caves", "seconds_run") + ", " +
                optionalColumn(caves, "caves", "last_touched_at") +
                " FROM caves JOIN games ON caves.game_id = games.id LEFT JOIN install_locations ON "
                "caves.install_location_id = install_locations.id WHERE games.classification = 'game'",
            [&](const SqliteRow& r) {
              std::string id = r.text(0);
              std::string folder = !r.text(5).empty()               ? r.text(5)
                                   : r.text(3).empty() || r.text(4).empty() ? std::string()
                                                                           : joinPath({r.text(3), r.text(4)});
              if (id.empty() || folder.empty() || !exists(folder) || !installed.insert(id).second) return;
              Game g = game(id, r.text(1), r.text(2));
              g.installed = true;
              g.folder = folder;
              g.size_bytes = dirSize(folder, 20000);
              g.playtime_min = parseInt64(r.text(7)).value_or(0) / 60;
              g.last_played = parseTime(r.text(8));
              if (auto program = itchProgram(r.text(6)))
                g.launch = Launch{"exe", isAbsolutePath(*program) ? *program : joinPath({folder, *program}), {}, folder};
              out.games.push_back(std::move(g));
            });
  db->query(
      "SELECT DISTINCT games.id, games.title, games.cover_url FROM download_keys JOIN games ON download_keys.game_id = "
      "games.id WHERE games.classification = 'game'",
      [&](const SqliteRow& r) {
        std::string id = r.text(0);
        if (id.empty() || installed.contains(id)) return;
        Game g = game(id, r.text(1), r.text(2));
        if (g.title.empty()) return;
        g.install = Launch{"url", "itch://install?game_id=" + id};
        out.games.push_back(std::move(g));
      });
  return out;
}

}  // namespace tk::scan

// Lutris (Linux). Its games are the table games of pga.db (SQLite) in its data folder,
// ~/.local/share/lutris or the same inside its Flatpak's home: id, name, slug, runner,
// directory, installed (1), lastplayed (Unix seconds) and playtime (hours, a real
// number). The columns change between versions, so each is read only when it is there.
// Its covers are coverart/<slug>.jpg, else banners/<slug>.jpg, in the same folder. The
// games it starts through Steam are left to the Steam scanner.
#include <cmath>

#include "scan/scan.h"
#include "scan/sqlite_file.h"
#include "scan/util.h"

namespace tk::scan {

ScanOutcome ScanLutris(const Env& env) {
  constexpr std::string_view kFlatpakApp = "net.lutris.Lutris";
  const std::string native = env.data_home.empty() ? "" : joinPath({env.data_home, "lutris"});
  const std::string flatpak = env.home.empty() ? "" : joinPath({env.home, ".var", "app", kFlatpakApp, "data", "lutris"});
  std::string lutris;
  for (const auto* place : {&native, &flatpak})
    if (!place->empty() && exists(joinPath({*place, "pga.db"}))) {
      lutris = *place;
      break;
    }
  if (lutris.empty()) return {};
  ScanOutcome out;
  out.found = true;
  auto db = SqliteFile::open(joinPath({lutris, "pga.db"}));
  if (!db) return out;
  auto columns = db->columns("games");
  if (!columns || !columns->contains("id") || !columns->contains("slug")) return out;
  auto column = [&](std::string_view name) { return optionalColumn(*columns, "games", name); };
  db->query("SELECT games.id, games.slug, " + column("name") + ", " + column("runner") + ", " + column("directory") + ", " +
                column("installed") + ", " + column("lastplayed") + ", " + column("playtime") + " FROM games",
            [&](const SqliteRow& r) {
              std::string id = r.text(0), slug = r.text(1);
              if (id.empty() || slug.empty() || id.find_first_not_of("0123456789") != std::string::npos ||
                  r.text(3) == "steam")
                return;
              Game g;
              g.gid = MakeGID("lutris", slug);
              g.source = "lutris";
              g.app_id = slug;
              g.title = trimTitle(r.text(2).empty() ? slug : r.text(2));
              g.installed = r.text(5) == "1";
              g.detail = "Lutris";
              g.last_played = parseInt64(r.text(6)).value_or(0);
              double hours = std::strtod(r.text(7).c_str(), nullptr);
              if (std::isfinite(hours) && hours > 0 && hours < 1e9) g.playtime_min = std::llround(hours * 60);
              if (std::string dir = r.text(4); g.installed && !dir.empty() && exists(dir)) {
                g.folder = dir;
                g.size_bytes = dirSize(dir, 20000);
              }
              if (slug.find_first_of("/\\") == std::string::npos && slug != "." && slug != "..")
                g.icon_path = pictureInside(firstExisting({joinPath({lutris, "coverart", slug + ".jpg"}),
                                                           joinPath({lutris, "banners", slug + ".jpg"})}),
                                            {lutris});
              // Lutris offers to install a game it is told to start that isn't installed.
              Launch start{"url", "lutris:rungameid/" + id, {}, {}, {}, flatpak == lutris ? std::string(kFlatpakApp) : ""};
              (g.installed ? g.launch : g.install) = start;
              out.games.push_back(std::move(g));
            });
  return out;
}

}  // namespace tk::scan

// Amazon Games. Its client keeps two SQLite files in the folder
// %LOCALAPPDATA%\Amazon Games\Data\Games\Sql: GameInstallInfo.sqlite, whose table DbSet lists the games it has installed
// (Id, ProductTitle, InstallDirectory, Installed: 1, or 0 once uninstalled, the row
// staying), and GameProductInfo.sqlite, whose DbSet lists every game of the account
// (ProductIdStr, ProductTitle, ProductIconUrl). Both use the same product ids.
#include <set>

#include "common/url.h"
#include "scan/scan.h"
#include "scan/sqlite_file.h"
#include "scan/util.h"

namespace tk::scan {

ScanOutcome ScanAmazon(const Env& env) {
  if (env.win.local_app_data.empty()) return {};
  const std::string sql = joinPath({env.win.local_app_data, "Amazon Games", "Data", "Games", "Sql"});
  auto installs = SqliteFile::open(joinPath({sql, "GameInstallInfo.sqlite"}));
  if (!installs) return {};
  ScanOutcome out;
  out.found = true;

  struct Owned {
    std::string title, icon;
  };
  std::map<std::string, Owned> owned;
  if (auto products = SqliteFile::open(joinPath({sql, "GameProductInfo.sqlite"})))
    products->query("SELECT ProductIdStr, ProductTitle, ProductIconUrl FROM DbSet", [&](const SqliteRow& r) {
      if (!r.text(0).empty()) owned.try_emplace(r.text(0), Owned{trimTitle(r.text(1)), r.text(2)});
    });
  auto poster = [&](const std::string& id) {
    auto it = owned.find(id);
    return it != owned.end() && it->second.icon.starts_with("https://") ? it->second.icon : std::string();
  };
  auto game = [&](const std::string& id, std::string title) {
    Game g;
    g.gid = MakeGID("amazon", id);
    g.source = "amazon";
    g.app_id = id;
    g.title = std::move(title);
    g.detail = "Amazon Games";
    g.poster_url = poster(id);
    return g;
  };

  std::set<std::string> installed;
  installs->query("SELECT Id, ProductTitle, InstallDirectory FROM DbSet WHERE Installed = 1", [&](const SqliteRow& r) {
    std::string id = r.text(0), folder = hostPath(env, r.text(2));
    if (id.empty() || folder.empty() || !exists(folder) || !installed.insert(id).second) return;
    Game g = game(id, trimTitle(r.text(1)));
    if (g.title.empty()) g.title = trimTitle(lastPathPart(r.text(2)));
    g.installed = true;
    g.folder = folder;
    g.size_bytes = dirSize(folder, 20000);
    g.launch = Launch{"url", "amazon-games://play/" + common::escapeComponent(id), {}, {}, env.wine_prefix};
    out.games.push_back(std::move(g));
  });
  for (const auto& [id, product] : owned) {
    if (installed.contains(id) || product.title.empty()) continue;
    Game g = game(id, product.title);
    g.install = Launch{"url", "amazon-games://install/" + common::escapeComponent(id), {}, {}, env.wine_prefix};
    out.games.push_back(std::move(g));
  }
  return out;
}

}  // namespace tk::scan

// Epic Games Launcher. Each installed game has an install manifest, one JSON object in
// <EpicDir>/Manifests/<id>.item (DisplayName, AppName, CatalogNamespace, CatalogItemId,
// InstallLocation, InstallSize, bIsIncompleteInstall, MainGameAppName, AppCategories).
// <EpicDir>/Catalog/catcache.bin is Base64 text of a JSON array of catalogue items whose
// keyImages hold the store pictures; the tall "DieselGameBoxTall" one is the cover.
#include <algorithm>

#include "common/base64.h"
#include "common/json.h"
#include "common/url.h"
#include "scan/scan.h"
#include "scan/util.h"

namespace tk::scan {

using common::Json;

namespace {

struct EpicItem {
  std::string displayName, appName, mainGameAppName, catalogNamespace, catalogItemId, installLocation;
  std::int64_t installSize = 0;
  bool incomplete = false;
  std::vector<std::string> categories;
};

// Decodes a manifest the way a typed record decoder would: any listed member of another
// type makes the whole file unusable.
std::optional<EpicItem> decodeItem(std::string_view text) {
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  EpicItem it;
  bool ok = common::readMember(j, "DisplayName", it.displayName) && common::readMember(j, "AppName", it.appName) &&
            common::readMember(j, "MainGameAppName", it.mainGameAppName) &&
            common::readMember(j, "CatalogNamespace", it.catalogNamespace) &&
            common::readMember(j, "CatalogItemId", it.catalogItemId) &&
            common::readMember(j, "InstallLocation", it.installLocation) &&
            common::readMember(j, "InstallSize", it.installSize) &&
            common::readMember(j, "bIsIncompleteInstall", it.incomplete) &&
            common::readMember(j, "AppCategories", it.categories);
  if (!ok) return std::nullopt;
  return it;
}

}  // namespace

std::map<std::string, std::string> epicPosters(const std::string& catcachePath) {
  std::map<std::string, std::string> covers;
  auto bytes = common::base64Decode(common::trimUnicodeSpace(readFile(catcachePath)));
  if (!bytes) return covers;
  Json items = Json::parse(*bytes, nullptr, false);
  if (!items.is_array()) return covers;
  for (const auto& item : items) {
    std::string id;
    Json images = Json::array();
    if (!item.is_object() || !common::readMember(item, "id", id) || !common::readMember(item, "keyImages", images) ||
        !images.is_array())
      return {};  // not an array of catalogue items
    for (const auto& image : images) {
      std::string type, url;
      if (!image.is_object() || !common::readMember(image, "type", type) || !common::readMember(image, "url", url))
        return {};
      if (type == "DieselGameBoxTall" && url.starts_with("https://")) covers[id] = url;
    }
  }
  return covers;
}

std::string epicLaunchURL(std::string_view ns, std::string_view itemID, std::string_view appName) {
  return "com.epicgames.launcher://apps/" + common::escapePathSegment(ns) + "%3A" + common::escapePathSegment(itemID) +
         "%3A" + common::escapePathSegment(appName) + "?action=launch&silent=true";
}

ScanOutcome ScanEpic(const Env& env) {
  if (env.epic_dir.empty() || !exists(joinPath({env.epic_dir, "Manifests"}))) return {};
  auto covers = epicPosters(joinPath({env.epic_dir, "Catalog", "catcache.bin"}));
  ScanOutcome out;
  out.found = true;
  for (const auto& file : listMatching(joinPath({env.epic_dir, "Manifests"}), {"*.item"})) {
    auto item = decodeItem(readFile(file));
    if (!item || item->appName.empty() || item->incomplete) continue;
    if (!item->mainGameAppName.empty() && item->mainGameAppName != item->appName) continue;
    if (!item->categories.empty() && std::find(item->categories.begin(), item->categories.end(), "games") ==
                                         item->categories.end())
      continue;
    Game g;
    g.gid = MakeGID("epic", item->appName);
    g.source = "epic";
    g.title = trimTitle(item->displayName);
    g.installed = true;
    g.size_bytes = item->installSize;
    g.folder = item->installLocation;
    g.launch = Launch{"url", epicLaunchURL(item->catalogNamespace, item->catalogItemId, item->appName), {}, {},
                      env.wine_prefix};
    if (auto it = covers.find(item->catalogItemId); it != covers.end()) g.poster_url = it->second;
    out.games.push_back(std::move(g));
  }
  return out;
}

}  // namespace tk::scan

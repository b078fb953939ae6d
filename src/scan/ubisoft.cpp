// Ubisoft Connect. Installed games are the keys
// HKLM\SOFTWARE\Ubisoft\Launcher\Installs\<install id>, value InstallDir (sometimes
// with "/"). Their names are only in the launcher's product cache, cache\configuration\configurations, kept under
// %LOCALAPPDATA%\Ubisoft Game Launcher by newer launchers and under the launcher's own
// folder by older ones: one protobuf message whose repeated field 1 holds a record per
// product: 1 the product id, 2 the install id (varints), 3 the product's configuration as
// YAML. Its root.name is the title, or a key (such as "l1") of localizations.default that
// holds it. Products of other platforms sold through Ubisoft (root.third_party_platform)
// and add-ons (root.is_ulc) are not games of this store.
#include <algorithm>

#include "common/url.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "scan/ubisoft_cache.h"
#include "scan/util.h"

namespace tk::scan {

namespace {

using platform::RegistryRoot;
using platform::RegistryView;

constexpr std::string_view kLauncherKey = "SOFTWARE\\Ubisoft\\Launcher";

}  // namespace

ScanOutcome ScanUbisoft(const Env& env) {
  const auto& reg = registryOf(env);
  std::optional<RegistryView> launcherView;
  for (auto view : {RegistryView::Bits32, RegistryView::Bits64})
    if (!launcherView && reg.hasKey(RegistryRoot::LocalMachine, kLauncherKey, view)) launcherView = view;
  if (!launcherView) return {};
  ScanOutcome out;
  out.found = true;

  struct Install {
    std::string id, path, folder;
  };
  std::vector<Install> installs;
  std::set<std::uint64_t> ids;
  const std::string installsKey = std::string(kLauncherKey) + "\\Installs";
  for (auto view : {RegistryView::Bits32, RegistryView::Bits64})
    for (const auto& id : reg.subkeys(RegistryRoot::LocalMachine, installsKey, view)) {
      if (std::ranges::any_of(installs, [&](const Install& i) { return i.id == id; })) continue;
      std::string path = reg.value(RegistryRoot::LocalMachine, installsKey + "\\" + id, "InstallDir", view).value_or("");
      std::string folder = path.empty() ? std::string() : hostPath(env, path);
      if (folder.empty() || !exists(folder)) continue;
      installs.push_back({id, path, folder});
      if (auto n = parseInt64(id); n && *n >= 0) ids.insert(static_cast<std::uint64_t>(*n));
    }

  // The product cache: the newer of its two places.
  std::vector<std::string> caches;
  if (!env.win.local_app_data.empty())
    caches.push_back(joinPath({env.win.local_app_data, "Ubisoft Game Launcher", "cache", "configuration", "configurations"}));
  if (auto dir = reg.value(RegistryRoot::LocalMachine, kLauncherKey, "InstallDir", *launcherView); dir && !dir->empty())
    if (std::string folder = hostPath(env, *dir); !folder.empty())
      caches.push_back(joinPath({folder, "cache", "configuration", "configurations"}));
  std::string cache;
  for (const auto& c : caches)
    if (exists(c) && (cache.empty() || modTime(c) > modTime(cache))) cache = c;
  auto products = installs.empty() || cache.empty() ? std::vector<UbisoftProduct>{} : ubisoftProducts(readFile(cache), &ids);

  for (const auto& install : installs) {
    auto id = parseInt64(install.id).value_or(-1);
    const UbisoftProduct* product = nullptr;
    for (auto match : {&UbisoftProduct::installId, &UbisoftProduct::productId})
      for (const auto& p : products)
        if (!product && id >= 0 && p.*match == static_cast<std::uint64_t>(id)) product = &p;
    if (product && !product->ownGame) continue;
    Game g;
    g.gid = MakeGID("ubisoft", install.id);
    g.source = "ubisoft";
    g.app_id = install.id;
    g.title = trimTitle(product ? product->title : "");
    if (g.title.empty()) g.title = trimTitle(lastPathPart(install.path));
    g.installed = true;
    g.folder = install.folder;
    g.size_bytes = dirSize(install.folder, 20000);
    g.detail = "Ubisoft Connect";
    g.launch = Launch{"url", "uplay://launch/" + common::escapeComponent(install.id) + "/0", {}, {}, env.wine_prefix};
    out.games.push_back(std::move(g));
  }
  return out;
}

}  // namespace tk::scan

// Ubisoft Connect. Installed games are the keys
// HKLM\SOFTWARE\Ubisoft\Launcher\Installs\<install id>, value InstallDir (sometimes with "/"). Their names are only in the
// launcher's product cache, cache\configuration\configurations, kept under
// %LOCALAPPDATA%\Ubisoft Game Launcher by newer launchers and under the launcher's own
// folder by older ones: one protobuf message whose repeated field 1 holds a record per
// product: 1 the product id, 2 the install id (varints), 3 the product's configuration as
// YAML. Its root.name is the title, or a key (such as "l1") of localizations.default that
// holds it. Products of other platforms sold through Ubisoft (root.third_party_platform)
// and add-ons (root.is_ulc) are not games of this store.
#include <yaml-cpp/yaml.h>

#include <algorithm>

#include "common/url.h"
#include "platform/platform.h"
#include "scan/protobuf.h"
#include "scan/scan.h"
#include "scan/util.h"

namespace tk::scan {

namespace {

using platform::RegistryRoot;
using platform::RegistryView;

constexpr std::string_view kLauncherKey = "SOFTWARE\\Ubisoft\\Launcher";

// A scalar's text; empty for anything else.
std::string scalar(const YAML::Node& node) { return node && node.IsScalar() ? node.Scalar() : std::string(); }

// The title and store of one product's YAML; none when it doesn't parse as a map.
std::optional<UbisoftProduct> readConfiguration(std::string_view yaml) {
  try {
    YAML::Node doc = YAML::Load(std::string(yaml));
    if (!doc.IsMap()) return std::nullopt;
    YAML::Node root = doc["root"];
    if (!root || !root.IsMap()) return std::nullopt;
    UbisoftProduct p;
    p.title = scalar(root["name"]);
    if (YAML::Node strings = doc["localizations"]; strings && strings.IsMap())
      if (YAML::Node defaults = strings["default"]; defaults && defaults.IsMap() && !p.title.empty())
        if (std::string named = scalar(defaults[p.title]); !named.empty()) p.title = named;
    p.title = trimTitle(p.title);
    YAML::Node platform = root["third_party_platform"], ulc = root["is_ulc"];
    bool otherPlatform = platform && !platform.IsNull() && !(platform.IsScalar() && platform.Scalar().empty());
    p.ownGame = !otherPlatform && scalar(ulc) != "true" && scalar(ulc) != "yes";
    return p;
  } catch (...) {
    return std::nullopt;  // not YAML, or nested past what the parser takes
  }
}

}  // namespace

std::vector<UbisoftProduct> ubisoftProducts(std::string_view cache, const std::set<std::uint64_t>* wanted) {
  std::vector<UbisoftProduct> out;
  for (auto record : ReadProto(cache).all(1)) {
    auto fields = ReadProto(record);
    std::uint64_t product = fields.varint(1).value_or(0), install = fields.varint(2).value_or(0);
    if (wanted && !wanted->contains(product) && !wanted->contains(install)) continue;
    auto p = readConfiguration(fields.bytes(3).value_or(""));
    if (!p) continue;
    p->productId = product;
    p->installId = install;
    out.push_back(std::move(*p));
  }
  return out;
}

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
    g.title = product && !product->title.empty() ? product->title : trimTitle(lastPathPart(install.path));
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

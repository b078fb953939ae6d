// The Xbox app and the Microsoft Store's PC games. The app installs games into folders
// that each drive's .GamingRoot names (XboxGames by default), one folder a game, its
// package in Content\ or in the folder itself; Gaming Services also lists every package
// under HKLM\SOFTWARE\Microsoft\GamingServices\PackageRepository\Root\<GUID>\<GUID>
// (values Package, its full name, and Root, its folder, maybe as "\\?\D:\...").
//
// A package's appxmanifest.xml names it (Package/Identity: Name, Publisher), its display
// name (Properties/DisplayName), its first application (Applications/Application: Id) and
// its pictures (Properties/Logo, the application's VisualElements Square150x150Logo);
// a game's MicrosoftGame.config beside it has ShellVisuals DefaultDisplayName. Names may
// be "ms-resource:" references into the package's resources, which are not read. The
// package family name is Name + "_" + the publisher id: Crockford's Base32 of the first
// 8 bytes of SHA-256 of the UTF-16LE Publisher text. A game starts through the shell as
// shell:AppsFolder\<family name>!<application id>.
#include <pugixml.hpp>

#include <set>

#include "common/crypto.h"
#include "common/text.h"
#include "platform/platform.h"
#include "scan/gaming_root.h"
#include "scan/scan.h"
#include "scan/util.h"

namespace tk::scan {

namespace {

// A child element by its name without the namespace prefix ("uap:VisualElements" is
// "VisualElements").
pugi::xml_node child(const pugi::xml_node& node, std::string_view local) {
  for (auto c : node.children()) {
    std::string_view name = c.name();
    auto colon = name.find(':');
    if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) == local) return c;
  }
  return {};
}

std::string trimmed(const char* text) { return std::string(common::trimSpace(text)); }

bool isReference(std::string_view name) { return common::unicodeLower(name.substr(0, 12)) == "ms-resource:"; }

}  // namespace

std::string xboxPublisherId(std::string_view publisher) {
  std::string digest = common::sha256(common::utf16le(publisher));
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>(digest[i]);
  // 64 bits and one more, zero, make 13 digits of 5 bits.
  static constexpr char kDigits[] = "0123456789abcdefghjkmnpqrstvwxyz";
  std::string id;
  for (int i = 0; i < 13; ++i) {
    int shift = 59 - 5 * i;  // digit i holds bits 5i to 5i+4, counted from the top
    unsigned v = shift >= 0 ? static_cast<unsigned>(bits >> shift) & 31 : static_cast<unsigned>(bits << -shift) & 31;
    id += kDigits[v];
  }
  return id;
}

std::optional<XboxManifest> xboxManifest(std::string_view bytes) {
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) return std::nullopt;
  pugi::xml_node package = doc.document_element();
  if (std::string_view(package.name()) != "Package") return std::nullopt;
  pugi::xml_node identity = child(package, "Identity"), properties = child(package, "Properties");
  pugi::xml_node application = child(child(package, "Applications"), "Application");
  XboxManifest m{trimmed(identity.attribute("Name").as_string()), trimmed(identity.attribute("Publisher").as_string()),
                 trimmed(child(properties, "DisplayName").text().get()), trimmed(application.attribute("Id").as_string()),
                 trimmed(child(properties, "Logo").text().get())};
  if (m.logo.empty())
    m.logo = trimmed(child(application, "VisualElements").attribute("Square150x150Logo").as_string());
  if (m.name.empty() || m.publisher.empty() || m.appId.empty()) return std::nullopt;
  return m;
}

std::string xboxConfigName(std::string_view bytes) {
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) return {};
  return trimmed(child(doc.document_element(), "ShellVisuals").attribute("DefaultDisplayName").as_string());
}

std::string xboxTitle(std::string_view displayName, std::string_view configName, std::string_view folder) {
  for (std::string_view name : {displayName, configName})
    if (!name.empty() && !isReference(name)) return trimTitle(name);
  return trimTitle(lastPathPart(folder));
}

std::string largestScale(const std::string& folder, std::string_view logo) {
  fs::path path = fs::path(folder) / hostSeparators(logo);
  std::string ext = common::unicodeLower(path.extension().string());
  if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") return {};
  // "Assets/Logo.png" is there as "Assets/Logo.scale-100.png", "Assets/Logo.scale-200.png"...
  const std::string stem = path.stem().string() + ".scale-";
  std::string best;
  long bestScale = -1;
  for (const auto& name : listMatching(path.parent_path().string(), {stem + "*" + path.extension().string()})) {
    std::string_view scale = std::string_view(name).substr(name.rfind(".scale-") + 7);
    scale = scale.substr(0, scale.find('.'));
    if (auto n = parseInt64(scale); n && *n > bestScale) {
      bestScale = static_cast<long>(*n);
      best = name;
    }
  }
  if (!best.empty()) return best;
  return exists(path.string()) ? path.string() : std::string();
}

ScanOutcome ScanXbox(const Env& env) {
  using platform::RegistryRoot;
  const auto& reg = registryOf(env);
  const std::string repository = "SOFTWARE\\Microsoft\\GamingServices\\PackageRepository\\Root";
  std::vector<std::string> folders;  // the game folders, as paths of this system
  bool found = false;
  for (const auto& drive : env.fixed_drives) {
    std::string file = joinPath({drive, ".GamingRoot"});
    if (!exists(file)) continue;
    found = true;
    for (const auto& name : gamingRootFolders(readFile(file, kMaxGamingRoot))) {
      std::string library = joinPath({drive, hostSeparators(name)});
      for (const auto& game : folderNames(library)) folders.push_back(joinPath({library, game}));
    }
  }
  if (reg.hasKey(RegistryRoot::LocalMachine, repository)) {
    found = true;
    for (const auto& outer : reg.subkeys(RegistryRoot::LocalMachine, repository))
      for (const auto& inner : reg.subkeys(RegistryRoot::LocalMachine, repository + "\\" + outer)) {
        std::string root =
            reg.value(RegistryRoot::LocalMachine, repository + "\\" + outer + "\\" + inner, "Root").value_or("");
        if (root.starts_with("\\\\?\\")) root.erase(0, 4);
        if (!root.empty()) folders.push_back(hostPath(env, root));
      }
  }
  if (!found) return {};
  ScanOutcome out;
  out.found = true;
  std::set<std::string> seen;
  const std::string explorer = env.win.windows.empty() ? std::string() : joinPath({env.win.windows, "explorer.exe"});
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    std::string package = joinPath({folder, "Content"});
    if (!exists(joinPath({package, "appxmanifest.xml"}))) package = folder;
    auto manifest = xboxManifest(readFile(joinPath({package, "appxmanifest.xml"}), kMaxPackageXML));
    if (!manifest) continue;
    std::string family = manifest->name + "_" + xboxPublisherId(manifest->publisher);
    if (!seen.insert(family).second) continue;
    Game g;
    g.gid = MakeGID("xbox", family);
    g.source = "xbox";
    g.app_id = family;
    std::string config = readFile(joinPath({package, "MicrosoftGame.config"}), kMaxPackageXML);
    g.title = xboxTitle(manifest->displayName, xboxConfigName(config), folder);
    g.installed = true;
    g.folder = folder;
    g.size_bytes = dirSize(folder, 20000);
    g.detail = "Xbox app";
    if (!manifest->logo.empty()) g.icon_path = pictureInside(largestScale(package, manifest->logo), {package});
    if (!explorer.empty())
      g.launch = Launch{"exe", explorer, {"shell:AppsFolder\\" + family + "!" + manifest->appId}, {}, env.wine_prefix};
    out.games.push_back(std::move(g));
  }
  return out;
}

}  // namespace tk::scan

// The EA app. Each game's folder holds __Installer\installerdata.xml, in UTF-8 or in
// UTF-16 with a byte-order mark, in one of two layouts:
//   <DiPManifest> <contentIDs><contentID>…</contentID>…</contentIDs>
//                 <gameTitles><gameTitle locale="en_US">…</gameTitle>…</gameTitles>
//   <game>        <contentIDs>…</contentIDs>
//                 <metadata><localeInfo locale="en_US"><title>…</title></localeInfo>…</metadata>
// The folders: the "Install Dir" of each key under HKLM\SOFTWARE\EA Games (these stay after
// an uninstall), and every folder of the default libraries, <Program Files>\EA Games and
// Origin's <Program Files (x86)>\Origin Games.
// Older games have their name as DisplayName under HKLM\SOFTWARE\Origin Games\<content id>.
#include <pugixml.hpp>

#include <set>

#include "common/text.h"
#include "common/url.h"
#include "platform/platform.h"
#include "scan/scan.h"
#include "scan/util.h"

namespace tk::scan {

namespace {

using platform::RegistryRoot;
using platform::RegistryView;

std::string textOf(const pugi::xml_node& node) { return std::string(common::trimSpace(node.text().get())); }

// The English entry of a list of per-language entries, else the first that has a text.
template <typename TextOf>
std::string pickLocale(const pugi::xml_object_range<pugi::xml_named_node_iterator>& entries, TextOf text) {
  std::string first;
  for (const auto& entry : entries) {
    std::string t = text(entry);
    if (t.empty()) continue;
    if (std::string_view(entry.attribute("locale").as_string()) == "en_US") return t;
    if (first.empty()) first = std::move(t);
  }
  return first;
}

}  // namespace

std::optional<EaManifest> eaManifest(std::string_view bytes) {
  pugi::xml_document doc;
  if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) return std::nullopt;
  pugi::xml_node root = doc.document_element();
  std::string_view layout = root.name();
  if (layout != "DiPManifest" && layout != "game") return std::nullopt;
  EaManifest m;
  for (const auto& id : root.child("contentIDs").children("contentID"))
    if (std::string t = textOf(id); !t.empty()) m.contentIDs.push_back(std::move(t));
  if (m.contentIDs.empty()) return std::nullopt;
  if (layout == "DiPManifest")
    m.title = pickLocale(root.child("gameTitles").children("gameTitle"), textOf);
  else
    m.title = pickLocale(root.child("metadata").children("localeInfo"),
                         [](const pugi::xml_node& n) { return textOf(n.child("title")); });
  m.title = trimTitle(m.title);
  return m;
}

ScanOutcome ScanEA(const Env& env) {
  const auto& reg = registryOf(env);
  bool found = reg.hasKey(RegistryRoot::CurrentUser, "SOFTWARE\\Electronic Arts\\EA Desktop") ||
               (!env.win.program_data.empty() && exists(joinPath({env.win.program_data, "EA Desktop"})));
  if (!found) return {};
  ScanOutcome out;
  out.found = true;

  std::vector<std::string> folders;  // as paths of this system
  for (auto view : {RegistryView::Bits64, RegistryView::Bits32})
    for (const auto& key : reg.subkeys(RegistryRoot::LocalMachine, "SOFTWARE\\EA Games", view))
      if (auto dir = reg.value(RegistryRoot::LocalMachine, "SOFTWARE\\EA Games\\" + key, "Install Dir", view);
          dir && !dir->empty())
        folders.push_back(hostPath(env, *dir));
  // The default libraries: the EA app's, and Origin's before it, where a game may be named
  // only by its publisher's own key.
  const std::pair<std::string, std::string_view> libraries[] = {{env.win.program_files, "EA Games"},
                                                                {env.win.program_files_x86, "EA Games"},
                                                                {env.win.program_files_x86, "Origin Games"}};
  for (const auto& [programs, library] : libraries)
    if (!programs.empty())
      for (const auto& name : folderNames(joinPath({programs, library})))
        folders.push_back(joinPath({programs, library, name}));

  std::set<std::string> seen;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    std::string key = cleanPath(folder);
    if (kHost == Flavour::Windows) key = common::unicodeLower(key);
    if (!seen.insert(key).second) continue;
    auto manifest = eaManifest(readFile(joinPath({folder, "__Installer", "installerdata.xml"}), kMaxInfoFile));
    if (!manifest) continue;
    const std::string& id = manifest->contentIDs.front();
    Game g;
    g.gid = MakeGID("ea", id);
    g.source = "ea";
    g.app_id = id;
    g.title = manifest->title;
    for (auto view : {RegistryView::Bits64, RegistryView::Bits32})
      if (g.title.empty())
        g.title = trimTitle(
            reg.value(RegistryRoot::LocalMachine, "SOFTWARE\\Origin Games\\" + id, "DisplayName", view).value_or(""));
    if (g.title.empty()) g.title = trimTitle(lastPathPart(folder));
    g.installed = true;
    g.folder = folder;
    g.size_bytes = dirSize(folder, 20000);
    g.detail = "EA app";
    g.launch = Launch{"url", "origin2://game/launch?offerIds=" + common::escapeComponent(id), {}, {}, env.wine_prefix};
    out.games.push_back(std::move(g));
  }
  return out;
}

}  // namespace tk::scan

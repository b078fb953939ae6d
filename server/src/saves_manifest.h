#pragma once
// The community's save-location manifest: a YAML document (about 18 MB, more than 60,000
// entries) whose top level maps a game's title to where that game keeps its saves:
//
//   "Some Game":
//     files:
//       <winDocuments>/Some Game/Saves: {tags: [save], when: [{os: windows, store: steam}]}
//     registry:
//       HKEY_CURRENT_USER/Software/Maker/Some Game: {tags: [config]}
//     steam: {id: 400}
//     gog: {id: 1207658924}
//     id: {steamExtra: [401], gogExtra: [2], lutris: some-game, flatpak: org.some.Game}
//     cloud: {steam: true}
//   "Another Name": {alias: "Some Game"}
//
// It is read as a stream of events, one entry's value held at a time (each bounded), so
// the memory a read takes doesn't grow with the document. Members and values not known
// are skipped, as is an entry that can't be read; the document grows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace tk::server {

struct ManifestEntry {
  std::string title;
  std::string alias;  // not empty: this entry is only a second name of that entry
  std::vector<std::int64_t> steam, gog;  // steam.id then id.steamExtra; gog.id then id.gogExtra
  std::string lutris;
  std::vector<std::string> cloud;  // the stores named true, in the entry's order
  // Lists of {path, tags, when} and {key, tags, when}, in the entry's order.
  common::Json files = common::Json::array();
  common::Json registry = common::Json::array();
};

struct ManifestLimits {
  std::size_t token = 1 << 20;      // bytes of one scalar or key
  std::size_t entry = 4 << 20;      // bytes of one entry's scalars; a larger entry is skipped
  int depth = 32;                   // nesting of mappings and sequences
};

// Fills `buffer` with up to `size` next bytes of the document; 0 at its end.
using ManifestSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// Reads the document, giving each readable entry to `each` in document order. The problem
// of a document that isn't YAML, isn't a map of titles, nests too deep, or holds a value
// that is too long; the entries given before it then don't make a manifest.
std::optional<std::string> readManifest(const ManifestSource& source,
                                        const std::function<void(ManifestEntry&&)>& each,
                                        const ManifestLimits& limits = {});

}  // namespace tk::server

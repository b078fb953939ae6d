#pragma once
// Valve's KeyValues text (VDF), as Steam writes libraryfolders.vdf, the app manifests
// and localconfig.vdf: quoted or bare keys and values, blocks in braces, "//" line
// comments, backslash escapes. Keys match without regard to letter case. The reader
// never fails: what it can't make sense of gives a shorter or shallower tree.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tk::scan {

struct KVEntry;

struct KV {
  std::string value;  // a leaf's value; empty for a block
  // A block's pairs, one per key in the order each key first appeared, with the key
  // as first written; a repeated key (in any letter case) keeps its place and takes
  // the later node. None for a leaf.
  std::optional<std::vector<KVEntry>> children;

  // The node at the path of keys, or null.
  const KV* get(std::initializer_list<std::string_view> path) const;
  const KV* get(std::string_view key) const { return get({key}); }
  // The child under an already lower-cased key, or null.
  const KV* child(const std::string& lowerKey) const;

 private:
  friend class VDFParser;
  // Large blocks (localconfig.vdf lists thousands of apps) get a lookup table.
  std::unique_ptr<std::unordered_map<std::string, std::size_t>> index_;
};

struct KVEntry {
  std::string key;    // as first written
  std::string lower;  // lower-cased
  KV node;
};

// Walks a path from a node that may be null.
const KV* Get(const KV* node, std::initializer_list<std::string_view> path);
// The node's value, empty for null.
std::string Str(const KV* node);

inline constexpr int kVDFMaxDepth = 64;

KV ParseVDF(std::string_view text);

}  // namespace tk::scan

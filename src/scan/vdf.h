#pragma once
// Valve's KeyValues text (VDF), as Steam writes libraryfolders.vdf, the app manifests
// and localconfig.vdf: quoted or bare keys and values, blocks in braces, "//" line
// comments, backslash escapes. Keys match without regard to letter case. The reader
// never fails: what it can't make sense of gives a shorter or shallower tree.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk::scan {

struct KV {
  std::string value;  // a leaf's value; empty for a block
  std::optional<std::map<std::string, KV>> children;  // by lower-cased key; none for a leaf
  std::vector<std::string> order;  // keys as first written, in order of first appearance

  // The node at the path of keys, or null. Callable through a null pointer chain via
  // the free functions below.
  const KV* get(std::initializer_list<std::string_view> path) const;
  const KV* get(std::string_view key) const { return get({key}); }
};

// Walks a path from a node that may be null.
const KV* Get(const KV* node, std::initializer_list<std::string_view> path);
// The node's value, empty for null.
std::string Str(const KV* node);

inline constexpr int kVDFMaxDepth = 64;

KV ParseVDF(std::string_view text);

}  // namespace tk::scan

#pragma once
// Valve's KeyValues text (VDF), as Steam writes libraryfolders.vdf, the app manifests
// and localconfig.vdf: quoted or bare keys and values, blocks in braces, "//" line
// comments, backslash escapes. Keys match without regard to letter case. The reader
// never fails: what it can't make sense of gives a shorter or shallower tree.
//
// A parsed document keeps its text and holds every node in one flat list, so reading a
// file of thousands of pairs costs a handful of allocations rather than one per pair.
#include <cstdint>
#include <forward_list>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tk::scan {

class VDFDocument;

// One node of a parsed document, or no node. A leaf has a value; a block has pairs:
// one per key, in the order each key first appeared, with the key as first written; a
// repeated key (in any letter case) keeps its place and takes the later node.
class KV {
 public:
  KV() = default;
  explicit operator bool() const { return doc_ != nullptr; }
  bool isBlock() const;
  std::string_view value() const;  // empty for a block or no node

  // The node at the path of keys; no node when a step is missing.
  KV get(std::initializer_list<std::string_view> path) const;
  KV get(std::string_view key) const { return get({key}); }

  struct Pair;
  std::vector<Pair> pairs() const;  // none for a leaf or no node

 private:
  friend class VDFDocument;
  KV(const VDFDocument* doc, std::uint32_t node) : doc_(doc), node_(node) {}
  const VDFDocument* doc_ = nullptr;
  std::uint32_t node_ = 0;
};

struct KV::Pair {
  std::string_view key;  // as first written
  KV node;
};

// The node's value as text, empty for no node.
std::string Str(KV node);

inline constexpr int kVDFMaxDepth = 64;

class VDFDocument {
 public:
  explicit VDFDocument(std::string text);
  VDFDocument(const VDFDocument&) = delete;
  VDFDocument& operator=(const VDFDocument&) = delete;
  KV root() const { return KV(this, 0); }

 private:
  friend class KV;
  friend class VDFParser;
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Node {
    std::string_view value;
    std::uint32_t first = 0, count = 0;  // a block's pairs: slots_[first, first + count)
    std::uint32_t table = kNone;         // a large block's lookup table in tables_
    std::uint8_t tableBits = 0;
    bool block = false;
  };
  struct Slot {
    std::string_view key;
    std::uint32_t node;
    std::uint32_t hash;  // of the key's lower case
  };
  std::uint32_t find(const Node& block, std::string_view key) const;  // slot or kNone

  std::string text_;
  std::forward_list<std::string> unescaped_;  // values and keys that held escapes (no allocation until one does)
  std::vector<Node> nodes_;
  std::vector<Slot> slots_;           // each block's pairs side by side, in order
  std::vector<std::uint32_t> tables_;  // open addressing by key hash: slot + 1, or 0 for empty
};

// Parses the text; the document owns it. Never fails.
std::unique_ptr<VDFDocument> ParseVDF(std::string text);

}  // namespace tk::scan

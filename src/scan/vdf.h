#pragma once
// Valve's KeyValues text (VDF), as Steam writes libraryfolders.vdf, the app manifests
// and localconfig.vdf: quoted or bare keys and values, blocks in braces, "//" line
// comments, backslash escapes. Keys match without regard to letter case. The reader
// never fails: what it can't make sense of gives a shorter or shallower tree.
//
// A parsed document keeps its text and holds every pair in one flat list (a leaf's value
// in its pair, a block's pairs side by side), so reading a file of thousands of pairs
// costs a handful of allocations rather than one per pair.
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
  bool isBlock() const { return doc_ && block_ != kLeaf; }
  std::string_view value() const { return value_; }  // empty for a block or no node

  // The node at the path of keys; no node when a step is missing.
  KV get(std::initializer_list<std::string_view> path) const;
  KV get(std::string_view key) const { return get({key}); }

  struct Pair;
  std::vector<Pair> pairs() const;  // none for a leaf or no node

 private:
  friend class VDFDocument;
  friend class VDFParser;
  static constexpr std::uint32_t kLeaf = UINT32_MAX;
  KV(const VDFDocument* doc, std::string_view value, std::uint32_t block) : doc_(doc), value_(value), block_(block) {}
  const VDFDocument* doc_ = nullptr;
  std::string_view value_;
  std::uint32_t block_ = kLeaf;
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
  KV root() const { return KV(this, {}, 0); }

 private:
  friend class KV;
  friend class VDFParser;
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Block {
    std::uint32_t first = 0, count = 0;  // the pairs: slots_[first, first + count)
    std::uint32_t table = kNone;         // a large block's lookup table in tables_
    std::uint8_t tableBits = 0;
  };
  struct Slot {
    std::string_view key;
    std::string_view value;  // a leaf's
    std::uint32_t hash;      // of the key's lower case
    std::uint32_t block;     // a block's place in blocks_, or KV::kLeaf
  };
  // The key's slot in the block, or kNone; `hash` is the key's foldHash.
  std::uint32_t find(const Block& block, std::string_view key, std::uint32_t hash) const;
  KV node(const Slot& s) const { return KV(this, s.value, s.block); }

  std::string text_;
  std::forward_list<std::string> unescaped_;  // values and keys that held escapes (no allocation until one does)
  std::vector<Block> blocks_;          // the root first
  std::vector<Slot> slots_;            // each block's pairs side by side, in order
  std::vector<std::uint32_t> tables_;  // open addressing by key hash: slot + 1, or 0 for empty
};

// Parses the text; the document owns it. Never fails.
std::unique_ptr<VDFDocument> ParseVDF(std::string text);

}  // namespace tk::scan

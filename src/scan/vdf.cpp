#include "scan/vdf.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"

namespace tk::scan {
namespace {

bool isASCII(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Keys are compared by their Unicode lower case; plain ASCII needs no copy for that.
bool sameKey(std::string_view a, std::string_view b) {
  if (common::equalFoldASCII(a, b)) return true;
  if (isASCII(a) && isASCII(b)) return false;
  return common::unicodeLower(a) == common::unicodeLower(b);
}

// A hash of the key's lower case, so keys that match have the same hash. Plain ASCII is
// folded eight bytes at a time on the way; anything else goes through the Unicode table
// first.
std::uint32_t foldHash(std::string_view key, bool lowered = false) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size(), seen = 0;
  for (std::size_t at = 0; at < key.size(); at += 8) {
    std::uint64_t w = 0;
    if (key.size() - at >= 8) {
      std::memcpy(&w, key.data() + at, 8);
    } else {  // the tail byte by byte: a short copy into w would stall the load after it
      for (std::size_t i = at; i < key.size(); ++i)
        w |= std::uint64_t{static_cast<unsigned char>(key[i])} << (8 * (i - at));
    }
    seen |= w;
    // A byte of 'A' to 'Z' gets its 0x20 bit: each sum stays inside its byte.
    std::uint64_t low7 = w & ~kHigh;
    std::uint64_t upper = (low7 + 0x3F * kOnes) & ~(low7 + 0x25 * kOnes) & ~w & kHigh;
    w |= upper >> 2;
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return seen & kHigh && !lowered ? foldHash(common::unicodeLower(key), true) : static_cast<std::uint32_t>(h);
}

// The position in a large block's lookup table (2^bits entries of slot + 1, 0 for
// empty) that holds the slot for which isKey(slot) holds, or the empty one where it
// would go.
template <class IsKey>
std::uint32_t probe(const std::uint32_t* entries, std::uint8_t bits, std::uint32_t hash, IsKey isKey) {
  std::uint32_t mask = (1u << bits) - 1;
  for (std::uint32_t at = hash & mask;; at = (at + 1) & mask)
    if (entries[at] == 0 || isKey(entries[at] - 1)) return at;
}

}  // namespace

class VDFParser {
 public:
  explicit VDFParser(VDFDocument& doc) : doc_(doc), s_(doc.text_) { pending_.reserve(64); }

  // Reads the pairs of block `block`, from the key position on. A block that would
  // open too deep stays empty and its content is read as its parent's.
  void block(std::uint32_t block, int depth) {
    std::size_t base = pending_.size();
    if (depth < kVDFMaxDepth) readPairs(depth);
    finish(block, base);
  }

 private:
  // A string token (quoted or bare), or a brace, or the end (empty, not a string). The
  // text points into the document, or into its store of unescaped texts.
  struct Token {
    std::string_view text;
    bool isString;
  };

  static constexpr std::uint32_t kIndexFrom = 16;
  static constexpr auto kNone = VDFDocument::kNone;

  static bool isSkippable(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xEF || c == 0xBB || c == 0xBF;
  }
  static bool endsBare(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{' || c == '}' || c == '"';
  }

  // Works on a local copy of the position: Steam indents with runs of tabs, and keeping
  // the position in the object would store it once per byte.
  Token token() {
    const char* d = s_.data();
    const std::size_t n = s_.size();
    std::size_t p = pos_;
    for (;;) {
      while (p < n && isSkippable(static_cast<unsigned char>(d[p]))) ++p;
      if (p + 1 < n && d[p] == '/' && d[p + 1] == '/') {
        auto nl = s_.find('\n', p);
        p = nl == std::string_view::npos ? n : nl;
        continue;
      }
      break;
    }
    if (p >= n) {
      pos_ = p;
      return {{}, false};
    }
    char c = d[p];
    if (c == '{' || c == '}') {
      pos_ = p + 1;
      return {s_.substr(p, 1), false};
    }
    if (c != '"') {
      std::size_t start = p;
      while (p < n && !endsBare(d[p])) ++p;
      pos_ = p;
      return {s_.substr(start, p - start), true};
    }
    // The common case: a closing quote with no backslash before it; no copy is made.
    std::size_t start = ++p;
    while (p < n && d[p] != '"' && d[p] != '\\') ++p;
    if (p == n || d[p] == '"') {
      pos_ = p == n ? p : p + 1;  // unterminated: the rest of the text
      return {s_.substr(start, p - start), true};
    }
    // At a backslash: copy the runs between escapes.
    std::string& out = doc_.unescaped_.emplace_front(s_.substr(start, p - start));
    while (p < n && d[p] == '\\') {
      if (++p == n) {
        out.push_back('\\');  // a backslash at the very end stands for itself
        break;
      }
      char e = d[p++];
      out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
      std::size_t run = p;
      while (p < n && d[p] != '"' && d[p] != '\\') ++p;
      out.append(d + run, p - run);
    }
    pos_ = p < n ? p + 1 : p;  // past the closing quote
    return {out, true};
  }

  void readPairs(int depth) {
    auto& blocks = doc_.blocks_;
    for (;;) {
      Token k = token();
      if (!k.isString) return;
      Token v = token();
      if (v.isString) {
        pending_.push_back({k.text, v.text, foldHash(k.text), KV::kLeaf});
      } else if (v.text == "{") {
        auto child = static_cast<std::uint32_t>(blocks.size());
        blocks.emplace_back();
        block(child, depth + 1);
        pending_.push_back({k.text, {}, foldHash(k.text), child});
      } else {
        return;
      }
    }
  }

  // Moves the block's pairs from the pending stack into the document, side by side. A
  // repeated key keeps its first place and takes the later node. Large blocks get a
  // lookup table, filled as the pairs go in, so it also finds their repeats.
  void finish(std::uint32_t blockIndex, std::size_t base) {
    auto& slots = doc_.slots_;
    auto& b = doc_.blocks_[blockIndex];
    b.first = static_cast<std::uint32_t>(slots.size());
    std::size_t n = pending_.size() - base;
    if (n >= kIndexFrom) {
      while ((std::size_t{1} << b.tableBits) < 2 * n) ++b.tableBits;
      b.table = static_cast<std::uint32_t>(doc_.tables_.size());
      doc_.tables_.resize(b.table + (std::size_t{1} << b.tableBits), 0);
    }
    for (std::size_t i = base; i < pending_.size(); ++i) {
      const auto& p = pending_[i];
      if (auto s = doc_.find(b, p.key, p.hash); s != kNone) {
        slots[s].value = p.value;
        slots[s].block = p.block;
        continue;
      }
      auto slot = static_cast<std::uint32_t>(slots.size());
      slots.push_back(p);
      ++b.count;
      if (b.table != kNone) {
        std::uint32_t* entries = doc_.tables_.data() + b.table;
        // The key isn't there yet: it goes in the first empty entry on its way.
        entries[probe(entries, b.tableBits, p.hash, [](std::uint32_t) { return false; })] = slot + 1;
      }
    }
    pending_.resize(base);
  }

  VDFDocument& doc_;
  std::string_view s_;
  std::size_t pos_ = 0;
  std::vector<VDFDocument::Slot> pending_;  // pairs of the blocks being read, innermost last
};

VDFDocument::VDFDocument(std::string text) : text_(std::move(text)) {
  // Steam's files hold about one pair per 20 bytes; sizing for that saves the regrowth.
  slots_.reserve(text_.size() / 20);
  blocks_.reserve(text_.size() / 200 + 1);
  blocks_.emplace_back();
  VDFParser(*this).block(0, 0);
}

std::uint32_t VDFDocument::find(const Block& block, std::string_view key, std::uint32_t hash) const {
  auto isKey = [&](std::uint32_t s) { return slots_[s].hash == hash && sameKey(slots_[s].key, key); };
  if (block.table != kNone) {
    const std::uint32_t* entries = tables_.data() + block.table;
    std::uint32_t entry = entries[probe(entries, block.tableBits, hash, isKey)];
    return entry == 0 ? kNone : entry - 1;
  }
  for (auto s = block.first; s < block.first + block.count; ++s)
    if (isKey(s)) return s;
  return kNone;
}

KV KV::get(std::initializer_list<std::string_view> path) const {
  KV at = *this;
  for (auto key : path) {
    if (!at.isBlock()) return {};
    auto slot = at.doc_->find(at.doc_->blocks_[at.block_], key, foldHash(key));
    if (slot == VDFDocument::kNone) return {};
    at = at.doc_->node(at.doc_->slots_[slot]);
  }
  return at;
}

std::vector<KV::Pair> KV::pairs() const {
  std::vector<Pair> out;
  if (!isBlock()) return out;
  const auto& b = doc_->blocks_[block_];
  out.reserve(b.count);
  for (auto s = b.first; s < b.first + b.count; ++s) out.push_back({doc_->slots_[s].key, doc_->node(doc_->slots_[s])});
  return out;
}

std::string Str(KV node) { return std::string(node.value()); }

std::unique_ptr<VDFDocument> ParseVDF(std::string text) { return std::make_unique<VDFDocument>(std::move(text)); }

}  // namespace tk::scan

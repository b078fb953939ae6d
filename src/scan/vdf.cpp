#include "scan/vdf.h"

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

}  // namespace

class VDFParser {
 public:
  VDFParser(VDFDocument& doc) : doc_(doc), s_(doc.text_) {}

  // Reads the pairs of one block into node `block`, from the key position on.
  void block(std::uint32_t block, int depth) {
    if (depth >= kVDFMaxDepth) return;
    for (;;) {
      Token k = token();
      if (!k.isString) return;
      std::string_view key = k.text;
      Token v = token();
      std::uint32_t child = static_cast<std::uint32_t>(doc_.nodes_.size());
      if (v.isString) {
        doc_.nodes_.push_back({.value = v.text});
      } else if (v.text == "{") {
        doc_.nodes_.push_back({.block = true});
        this->block(child, depth + 1);
      } else {
        return;
      }
      store(block, key, child);
    }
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

  void skip() {
    for (;;) {
      if (pos_ < s_.size() && isSkippable(static_cast<unsigned char>(s_[pos_]))) {
        ++pos_;
      } else if (pos_ + 1 < s_.size() && s_[pos_] == '/' && s_[pos_ + 1] == '/') {
        auto nl = s_.find('\n', pos_);
        pos_ = nl == std::string_view::npos ? s_.size() : nl;
      } else {
        return;
      }
    }
  }

  Token token() {
    skip();
    if (pos_ >= s_.size()) return {{}, false};
    char c = s_[pos_];
    if (c == '{' || c == '}') return {s_.substr(pos_++, 1), false};
    if (c != '"') {
      std::size_t start = pos_;
      while (pos_ < s_.size() && !endsBare(s_[pos_])) ++pos_;
      return {s_.substr(start, pos_ - start), true};
    }
    std::size_t start = ++pos_;
    // The common case: a closing quote with no backslash before it; no copy is made.
    const char* base = s_.data();
    const void* quote = std::memchr(base + start, '"', s_.size() - start);
    std::size_t end = quote ? static_cast<const char*>(quote) - base : s_.size();
    const void* escape = std::memchr(base + start, '\\', end - start);
    if (!escape) {
      pos_ = quote ? end + 1 : end;  // unterminated: the rest of the text
      return {s_.substr(start, end - start), true};
    }
    std::size_t stop = static_cast<const char*>(escape) - base;
    std::string& out = doc_.unescaped_.emplace_front(s_.substr(start, stop - start));
    pos_ = stop;
    while (pos_ < s_.size()) {
      char b = s_[pos_++];
      if (b == '"') break;
      if (b == '\\' && pos_ < s_.size()) {
        char e = s_[pos_++];
        out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
        continue;
      }
      out.push_back(b);
    }
    return {out, true};
  }

  void store(std::uint32_t blockNode, std::string_view key, std::uint32_t child) {
    auto& slots = doc_.slots_;
    std::uint32_t found = doc_.find(doc_.nodes_[blockNode], key);
    if (found != kNone) {
      slots[found].node = child;
      return;
    }
    auto slot = static_cast<std::uint32_t>(slots.size());
    slots.push_back({key, child});
    auto& b = doc_.nodes_[blockNode];
    if (b.lastSlot == kNone) b.firstSlot = slot;
    else slots[b.lastSlot].next = slot;
    b.lastSlot = slot;
    ++b.count;
    if (b.index != kNone) {
      doc_.indexes_[b.index].emplace(common::unicodeLower(key), slot);
    } else if (b.count >= kIndexFrom) {
      b.index = static_cast<std::uint32_t>(doc_.indexes_.size());
      auto& index = doc_.indexes_.emplace_back();
      for (auto s = b.firstSlot; s != kNone; s = slots[s].next) index.emplace(common::unicodeLower(slots[s].key), s);
    }
  }

  VDFDocument& doc_;
  std::string_view s_;
  std::size_t pos_ = 0;
};

VDFDocument::VDFDocument(std::string text) : text_(std::move(text)) {
  // Steam's files hold about one pair per 20 bytes; sizing for that saves the regrowth.
  nodes_.reserve(text_.size() / 20 + 1);
  slots_.reserve(text_.size() / 20);
  nodes_.push_back({.block = true});
  VDFParser(*this).block(0, 0);
}

std::uint32_t VDFDocument::find(const Node& block, std::string_view key) const {
  if (block.index != kNone) {
    const auto& index = indexes_[block.index];
    auto it = index.find(common::unicodeLower(key));
    return it == index.end() ? kNone : it->second;
  }
  for (auto s = block.firstSlot; s != kNone; s = slots_[s].next)
    if (sameKey(slots_[s].key, key)) return s;
  return kNone;
}

bool KV::isBlock() const { return doc_ && doc_->nodes_[node_].block; }

std::string_view KV::value() const { return doc_ ? doc_->nodes_[node_].value : std::string_view(); }

KV KV::get(std::initializer_list<std::string_view> path) const {
  KV at = *this;
  for (auto key : path) {
    if (!at.doc_) return {};
    const auto& node = at.doc_->nodes_[at.node_];
    if (!node.block) return {};
    auto slot = at.doc_->find(node, key);
    if (slot == VDFDocument::kNone) return {};
    at.node_ = at.doc_->slots_[slot].node;
  }
  return at;
}

std::vector<KV::Pair> KV::pairs() const {
  std::vector<Pair> out;
  if (!isBlock()) return out;
  const auto& node = doc_->nodes_[node_];
  out.reserve(node.count);
  for (auto s = node.firstSlot; s != VDFDocument::kNone; s = doc_->slots_[s].next)
    out.push_back({doc_->slots_[s].key, KV(doc_, doc_->slots_[s].node)});
  return out;
}

std::string Str(KV node) { return std::string(node.value()); }

std::unique_ptr<VDFDocument> ParseVDF(std::string text) { return std::make_unique<VDFDocument>(std::move(text)); }

}  // namespace tk::scan

#include "scan/vdf.h"

#include "common/text.h"

namespace tk::scan {

class VDFParser {
 public:
  explicit VDFParser(std::string_view text) : s_(text) {}

  // Reads the pairs of one block into `node`, from the key position on.
  void block(KV& node, int depth) {
    if (depth >= kVDFMaxDepth) return;
    for (;;) {
      Token k = token();
      if (!k.isString) return;
      std::string key(k.text);  // the value token may reuse the scratch buffer
      Token v = token();
      KV child;
      if (v.isString) {
        child.value = std::string(v.text);
      } else if (v.text == "{") {
        child.children.emplace();
        block(child, depth + 1);
      } else {
        return;
      }
      store(node, std::move(key), std::move(child));
    }
  }

 private:
  // A string token (quoted or bare), or a brace, or the end (empty, not a string).
  // The text points into the document, or into the scratch buffer for a quoted token
  // with escapes, and is good until the next token is read.
  struct Token {
    std::string_view text;
    bool isString;
  };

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
    std::size_t stop = s_.find_first_of("\"\\", start);
    if (stop == std::string_view::npos) {  // unterminated: the rest of the text
      pos_ = s_.size();
      return {s_.substr(start), true};
    }
    if (s_[stop] == '"') {  // the common case: no escapes, no copy
      pos_ = stop + 1;
      return {s_.substr(start, stop - start), true};
    }
    scratch_.assign(s_.substr(start, stop - start));
    pos_ = stop;
    while (pos_ < s_.size()) {
      char b = s_[pos_++];
      if (b == '"') return {scratch_, true};
      if (b == '\\' && pos_ < s_.size()) {
        char e = s_[pos_++];
        scratch_.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
        continue;
      }
      scratch_.push_back(b);
    }
    return {scratch_, true};
  }

  static constexpr std::size_t kIndexFrom = 16;

  static void store(KV& node, std::string key, KV child) {
    auto& kids = *node.children;
    std::string lower = common::unicodeLower(key);
    std::size_t at = kids.size();
    if (node.index_) {
      at = node.index_->try_emplace(lower, kids.size()).first->second;
    } else {
      for (std::size_t i = 0; i < kids.size(); ++i)
        if (kids[i].lower == lower) at = i;
    }
    if (at < kids.size()) {
      kids[at].node = std::move(child);
      return;
    }
    kids.push_back({std::move(key), std::move(lower), std::move(child)});
    if (!node.index_ && kids.size() >= kIndexFrom) {
      node.index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < kids.size(); ++i) node.index_->emplace(kids[i].lower, i);
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string scratch_;
};

const KV* KV::child(const std::string& lowerKey) const {
  if (!children) return nullptr;
  if (index_) {
    auto it = index_->find(lowerKey);
    return it == index_->end() ? nullptr : &(*children)[it->second].node;
  }
  for (const auto& e : *children)
    if (e.lower == lowerKey) return &e.node;
  return nullptr;
}

const KV* Get(const KV* node, std::initializer_list<std::string_view> path) {
  for (auto key : path) {
    if (!node) return nullptr;
    node = node->child(common::unicodeLower(key));
  }
  return node;
}

const KV* KV::get(std::initializer_list<std::string_view> path) const { return Get(this, path); }

std::string Str(const KV* node) { return node ? node->value : std::string(); }

KV ParseVDF(std::string_view text) {
  KV root;
  root.children.emplace();
  VDFParser(text).block(root, 0);
  return root;
}

}  // namespace tk::scan

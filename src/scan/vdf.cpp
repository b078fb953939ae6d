#include "scan/vdf.h"

#include "common/text.h"

namespace tk::scan {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Reads the pairs of one block into `node`, from the key position on.
  void block(KV& node, int depth) {
    if (depth >= kVDFMaxDepth) return;
    for (;;) {
      auto [key, keyIsString] = token();
      if (!keyIsString) return;
      auto [value, valueIsString] = token();
      KV child;
      if (valueIsString) {
        child.value = std::move(value);
      } else if (value == "{") {
        child.children.emplace();
        block(child, depth + 1);
      } else {
        return;
      }
      std::string lower = common::unicodeLower(key);
      auto& kids = *node.children;
      if (!kids.contains(lower)) node.order.push_back(std::move(key));
      kids[lower] = std::move(child);
    }
  }

 private:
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

  // A token and whether it is a string (quoted or bare) rather than a brace or the end.
  std::pair<std::string, bool> token() {
    skip();
    if (pos_ >= s_.size()) return {"", false};
    char c = s_[pos_];
    if (c == '{' || c == '}') {
      ++pos_;
      return {std::string(1, c), false};
    }
    if (c != '"') {
      std::size_t start = pos_;
      while (pos_ < s_.size() && !endsBare(s_[pos_])) ++pos_;
      return {std::string(s_.substr(start, pos_ - start)), true};
    }
    ++pos_;
    std::string out;
    while (pos_ < s_.size()) {
      char b = s_[pos_++];
      if (b == '"') return {out, true};
      if (b == '\\' && pos_ < s_.size()) {
        char e = s_[pos_++];
        out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
        continue;
      }
      out.push_back(b);
    }
    return {out, true};
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

const KV* Get(const KV* node, std::initializer_list<std::string_view> path) {
  for (auto key : path) {
    if (!node || !node->children) return nullptr;
    auto it = node->children->find(common::unicodeLower(key));
    node = it == node->children->end() ? nullptr : &it->second;
  }
  return node;
}

const KV* KV::get(std::initializer_list<std::string_view> path) const { return Get(this, path); }

std::string Str(const KV* node) { return node ? node->value : std::string(); }

KV ParseVDF(std::string_view text) {
  KV root;
  root.children.emplace();
  Parser(text).block(root, 0);
  return root;
}

}  // namespace tk::scan

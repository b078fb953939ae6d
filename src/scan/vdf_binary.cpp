/*
 * Turns binary KeyValues bytes into a tree of nodes and such a tree back into bytes. The reader
 * goes over the input once with a single position, calling itself for each block. The first thing
 * it can't accept stores a reason, and false then passes up through the nested calls, so the
 * partial tree is dropped. Values stay as raw bytes, so the writer needs only a node's type to put
 * the terminators back.
 */
#include "scan/vdf_binary.h"

#include "common/text.h"

namespace tk::scan {
namespace {

constexpr std::uint8_t kEnd = 8;

// 0 means no fixed size; the reader also relies on it to tell unknown types from numbers.
std::size_t fixedSize(std::uint8_t type) {
  switch (type) {
    case BinaryKV::Int32:
    case BinaryKV::Float:
    case BinaryKV::Pointer:
    case BinaryKV::Colour: return 4;
    case BinaryKV::UInt64:
    case BinaryKV::Int64: return 8;
    default: return 0;
  }
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : in_(bytes) {}

  BinaryVDFRead document() {
    std::vector<BinaryKV> nodes;
    if (!nodesUntilEnd(nodes, 0)) return failure();
    if (at_ != in_.size()) {
      why_ = "bytes after the end";
      return failure();
    }
    return {std::move(nodes), {}};
  }

 private:
  BinaryVDFRead failure() const {
    return {std::nullopt, "not a binary KeyValues file (" + why_ + " at byte " + std::to_string(at_) + ")"};
  }

  bool nodesUntilEnd(std::vector<BinaryKV>& out, int depth) {
    // The document's own list is depth 0, so 64 blocks may nest and the 65th is refused, which
    // bounds the recursion.
    if (depth > kBinaryVDFMaxDepth) return stop("blocks nested too deep");
    while (true) {
      if (at_ >= in_.size()) return stop("no end of block");
      auto type = static_cast<std::uint8_t>(in_[at_]);
      if (type == kEnd) {
        ++at_;
        return true;
      }
      bool known = type == BinaryKV::Block || type == BinaryKV::Text || type == BinaryKV::WideText || fixedSize(type);
      // The position still stands on the type byte here, so the error names that byte.
      if (!known) return stop("an unknown type");
      ++at_;
      BinaryKV node;
      node.type = static_cast<BinaryKV::Type>(type);
      if (!cText(node.key)) return false;
      if (type == BinaryKV::Block) {
        if (!nodesUntilEnd(node.children, depth + 1)) return false;
      } else if (type == BinaryKV::Text) {
        if (!cText(node.value)) return false;
      } else if (type == BinaryKV::WideText) {
        if (!wideText(node.value)) return false;
      } else {
        std::size_t n = fixedSize(type);
        // The position never passes the end, so this subtraction can't wrap round.
        if (in_.size() - at_ < n) return stop("a number cut short");
        node.value = std::string(in_.substr(at_, n));
        at_ += n;
      }
      out.push_back(std::move(node));
    }
  }

  bool cText(std::string& out) {
    auto nul = in_.find('\0', at_);
    if (nul == std::string_view::npos) return stop("a text without its end");
    out = std::string(in_.substr(at_, nul - at_));
    at_ = nul + 1;
    return true;
  }

  bool wideText(std::string& out) {
    // Steps by whole units from the text's start, so zero bytes of two neighbouring units don't
    // end it: 41 00 00 01 00 00 gives the four bytes 41 00 00 01.
    for (std::size_t i = at_; i + 1 < in_.size(); i += 2)
      if (in_[i] == '\0' && in_[i + 1] == '\0') {
        out = std::string(in_.substr(at_, i - at_));
        at_ = i + 2;
        return true;
      }
    return stop("a wide text without its end");
  }

  bool stop(std::string why) {
    why_ = std::move(why);
    return false;
  }

  std::string_view in_;
  std::size_t at_ = 0;
  std::string why_;
};

void write(const std::vector<BinaryKV>& nodes, std::string& out) {
  for (const auto& n : nodes) {
    out.push_back(static_cast<char>(n.type));
    out += n.key;
    out.push_back('\0');
    switch (n.type) {
      case BinaryKV::Block: write(n.children, out); break;
      case BinaryKV::Text: out += n.value, out.push_back('\0'); break;
      case BinaryKV::WideText: out += n.value, out.append(2, '\0'); break;
      default: out += n.value;
    }
  }
  // Closes a block and the whole document alike, as each call writes one list.
  out.push_back(static_cast<char>(kEnd));
}

}  // namespace

BinaryKV BinaryKV::int32(std::string key, std::uint32_t v) {
  std::string bytes;
  // Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return {Int32, std::move(key), std::move(bytes), {}};
}

const BinaryKV* BinaryKV::child(std::string_view k) const {
  for (const auto& c : children)
    if (common::equalFoldASCII(c.key, k)) return &c;
  return nullptr;
}

BinaryKV* BinaryKV::child(std::string_view k) {
  // Casting const away is sound because this object, and so its children, aren't const here.
  return const_cast<BinaryKV*>(static_cast<const BinaryKV*>(this)->child(k));
}

BinaryVDFRead ParseBinaryVDF(std::string_view bytes) { return Reader(bytes).document(); }

std::string WriteBinaryVDF(const std::vector<BinaryKV>& nodes) {
  std::string out;
  write(nodes, out);
  return out;
}

}  // namespace tk::scan

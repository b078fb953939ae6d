#pragma once
// Valve's binary KeyValues, as Steam keeps the non-Steam games of each user in
// userdata/<id>/config/shortcuts.vdf. Each node is a type byte, its key as a
// NUL-terminated text and then its value: a block (type 0) holds nodes up to an end
// byte (8); a text (1) is NUL-terminated; an int32 (2), float (3), pointer (4) or colour
// (6) is 4 bytes; a uint64 (7) or int64 (10) is 8 bytes, all little-endian; a wide text
// (5) is UTF-16 code units up to a zero unit. A document is a list of nodes closed by an
// end byte.
//
// Unlike the text reader this one is strict: the program writes these files back, so
// a file it doesn't understand to the last byte is refused, never half read. What it
// accepts it writes back to the same bytes, which keeps every entry it doesn't change
// exactly as Steam wrote it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk::scan {

struct BinaryKV {
  enum Type : std::uint8_t {
    Block = 0, Text = 1, Int32 = 2, Float = 3, Pointer = 4, WideText = 5, Colour = 6, UInt64 = 7, Int64 = 10
  };
  Type type = Block;
  std::string key;
  std::string value;               // a text's bytes, a number's little-endian bytes; empty for a block
  std::vector<BinaryKV> children;  // a block's nodes, in order

  static BinaryKV text(std::string key, std::string value) { return {Text, std::move(key), std::move(value), {}}; }
  static BinaryKV int32(std::string key, std::uint32_t v);
  static BinaryKV block(std::string key, std::vector<BinaryKV> children = {}) {
    return {Block, std::move(key), {}, std::move(children)};
  }
  // The first child of that key, compared without regard to ASCII letter case, as Steam
  // does (it has written "AppName" and "appname" alike); null when there is none.
  BinaryKV* child(std::string_view k);
  const BinaryKV* child(std::string_view k) const;
  bool operator==(const BinaryKV&) const = default;
};

inline constexpr int kBinaryVDFMaxDepth = 64;

// A document read: its nodes, or none and the reason, naming the byte where it stops
// making sense. (A plain pair rather than std::expected, so that the fuzzer's compiler
// takes it too.)
struct BinaryVDFRead {
  std::optional<std::vector<BinaryKV>> nodes;
  std::string error;
};
BinaryVDFRead ParseBinaryVDF(std::string_view bytes);

// The document's bytes; ParseBinaryVDF gives the same nodes back.
std::string WriteBinaryVDF(const std::vector<BinaryKV>& nodes);

}  // namespace tk::scan

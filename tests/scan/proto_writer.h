#pragma once
// The tests' own protobuf encoder, so that fixtures in the stores' binary formats are
// written field by field by the tests and not kept as opaque files.
#include <cstdint>
#include <string>
#include <string_view>

namespace tk::scan::testing {

class ProtoWriter {
 public:
  ProtoWriter& varint(std::uint32_t field, std::uint64_t v) {
    key(field, 0);
    raw(v);
    return *this;
  }
  ProtoWriter& bytes(std::uint32_t field, std::string_view b) {
    key(field, 2);
    raw(b.size());
    out_ += b;
    return *this;
  }
  ProtoWriter& message(std::uint32_t field, const ProtoWriter& m) { return bytes(field, m.str()); }
  ProtoWriter& fixed32(std::uint32_t field, std::uint32_t v) {
    key(field, 5);
    for (int i = 0; i < 4; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  ProtoWriter& fixed64(std::uint32_t field, std::uint64_t v) {
    key(field, 1);
    for (int i = 0; i < 8; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  void key(std::uint32_t field, int wire) { raw((static_cast<std::uint64_t>(field) << 3) | wire); }
  void raw(std::uint64_t v) {
    do {
      out_ += static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
      v >>= 7;
    } while (v);
  }
  std::string out_;
};

}  // namespace tk::scan::testing

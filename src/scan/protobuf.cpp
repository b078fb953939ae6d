#include "scan/protobuf.h"

#include <algorithm>

namespace tk::scan {
namespace {

// A varint at `at`: seven bits a byte, low bits first, the top bit set on every byte but
// the last; at most ten bytes. None when it runs past the end or is longer.
std::optional<std::uint64_t> varintAt(std::string_view s, std::size_t& at) {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 64 && at < s.size(); shift += 7) {
    auto byte = static_cast<unsigned char>(s[at++]);
    v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return v;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> fixedAt(std::string_view s, std::size_t& at, std::size_t size) {
  if (s.size() - at < size) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  at += size;
  return v;
}

// The field at `at`, which moves past it; none at a fault.
std::optional<ProtoField> fieldAt(std::string_view s, std::size_t& at) {
  using Wire = ProtoField::Wire;
  auto key = varintAt(s, at);
  // Field numbers run from 1 to 2^29 - 1.
  if (!key || (*key >> 3) == 0 || (*key >> 3) >= (1u << 29)) return std::nullopt;
  ProtoField f;
  f.number = static_cast<std::uint32_t>(*key >> 3);
  std::optional<std::uint64_t> value;
  switch (*key & 7) {
    case 0:
      f.wire = Wire::Varint;
      value = varintAt(s, at);
      break;
    case 1:
      f.wire = Wire::Fixed64;
      value = fixedAt(s, at, 8);
      break;
    case 5:
      f.wire = Wire::Fixed32;
      value = fixedAt(s, at, 4);
      break;
    case 2: {
      f.wire = Wire::Bytes;
      auto length = varintAt(s, at);
      if (!length || *length > s.size() - at) return std::nullopt;
      f.bytes = s.substr(at, *length);
      at += *length;
      return f;
    }
    default:
      return std::nullopt;
  }
  if (!value) return std::nullopt;
  f.value = *value;
  return f;
}

}  // namespace

ProtoMessage ReadProto(std::string_view bytes) {
  ProtoMessage m;
  for (std::size_t at = 0; at < bytes.size();) {
    auto field = fieldAt(bytes, at);
    if (!field) {
      m.complete = false;
      break;
    }
    m.fields.push_back(*field);
  }
  return m;
}

std::vector<std::string_view> ProtoMessage::all(std::uint32_t number) const {
  std::vector<std::string_view> out;
  for (const auto& f : fields)
    if (f.number == number && f.wire == ProtoField::Wire::Bytes) out.push_back(f.bytes);
  return out;
}

namespace {

// The last field of the number and wire type, or null.
const ProtoField* last(const std::vector<ProtoField>& fields, std::uint32_t number, ProtoField::Wire wire) {
  auto it = std::find_if(fields.rbegin(), fields.rend(), [&](const ProtoField& f) { return f.number == number && f.wire == wire; });
  return it == fields.rend() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string_view> ProtoMessage::bytes(std::uint32_t number) const {
  const auto* f = last(fields, number, ProtoField::Wire::Bytes);
  return f ? std::optional(f->bytes) : std::nullopt;
}

std::optional<std::uint64_t> ProtoMessage::varint(std::uint32_t number) const {
  const auto* f = last(fields, number, ProtoField::Wire::Varint);
  return f ? std::optional(f->value) : std::nullopt;
}

}  // namespace tk::scan

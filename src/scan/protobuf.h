#pragma once
// The protobuf wire format, as Battle.net's product.db and Ubisoft Connect's product cache
// are written. A message is a run of fields: a key (the field number shifted left by 3,
// or'ed with the wire type) as a varint, then the value: a varint (type 0), 8 bytes (1),
// a length and that many bytes (2), or 4 bytes (5). A length-delimited value is text,
// bytes or a nested message; which one only the reader knows, so a nested message is
// read by reading the value again. Groups (types 3 and 4) are long obsolete: they end the
// reading, as any other fault does.
//
// The reader never fails: a message cut short or malformed gives the fields before the
// fault, and says it is incomplete. Field values are views of the message's bytes.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tk::scan {

struct ProtoField {
  enum class Wire : std::uint8_t { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };
  std::uint32_t number = 0;
  Wire wire = Wire::Varint;
  std::uint64_t value = 0;  // a varint's or a fixed value's number
  std::string_view bytes;   // a length-delimited value
};

struct ProtoMessage {
  std::vector<ProtoField> fields;  // in the order written
  bool complete = true;            // false when a fault ended the reading early

  // Every length-delimited value of field `number` (a repeated field), in order.
  std::vector<std::string_view> all(std::uint32_t number) const;
  // The last length-delimited value of the field (the last one wins, as in protobuf), or
  // none when the message has none.
  std::optional<std::string_view> bytes(std::uint32_t number) const;
  // The last varint of the field, or none.
  std::optional<std::uint64_t> varint(std::uint32_t number) const;
};

ProtoMessage ReadProto(std::string_view bytes);

}  // namespace tk::scan

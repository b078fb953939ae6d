#include "scan/protobuf.h"

#include <gtest/gtest.h>

#include "scan/proto_writer.h"

namespace tk::scan {
namespace {

using testing::ProtoWriter;
using Wire = ProtoField::Wire;

TEST(Proto, ReadsEveryWireTypeAndNestedMessages) {
  ProtoWriter inner;
  inner.bytes(1, "C:\\Games\\Overwatch").varint(2, 1);
  ProtoWriter m;
  m.bytes(1, "pro").varint(2, 300).message(3, inner).fixed32(4, 0xDEADBEEF).fixed64(5, 1ull << 40);
  m.varint(2, UINT64_MAX).bytes(1, "second").bytes(7, "");
  auto read = ReadProto(m.str());
  EXPECT_TRUE(read.complete);
  ASSERT_EQ(read.fields.size(), 8u);
  EXPECT_EQ(read.fields[3].wire, Wire::Fixed32);
  EXPECT_EQ(read.fields[3].value, 0xDEADBEEFu);
  EXPECT_EQ(read.fields[4].value, 1ull << 40);
  EXPECT_EQ(read.all(1), (std::vector<std::string_view>{"pro", "second"}));
  EXPECT_EQ(read.bytes(1), "second") << "the last one wins";
  EXPECT_EQ(read.varint(2), UINT64_MAX);
  EXPECT_EQ(read.bytes(7), "");
  EXPECT_EQ(read.bytes(9), std::nullopt);
  EXPECT_EQ(read.varint(1), std::nullopt) << "a field of another wire type is not a varint";
  auto nested = ReadProto(*read.bytes(3));
  EXPECT_EQ(nested.bytes(1), "C:\\Games\\Overwatch");
  EXPECT_EQ(nested.varint(2), 1u);
}

// A fault ends the reading with the fields before it.
TEST(Proto, AFaultKeepsTheFieldsBeforeIt) {
  const std::string good = ProtoWriter().bytes(1, "agent").varint(2, 5).str();
  const std::string length = ProtoWriter().bytes(3, "0123456789").str();
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"a length past the end", length.substr(0, length.size() - 1)},
      {"a varint cut short", std::string("\x10\x80", 2)},
      {"a varint of eleven bytes", std::string("\x10") + std::string(10, '\xFF') + '\x01'},
      {"a fixed64 cut short", std::string("\x09\x01\x02", 3)},
      {"a fixed32 cut short", std::string("\x0D\x01", 2)},
      {"a group", std::string("\x0B\x0C", 2)},
      {"wire type 7", std::string("\x0F\x00", 2)},
      {"field number 0", std::string("\x00\x01", 2)},
      {"a key cut short", std::string("\x80", 1)},
  };
  for (const auto& [what, tail] : cases) {
    const std::string message = good + tail;  // the fields are views of it
    auto read = ReadProto(message);
    EXPECT_FALSE(read.complete) << what;
    EXPECT_EQ(read.fields.size(), 2u) << what;
    EXPECT_EQ(read.bytes(1), "agent") << what;
  }
  EXPECT_TRUE(ReadProto("").complete);
  EXPECT_TRUE(ReadProto("").fields.empty());
}

}  // namespace
}  // namespace tk::scan

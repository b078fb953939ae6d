/*
 * Checks that binary KeyValues data survives reading and writing unchanged, and that damaged data
 * is refused with a reason. One sample document serves both tests: whole for the round trip, and
 * cut at every length for the refusals. A result holds either nodes or an error text, so the tests
 * check nodes before using them.
 */
#include "scan/vdf_binary.h"

#include <gtest/gtest.h>

namespace tk::scan {
namespace {

using namespace std::string_literals;

// A document with every kind of value, spelled out byte by byte as Steam writes them.
const std::string kEveryType =
    "\x00shortcuts\x00"s
    "\x00" "0\x00"s
    "\x02" "appid\x00" "\x9a\x2b\x3c\xd4"s
    "\x01" "AppName\x00" "Some Game\x00"s
    "\x03" "scale\x00" "\x00\x00\x80\x3f"s
    "\x04" "ptr\x00" "\x01\x02\x03\x04"s
    "\x05" "wide\x00" "W\x00i\x00\x00\x00"s
    "\x06" "colour\x00" "\xff\x00\x00\xff"s
    "\x07" "LastPlayTime\x00" "\x01\x02\x03\x04\x05\x06\x07\x08"s
    "\x0a" "signed\x00" "\xff\xff\xff\xff\xff\xff\xff\xff"s
    "\x00" "tags\x00" "\x01" "0\x00" "favorite\x00" "\x08"s
    "\x08"s
    "\x08"s
    "\x08"s;

TEST(BinaryVDF, ReadsEveryTypeAndWritesTheSameBytes) {
  auto read = ParseBinaryVDF(kEveryType);
  ASSERT_TRUE(read.nodes) << read.error;
  EXPECT_EQ(read.error, "");
  auto& doc = read.nodes;
  ASSERT_EQ(doc->size(), 1u);
  const BinaryKV& list = (*doc)[0];
  EXPECT_EQ(list.key, "shortcuts");
  ASSERT_EQ(list.children.size(), 1u);
  const BinaryKV& entry = list.children[0];
  EXPECT_EQ(entry.children.size(), 9u);
  EXPECT_EQ(entry.child("appname")->value, "Some Game") << "keys match in any letter case";
  EXPECT_EQ(entry.child("APPID")->value, "\x9a\x2b\x3c\xd4"s);
  // The value keeps its raw two-byte units, without the two zero bytes that end it in the file.
  EXPECT_EQ(entry.child("wide")->value, "W\x00i\x00"s);
  EXPECT_EQ(entry.child("LastPlayTime")->type, BinaryKV::UInt64);
  EXPECT_EQ(entry.child("tags")->children[0].value, "favorite");
  EXPECT_EQ(entry.child("missing"), nullptr);
  // Order, types and the letter case of keys must all be kept for the bytes to come out equal.
  EXPECT_EQ(WriteBinaryVDF(*doc), kEveryType);

  EXPECT_EQ(BinaryKV::int32("appid", 0xd43c2b9a).value, "\x9a\x2b\x3c\xd4"s) << "little-endian";
  auto empty = ParseBinaryVDF("\x08"s).nodes;
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(BinaryVDF, RefusesAnythingItCannotReadToTheEnd) {
  // Every shorter piece of a good document stops somewhere before its end.
  for (std::size_t n = 0; n < kEveryType.size(); ++n)
    EXPECT_FALSE(ParseBinaryVDF(std::string_view(kEveryType).substr(0, n)).nodes) << n << " bytes";

  std::string deep;
  // This opens kBinaryVDFMaxDepth + 2 levels. The closing bytes number one more, for the document
  // itself, so the data is well formed and only its depth can be refused.
  for (int i = 0; i <= kBinaryVDFMaxDepth + 1; ++i) deep += "\x00k\x00"s;
  deep += std::string(kBinaryVDFMaxDepth + 3, '\x08');
  // An empty error means that only the common start of the message is checked. Positions count
  // from 0 and, for a value, name its first byte: after type, "k" and zero that is byte 3. The
  // sample has 148 bytes, so the extra "x" is at 148.
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"unknown type", "\x00s\x00\x09k\x00\x08\x08"s, "not a binary KeyValues file (an unknown type at byte 3)"},
      {"bytes after the end", kEveryType + "x", "not a binary KeyValues file (bytes after the end at byte 148)"},
      {"text without its end", "\x01k\x00value"s, "not a binary KeyValues file (a text without its end at byte 3)"},
      {"number cut short", "\x02k\x00\x01\x02\x08"s, "not a binary KeyValues file (a number cut short at byte 3)"},
      {"wide text of an odd length", "\x05k\x00W\x00\x00"s, ""},
      {"nested too deep", deep, ""},
      {"text file", "\"shortcuts\"\n{\n}\n", ""},
  };
  for (const auto& c : cases) {
    auto doc = ParseBinaryVDF(c.bytes);
    ASSERT_FALSE(doc.nodes) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(doc.error, c.error) << c.name;
    }
    EXPECT_TRUE(doc.error.starts_with("not a binary KeyValues file (")) << c.name << doc.error;
  }
}

}  // namespace
}  // namespace tk::scan

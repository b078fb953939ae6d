#include "common/encoding.h"

#include <gtest/gtest.h>

namespace tk::common {
namespace {

TEST(ChooseEncoding, ByQValueAmongTheFormsOnOffer) {
  struct Case {
    const char* accept;
    bool gzip, br;
    Encoding want;
  } cases[] = {
      {"", true, true, Encoding::identity},
      {"gzip, deflate, br", true, true, Encoding::br},
      {"gzip, deflate, br", true, false, Encoding::gzip},
      {"gzip, deflate, br", false, false, Encoding::identity},
      {"GZIP", true, true, Encoding::gzip},
      {"x-gzip", true, true, Encoding::gzip},
      {"br;q=0.5, gzip;q=0.8", true, true, Encoding::gzip},
      {"br;q=0.8, gzip;q=0.8", true, true, Encoding::br},  // a tie goes to the smaller form
      {"br ; q=0", true, true, Encoding::identity},
      {"*", true, true, Encoding::br},
      {"*;q=0.5, gzip", true, true, Encoding::gzip},
      {"*;q=0", true, true, Encoding::identity},  // nothing acceptable: the plain form all the same
      {"gzip;q=0.4, identity;q=0.5", true, true, Encoding::identity},
      {"gzip, identity;q=0", true, true, Encoding::gzip},
      {"br;q=2, gzip", true, true, Encoding::gzip},  // a q-value out of range is ignored
      {"br;q=abc", true, true, Encoding::identity},
      {"deflate, zstd", true, true, Encoding::identity},
      {",, ;q=1, br", true, true, Encoding::br},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseEncoding(c.accept, c.gzip, c.br), c.want) << c.accept << " " << c.gzip << c.br;
}

TEST(EntityTags, OnePerFormAndWeakComparison) {
  EXPECT_EQ(encodedTag("\"abc\"", Encoding::identity), "\"abc\"");
  EXPECT_EQ(encodedTag("\"abc\"", Encoding::br), "\"abc-br\"");
  EXPECT_EQ(encodedTag("\"abc\"", Encoding::gzip), "\"abc-gzip\"");
  EXPECT_EQ(contentTag("x"), contentTag("x"));
  EXPECT_NE(contentTag("x"), contentTag("y"));
  EXPECT_EQ(contentTag("x").size(), 26u);

  struct Case {
    const char* header;
    bool hits;
  } cases[] = {
      {"\"abc-br\"", true},   {"W/\"abc-br\"", true}, {"\"x\", \"abc-br\"", true}, {"*", true},
      {"\"abc\"", false},     {"", false},            {"\"abc-br", false},         {"abc-br", false},
  };
  for (const auto& c : cases) EXPECT_EQ(noneMatchHits(c.header, "\"abc-br\""), c.hits) << c.header;
}

}  // namespace
}  // namespace tk::common

#include "common/base64.h"

#include <gtest/gtest.h>

namespace tk::common {
namespace {

TEST(Base64, RoundTripAndStrictness) {
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("\0\xff\x10" "binary", 9)})
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << base64Encode(bytes);
  EXPECT_EQ(base64Encode("foob"), "Zm9vYg==");
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), "foobar") << "line breaks are skipped";
  for (const char* bad : {"Zm9vYg", "Zm9vYg=", "Zm9v YmFy", "Zm=vYg==", "Zm9vYg==Zm9v", "Zm9v!mFy"})
    EXPECT_FALSE(base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace tk::common

#include "common/crypto.h"
#include "common/hex.h"

#include <gtest/gtest.h>

#include <regex>

namespace tk::common {
namespace {

TEST(Hex, EncodesHighNibbleFirst) {
  EXPECT_EQ(hexEncode(std::string("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}

TEST(Hex, RandHexGivesFreshLowerCaseText) {
  std::string a = randHex(24), b = randHex(24);
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{48}"))) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(randHex(32).size(), 64u);
}

TEST(Hex, ConstantTimeEqual) {
  EXPECT_TRUE(constantTimeEqual("secret", "secret"));
  EXPECT_FALSE(constantTimeEqual("secret", "secreT"));
  EXPECT_FALSE(constantTimeEqual("secret", "secret2"));
  EXPECT_FALSE(constantTimeEqual("", "x"));
  EXPECT_TRUE(constantTimeEqual("", ""));
}

}  // namespace
}  // namespace tk::common

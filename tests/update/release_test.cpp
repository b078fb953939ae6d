#include "update/release.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/hex.h"
#include "support/signing.h"

namespace tk::update {
namespace {

using test::signRelease;

const std::string kKey = TK_TEST_RELEASE_KEY;
const std::string kManifest =
    R"({"version":"1.2.3","notes":"New","sha256":")" + std::string(64, 'a') + R"(","size":5,"published_at":1})";

TEST(ValidVersion, Forms) {
  for (const char* ok : {"1.0.2", "01.02.03", "9999.0.0", "0.0.0"}) EXPECT_TRUE(ValidVersion(ok)) << ok;
  // A part may have four digits but not five: 9999.0.0 passes above and 10000.0.0 fails here.
  for (const char* bad : {"1.2", "10000.0.0", "1.2.3 ", " 1.2.3", "1.2.3.4", "1..3", "a.b.c", "", "dev", "1.2.-3"})
    EXPECT_FALSE(ValidVersion(bad)) << bad;
}

TEST(Newer, Numeric) {
  // Parts compare as numbers: 1.10.0 beats 1.9.9 because 10 > 9, though as text it would sort
  // lower. A fourth part adds nothing, and dev ranks below a real version.
  struct Case {
    const char *a, *b;
    bool want;
  } cases[] = {{"1.10.0", "1.9.9", true},  {"1.2.3", "1.2.3", false}, {"1.2.3.9", "1.2.3", false},
               {"2.0", "1.9.9", true},     {"1.0.0", "dev", true},    {"dev", "1.0.0", false},
               {"1.0.2", "1.0.10", false}, {"0.0.1", "", true}};
  for (const auto& c : cases) EXPECT_EQ(Newer(c.a, c.b), c.want) << c.a << " over " << c.b;
}

TEST(Verify, SignatureFirstThenFields) {
  // Blanks and a line ending around the signature are tolerated; the manifest itself must match
  // byte for byte.
  auto ok = Verify(kKey, kManifest, "  " + signRelease(kManifest) + "\r\n");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->version, "1.2.3");
  EXPECT_EQ(ok->size, 5);

  auto err = [&](std::string_view key, std::string_view manifest, std::string_view sig) {
    auto r = Verify(key, manifest, sig);
    return r ? std::string("(verified)") : r.error().message;
  };
  std::string sig = signRelease(kManifest);
  EXPECT_EQ(err(kKey, kManifest + "\n", sig), "release signature is not valid");
  std::string flipped = kManifest;
  // Turns the s of "version" into r, so the text is still valid JSON and only the signature can
  // expose the change.
  flipped[5] ^= 1;
  EXPECT_EQ(err(kKey, flipped, sig), "release signature is not valid");
  EXPECT_EQ(err(kKey, kManifest, "not base64!"), "release signature is not valid");
  // 44 Base64 characters decode to 33 bytes, short of the 64 in a full signature.
  EXPECT_EQ(err(kKey, kManifest, sig.substr(0, 44)), "release signature is not valid");
  // The signature is genuine here, so the error must come from the key, whose decoded length has
  // to be 32 bytes.
  for (std::string key : {std::string(), std::string("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="),  // 31 bytes
                          std::string("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==")})            // 33 bytes
    EXPECT_EQ(err(key, kManifest, sig), "no valid release key built in") << key;

  // Signs whatever it is given, so the manifests below get past the signature check and reach the
  // parser.
  auto signedErr = [&](const std::string& m) { return err(kKey, m, signRelease(m)); };
  EXPECT_TRUE(signedErr("{").starts_with("release.json: ")) << signedErr("{");
  // Each manifest breaks one field: a two-part version, a 63-character digest, a zero size, and a
  // size one byte over 200 * 1024 * 1024 = 209715200.
  for (std::string bad : {R"({"version":"1.2","sha256":")" + std::string(64, 'a') + R"(","size":5})",
                          R"({"version":"1.2.3","sha256":")" + std::string(63, 'a') + R"(","size":5})",
                          R"({"version":"1.2.3","sha256":")" + std::string(64, 'a') + R"(","size":0})",
                          R"({"version":"1.2.3","sha256":")" + std::string(64, 'a') + R"(","size":209715201})"})
    EXPECT_EQ(signedErr(bad), "release.json has missing or invalid fields") << bad;
  EXPECT_EQ(signedErr(R"({"version":"1.2.3","sha256":")" + std::string(64, 'z') + R"(","size":209715200})"),
            "(verified)") << "the digest's characters are checked only against the download";
}

// A manifest names its system; one without that member is Windows's, as every release
// was before Linux had releases of its own.
TEST(Verify, TheReleaseNamesItsSystem) {
  struct Case {
    std::string member;  // spliced in before "version"
    std::string system;  // as verified, or empty when refused
    std::string forLinux;
  } cases[] = {
      {"", "windows-x86_64", "this release is for another system"},
      {R"("system":"windows-x86_64",)", "windows-x86_64", "this release is for another system"},
      {R"("system":"linux-x86_64",)", "linux-x86_64", ""},
      {R"("system":null,)", "windows-x86_64", "this release is for another system"},
      {R"("system":"",)", "", ""},
      {R"("system":7,)", "", ""},
  };
  for (const auto& c : cases) {
    std::string m = kManifest;
    m.insert(1, c.member);
    auto v = Verify(kKey, m, signRelease(m));
    if (c.system.empty()) {
      EXPECT_FALSE(v) << m;
      continue;
    }
    ASSERT_TRUE(v) << m << ": " << v.error().message;
    EXPECT_EQ(v->system, c.system) << m;
    auto onLinux = ForSystem(*v, kLinux);
    EXPECT_EQ(onLinux ? std::string() : onLinux.error().message, c.forLinux) << m;
    EXPECT_EQ(bool(ForSystem(*v, kWindows)), c.system == kWindows) << m;
  }
  EXPECT_TRUE(KnownSystem(kWindows) && KnownSystem(kLinux));
  EXPECT_FALSE(KnownSystem("linux-arm64") || KnownSystem(""));
}

TEST(CheckExe, SizeThenDigest) {
  Manifest m;
  m.size = 5;
  m.sha256 = common::hexEncode(common::sha256("hello"));
  EXPECT_TRUE(CheckExe(m, "hello"));
  for (auto& c : m.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(CheckExe(m, "hello")) << "an upper-case digest matches";
  EXPECT_EQ(CheckExe(m, "hello!").error().message, "download is 6 bytes, expected 5");
  // Same length as "hello", so the size check passes and the digest has to catch it.
  EXPECT_EQ(CheckExe(m, "hellO").error().message, "download checksum does not match the signed release");
}

}  // namespace
}  // namespace tk::update

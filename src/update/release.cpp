/*
 * Decides whether a downloaded release may be accepted, using only the values passed in and
 * keeping no state. Verify checks the signature and turns the text into a Manifest, which
 * ForSystem and CheckExe then hold against a system name and a download. Failures come back as
 * error values with a message, so a caller must look at the result before using it.
 */
#include "update/release.h"

#include "common/base64.h"
#include "common/crypto.h"
#include "common/hex.h"
#include "common/json.h"
#include "common/text.h"

namespace tk::update {

bool KnownSystem(std::string_view system) { return system == kWindows || system == kLinux; }

// Each turn reads one group of digits and the point after it. 1.0.2 passes; an empty text, 1..2,
// 1.0.2. and 12345.0.0 do not.
bool ValidVersion(std::string_view v) {
  int groups = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    std::size_t len = i - start;
    if (len < 1 || len > 4) return false;
    ++groups;
    if (i == v.size()) return groups == 3;
    if (v[i] != '.' || groups == 3) return false;
    ++i;
  }
}

bool Newer(std::string_view candidate, std::string_view current) {
  auto part = [](std::string_view v, int index) -> std::int64_t {
    for (int k = 0; k < index; ++k) {
      auto dot = v.find('.');
      if (dot == std::string_view::npos) return 0;
      v = v.substr(dot + 1);
    }
    // Comparing as numbers makes 1.10.0 newer than 1.9.3, where text order would say otherwise.
    return common::parseInt64(v.substr(0, v.find('.'))).value_or(0);
  };
  for (int i = 0; i < 3; ++i) {
    auto a = part(candidate, i), b = part(current, i);
    if (a != b) return a > b;
  }
  return false;
}

common::Expected<std::string> key(std::string_view text) {
  auto bytes = common::base64Decode(common::trimUnicodeSpace(text));
  if (!bytes || bytes->size() != 32) return common::fail("no valid release key built in");
  return *bytes;
}

common::Expected<Manifest> Verify(std::string_view keyText, std::string_view manifest, std::string_view signature) {
  auto k = key(keyText);
  if (!k) return std::unexpected(k.error());
  auto sig = common::base64Decode(common::trimUnicodeSpace(signature));
  // The signature covers the raw text, so it is checked before parsing and the parser sees only
  // signed input.
  if (!sig || !common::ed25519Verify(*k, manifest, *sig)) return common::fail("release signature is not valid");

  common::Json j;
  try {
    j = common::Json::parse(manifest);
  } catch (const common::Json::exception& e) {
    return common::fail(std::string("release.json: ") + e.what());
  }
  Manifest m;
  if (!j.is_object() || !common::readMember(j, "version", m.version) || !common::readMember(j, "notes", m.notes) ||
      !common::readMember(j, "sha256", m.sha256) || !common::readMember(j, "size", m.size) ||
      !common::readMember(j, "published_at", m.published_at) || !common::readMember(j, "system", m.system))
    return common::fail("release.json: the manifest is not a release record");
  // Only the length of the hash is checked here, and an unknown system name passes; ForSystem
  // decides on that.
  if (m.system.empty() || !ValidVersion(m.version) || m.sha256.size() != 64 || m.size < 1 || m.size > kMaxExeSize)
    return common::fail("release.json has missing or invalid fields");
  return m;
}

common::Expected<Manifest> ForSystem(Manifest m, std::string_view system) {
  if (m.system != system) return common::fail("this release is for another system");
  return m;
}

common::Expected<void> CheckExe(const Manifest& m, std::int64_t size, std::string_view sha256Hex) {
  if (size != m.size)
    return common::fail("download is " + std::to_string(size) + " bytes, expected " + std::to_string(m.size));
  // Hex digits match in either case.
  if (!common::equalFoldASCII(sha256Hex, m.sha256)) return common::fail("download checksum does not match the signed release");
  return {};
}

common::Expected<void> CheckExe(const Manifest& m, std::string_view bytes) {
  auto size = static_cast<std::int64_t>(bytes.size());
  // The empty hash is never compared: the other overload fails on the size first.
  if (size != m.size) return CheckExe(m, size, {});  // no need to hash what can't match
  return CheckExe(m, size, common::hexEncode(common::sha256(bytes)));
}

}  // namespace tk::update

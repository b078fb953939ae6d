#pragma once
// Signed releases for the upload tests: a manifest for the given executable bytes,
// signed with the test release key.
#include <string>

#include "common/crypto.h"
#include "common/hex.h"
#include "support/signing.h"

namespace tk::server::testing {

// Without a system, the manifest is one of the releases made before Linux had its own.
inline std::string manifestFor(const std::string& version, std::int64_t size, const std::string& sha256Hex,
                               const std::string& notes = "Faster scans", const std::string& system = "") {
  std::string named = system.empty() ? "" : R"(","system":")" + system;
  return R"({"version":")" + version + named + R"(","notes":")" + notes + R"(","sha256":")" + sha256Hex +
         R"(","size":)" + std::to_string(size) + R"(,"published_at":1800000000})";
}

inline std::string manifestFor(const std::string& version, const std::string& exe, const std::string& system = "") {
  return manifestFor(version, static_cast<std::int64_t>(exe.size()), common::hexEncode(common::sha256(exe)),
                     "Faster scans", system);
}

inline constexpr const char* kBoundary = "----tk-test-boundary-7MA4YWxkTrZu0gW";

inline std::string formPart(const std::string& name, const std::string& file, const std::string& bytes) {
  return std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n";
}

inline std::string formEnd() { return std::string("--") + kBoundary + "--\r\n"; }

inline std::string formType() { return std::string("multipart/form-data; boundary=") + kBoundary; }

inline std::string releaseForm(const std::string& manifest, const std::string& sig, const std::string& exe) {
  return formPart("manifest", "release.json", manifest) + formPart("sig", "release.json.sig", sig) +
         formPart("exe", "TarnekLauncher.exe", exe) + formEnd();
}

}  // namespace tk::server::testing

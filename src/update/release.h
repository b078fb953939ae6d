#pragma once
// Verification of signed releases. A release is described by its manifest, a small JSON
// document (version, notes, sha256, size, published_at, and the system it is built for)
// signed with Ed25519; the matching public key is built into the program. Nothing here
// reads or writes files or talks to the network.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace tk::update {

// The systems a release is built for. Releases made before Linux had its own name none,
// and are Windows's.
inline constexpr std::string_view kWindows = "windows-x86_64";
inline constexpr std::string_view kLinux = "linux-x86_64";
#ifdef _WIN32
inline constexpr std::string_view kOwnSystem = kWindows;
#else
inline constexpr std::string_view kOwnSystem = kLinux;
#endif
bool KnownSystem(std::string_view system);

struct Manifest {
  std::string version;
  std::string system{kWindows};
  std::string notes;
  std::string sha256;
  std::int64_t size = 0;
  std::int64_t published_at = 0;
};

inline constexpr std::int64_t kMaxExeSize = 209'715'200;  // 200 MiB

// Three groups of 1 to 4 digits separated by points, nothing around them.
bool ValidVersion(std::string_view v);

// Whether `candidate` is a newer version than `current`, part by part as numbers; a part
// that is missing or not a number counts as 0.
bool Newer(std::string_view candidate, std::string_view current);

// The 32 bytes of a Base64 release key, or "no valid release key built in".
common::Expected<std::string> key(std::string_view text);

// Checks the signature over the manifest exactly as received, then decodes and checks it.
common::Expected<Manifest> Verify(std::string_view keyText, std::string_view manifest, std::string_view signature);

// The manifest, refused unless it is a release for `system`: a program never installs
// the executable of another system, however well it is signed.
common::Expected<Manifest> ForSystem(Manifest m, std::string_view system);

// Whether a downloaded executable is the one the manifest describes.
common::Expected<void> CheckExe(const Manifest& m, std::string_view bytes);
// The same for an executable that was hashed while it streamed in.
common::Expected<void> CheckExe(const Manifest& m, std::int64_t size, std::string_view sha256Hex);

}  // namespace tk::update

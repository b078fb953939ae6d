#pragma once
// Lexical path helpers. The Windows rules are plain text functions so that they can be
// tested anywhere with Windows strings.
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace tk::common {

// Inside the programs every path is UTF-8 text, whatever it came from (a launcher's file,
// the registry, the environment, settings). These two cross into std::filesystem and
// back. On Windows, path's narrow constructor and string() use the system's code page
// instead, which misreads every name outside it ("Jeux Vidéo", "ゲーム") and throws on
// the way back; use these, never those.
std::filesystem::path u8path(std::string_view utf8);
std::string pathText(const std::filesystem::path& path);

// Lexical cleaning of a slash-separated path: "." and ".." resolved, repeated
// slashes folded, no trailing slash. A rooted path never climbs above "/"; the
// empty path becomes ".".
std::string cleanSlashPath(std::string_view path);

// The same for a Windows path: "/" counts as "\" and comes out as "\", and a drive
// ("C:") or share ("\\host\share") prefix is kept as it stands.
std::string winClean(std::string_view path);

// Joins the non-empty parts with "\" and cleans the result; empty when all are empty.
std::string winJoin(std::span<const std::string_view> parts);
inline std::string winJoin(std::initializer_list<std::string_view> parts) {
  return winJoin(std::span<const std::string_view>(parts.begin(), parts.size()));
}

}  // namespace tk::common

#pragma once
#include <string>
#include <string_view>

namespace tk::common {

// Lexical cleaning of a slash-separated path: "." and ".." resolved, repeated
// slashes folded, no trailing slash. A rooted path never climbs above "/"; the
// empty path becomes ".".
std::string cleanSlashPath(std::string_view path);

}  // namespace tk::common

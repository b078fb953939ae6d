#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tk::common {

// Standard Base64 (RFC 4648) with padding. Line breaks are skipped; any other character
// outside the alphabet, or missing padding, makes the text undecodable.
std::optional<std::string> base64Decode(std::string_view text);

// Standard Base64 with padding, on one line.
std::string base64Encode(std::string_view bytes);

}  // namespace tk::common

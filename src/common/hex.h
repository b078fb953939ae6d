#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tk::common {

// Lower-case hexadecimal, high nibble first.
std::string hexEncode(std::string_view bytes);

// n bytes from the system's cryptographic random source, as 2n hex characters.
std::string randHex(std::size_t n);

// Equality that takes the same time wherever the texts differ; for secrets.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace tk::common

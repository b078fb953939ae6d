#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tk::common {

// Lower-case hexadecimal, high nibble first.
std::string hexEncode(std::string_view bytes);

// n bytes from the system's cryptographic random source, as 2n hex characters.
std::string randHex(std::size_t n);

}  // namespace tk::common

#pragma once
// Small text helpers shared across the program.
#include <string>
#include <string_view>

namespace tk::common {

// Removes ASCII white space at both ends.
std::string_view trimSpace(std::string_view s);

bool equalFoldASCII(std::string_view a, std::string_view b);

// Escapes the five characters that matter in HTML text and attribute values.
std::string htmlEscape(std::string_view s);

}  // namespace tk::common

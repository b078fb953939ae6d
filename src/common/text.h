#pragma once
// Small text helpers shared across the program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tk::common {

// Removes ASCII white space at both ends.
std::string_view trimSpace(std::string_view s);

bool equalFoldASCII(std::string_view a, std::string_view b);

// Escapes the five characters that matter in HTML text and attribute values.
std::string htmlEscape(std::string_view s);

}  // namespace tk::common

namespace tk::common {

// Unicode helpers over UTF-8 (utf8proc). Bytes that are not valid UTF-8 count as
// U+FFFD, one per byte.

// Simple Unicode lower and upper case of every character.
std::string unicodeLower(std::string_view s);
std::string unicodeUpper(std::string_view s);

// The text with every invalid byte replaced by U+FFFD.
std::string validUTF8(std::string_view s);

// Removes Unicode white space at both ends.
std::string_view trimUnicodeSpace(std::string_view s);

// A signed 64-bit decimal number ("+" or "-" allowed), or none.
std::optional<std::int64_t> parseInt64(std::string_view s);

// Number of characters (code points).
std::size_t codePoints(std::string_view s);

// Appends one character as UTF-8; one that is not a character gives U+FFFD.
void appendUTF8(std::string& out, char32_t cp);

// The text as UTF-16LE bytes; invalid UTF-8 as U+FFFD.
std::string utf16le(std::string_view utf8);

// Appends UTF-16 code units to a text as UTF-8, pairing surrogates; one without its
// pair gives U+FFFD.
class UTF16Appender {
 public:
  explicit UTF16Appender(std::string& out) : out_(out) {}
  void unit(char16_t u);
  // Ends a run of units: a high surrogate still waiting gives U+FFFD.
  void flush();

 private:
  std::string& out_;
  char16_t high_ = 0;
};

// The first n characters.
std::string_view firstCodePoints(std::string_view s, std::size_t n);

// The library's order of names, as the page sorts by "Name": letters compared without
// their accents or case, runs of digits by their value ("Pack 2" before "Pack 10");
// accents, then case only break ties. Negative, zero or positive as a comes before,
// with or after b.
int compareNames(std::string_view a, std::string_view b);

// A game's title as titles from different places are compared: lower case after
// compatibility decomposition with the marks removed, without "™", "®" and "©", every run
// of characters that are neither letters nor digits one space, trimmed. "The Witcher® 3:
// Wild Hunt" and "the witcher 3 wild hunt" are the same; a title of punctuation alone is "".
std::string normaliseTitle(std::string_view title);

}  // namespace tk::common

#include "common/text.h"

namespace tk::common {

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\v\f";
  auto b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(space);
  return s.substr(b, e - b + 1);
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '"': out += "&#34;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace tk::common

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace tk::common {
namespace {

// Decodes one character at s[i]; an invalid byte gives -1 with length 1.
std::pair<utf8proc_int32_t, std::size_t> decode(std::string_view s, std::size_t i) {
  utf8proc_int32_t cp = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) return {-1, 1};
  return {cp, static_cast<std::size_t>(n)};
}

void append(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

constexpr utf8proc_int32_t kReplacement = 0xFFFD;

bool isSpace(utf8proc_int32_t cp) {
  if (cp == ' ' || (cp >= '\t' && cp <= '\r') || cp == 0x85 || cp == 0xA0) return true;
  if (cp < 0x100) return false;
  auto cat = utf8proc_category(cp);
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

}  // namespace

std::string unicodeLower(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decode(s, i);
    i += n;
    if (cp < 0x80 && cp >= 0) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
      continue;
    }
    append(out, cp < 0 ? kReplacement : utf8proc_tolower(cp));
  }
  return out;
}

std::string unicodeUpper(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decode(s, i);
    i += n;
    append(out, cp < 0 ? kReplacement : utf8proc_toupper(cp));
  }
  return out;
}

std::string validUTF8(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decode(s, i);
    if (cp < 0) append(out, kReplacement);
    else out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string_view trimUnicodeSpace(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    auto [cp, n] = decode(s, b);
    if (!isSpace(cp)) break;
    b += n;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && e - start < 4) --start;
    auto [cp, n] = decode(s, start);
    if (start + n != e) {  // not one whole character: an invalid byte, not space
      break;
    }
    if (!isSpace(cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::size_t codePoints(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) i += decode(s, i).second;
  return count;
}

std::string_view firstCodePoints(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;  // never more characters than bytes
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += decode(s, i).second;
  return s.substr(0, i);
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Byte order, except that runs of digits compare as numbers.
int compareWithNumbers(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t i2 = i, j2 = j;
      while (i2 < a.size() && digit(a[i2])) ++i2;
      while (j2 < b.size() && digit(b[j2])) ++j2;
      auto x = a.substr(i, i2 - i), y = b.substr(j, j2 - j);
      x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
      y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
      i = i2;
      j = j2;
    } else {
      if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      ++i;
      ++j;
    }
  }
  return (i < a.size()) - (j < b.size());
}

// The text case-folded and in compatibility form (full-width digits become digits), its
// accents kept as marks of their own or dropped.
std::string folded(std::string_view s, bool keepAccents) {
  std::string valid = validUTF8(s);
  auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE |
                                                UTF8PROC_CASEFOLD | (keepAccents ? 0 : UTF8PROC_STRIPMARK));
  utf8proc_uint8_t* out = nullptr;
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(valid.data()),
                        static_cast<utf8proc_ssize_t>(valid.size()), &out, options);
  if (n < 0) return unicodeLower(valid);
  std::string text(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return text;
}

}  // namespace

int compareNames(std::string_view a, std::string_view b) {
  if (int c = compareWithNumbers(folded(a, false), folded(b, false))) return c;
  if (int c = compareWithNumbers(folded(a, true), folded(b, true))) return c;
  return compareWithNumbers(a, b);
}

void appendUTF8(std::string& out, char32_t cp) {
  append(out, utf8proc_codepoint_valid(static_cast<utf8proc_int32_t>(cp)) ? static_cast<utf8proc_int32_t>(cp) : kReplacement);
}

std::string utf16le(std::string_view utf8) {
  std::string out;
  auto unit = [&](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  std::size_t at = 0;
  while (at < utf8.size()) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data() + at),
                              static_cast<utf8proc_ssize_t>(utf8.size() - at), &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    }
    at += static_cast<std::size_t>(n);
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(static_cast<char32_t>(cp));
    }
  }
  return out;
}

void UTF16Appender::unit(char16_t u) {
  if (u >= 0xD800 && u < 0xDC00) {
    flush();
    high_ = u;
    return;
  }
  if (u >= 0xDC00 && u < 0xE000) {
    appendUTF8(out_, high_ ? 0x10000 + ((high_ - 0xD800) << 10) + (u - 0xDC00) : 0xFFFD);
    high_ = 0;
    return;
  }
  flush();
  appendUTF8(out_, u);
}

void UTF16Appender::flush() {
  if (high_) appendUTF8(out_, 0xFFFD);
  high_ = 0;
}

std::optional<std::int64_t> parseInt64(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string normaliseTitle(std::string_view title) {
  // The signs go first: their compatibility forms are letters ("™" is "TM").
  std::string kept;
  kept.reserve(title.size());
  for (std::size_t i = 0; i < title.size();) {
    auto [cp, n] = decode(title, i);
    if (cp != 0x2122 && cp != 0xAE && cp != 0xA9) {
      if (cp < 0) append(kept, kReplacement);
      else kept.append(title.substr(i, n));
    }
    i += n;
  }
  auto options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK);
  utf8proc_uint8_t* mapped = nullptr;
  auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(kept.data()),
                             static_cast<utf8proc_ssize_t>(kept.size()), &mapped, options);
  if (length < 0) return "";
  std::string_view decomposed(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < decomposed.size();) {
    auto [cp, n] = decode(decomposed, i);
    i += n;
    auto cat = cp < 0 ? UTF8PROC_CATEGORY_CN : utf8proc_category(cp);
    bool word = (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) || cat == UTF8PROC_CATEGORY_ND;
    if (!word) {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    append(out, utf8proc_tolower(cp));
  }
  std::free(mapped);
  return out;
}

}  // namespace tk::common

#pragma once
// What several domains of the store read from rows alike.
#include <array>
#include <string>
#include <string_view>

#include "store/store.h"

namespace tk::server::store {

inline std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Rows changed by one statement: a round trip each on PostgreSQL.
constexpr std::size_t kRowsAtOnce = 100;

// `n` numbered placeholders from ?first, each written as `each` with the "#" in it
// replaced, joined by ", ": (2, 3, "(?1, #)") gives "(?1, ?3), (?1, ?4)".
inline std::string placeholders(std::size_t n, std::size_t first, std::string_view each = "#") {
  std::string out;
  auto hash = each.find('#');
  for (std::size_t k = 0; k < n; ++k) {
    if (k) out += ", ";
    out.append(each.substr(0, hash)).append("?" + std::to_string(first + k)).append(each.substr(hash + 1));
  }
  return out;
}

// The statements for 1 to kRowsAtOnce rows, made once by `make(rows)`; [0] is empty.
template <class Make>
std::array<std::string, kRowsAtOnce + 1> statementsForRows(Make make) {
  std::array<std::string, kRowsAtOnce + 1> out;
  for (std::size_t n = 1; n <= kRowsAtOnce; ++n) out[n] = make(n);
  return out;
}

inline User readUser(const Statement& s, int first = 0) {
  return User{s.integer(first), s.text(first + 1), s.text(first + 2), s.integer(first + 3) != 0,
              s.integer(first + 4), s.text(first + 5)};
}

}  // namespace tk::server::store

#pragma once
// What several domains of the store read from rows alike.
#include <string>

#include "store/store.h"

namespace tk::server::store {

inline std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline User readUser(const Statement& s, int first = 0) {
  return User{s.integer(first), s.text(first + 1), s.text(first + 2), s.integer(first + 3) != 0,
              s.integer(first + 4), s.text(first + 5)};
}

}  // namespace tk::server::store

#pragma once
// Reading a scanner's outcome in a test: its games by gid, and a Launch shown whole when
// an expectation fails.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "scan/scan.h"

namespace tk::scan {

inline void PrintTo(const Launch& l, std::ostream* os) {
  *os << l.kind << " " << l.target << " [";
  for (const auto& a : l.args) *os << a << ";";
  *os << "] in " << l.dir << " wine " << l.wine_prefix << " flatpak " << l.flatpak;
}

namespace testing {

// Each game by its gid; a gid found twice fails the test.
inline std::map<std::string, Game> byGID(const ScanOutcome& out) {
  std::map<std::string, Game> m;
  for (const auto& g : out.games) EXPECT_TRUE(m.emplace(g.gid, g).second) << "twice: " << g.gid;
  return m;
}

}  // namespace testing
}  // namespace tk::scan

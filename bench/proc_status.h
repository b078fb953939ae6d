#pragma once
// One number from a process's /proc/<pid>/status ("VmRSS" in KiB, "Threads"); 0 when
// the process or the field is gone.
#include <fstream>
#include <string>

namespace tk::bench {

inline long procStatus(const std::string& pid, const std::string& field) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return 0;
}

}  // namespace tk::bench

#pragma once
#include <string>
#include <vector>

namespace tk::launcher {

// The whole life of the process; gives its exit status.
int run(const std::vector<std::string>& args);

}  // namespace tk::launcher

#pragma once
#include <string>
#include <vector>

namespace tk::launcher {

// What the program is built with (see the CMake options).
struct BuildSettings {
  std::string version;
  std::string defaultServer;
  std::string releaseKey;
};

// The settings of this build.
BuildSettings thisBuild();

// The whole life of the process; gives its exit status.
int run(const std::vector<std::string>& args, const BuildSettings& build = thisBuild());

}  // namespace tk::launcher

#pragma once
// The command line of TarnekLauncher.
#include <string>
#include <variant>
#include <vector>

namespace tk::launcher {

struct Flags {
  bool noInstall = false;
  std::string data;
  bool afterUpdate = false;
  bool noWindow = false;
  bool bigScreen = false;  // the window in full screen, the page in its big-screen layout
  bool version = false;    // print the version and end
};

// Parsing ended early: print `message` (when not empty) and the usage listing to
// standard error, then end with `status` (0 for -h, 2 for a bad command line).
struct FlagExit {
  int status;
  std::string message;
};

// Parses the arguments after the program path. Flags take one or two dashes; a switch
// stands alone or with "=true"/"=false"; --data takes "=VALUE" or the next argument.
// Parsing stops at the first argument that is not a flag, or after "--".
std::variant<Flags, FlagExit> parseFlags(const std::vector<std::string>& args);

std::string usage();

// The arguments to hand to the successor after an update: ours, in order, without
// any that mentions after-update (the caller appends exactly one "--after-update").
std::vector<std::string> restartArgs(const std::vector<std::string>& args);

}  // namespace tk::launcher

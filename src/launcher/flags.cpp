/*
 * Turns the arguments into a Flags value or, at the first bad or help flag, a FlagExit that ends
 * the run. One pass goes left to right, so a repeated flag keeps its last value and an error hides
 * whatever follows it. After an update, restartArgs filters the same arguments for the new
 * process.
 */
#include "launcher/flags.h"

namespace tk::launcher {

std::string usage() {
  return "Usage of TarnekLauncher:\n"
         "  -after-update\n"
         "  -big-screen\n"
         "    \topen the window in full screen with the big-screen layout\n"
         "  -data string\n"
         "    \tsettings folder\n"
         "  -no-install\n"
         "    \trun from where it is\n"
         "  -no-window\n"
         "    \twrite the window link to app.log instead of opening a window (testing)\n"
         "  -version\n"
         "    \tprint the version and end\n";
}

std::variant<Flags, FlagExit> parseFlags(const std::vector<std::string>& args) {
  Flags flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-flag ends the flags
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the flags and is consumed
    std::string body = arg.substr(dashes);
    // At most two dashes are cut off, so "---x" leaves "-x" and is refused here, as is "-=x".
    if (body.empty() || body[0] == '-' || body[0] == '=') return FlagExit{2, "bad flag syntax: " + arg};

    // Splits at the first "=" only: "--data=a=b" gives the value "a=b".
    auto eq = body.find('=');
    std::string name = body.substr(0, eq);
    bool hasValue = eq != std::string::npos;
    std::string value = hasValue ? body.substr(eq + 1) : "";

    if (name == "h" || name == "help") return FlagExit{0, ""};

    bool* sw = name == "no-install"     ? &flags.noInstall
               : name == "after-update" ? &flags.afterUpdate
               : name == "no-window"    ? &flags.noWindow
               : name == "big-screen"   ? &flags.bigScreen
               : name == "version"      ? &flags.version
                                        : nullptr;
    if (sw) {
      // A switch never takes the next argument: in "-no-window false" the switch is on and "false"
      // ends the flags.
      if (!hasValue || value == "true") *sw = true;
      else if (value == "false") *sw = false;
      else return FlagExit{2, "invalid boolean value \"" + value + "\" for -" + name};
      continue;
    }
    if (name == "data") {
      if (!hasValue) {
        if (i + 1 >= args.size()) return FlagExit{2, "flag needs an argument: -data"};
        // Takes the next argument whatever it looks like, so "-data -version" sets the folder to
        // "-version"; moving i on keeps the loop from reading it as a flag.
        value = args[++i];
      }
      flags.data = value;
      continue;
    }
    return FlagExit{2, "flag provided but not defined: -" + name};
  }
  return flags;
}

std::vector<std::string> restartArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& a : args)
    if (a.find("after-update") == std::string::npos) out.push_back(a);
  return out;
}

}  // namespace tk::launcher

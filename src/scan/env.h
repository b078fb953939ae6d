#pragma once
// The scan environment: where each launcher keeps its data on this PC.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "scan/model.h"
#include "scan/util.h"

namespace tk::scan {

// What Default reads from the system, so the rule can be run with any values.
struct EnvInputs {
  // APPDATA, LOCALAPPDATA, USERPROFILE, ProgramData, ProgramFiles, ProgramFiles(x86),
  // SystemRoot; on Linux HOME, XDG_DATA_HOME and XDG_CONFIG_HOME. A missing name counts
  // as empty.
  std::map<std::string, std::string> vars;
  std::vector<std::string> path;  // Linux: the folders of PATH
  std::string registrySteam;  // Windows: Steam's folder as Steam records it (cleaned here), or empty
  std::function<bool(const std::string&)> exists;
  Flavour flavour = kHost;
  // The Windows stores' registry (on Windows the system's own); on Linux also the Wine
  // prefix they are read from (empty: none) and its folders (see prefixFolders).
  std::shared_ptr<const platform::Registry> registry;
  std::string winePrefix;
  WindowsFolders wineFolders;
  std::vector<std::string> fixedDrives;
};

// The Windows folders of a Wine prefix as Linux paths: where its registry's shell folders
// say, else where Wine puts them for `user`.
WindowsFolders prefixFolders(const std::string& prefix, const platform::Registry& registry, const std::string& user);

// The environment for the given inputs and the user's Steam and Prism Launcher
// folders (each empty when not set); Disabled is left empty.
Env defaultEnv(const EnvInputs& in, const std::string& steamOverride, const std::string& prismOverride);

// The same for this PC: reads the environment and the registry every time.
Env Default(const std::string& steamOverride, const std::string& prismOverride);

}  // namespace tk::scan

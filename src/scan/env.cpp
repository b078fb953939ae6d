#include "scan/env.h"

#include "platform/platform.h"

namespace tk::scan {

Env defaultEnv(const EnvInputs& in, const std::string& steamOverride, const std::string& prismOverride) {
  auto var = [&](const char* name) {
    auto it = in.vars.find(name);
    return it == in.vars.end() ? std::string() : it->second;
  };
  auto join = [&](std::initializer_list<std::string_view> parts) { return joinPath(parts, in.flavour); };
  const bool windows = in.flavour == Flavour::Windows;
  std::string appData = var("APPDATA"), userProfile = var("USERPROFILE"), programData = var("ProgramData");

  Env env;
  env.steam_path = in.registrySteam.empty() ? "" : cleanPath(in.registrySteam, in.flavour);
  if (env.steam_path.empty() && windows) {
    for (const char* candidate : {"C:\\Program Files (x86)\\Steam", "C:\\Program Files\\Steam"})
      if (in.exists(candidate)) {
        env.steam_path = candidate;
        break;
      }
  }
  // Windows keeps ProgramData at C:\ProgramData when the variable is missing; other
  // systems have no such folder and no Epic Games Launcher.
  if (!programData.empty() || windows)
    env.epic_dir = join({programData.empty() ? "C:\\ProgramData" : programData, "Epic", "EpicGamesLauncher", "Data"});
  env.prism_path = join({appData, "PrismLauncher"});
  env.modrinth_dirs = {join({appData, "ModrinthApp"}), join({appData, "com.modrinth.theseus"})};
  env.curseforge_dir = join({userProfile, "curseforge", "minecraft", "Instances"});
  env.local_app_data = var("LOCALAPPDATA");
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"})
    if (auto v = var(name); !v.empty()) env.program_files.push_back(v);
  if (!steamOverride.empty()) env.steam_path = steamOverride;
  if (!prismOverride.empty()) env.prism_path = prismOverride;
  return env;
}

Env Default(const std::string& steamOverride, const std::string& prismOverride) {
  EnvInputs in;
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "ProgramData", "ProgramFiles", "ProgramFiles(x86)"})
    in.vars[name] = platform::windowsFolder(name);
  in.registrySteam = platform::steamRegistryValue();
  in.exists = [](const std::string& p) { return exists(p); };
  return defaultEnv(in, steamOverride, prismOverride);
}

}  // namespace tk::scan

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
  env.registry = in.registry;
  if (windows) {
    std::string systemRoot = var("SystemRoot");
    env.win = {programData.empty() ? "C:\\ProgramData" : programData, appData, env.local_app_data, var("ProgramFiles"),
               var("ProgramFiles(x86)"), systemRoot.empty() ? "C:\\Windows" : systemRoot};
  } else {
    env.home = var("HOME");
    std::string config = var("XDG_CONFIG_HOME");
    env.config_home = !config.empty() ? config : env.home.empty() ? "" : join({env.home, ".config"});
    if (!in.winePrefix.empty()) {
      env.wine_prefix = in.winePrefix;
      env.win = in.wineFolders;
    }
  }
  env.fixed_drives = in.fixedDrives;
  if (!steamOverride.empty()) env.steam_path = steamOverride;
  if (!prismOverride.empty()) env.prism_path = prismOverride;
  return env;
}

WindowsFolders prefixFolders(const std::string& prefix, const platform::Registry& registry, const std::string& user) {
  using platform::RegistryRoot;
  const std::string shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  auto folder = [&](RegistryRoot root, const std::string& key, const char* name, std::string_view fallback) {
    std::string p = platform::wineToLinuxPath(prefix, registry.value(root, key, name).value_or(""));
    return p.empty() ? platform::wineToLinuxPath(prefix, fallback) : p;
  };
  const std::string profile = "C:\\users\\" + user + "\\AppData\\";
  const std::string version = "Software\\Microsoft\\Windows\\CurrentVersion";
  return {folder(RegistryRoot::LocalMachine, shell, "Common AppData", "C:\\ProgramData"),
          folder(RegistryRoot::CurrentUser, shell, "AppData", profile + "Roaming"),
          folder(RegistryRoot::CurrentUser, shell, "Local AppData", profile + "Local"),
          folder(RegistryRoot::LocalMachine, version, "ProgramFilesDir", "C:\\Program Files"),
          folder(RegistryRoot::LocalMachine, version, "ProgramFilesDir (x86)", "C:\\Program Files (x86)"),
          platform::wineToLinuxPath(prefix, "C:\\windows")};
}

Env Default(const std::string& steamOverride, const std::string& prismOverride) {
  EnvInputs in;
  for (const char* name :
       {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "SystemRoot"})
    in.vars[name] = platform::windowsFolder(name);
  if (in.flavour != Flavour::Windows) {
    in.vars["HOME"] = platform::homeDir().string();
    in.vars["XDG_CONFIG_HOME"] = platform::getEnv("XDG_CONFIG_HOME").value_or("");
  }
  in.registrySteam = platform::steamRegistryValue();
  in.exists = [](const std::string& p) { return exists(p); };
  // The Windows stores: on Windows through the system's registry; elsewhere through a Wine
  // prefix, when there is one.
  const std::string prefix = platform::defaultWinePrefix();
  if (in.flavour == Flavour::Windows || exists(joinPath({prefix, "drive_c"}))) {
    auto registry = std::make_shared<platform::Registry>(platform::openRegistry(prefix));
    if (in.flavour != Flavour::Windows) {
      in.winePrefix = prefix;
      in.wineFolders = prefixFolders(prefix, *registry, platform::getEnv("USER").value_or(""));
    }
    in.registry = std::move(registry);
    in.fixedDrives = platform::fixedDrives(in.winePrefix);
  }
  return defaultEnv(in, steamOverride, prismOverride);
}

}  // namespace tk::scan

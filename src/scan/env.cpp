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
  env.registry = in.registry;
  // The Windows launchers of the Minecraft and Roblox games and Epic's: on Windows in the
  // system's folders, on Linux in the Wine prefix's (the Windows-named variables mean
  // nothing there).
  auto windowsLaunchers = [&](const WindowsFolders& win) {
    env.local_app_data = win.local_app_data;
    for (const auto* folder : {&win.program_files, &win.program_files_x86})
      if (!folder->empty()) env.program_files.push_back(*folder);
    if (!win.program_data.empty()) env.epic_dir = join({win.program_data, "Epic", "EpicGamesLauncher", "Data"});
    if (!win.profile.empty()) env.curseforge_dir = join({win.profile, "curseforge", "minecraft", "Instances"});
  };
  if (windows) {
    env.steam_path = in.registrySteam.empty() ? "" : cleanPath(in.registrySteam, in.flavour);
    if (env.steam_path.empty()) {
      for (const char* candidate : {"C:\\Program Files (x86)\\Steam", "C:\\Program Files\\Steam"})
        if (in.exists(candidate)) {
          env.steam_path = candidate;
          break;
        }
    }
    env.prism_path = join({appData, "PrismLauncher"});
    env.modrinth_dirs = {join({appData, "ModrinthApp"}), join({appData, "com.modrinth.theseus"})};
    std::string systemRoot = var("SystemRoot");
    // Windows keeps ProgramData at C:\ProgramData when the variable is missing.
    env.win = {programData.empty() ? "C:\\ProgramData" : programData,
               appData,
               var("LOCALAPPDATA"),
               var("ProgramFiles"),
               var("ProgramFiles(x86)"),
               systemRoot.empty() ? "C:\\Windows" : systemRoot,
               userProfile};
    windowsLaunchers(env.win);
  } else {
    // The XDG homes, and the places of the Flatpak and snap packagings under the home.
    env.home = var("HOME");
    auto xdg = [&](const char* name, std::string_view fallback) {
      std::string v = var(name);
      return !v.empty() ? v : env.home.empty() ? std::string() : join({env.home, fallback});
    };
    env.data_home = xdg("XDG_DATA_HOME", ".local/share");
    env.config_home = xdg("XDG_CONFIG_HOME", ".config");
    auto flatpak = [&](std::string_view app, std::string_view rest) {
      return env.home.empty() ? std::string() : join({env.home, ".var/app", app, rest});
    };
    auto first = [&](std::vector<std::string> places) {
      for (auto& p : places)
        if (!p.empty() && in.exists(p)) return std::move(p);
      return std::move(places.front());
    };
    if (!env.home.empty())
      env.steam_path = first({join({env.data_home, "Steam"}), join({env.home, ".steam/steam"}),
                              join({env.home, ".steam/debian-installation"}),
                              flatpak("com.valvesoftware.Steam", ".local/share/Steam"),
                              flatpak("com.valvesoftware.Steam", "data/Steam"),
                              join({env.home, "snap/steam/common/.local/share/Steam"})});
    if (!in.exists(env.steam_path)) env.steam_path.clear();
    // The Linux apps first, then their Windows twins installed under Wine.
    const std::string prefixAppData = in.winePrefix.empty() ? std::string() : in.wineFolders.app_data;
    auto inPrefix = [&](std::string_view folder) {
      return prefixAppData.empty() ? std::string() : join({prefixAppData, folder});
    };
    env.prism_path = first({join({env.data_home, "PrismLauncher"}),
                            flatpak("org.prismlauncher.PrismLauncher", "data/PrismLauncher"), inPrefix("PrismLauncher")});
    env.modrinth_dirs = {join({env.data_home, "ModrinthApp"}), join({env.config_home, "com.modrinth.theseus"}),
                         flatpak("com.modrinth.ModrinthApp", "data/ModrinthApp")};
    if (!prefixAppData.empty())
      env.modrinth_dirs.insert(env.modrinth_dirs.end(), {inPrefix("ModrinthApp"), inPrefix("com.modrinth.theseus")});
    if (!env.home.empty()) env.minecraft_dirs = {join({env.home, ".minecraft"}), flatpak("com.mojang.Minecraft", ".minecraft")};
    env.path = in.path;
    if (!in.winePrefix.empty()) {
      env.wine_prefix = in.winePrefix;
      env.win = in.wineFolders;
      windowsLaunchers(env.win);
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
          platform::wineToLinuxPath(prefix, "C:\\windows"),
          platform::wineToLinuxPath(prefix, "C:\\users\\" + user)};
}

Env Default(const std::string& steamOverride, const std::string& prismOverride) {
  EnvInputs in;
  if (in.flavour == Flavour::Windows) {
    for (const char* name :
         {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "SystemRoot"})
      in.vars[name] = platform::windowsFolder(name);
    in.registrySteam = platform::steamRegistryValue();
  } else {
    in.vars["HOME"] = platform::homeDir().string();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) in.vars[name] = platform::getEnv(name).value_or("");
    in.path = platform::pathFolders();
  }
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

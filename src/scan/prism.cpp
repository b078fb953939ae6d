// Prism Launcher and the official Minecraft Launcher. Prism keeps prismlauncher.cfg
// (key=value lines: InstanceDir, IconsDir) in its data folder and one folder per
// instance, with instance.cfg (name, lastLaunchTime in ms, totalTimePlayed in s,
// iconKey) and mmc-pack.json (components: uid and version of Minecraft and its loader).
#include <algorithm>

#include "common/json.h"
#include "common/text.h"
#include "scan/scan.h"
#include "scan/util.h"

namespace tk::scan {

using common::Json;

std::map<std::string, std::string> iniValues(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = common::trimUnicodeSpace(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.starts_with('[')) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    values[std::string(common::trimUnicodeSpace(line.substr(0, eq)))] =
        std::string(common::trimUnicodeSpace(line.substr(eq + 1)));
  }
  return values;
}

std::string mcDetail(std::string_view loader, std::string_view version) {
  std::string name;
  if (loader.empty() || common::unicodeLower(loader) == "vanilla") {
    name = "Vanilla";
  } else {
    // Upper-case the first character only: "neoforge" shows as "Neoforge".
    std::string_view first = common::firstCodePoints(loader, 1);
    name = common::unicodeUpper(first) + std::string(loader.substr(first.size()));
  }
  return version.empty() ? "Minecraft " + name : name + " " + std::string(version);
}

std::string prismDetail(std::string_view mmcPack) {
  Json j = Json::parse(mmcPack, nullptr, false);
  std::vector<Json> components;
  if (!j.is_object() || !common::readMember(j, "components", components)) return {};
  std::string version, loader;
  for (const auto& c : components) {
    std::string uid, v;
    if (!c.is_object() || !common::readMember(c, "uid", uid) || !common::readMember(c, "version", v)) return {};
    if (uid == "net.minecraft") version = v;
    else if (uid == "net.neoforged") loader = "NeoForge";
    else if (uid == "net.minecraftforge") loader = "Forge";
    else if (uid == "org.quiltmc.quilt-loader") loader = "Quilt";
    else if (uid == "net.fabricmc.fabric-loader") loader = "Fabric";
  }
  return mcDetail(loader, version);
}

namespace {

std::string prismProgram(const Env& env) {
  std::string found = firstExisting({joinPath({env.local_app_data, "Programs", "PrismLauncher", "prismlauncher.exe"}),
                                     joinPath({env.prism_path, "prismlauncher.exe"})});
  return found.empty() ? progFile({"PrismLauncher", "prismlauncher.exe"}, env) : found;
}

std::string folderSetting(const std::map<std::string, std::string>& cfg, const char* key, const char* fallback,
                          const std::string& prism) {
  auto it = cfg.find(key);
  std::string value = it == cfg.end() || it->second.empty() ? fallback : it->second;
  return isAbsolutePath(value) ? value : joinPath({prism, value});
}

std::string findIcon(const std::string& key, const std::string& instance, const std::string& icons) {
  if (key.empty()) return {};
  for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".webp"})
    for (const auto* dir : {&instance, &icons})
      if (auto p = pictureInside(joinPath({*dir, key + ext}), {*dir}); !p.empty()) return p;
  return {};
}

}  // namespace

ScanOutcome ScanPrism(const Env& env) {
  const std::string& prism = env.prism_path;
  if (prism.empty() || !exists(joinPath({prism, "prismlauncher.cfg"}))) return {};
  auto cfg = iniValues(readFile(joinPath({prism, "prismlauncher.cfg"}), kMaxInstanceFile));
  std::string instances = folderSetting(cfg, "InstanceDir", "instances", prism);
  std::string icons = folderSetting(cfg, "IconsDir", "icons", prism);
  const bool windowsData = windowsLauncherData(env, prism), underWine = windowsData && !env.wine_prefix.empty();
  std::string program = windowsData ? prismProgram(env) : std::string();
  // On Linux: prismlauncher on the PATH, or its Flatpak when that is where its data is.
  std::optional<Launch> linux;
  if (!env.home.empty() && !underWine)
    linux = linuxProgram(env, "prismlauncher",
                         prism.starts_with(joinPath({env.home, ".var"})) ? "org.prismlauncher.PrismLauncher" : "");

  // Walking the instances for their sizes is most of the work, thousands of files each:
  // they are read side by side and kept in the listing's order.
  std::vector<std::string> names = folderNames(instances);
  std::erase_if(names, [](const std::string& name) { return name.starts_with('_') || name.starts_with('.'); });
  std::vector<std::optional<Game>> found(names.size());
  parallelFor(names.size(), 4, [&](std::size_t i) {
    const std::string& name = names[i];
    std::string folder = joinPath({instances, name});
    auto inst = iniValues(readFile(joinPath({folder, "instance.cfg"}), kMaxInstanceFile));
    if (inst.empty()) return;
    auto value = [&](const char* key) {
      auto it = inst.find(key);
      return it == inst.end() ? std::string() : it->second;
    };
    Game& g = found[i].emplace();
    g.gid = MakeGID("prism", name);
    g.source = "prism";
    g.title = trimTitle(value("name").empty() ? name : value("name"));
    g.installed = true;
    g.last_played = parseInt64(value("lastLaunchTime")).value_or(0) / 1000;
    g.playtime_min = parseInt64(value("totalTimePlayed")).value_or(0) / 60;
    g.detail = prismDetail(readFile(joinPath({folder, "mmc-pack.json"}), kMaxInstanceFile));
    g.size_bytes = dirSize(folder, 20000);
    g.icon_path = findIcon(value("iconKey"), folder, icons);
    g.folder = folder;
    if (!program.empty()) g.launch = Launch{"exe", program, {"--launch", name}, {}, env.wine_prefix};
    if (linux) {
      g.launch = *linux;
      g.launch->args.insert(g.launch->args.end(), {"--launch", name});
    }
  });
  ScanOutcome out;
  out.found = true;
  for (auto& g : found)
    if (g) out.games.push_back(std::move(*g));
  return out;
}

ScanOutcome ScanMinecraftLauncher(const Env& env) {
  std::optional<Launch> launch;
  // On Linux its folder (native, then the Flatpak's) and minecraft-launcher on the PATH,
  // else the Flatpak; before the Windows launcher that Wine may also have.
  for (std::size_t i = 0; !launch && i < env.minecraft_dirs.size(); ++i)
    if (exists(joinPath({env.minecraft_dirs[i], "launcher_profiles.json"})))
      launch = linuxProgram(env, "minecraft-launcher", i == 1 ? "com.mojang.Minecraft" : "");
  if (!launch)
    if (std::string program = progFile({"Minecraft Launcher", "MinecraftLauncher.exe"}, env); !program.empty())
      launch = Launch{"exe", program, {}, {}, env.wine_prefix};
  if (!launch) return {};
  Game g;
  g.gid = "minecraft:launcher";
  g.source = "minecraft";
  g.title = "Minecraft Launcher";
  g.installed = true;
  g.detail = "Official launcher";
  g.launch = std::move(launch);
  return ScanOutcome{{std::move(g)}, true, {}};
}

}  // namespace tk::scan

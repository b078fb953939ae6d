// Roblox, with its bootstrappers Bloxstrap and Fishstrap. Everything is under the local
// application-data folder: Roblox/Versions/<version>/RobloxPlayerBeta.exe per installed
// version, Bloxstrap/Bloxstrap.exe, Fishstrap/Fishstrap.exe, and the player's logs in
// Roblox/logs, whose newest file tells when it was last played.
#include <algorithm>

#include "common/paths.h"
#include "scan/scan.h"
#include "scan/util.h"

namespace tk::scan {

std::int64_t robloxLastPlayed(const Env& env) {
  auto newest = fs::file_time_type::min();
  bool any = false;
  for (const auto& log : listMatching(joinPath({env.local_app_data, "Roblox", "logs"}), {"*Player*.log"})) {
    auto t = modTime(log);
    if (t == fs::file_time_type::min()) continue;
    if (!any || t > newest) newest = t;
    any = true;
  }
  if (!any) return 0;
  auto sys = std::chrono::file_clock::to_sys(newest);
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

ScanOutcome ScanRoblox(const Env& env) {
  auto players = listMatching(joinPath({env.local_app_data, "Roblox", "Versions"}), {"*", "RobloxPlayerBeta.exe"});
  std::string bootstrapper = firstExisting({joinPath({env.local_app_data, "Bloxstrap", "Bloxstrap.exe"}),
                                            joinPath({env.local_app_data, "Fishstrap", "Fishstrap.exe"})});
  if (env.local_app_data.empty() || (players.empty() && bootstrapper.empty())) return {};

  Game g;
  g.gid = "roblox:player";
  g.source = "roblox";
  g.title = "Roblox";
  g.installed = true;
  if (!players.empty()) {
    std::vector<std::pair<fs::file_time_type, std::string>> byTime;
    for (const auto& p : players) byTime.emplace_back(modTime(p), p);
    std::sort(byTime.begin(), byTime.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    g.folder = common::pathText(common::u8path(byTime.front().second).parent_path());
    g.size_bytes = dirSize(g.folder, 5000);
    g.last_played = robloxLastPlayed(env);
  }
  // Installed under Wine on Linux: started there too.
  g.launch = bootstrapper.empty() ? Launch{"url", "roblox-player:1+launchmode:app", {}, {}, env.wine_prefix}
                                  : Launch{"exe", bootstrapper, {}, {}, env.wine_prefix};
  return ScanOutcome{{std::move(g)}, true, {}};
}

}  // namespace tk::scan

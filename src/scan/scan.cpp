#include "scan/scan.h"

#include <algorithm>
#include <array>

#include "common/text.h"
#include "scan/util.h"

namespace tk::scan {
// One scanner for each launcher key, in the keys' order.
constexpr auto kScanFunctions = std::to_array<ScanOutcome (*)(const Env&)>(
    {ScanSteam, ScanEpic, ScanModrinth, ScanPrism, ScanCurseForge, ScanRoblox, ScanMinecraftLauncher, ScanGog, ScanEA,
     ScanUbisoft, ScanBattlenet, ScanAmazon, ScanItch, ScanXbox, ScanHeroic, ScanLutris});
static_assert(kScanFunctions.size() == common::kScannerKeys.size(), "one scanner for each launcher key");

const std::vector<ScannerEntry>& scanners() {
  static const std::vector<ScannerEntry> table = [] {
    std::vector<ScannerEntry> entries;
    for (std::size_t i = 0; i < kScanFunctions.size(); ++i)
      entries.push_back({std::string(common::kScannerKeys[i]), kScanFunctions[i]});
    return entries;
  }();
  return table;
}

ScanOutcome safeScan(const Scanner& scanner, const Env& env) {
  try {
    return scanner(env);
  } catch (...) {
    return ScanOutcome{{}, false, common::Error{"scanner crashed"}};
  }
}

Result runScanners(const std::vector<ScannerEntry>& table, const Env& env) {
  Result r;
  r.at = unixNow();
  for (const auto& entry : table) {
    if (auto it = env.disabled.find(entry.name); it != env.disabled.end() && it->second) {
      r.sources.push_back(entry.name);
      continue;
    }
    ScanOutcome out = safeScan(entry.scan, env);
    r.found[entry.name] = out.found;
    if (out.error) {
      r.errors[entry.name] = out.error->message;
      continue;
    }
    r.sources.push_back(entry.name);
    if (auto it = env.owned.find(entry.name); it != env.owned.end() && !it->second)
      std::erase_if(out.games, [](const Game& g) { return !g.installed; });
    std::move(out.games.begin(), out.games.end(), std::back_inserter(r.games));
  }
  // The keys are sorted with the games' places, and each game moved once: a game is a
  // dozen strings, and a sort moves its items many times over.
  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(r.games.size());
  for (std::size_t i = 0; i < r.games.size(); ++i) keyed.emplace_back(common::unicodeLower(r.games[i].title), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Game> sorted;
  sorted.reserve(keyed.size());
  for (const auto& [key, i] : keyed) sorted.push_back(std::move(r.games[i]));
  r.games = std::move(sorted);
  return r;
}

Result All(const Env& env) { return runScanners(scanners(), env); }

}  // namespace tk::scan

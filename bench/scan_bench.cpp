// Scan speed against the I/O floor, for three homes. Steam: a generated Steam folder with
// 5,000 app manifests in 3 libraries and a localconfig.vdf of 10,000 apps; the baseline
// opens and reads the same files and does nothing else; the ratio is scan time over that.
// The Minecraft launchers and Epic, the Windows stores in a Wine prefix, and a Linux home:
// below.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/files.h"
#include "common/json.h"
#include "scan/scan.h"
#include "scan/util.h"
#include "scan/vdf.h"
#include "linux_home.h"
#include "scan/env.h"
#include "steam_home.h"
#include "stores_home.h"

namespace fs = std::filesystem;

namespace {

fs::path root;
std::vector<std::string> files;  // every file the scan reads

void makeFixture() {
  root = fs::temp_directory_path() / ("tk-scan-bench-" + std::to_string(::getpid()));
  files = tk::bench::makeSteamHome(root / "Steam", {root / "Lib1", root / "Lib2"}, 5000, 10000);
}

void BM_ReadFilesOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    // The listing is part of the floor too: the scan has to find the manifests.
    for (const char* lib : {"Steam", "Lib1", "Lib2"})
      for (const auto& e : fs::directory_iterator(root / lib / "steamapps")) benchmark::DoNotOptimize(e);
    for (const auto& f : files) bytes += tk::common::readFile(f)->size();
    benchmark::DoNotOptimize(bytes);
  }
}

// Reading and parsing the same files, without making any games: where the scan's
// time goes between the floor and the whole scan.
void BM_ReadAndParse(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t nodes = 0;
    for (const auto& f : files) nodes += tk::scan::ParseVDF(*tk::common::readFile(f))->root().pairs().size();
    benchmark::DoNotOptimize(nodes);
  }
}

void BM_ScanSteam(benchmark::State& state) {
  tk::scan::Env env;
  env.steam_path = (root / "Steam").string();
  for (auto _ : state) {
    auto out = tk::scan::ScanSteam(env);
    if (out.games.size() != 5000 + 7500)  // installed, plus played but not installed
      state.SkipWithError("unexpected game count");
    benchmark::DoNotOptimize(out);
  }
}

// The launcher holds a scan's games packed and reads them back for a launch, an upload
// or the offline list: that reading, for the games of the Steam home, is set against the
// scan that found them.
std::string packedSteam;

void BM_UnpackGames(benchmark::State& state) {
  for (auto _ : state) {
    auto games = tk::scan::unpackGames(packedSteam);
    if (!games || games->size() != 5000 + 7500) state.SkipWithError("unexpected game count");
    benchmark::DoNotOptimize(games);
  }
}

// The Minecraft launchers and Epic: 100 Prism and 50 CurseForge instances of 2,000 small
// files each, and 500 Epic manifests. The floor is a plain recursive walk that reads the
// metadata of the same trees, which the folder sizes need at the least.
fs::path mcRoot;

void makeMinecraftFixture() {
  mcRoot = fs::temp_directory_path() / ("tk-scan-bench-mc-" + std::to_string(::getpid()));
  auto instance = [](const fs::path& dir) {
    for (int f = 0; f < 2000; ++f) {
      fs::path p = dir / ("mods" + std::to_string(f / 500)) / ("file" + std::to_string(f) + ".jar");
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "x";
    }
  };
  fs::create_directories(mcRoot);
  fs::create_directories(mcRoot / "PrismLauncher" / "instances");
  std::ofstream(mcRoot / "PrismLauncher" / "prismlauncher.cfg") << "InstanceDir=instances\n";
  for (int i = 0; i < 100; ++i) {
    fs::path dir = mcRoot / "PrismLauncher" / "instances" / ("inst" + std::to_string(i));
    instance(dir);
    std::ofstream(dir / "instance.cfg") << "name=Instance " << i << "\nlastLaunchTime=1700000000000\n";
    std::ofstream(dir / "mmc-pack.json") << R"({"components":[{"uid":"net.minecraft","version":"1.20.1"}]})";
  }
  for (int i = 0; i < 50; ++i) {
    fs::path dir = mcRoot / "curseforge" / ("cf" + std::to_string(i));
    instance(dir);
    std::ofstream(dir / "minecraftinstance.json") << R"({"name":"Pack","gameVersion":"1.20.1","baseModLoader":{"name":"forge-1"}})";
  }
  fs::create_directories(mcRoot / "Epic" / "Manifests");
  for (int i = 0; i < 500; ++i)
    std::ofstream(mcRoot / "Epic" / "Manifests" / ("m" + std::to_string(i) + ".item"))
        << R"({"DisplayName":"Game )" << i << R"(","AppName":"App)" << i
        << R"(","CatalogNamespace":"ns","CatalogItemId":"id","InstallLocation":"C:\\\\Games","InstallSize":1})";
}

void BM_WalkFloor(benchmark::State& state) {
  for (auto _ : state) {
    std::uintmax_t n = 0;
    for (const char* top : {"PrismLauncher", "curseforge", "Epic"})
      for (const auto& e : fs::recursive_directory_iterator(mcRoot / top)) n += e.is_regular_file() ? e.file_size() : 0;
    benchmark::DoNotOptimize(n);
  }
}

void BM_ScanAll(benchmark::State& state) {
  tk::scan::Env env;
  env.prism_path = (mcRoot / "PrismLauncher").string();
  env.curseforge_dir = (mcRoot / "curseforge").string();
  env.epic_dir = (mcRoot / "Epic").string();
  for (auto _ : state) {
    auto r = tk::scan::All(env);
    if (r.games.size() != 650) state.SkipWithError("unexpected game count");
    benchmark::DoNotOptimize(r);
  }
}

// The Windows stores in a Wine prefix (stores_home.h). The floor reads every file the
// scanners read and walks the game folders as their sizes need.
fs::path storesRoot;
tk::bench::StoresHome stores;

void BM_StoresFloor(benchmark::State& state) {
  for (auto _ : state) {
    std::uintmax_t n = 0;
    for (const auto& f : stores.files) n += tk::common::readFile(f)->size();
    for (const char* top : tk::bench::StoresHome::kGameFolders)
      for (const auto& e : fs::recursive_directory_iterator(stores.prefix->c(top))) n += e.is_regular_file() ? e.file_size() : 0;
    benchmark::DoNotOptimize(n);
  }
}

void BM_ScanStores(benchmark::State& state) {
  for (auto _ : state) {
    // What Default does: the prefix's registry and folders read afresh for each scan.
    tk::scan::Env env = stores.prefix->read();
    env.config_home = stores.config_home.string();
    auto r = tk::scan::All(env);
    if (r.games.size() != tk::bench::StoresHome::kGames) state.SkipWithError("unexpected game count");
    benchmark::DoNotOptimize(r);
  }
}

// A Linux home (linux_home.h), found as Default finds it. The floor reads every file the
// scanners read, lists the folders they list and walks the folders whose sizes they take.
fs::path linuxRoot;
tk::bench::LinuxHome linuxHome;

void BM_LinuxFloor(benchmark::State& state) {
  for (auto _ : state) {
    std::uintmax_t n = 0;
    for (const auto& f : linuxHome.files) n += tk::common::readFile(f)->size();
    for (const auto& dir : linuxHome.listed)
      for (const auto& e : fs::directory_iterator(dir)) benchmark::DoNotOptimize(e);
    for (const auto& dir : linuxHome.walked)
      for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file() ? e.file_size() : 0;
    benchmark::DoNotOptimize(n);
  }
}

// The environment Default makes for a Linux home with its programs in home/bin.
tk::scan::Env linuxEnv(const fs::path& home) {
  tk::scan::EnvInputs in;
  in.flavour = tk::scan::Flavour::Posix;
  in.vars = {{"HOME", home.string()}};
  in.path = {(home / "bin").string()};
  in.exists = [](const std::string& p) { return tk::scan::exists(p); };
  return tk::scan::defaultEnv(in, "", "");
}

void BM_ScanLinux(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tk::scan::All(linuxEnv(linuxRoot));
    if (r.games.size() != tk::bench::LinuxHome::kGames) state.SkipWithError("unexpected game count");
    benchmark::DoNotOptimize(r);
  }
}

// Prism Launcher's 100 instances of 2,000 files in their Linux place beside Steam's 5,000
// manifests (linux_home.h), found as Default finds them, every scanner run. The floor is
// `cat` of the Steam files and `find` of the instances: the Steam folders listed and their
// files read, the instance folders listed all the way down, nothing else asked of them.
fs::path prismSteamRoot;
tk::bench::PrismSteamHome prismSteam;

void BM_PrismSteamFloor(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t n = 0;
    for (const char* lib : {".local/share/Steam", "SteamLibrary", "Games/SteamLibrary"})
      for (const auto& e : fs::directory_iterator(prismSteamRoot / lib / "steamapps")) benchmark::DoNotOptimize(e);
    for (const auto& f : prismSteam.files) n += tk::common::readFile(f)->size();
    for (const auto& dir : prismSteam.instances)
      for (const auto& e : fs::recursive_directory_iterator(dir)) benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(n);
  }
}

void BM_ScanPrismSteam(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tk::scan::All(linuxEnv(prismSteamRoot));
    if (r.games.size() != tk::bench::PrismSteamHome::kGames) state.SkipWithError("unexpected game count");
    benchmark::DoNotOptimize(r);
  }
}

template <class F>
double medianMs(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Where a full scan of a home goes: each scanner alone over the home's environment (the
// median of a few runs), and what the scan does past them (the merge and the sort by
// title), as shares of the whole.
void printShares(const char* home, const tk::scan::Env& env) {
  constexpr int kRuns = 5;
  double whole = medianMs(kRuns, [&] { benchmark::DoNotOptimize(tk::scan::All(env)); });
  std::printf("%s: full scan %.1f ms;", home, whole);
  double scanners = 0;
  std::vector<std::pair<double, std::string>> shares;
  for (const auto& entry : tk::scan::scanners()) {
    double ms = medianMs(kRuns, [&] { benchmark::DoNotOptimize(tk::scan::safeScan(entry.scan, env)); });
    scanners += ms;
    shares.emplace_back(ms, entry.name);
  }
  std::sort(shares.rbegin(), shares.rend());
  for (const auto& [ms, name] : shares)
    if (ms >= 0.01 * whole) std::printf(" %s %.0f%% (%.1f ms)", name.c_str(), 100 * ms / whole, ms);
  double rest = 0;
  for (const auto& [ms, name] : shares)
    if (ms < 0.01 * whole) rest += ms;
  std::printf(", the other scanners %.1f%% (%.2f ms), merge and sort %.0f%%\n", 100 * rest / whole, rest,
              100 * std::max(0.0, whole - scanners) / whole);
}

// Collects the medians so the ratio can be printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians, cpuMedians;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        cpuMedians[r.run_name.function_name] = r.GetAdjustedCPUTime();
      }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // --homes=steam,minecraft,stores,linux,prism-steam (all by default) makes and measures
  // only those homes: a profiler run needs only the one it looks at.
  std::string homes = "steam,minecraft,stores,linux,prism-steam";
  for (int i = 1; i < argc; ++i)
    if (std::string_view a = argv[i]; a.starts_with("--homes=")) {
      homes = std::string(a.substr(8)) + ",";
      std::copy(argv + i + 1, argv + argc + 1, argv + i);
      --argc;
      break;
    }
  auto has = [&](std::string_view home) {
    return ("," + homes + ",").find("," + std::string(home) + ",") != std::string::npos;
  };
  auto add = [](const char* name, void (*fn)(benchmark::State&), int reps) {
    return benchmark::RegisterBenchmark(name, fn)->Repetitions(reps)->ReportAggregatesOnly(true)->Unit(
        benchmark::kMillisecond);
  };
  if (has("steam")) {
    makeFixture();
    add("BM_ReadFilesOnly", BM_ReadFilesOnly, 7);
    add("BM_ReadAndParse", BM_ReadAndParse, 7);
    // The scan reads on several threads: its time is wall time, and its CPU time counts
    // every thread, so both can be set against the floor.
    add("BM_ScanSteam", BM_ScanSteam, 7)->UseRealTime()->MeasureProcessCPUTime();
    tk::scan::Env env;
    env.steam_path = (root / "Steam").string();
    packedSteam = tk::scan::packGames(tk::scan::ScanSteam(env).games);
    add("BM_UnpackGames", BM_UnpackGames, 7);
  }
  if (has("minecraft")) {
    makeMinecraftFixture();
    add("BM_WalkFloor", BM_WalkFloor, 5);
    add("BM_ScanAll", BM_ScanAll, 5)->UseRealTime()->MeasureProcessCPUTime();
  }
  if (has("stores")) {
    storesRoot = fs::temp_directory_path() / ("tk-scan-bench-stores-" + std::to_string(::getpid()));
    stores = tk::bench::makeStoresHome(storesRoot / "prefix", storesRoot / "config");
    add("BM_StoresFloor", BM_StoresFloor, 5);
    add("BM_ScanStores", BM_ScanStores, 5)->UseRealTime()->MeasureProcessCPUTime();
  }
  if (has("linux")) {
    linuxRoot = fs::temp_directory_path() / ("tk-scan-bench-linux-" + std::to_string(::getpid()));
    linuxHome = tk::bench::makeLinuxHome(linuxRoot);
    add("BM_LinuxFloor", BM_LinuxFloor, 5);
    add("BM_ScanLinux", BM_ScanLinux, 5)->UseRealTime()->MeasureProcessCPUTime();
  }
  if (has("prism-steam")) {
    prismSteamRoot = fs::temp_directory_path() / ("tk-scan-bench-prism-steam-" + std::to_string(::getpid()));
    prismSteam = tk::bench::makePrismSteamHome(prismSteamRoot);
    add("BM_PrismSteamFloor", BM_PrismSteamFloor, 5);
    add("BM_ScanPrismSteam", BM_ScanPrismSteam, 5)->UseRealTime()->MeasureProcessCPUTime();
  }
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Each scanner's share of the full scan of each home.
  if (has("steam")) {
    tk::scan::Env steamEnv;
    steamEnv.steam_path = (root / "Steam").string();
    printShares("steam home", steamEnv);
  }
  if (has("minecraft")) {
    tk::scan::Env mcEnv;
    mcEnv.prism_path = (mcRoot / "PrismLauncher").string();
    mcEnv.curseforge_dir = (mcRoot / "curseforge").string();
    mcEnv.epic_dir = (mcRoot / "Epic").string();
    printShares("minecraft home", mcEnv);
  }
  if (has("stores")) {
    tk::scan::Env storesEnv = stores.prefix->read();
    storesEnv.config_home = stores.config_home.string();
    printShares("stores home", storesEnv);
  }
  if (has("linux")) printShares("linux home", linuxEnv(linuxRoot));
  // What the launcher does with a scan past the scanners: packs the games to keep them,
  // and serves them to its window as JSON.
  double packMs = 0, servedMs = 0, prismSteamScan = reporter.medians["BM_ScanPrismSteam"];
  if (has("prism-steam")) {
    printShares("prism+steam home", linuxEnv(prismSteamRoot));
    auto r = tk::scan::All(linuxEnv(prismSteamRoot));
    packMs = medianMs(5, [&] { benchmark::DoNotOptimize(tk::scan::packGames(r.games)); });
    servedMs = medianMs(5, [&] {
      tk::common::Json list = tk::common::Json::array();
      for (const auto& g : r.games) list.push_back(g);
      benchmark::DoNotOptimize(list.dump());
    });
  }
  stores.prefix.reset();
  for (const auto* dir : {&root, &mcRoot, &storesRoot, &linuxRoot, &prismSteamRoot})
    if (!dir->empty()) fs::remove_all(*dir);
  double base = reporter.medians["BM_ReadFilesOnly"], scan = reporter.medians["BM_ScanSteam"];
  if (base > 0) {
    std::printf("scan_steam ratio (scan / read-only floor, medians): %.2f  (target <= 1.5)\n", scan / base);
    std::printf("scan_steam CPU ratio (scan's CPU time on all threads / floor): %.2f\n",
                reporter.cpuMedians["BM_ScanSteam"] / reporter.cpuMedians["BM_ReadFilesOnly"]);
  }
  if (scan > 0)
    std::printf("scan_steam packed: %zu bytes for 12,500 games; read back in %.1f ms, %.2f of the scan  (target <= 0.25)\n",
                packedSteam.size(), reporter.medians["BM_UnpackGames"], reporter.medians["BM_UnpackGames"] / scan);
  double walk = reporter.medians["BM_WalkFloor"], all = reporter.medians["BM_ScanAll"];
  if (walk > 0) std::printf("scan_all ratio (All / stat-walk floor, medians): %.2f  (target <= 1.5)\n", all / walk);
  double storesFloor = reporter.medians["BM_StoresFloor"], stores = reporter.medians["BM_ScanStores"];
  if (storesFloor > 0)
    std::printf("scan_stores ratio (All over the Windows stores / read-and-walk floor, medians): %.2f  (target <= 1.5)\n",
                stores / storesFloor);
  double linuxFloor = reporter.medians["BM_LinuxFloor"], linux = reporter.medians["BM_ScanLinux"];
  if (linuxFloor > 0)
    std::printf("scan_linux ratio (All over a Linux home / read-and-walk floor, medians): %.2f  (target <= 1.5)\n",
                linux / linuxFloor);
  double prismSteamFloor = reporter.medians["BM_PrismSteamFloor"];
  if (prismSteamFloor > 0)
    std::printf("scan_prism_steam ratio (All over Prism's instances and Steam in a Linux home / cat-and-find floor, "
                "medians): %.2f  (target <= 1.5)\n",
                prismSteamScan / prismSteamFloor);
  if (prismSteamScan > 0)
    std::printf("scan_prism_steam after the scan: packing %.1f ms (%.2f of the scan), the served list %.1f ms (%.2f)\n",
                packMs, packMs / prismSteamScan, servedMs, servedMs / prismSteamScan);
  return 0;
}

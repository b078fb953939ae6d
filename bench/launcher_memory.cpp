// The launcher's resident memory over a day of use: the real program, started without a
// window on a generated home of 10,000 Steam games and the Windows stores in its Wine
// prefix (2,620 games), rescanned 20 times by its window's request. Prints the series; the
// baseline is the size after the first scan, and the ratio is the size after the last one
// over it. Run: build/bench/launcher_memory  (TK_LAUNCHER=<program> measures another build)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/http_client.h"
#include "common/json.h"
#include "proc_status.h"
#include "steam_home.h"
#include "stores_home.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace tk;

namespace {

double rssMiB(pid_t pid, const char* field = "VmRSS") { return bench::procStatus(std::to_string(pid), field) / 1024.0; }
// What the resident memory is made of: the process's own (heap, stacks: RssAnon) and the
// pages of the program and its libraries that it touched (RssFile, shared with every
// other process that maps the same files).
std::string parts(pid_t pid) {
  char out[96];
  std::snprintf(out, sizeof out, "(own %.1f, program and libraries %.1f)", rssMiB(pid, "RssAnon"), rssMiB(pid, "RssFile"));
  return out;
}
long threads(pid_t pid) { return bench::procStatus(std::to_string(pid), "Threads"); }

// TK_LAUNCHER names another build's program, to measure it beside this one in one run.
std::string launcherExe() {
  const char* other = std::getenv("TK_LAUNCHER");
  return other && *other ? other : TK_LAUNCHER_EXE;
}

pid_t start(const fs::path& home, const fs::path& data) {
  std::vector<std::string> args = {launcherExe(), "--no-install", "--no-window", "--data", data.string()};
  std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "XDG_DATA_HOME=" + (home / "share").string(), "PATH=/usr/bin:/bin",
                                  "USER=me"};
  // The allocator's settings are passed on, to compare them.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).starts_with("MALLOC_")) env.push_back(*e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

}  // namespace

int main() {
  fs::path root = fs::temp_directory_path() / ("tk-memory-bench-" + std::to_string(::getpid()));
  fs::path home = root / "home", data = root / "data";
  bench::makeSteamHome(home / ".steam" / "steam", {home / "Games"}, 10000, 5000);
  auto stores = bench::makeStoresHome(home / ".wine", home / "config");
  fs::create_directories(data);
  std::ofstream(data / "config.json") << common::Json{{"auto_scan", false}}.dump();

  pid_t pid = start(home, data);
  if (pid < 0) return 1;
  std::string origin, cookie;
  for (int i = 0; i < 500 && cookie.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::smatch m;
    std::string log = common::readFile(data / "app.log").value_or("");
    if (!std::regex_search(log, m, std::regex(R"(window link: (\S+))"))) continue;
    auto boot = common::send({"GET", m[1].str(), {}, {}, std::chrono::seconds(5)});
    if (!boot || boot->status != 302) continue;
    std::string set = boot->header("Set-Cookie");
    cookie = set.substr(0, set.find(';'));
    origin = m[1].str().substr(0, m[1].str().find("/boot"));
  }
  int status = 0;
  if (cookie.empty()) {
    std::fprintf(stderr, "the launcher did not start\n");
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 1;
  }
  common::Headers h{{"Cookie", cookie}, {"X-TK", "1"}};
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double idle = rssMiB(pid);
  std::printf("idle after start: %.1f MiB %s, %ld threads\n", idle, parts(pid).c_str(), threads(pid));

  std::vector<double> series;
  bool ok = true;
  for (int i = 1; i <= 20; ++i) {
    auto r = common::send({"POST", origin + "/local/scan", h, {}, std::chrono::seconds(120)});
    auto body = r && r->status == 200 ? common::Json::parse(r->body, nullptr, false) : common::Json();
    if (i == 1) std::printf("each scan finds %s games\n", body.is_object() ? body["count"].dump().c_str() : "no");
    ok = ok && body.is_object();
    (void)common::send({"GET", origin + "/local/ping", h, {}, std::chrono::seconds(5)});
    series.push_back(rssMiB(pid));
    std::printf("after scan %2d: %6.1f MiB %s, %ld threads\n", i, series.back(), parts(pid).c_str(), threads(pid));
  }
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  fs::remove_all(root);

  std::printf("launcher_memory idle after start: %.1f MiB  (target <= 12)\n", idle);
  std::printf("launcher_memory after the 20th scan: %.1f MiB  (target <= 20)\n", series.back());
  std::printf("launcher_memory ratio (after the 20th scan / after the 1st): %.2f  (target <= 1.10)\n",
              series.back() / series.front());
  return ok ? 0 : 1;
}

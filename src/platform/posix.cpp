// Linux stand-ins for the Windows services, used by every test and by a Linux user.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace tk::platform {
namespace {

std::string errnoText(int err) { return std::strerror(err); }

// Finds a program on PATH the way a shell would; empty when it is nowhere.
fs::path findOnPath(const std::string& name) {
  auto path = getEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    fs::path dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    fs::path candidate = dir / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

struct SpawnOptions {
  fs::path folder;       // working folder; empty keeps ours
  bool newSession = false;
};

// Starts argv[0] with the given arguments, standard streams on /dev/null.
Expected<pid_t> spawn(const fs::path& program, const std::vector<std::string>& args, const SpawnOptions& opt) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (!opt.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, opt.folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (opt.newSession) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::vector<std::string> argvText;
  argvText.push_back(program.string());
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return common::fail("start " + program.string() + ": " + errnoText(rc));
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void reapLater(pid_t pid) {
  std::thread([pid] { waitFor(pid); }).detach();
}

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void setEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void unsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

fs::path homeDir() {
  if (auto h = getEnv("HOME"); h && !h->empty()) return *h;
  return "/";
}

fs::path desktopDir() { return homeDir() / "Desktop"; }

std::string windowsFolder(const std::string& name) {
  if (auto v = getEnv(name)) return *v;
  if (name == "APPDATA" || name == "LOCALAPPDATA") {
    if (auto xdg = getEnv("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg;
    return (homeDir() / ".local" / "share").string();
  }
  if (name == "USERPROFILE") return homeDir().string();
  return {};
}

Expected<fs::path> executablePath() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return common::fail("executable path: " + ec.message());
  return p;
}

Expected<void> startExe(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder) {
  SpawnOptions opt{folder.empty() ? program.parent_path() : folder, true};
  auto pid = spawn(program, args, opt);
  if (!pid) return std::unexpected(pid.error());
  reapLater(*pid);
  return {};
}

Expected<void> StartDetached(const fs::path& program, const std::vector<std::string>& args) {
  return startExe(program, args, {});
}

Expected<void> shellOpen(const std::string& target, const std::string& args, const fs::path& folder) {
  (void)args;  // xdg-open takes the target alone
  fs::path opener = findOnPath("xdg-open");
  if (opener.empty()) return common::fail("open " + target + ": xdg-open not found");
  auto pid = spawn(opener, {target}, SpawnOptions{folder, true});
  if (!pid) return std::unexpected(pid.error());
  int status = waitFor(*pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return common::fail("open " + target + ": xdg-open failed");
  return {};
}

std::vector<fs::path> browserCandidates() {
  std::vector<fs::path> out;
  for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "chromium-browser"})
    if (auto p = findOnPath(name); !p.empty()) out.push_back(p);
  return out;
}

std::vector<std::string> appWindowArgs(const std::string& link, const fs::path& profileDir) {
  std::vector<std::string> args = {
      "--app=" + link,           "--user-data-dir=" + profileDir.string(), "--no-first-run",
      "--no-default-browser-check", "--window-size=1600,1000",            "--disable-features=Translate",
  };
  // Chromium refuses to run as root without it.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  return args;
}

bool openWindow(const std::string& link, const fs::path& profileDir) {
  auto args = appWindowArgs(link, profileDir);
  for (const auto& browser : browserCandidates()) {
    if (auto pid = spawn(browser, args, {})) {
      reapLater(*pid);
      return true;
    }
  }
  (void)shellOpen(link);
  return false;
}

void exclusiveAddress(std::intptr_t socket) {
  int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace tk::platform

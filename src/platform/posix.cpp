// Linux stand-ins for the Windows services, used by every test and by a Linux user.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/crypto.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/text.h"
#include "platform/platform.h"
#include "platform/reg_text.h"

extern char** environ;

namespace tk::platform {

std::vector<std::string> pathFolders() {
  auto path = getEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    out.push_back(dir.empty() ? "." : dir);
    start = end + 1;
  }
  return out;
}

namespace {

std::string errnoText(int err) { return std::strerror(err); }

// Finds a program on PATH the way a shell would; empty when it is nowhere.
fs::path findOnPath(const std::string& name) {
  for (const auto& dir : pathFolders()) {
    fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

struct SpawnOptions {
  fs::path folder;       // working folder; empty keeps ours
  bool newSession = false;
  int stdoutFd = -1;     // where standard output goes; -1 for /dev/null
  int closeFd = -1;      // a descriptor the child must not keep
  std::vector<std::string> environment;  // "NAME=value" set over ours
};

// Starts argv[0] with the given arguments, standard streams on /dev/null.
Expected<pid_t> spawn(const fs::path& program, const std::vector<std::string>& args, const SpawnOptions& opt) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (opt.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, opt.stdoutFd, 1);
  if (opt.closeFd >= 0) posix_spawn_file_actions_addclose(&actions, opt.closeFd);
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

  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    auto named = [&](const std::string& set) { return entry.substr(0, entry.find('=')) == set.substr(0, set.find('=')); };
    if (std::ranges::none_of(opt.environment, named)) envText.emplace_back(entry);
  }
  envText.insert(envText.end(), opt.environment.begin(), opt.environment.end());
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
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

bool exitedZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Runs a program to its end and gives its exit status and standard output.
Expected<std::pair<int, std::string>> runCapture(const fs::path& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return common::fail("pipe: " + errnoText(errno));
  auto pid = spawn(program, args, SpawnOptions{.stdoutFd = fds[1], .closeFd = fds[0]});
  close(fds[1]);
  if (!pid) {
    close(fds[0]);
    return std::unexpected(pid.error());
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fds[0]);
  return std::pair{waitFor(*pid), out};
}

fs::path configHome() {
  if (auto x = getEnv("XDG_CONFIG_HOME"); x && !x->empty()) return *x;
  return homeDir() / ".config";
}

// The per-user key behind protect: 32 random bytes in a 0600 file outside the data
// folder, made on first use.
Expected<std::string> protectKey() {
  fs::path dir = configHome() / "tarnek-launcher";
  fs::path file = dir / "protect.key";
  if (auto made = common::makeDirs(dir); !made) return std::unexpected(made.error());
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::string key = common::randomBytes(32);
    bool ok = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ok = close(fd) == 0 && ok;
    if (!ok) {
      unlink(file.c_str());
      return common::fail("protect: cannot write the key");
    }
    return key;
  }
  if (errno != EEXIST) return common::fail("protect: " + errnoText(errno));
  auto key = common::readFile(file);
  if (!key) return std::unexpected(key.error());
  if (key->size() != 32) return common::fail("protect: damaged key file " + file.string());
  return *key;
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

namespace {

fs::path xdgDataHome() {
  if (auto xdg = getEnv("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg;
  return homeDir() / ".local" / "share";
}

}  // namespace

std::string windowsFolder(const std::string& name) {
  if (auto v = getEnv(name)) return *v;
  if (name == "APPDATA" || name == "LOCALAPPDATA") return xdgDataHome().string();
  if (name == "USERPROFILE") return homeDir().string();
  return {};
}

fs::path installedExe() {
  return fs::path(windowsFolder("LOCALAPPDATA")) / "Programs" / "Tarnek Launcher" / "TarnekLauncher";
}

fs::path startMenuShortcut() { return fs::path(windowsFolder("APPDATA")) / "applications" / "Tarnek Launcher.desktop"; }

fs::path desktopShortcut() { return desktopDir() / "Tarnek Launcher.desktop"; }

std::string steamRegistryValue() { return {}; }

std::optional<std::string> nativeRegistryValue(RegistryRoot, std::string_view, std::string_view, RegistryView) {
  return std::nullopt;
}

std::optional<std::vector<std::string>> nativeRegistrySubkeys(RegistryRoot, std::string_view, RegistryView) {
  return std::nullopt;
}

Registry openRegistry(const std::string& winePrefix) { return wineRegistry(winePrefix); }

std::vector<std::string> fixedDrives(const std::string& winePrefix) { return wineDrives(winePrefix); }

std::string defaultWinePrefix() {
  auto set = getEnv("WINEPREFIX");
  return set && !set->empty() ? *set : (homeDir() / ".wine").string();
}

Expected<std::string> protect(std::string_view data) {
  auto key = protectKey();
  if (!key) return std::unexpected(key.error());
  return common::seal(*key, data);
}

Expected<std::string> unprotect(std::string_view data) {
  auto key = protectKey();
  if (!key) return std::unexpected(key.error());
  return common::open(*key, data);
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

Expected<void> startInWine(const std::string& prefix, const std::vector<std::string>& args, const fs::path& folder) {
  fs::path wine = findOnPath("wine");
  if (wine.empty()) return common::fail("Wine is not installed");
  SpawnOptions opt{folder, true};
  opt.environment = {"WINEPREFIX=" + prefix};
  auto pid = spawn(wine, args, opt);
  if (!pid) return std::unexpected(pid.error());
  reapLater(*pid);
  return {};
}

Expected<void> shellOpen(const std::string& target, const std::string& args, const fs::path& folder) {
  (void)args;  // xdg-open takes the target alone
  fs::path opener = findOnPath("xdg-open");
  if (opener.empty()) return common::fail("open " + target + ": xdg-open not found");
  auto pid = spawn(opener, {target}, SpawnOptions{folder, true});
  if (!pid) return std::unexpected(pid.error());
  int status = waitFor(*pid);
  if (!exitedZero(status)) return common::fail("open " + target + ": xdg-open failed");
  return {};
}

Expected<void> openAddress(const std::string& address, const std::string& flatpakApp) {
  if (fs::path opener = findOnPath("xdg-open"); !opener.empty()) {
    auto pid = spawn(opener, {address}, SpawnOptions{{}, true});
    if (!pid) return std::unexpected(pid.error());
    if (exitedZero(waitFor(*pid))) return {};
  }
  fs::path flatpak = findOnPath("flatpak");
  if (flatpakApp.empty() || flatpak.empty()) return common::fail(noProgramFor(address));
  auto pid = spawn(flatpak, {"run", flatpakApp, address}, SpawnOptions{{}, true});
  if (!pid) return std::unexpected(pid.error());
  reapLater(*pid);
  return {};
}

std::vector<fs::path> browserCandidates() {
  std::vector<fs::path> out;
  for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "chromium-browser"})
    if (auto p = findOnPath(name); !p.empty()) out.push_back(p);
  return out;
}

std::vector<std::string> flatpakBrowsers() {
  // Flatpak puts a starter of every app it installs in its exports folder.
  std::vector<fs::path> exports = {xdgDataHome() / "flatpak" / "exports" / "bin", "/var/lib/flatpak/exports/bin"};
  std::vector<std::string> out;
  std::error_code ec;
  for (const char* app : {"org.chromium.Chromium", "com.google.Chrome", "com.brave.Browser", "com.microsoft.Edge"})
    for (const auto& dir : exports)
      if (fs::exists(dir / app, ec)) {
        out.push_back(app);
        break;
      }
  return out;
}

bool openWindow(const fs::path& page, const fs::path& profileDir, bool fullScreen) {
  const std::string link = fileURL(page.string());
  auto args = appWindowArgs(link, profileDir, fullScreen);
  // Chromium refuses to run as root without it.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  auto started = [](const fs::path& program, const std::vector<std::string>& argv) {
    auto pid = spawn(program, argv, {});
    if (pid) reapLater(*pid);
    return pid.has_value();
  };
  for (const auto& browser : browserCandidates())
    if (started(browser, args)) return true;
  if (fs::path flatpak = findOnPath("flatpak"); !flatpak.empty())
    for (const auto& app : flatpakBrowsers()) {
      std::vector<std::string> run = {"run"};
      // A Flatpak app sees only its own files: this one page is let in, to be read.
      if (page.string().find(':') == std::string::npos) run.push_back("--filesystem=" + page.string() + ":ro");
      run.push_back(app);
      run.insert(run.end(), args.begin(), args.end());
      if (started(flatpak, run)) return true;
    }
  (void)shellOpen(link);
  return false;
}

Expected<void> writeOwnerOnlyFile(const fs::path& path, std::string_view data) {
  fs::path tmp = path;
  tmp += "." + common::randHex(6) + ".tmp";
  // Created with its final mode: a file made first and restricted after could be opened
  // by someone else in between and read once it is filled.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return common::fail("create " + tmp.string() + ": " + errnoText(errno));
  bool ok = true;
  for (std::size_t at = 0; ok && at < data.size();) {
    ssize_t n = ::write(fd, data.data() + at, data.size() - at);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += static_cast<std::size_t>(n);
  }
  int err = errno;
  ok = ok && ::fsync(fd) == 0;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    ::unlink(tmp.c_str());
    return common::fail("write " + path.string() + ": " + errnoText(err));
  }
  return {};
}

Expected<std::string> pickFile() {
  fs::path zenity = findOnPath("zenity");
  if (zenity.empty()) return common::fail("zenity not found");
  auto run = runCapture(zenity, {"--file-selection", "--title=Pick a game",
                                 "--file-filter=Games (*.exe;*.lnk;*.url) | *.exe *.lnk *.url",
                                 "--filename=" + (desktopDir() / "").string()});
  if (!run) return std::unexpected(run.error());
  auto [status, out] = *run;
  // zenity ends with 1 when the dialog is cancelled or closed.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return std::string();
  if (!exitedZero(status)) return common::fail("zenity failed");
  return std::string(common::trimSpace(out));
}

Expected<void> makeShortcut(const fs::path& shortcut, const fs::path& target) {
  if (oddShortcutCharacters(shortcut.string() + target.string())) return common::fail("odd characters in path");
  std::string exec = target.string();
  std::string quoted;
  for (char c : exec) {
    if (c == '\\') quoted += "\\\\\\\\";  // a backslash inside a quoted Exec argument
    else quoted.push_back(c);
  }
  std::string entry = "[Desktop Entry]\nType=Application\nName=Tarnek Launcher\nExec=\"" + quoted +
                      "\"\nPath=" + target.parent_path().string() + "\nTerminal=false\n";
  // The installation puts the program's icon beside it.
  std::error_code ec;
  if (fs::path icon = target.parent_path() / "icon.png"; fs::is_regular_file(icon, ec))
    entry += "Icon=" + icon.string() + "\nCategories=Game;\n";
  if (auto made = common::makeDirs(shortcut.parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                                              fs::perms::group_exec | fs::perms::others_read |
                                                              fs::perms::others_exec);
      !made)
    return made;
  // Desktops start only .desktop files that are marked executable.
  return common::writeFile(shortcut, entry, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

namespace {

// A Windows program that Wine runs: its own file, as a path of this system. Wine's loader
// is the process's program file, and the Windows program's path is its first argument,
// in the Wine prefix of its environment. Anything else: `loader` as it is.
std::string wineProgram(const fs::path& proc, const std::string& loader) {
  auto cmdline = common::readFile(proc / "cmdline");
  if (!cmdline) return loader;
  std::string program = cmdline->substr(0, cmdline->find('\0'));
  if (program.size() < 3 || program[1] != ':' || program[2] != '\\') return loader;
  std::string prefix;
  auto environ = common::readFile(proc / "environ").value_or("");
  for (std::size_t at = 0; at < environ.size();) {
    std::size_t end = std::min(environ.find('\0', at), environ.size());
    if (std::string_view item(environ.data() + at, end - at); item.starts_with("WINEPREFIX="))
      prefix = std::string(item.substr(11));
    at = end + 1;
  }
  if (prefix.empty()) prefix = (homeDir() / ".wine").string();
  std::string mapped = wineToLinuxPath(prefix, program);
  return mapped.empty() ? loader : mapped;
}

}  // namespace

std::vector<Process> processesInFolder(const std::string& folder) {
  std::vector<Process> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto pid = common::parseInt64(name);
    if (!pid || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    // Another user's process, or one that ended meanwhile, can't be read.
    auto exe = fs::read_symlink(it->path() / "exe", linkError);
    if (linkError) continue;
    std::string path = exe.string();
    // The program file was replaced or deleted while it runs: still that program.
    if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
    if (exe.filename().string().starts_with("wine")) path = wineProgram(it->path(), path);
    if (insideFolder(path, folder, false)) out.push_back({static_cast<std::uint32_t>(*pid), std::move(path)});
  }
  return out;
}

void setUpAllocator() {
  // glibc gives each thread that allocates a pool of its own, up to eight per core, and
  // keeps what is freed in each: the server's threads would hold one scan's garbage each.
  mallopt(M_ARENA_MAX, 2);
  // Blocks from 128 KiB on (file contents, the scan's lists, JSON texts) are mapped on
  // their own. Left to itself glibc raises this limit after the first such block is
  // freed, and the next scan's large blocks then sit among the small ones that outlive it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

void releaseFreedMemory() { malloc_trim(0); }

void exclusiveAddress(std::intptr_t socket) {
  int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace tk::platform

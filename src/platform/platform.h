#pragma once
// Every service of the operating system that the program uses. windows.cpp holds the
// real Windows calls; posix.cpp holds working stand-ins used on Linux and in tests.
// Nothing outside this folder includes an OS header.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace tk::platform {

namespace fs = std::filesystem;
using common::Expected;

// --- Environment -------------------------------------------------------------

// The value of an environment variable; none when it is not set (set but empty is "").
std::optional<std::string> getEnv(const std::string& name);
void setEnv(const std::string& name, const std::string& value);
void unsetEnv(const std::string& name);

// A Windows folder variable (APPDATA, LOCALAPPDATA, USERPROFILE, ProgramData,
// ProgramFiles, ProgramFiles(x86)). A variable that is set is used as it is, even
// when empty; on Linux an unset APPDATA or LOCALAPPDATA means the XDG data folder and
// an unset USERPROFILE the home folder.
std::string windowsFolder(const std::string& name);

// The user's home folder and the desktop folder inside it.
fs::path homeDir();
fs::path desktopDir();

// The path of the running executable.
Expected<fs::path> executablePath();

// Where the program installs itself and its shortcuts: on Windows the per-user
// programs folder and ".lnk" files, on Linux the same folder under the XDG data
// folder and freedesktop ".desktop" files.
fs::path installedExe();
fs::path startMenuShortcut();
fs::path desktopShortcut();

// Steam's folder as Steam itself records it in the registry value SteamPath under
// HKCU\Software\Valve\Steam; empty when there is none, and always on Linux, where the
// scan looks in Steam's places itself.
std::string steamRegistryValue();

// The folders of PATH, in order.
std::vector<std::string> pathFolders();

// --- Registry ----------------------------------------------------------------

enum class RegistryRoot { LocalMachine, CurrentUser };
// The 64-bit or the 32-bit view: on a 64-bit system a 32-bit program's
// HKLM\SOFTWARE\X is HKLM\SOFTWARE\WOW6432Node\X.
enum class RegistryView { Bits64, Bits32 };

class RegText;

// Registry string values and subkey names. On Windows, the registry itself; on Linux,
// that of a Wine prefix (its system.reg and user.reg, read when opened), so that the
// games of Windows stores installed under Wine are found. Keys and names match without
// regard to letter case; paths use "\".
class Registry {
 public:
  Registry();
  ~Registry();
  Registry(Registry&&) noexcept;
  Registry& operator=(Registry&&) noexcept;

  bool hasKey(RegistryRoot root, std::string_view key, RegistryView view = RegistryView::Bits64) const;
  // A string value ("" names the key's default value); none when it is missing or of
  // another type.
  std::optional<std::string> value(RegistryRoot root, std::string_view key, std::string_view name,
                                   RegistryView view = RegistryView::Bits64) const;
  std::vector<std::string> subkeys(RegistryRoot root, std::string_view key,
                                   RegistryView view = RegistryView::Bits64) const;

  // The Wine prefix read; empty for the system's own registry.
  const std::string& winePrefix() const { return prefix_; }

 private:
  friend Registry openRegistry(const std::string& winePrefix);
  friend Registry wineRegistry(const std::string& prefix);
  bool native_ = false;  // the system's own registry (Windows)
  std::string prefix_;
  std::unique_ptr<RegText> machine_, user_;  // a prefix's files, none when missing
};

// This PC's registry: on Windows the real one; on Linux that of the Wine prefix
// `winePrefix` (see defaultWinePrefix).
Registry openRegistry(const std::string& winePrefix);

// The registry of the Wine prefix at `prefix`, on any system; empty when it has none.
Registry wineRegistry(const std::string& prefix);

// "D:\Games\X" as a path inside a Wine prefix: the drive's link in `dosdevices` (letter
// case ignored) with the rest in "/" form; empty when the drive has no link or the path
// is not a drive path.
std::string wineToLinuxPath(const std::string& prefix, std::string_view windowsPath);

// The roots of the fixed drives ("C:\\", "D:\\"), as paths of this system: on Windows
// the system's own; elsewhere the drive links of the Wine prefix `winePrefix` (none
// without one).
std::vector<std::string> fixedDrives(const std::string& winePrefix);

// Where Wine keeps its prefix: WINEPREFIX when set, else ~/.wine; empty on Windows.
std::string defaultWinePrefix();

// --- Data protection ---------------------------------------------------------

// Encrypts a secret so that only the current user can read it back.
Expected<std::string> protect(std::string_view data);
Expected<std::string> unprotect(std::string_view data);

// --- Starting things ---------------------------------------------------------

// Starts a program detached from this process (no console, its own process group or
// session), its standard streams on the null device, in `folder` or, when that is
// empty, the folder that holds the program. A background task reaps it.
Expected<void> startExe(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder);
Expected<void> StartDetached(const fs::path& program, const std::vector<std::string>& args = {});

// Runs `wine` from the PATH with the arguments (a Windows program and its arguments, or
// "start" and an address) in the Wine prefix `prefix`, in `folder` (empty: ours), as
// startExe does; the error "Wine is not installed" when there is no wine. Only Linux
// has it.
Expected<void> startInWine(const std::string& prefix, const std::vector<std::string>& args, const fs::path& folder);

// Asks the desktop to open a path, folder or link.
Expected<void> shellOpen(const std::string& target, const std::string& args = {}, const fs::path& folder = {});

// Opens a launcher's address (steam://…, heroic://…) with the program this system has for
// it; on Linux, when none opens it and `flatpakApp` names the launcher's Flatpak app, with
// `flatpak run`. When nothing opens it, the error noProgramFor(address).
Expected<void> openAddress(const std::string& address, const std::string& flatpakApp = {});
// "No program on this PC opens heroic:// addresses", with the address's scheme.
std::string noProgramFor(std::string_view address);

// The browsers tried for the app window, in order.
std::vector<fs::path> browserCandidates();
// Linux: the Chromium-family Flatpak apps installed for this user or for the system, tried
// with `flatpak run` after those; none elsewhere.
std::vector<std::string> flatpakBrowsers();

// The Windows rule behind browserCandidates: for each of the three folders that is
// not empty, Edge and then Chrome inside it.
std::vector<std::string> windowsBrowserCandidates(std::string_view programFilesX86, std::string_view programFiles,
                                                  std::string_view localAppData);

// Opens a page file in a browser's application mode with its own profile folder; when
// no browser starts, the page goes to the default browser and the result is false.
// `fullScreen` starts it in full screen.
bool openWindow(const fs::path& page, const fs::path& profileDir, bool fullScreen = false);

// A local path ("/home/me/x y.html", "C:\Users\me\x.html", "\\host\share\x.html") as
// a file: URL, every byte outside the unreserved characters percent-encoded.
std::string fileURL(std::string_view path);

// Writes a file that only the current user can open, from the moment it exists (on Linux
// mode 0600, on Windows a protected access list naming this user alone), under a
// temporary name first and then renamed into place. For secrets handed to a program
// through a file rather than its command line.
Expected<void> writeOwnerOnlyFile(const fs::path& path, std::string_view data);

// The arguments that start a browser in application mode on the link.
std::vector<std::string> appWindowArgs(const std::string& link, const fs::path& profileDir, bool fullScreen = false);

// Shows the open-file dialog for a game (a program or a shortcut); the chosen path,
// or empty when the user cancels.
Expected<std::string> pickFile();

// Writes a shortcut to the target program, with the program's folder as working
// folder. Paths holding a quote, backquote or dollar sign are refused.
Expected<void> makeShortcut(const fs::path& shortcut, const fs::path& target);
Expected<void> MakeShortcut(const fs::path& shortcut, const fs::path& target);

// True when the text holds a character that can't go into a shortcut safely.
bool oddShortcutCharacters(std::string_view text);

// --- Processes -------------------------------------------------------------

// A running process and the full path of its executable (UTF-8).
struct Process {
  std::uint32_t pid = 0;
  std::string exe;
  bool operator==(const Process&) const = default;
};

// The running processes whose executable lies inside `folder`, at any depth: on Windows
// the processes of this user (32- and 64-bit alike), on Linux those whose /proc/<pid>/exe
// can be read. A process whose path can't be read is skipped.
std::vector<Process> processesInFolder(const std::string& folder);

// Whether `path` lies inside `folder` (the folder itself is not inside it). Both are
// compared with "\" and "/" alike, "." and ".." resolved and repeated separators
// dropped, and with `foldCase` without regard to case, as Windows compares them; a
// folder is never a prefix of a longer name ("C:\Games\Foo" does not hold
// "C:\Games\FooBar\x.exe").
bool insideFolder(std::string_view path, std::string_view folder, bool foldCase);

// --- Memory ------------------------------------------------------------------

// Sets the allocator up for a program that runs all day and now and then builds and
// drops a whole library: a few memory pools whatever the number of threads, and large
// blocks given back to the system as soon as they are freed. Called once at start,
// before any other thread runs.
void setUpAllocator();

// Hands the memory that the program has freed back to the system, after work that
// built and dropped a lot of it (a scan run).
void releaseFreedMemory();

// --- Listening sockets -------------------------------------------------------

// Lets a listener take a port in TIME_WAIT, but never one another socket still holds.
void exclusiveAddress(std::intptr_t socket);

}  // namespace tk::platform

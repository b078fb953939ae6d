// The parts of the platform layer that are plain text rules, the same on every host.
#include <cctype>

#include "common/paths.h"
#include "common/text.h"
#include "platform/platform.h"

namespace tk::platform {
namespace {

// The names of a path, "." and ".." resolved; a leading "\\?\" is dropped.
std::vector<std::string> pathNames(std::string_view path, bool foldCase) {
  // Dropped so that "\\?\C:\Games" and "C:\Games" give the same names.
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  std::string text = foldCase ? common::unicodeLower(path) : std::string(path);
  std::vector<std::string> names;
  std::size_t at = 0;
  // A separator at the end, or an empty text, leads to one more round with an empty name, which is
  // skipped.
  while (at <= text.size()) {
    auto end = text.find_first_of("\\/", at);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(at, end - at);
    if (name == "..") {
      // With no name left to take back, ".." does nothing: "/a/../../b" gives just "b".
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(std::move(name));
    }
    at = end + 1;
  }
  return names;
}

}  // namespace

// Compares text only: the disk isn't touched and links aren't followed.
bool insideFolder(std::string_view path, std::string_view folder, bool foldCase) {
  auto inner = pathNames(path, foldCase), outer = pathNames(folder, foldCase);
  // An empty folder holds nothing; a Linux folder "/" is the one case of no names.
  if (outer.empty() && !folder.starts_with('/')) return false;
  // Both absolute or both not: "/x" is not inside "x".
  if (path.starts_with('/') != folder.starts_with('/')) return false;
  // Whole names are compared, so "C:\Games2" is not inside "C:\Games", and a folder is not inside
  // itself. The size test must come first, since std::equal reads as many names from inner as
  // outer has.
  return inner.size() > outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

std::vector<std::string> windowsBrowserCandidates(std::string_view programFilesX86, std::string_view programFiles,
                                                  std::string_view localAppData) {
  std::vector<std::string> out;
  for (std::string_view folder : {programFilesX86, programFiles, localAppData}) {
    // An unset variable arrives as an empty folder; joining it would give a path that starts at
    // "Microsoft" or "Google". The order of the list matters, as openWindow takes the first
    // browser that starts.
    if (folder.empty()) continue;
    out.push_back(common::winJoin({folder, "Microsoft", "Edge", "Application", "msedge.exe"}));
    out.push_back(common::winJoin({folder, "Google", "Chrome", "Application", "chrome.exe"}));
  }
  return out;
}

// The arguments are returned unquoted, one per element; quoting is left to whoever builds the
// command line. A profile folder of its own keeps the window apart from the user's normal browser
// session.
std::vector<std::string> appWindowArgs(const std::string& link, const fs::path& profileDir, bool fullScreen) {
  std::vector<std::string> args = {"--app=" + link,
                                   "--user-data-dir=" + common::pathText(profileDir),
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--window-size=1600,1000",
                                   "--disable-features=Translate"};
  if (fullScreen) args.push_back("--start-fullscreen");
  return args;
}

std::string fileURL(std::string_view path) {
  const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  const bool unc = path.starts_with("\\\\");
  // Only a Windows path has "\" for its separator; in a Linux name it is a character.
  const bool windows = drive || unc;
  std::string out = unc ? "file:" : drive ? "file:///" : "file://";
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = windows && path[i] == '\\' ? '/' : path[i];
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || std::string_view("-._~/").find(c) != std::string_view::npos || (drive && i == 1)) {
      out.push_back(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += {'%', kHex[u >> 4], kHex[u & 15]};
    }
  }
  return out;
}

std::string noProgramFor(std::string_view address) {
  std::string_view scheme = address.substr(0, address.find(':'));
  std::string_view form = address.substr(scheme.size()).starts_with("://") ? "://" : ":";
  return "No program on this PC opens " + std::string(scheme) + std::string(form) + " addresses";
}

// makeShortcut on Windows pastes paths into a PowerShell script between single quotes, where a "'"
// as in "Bob's Games" would end the string early. It refuses paths with these characters.
bool oddShortcutCharacters(std::string_view text) { return text.find_first_of("'\"`$") != std::string_view::npos; }

Expected<void> MakeShortcut(const fs::path& shortcut, const fs::path& target) { return makeShortcut(shortcut, target); }

// The empty folder leaves the choice of working directory to startExe; on Windows that is the
// program's own folder.
Expected<void> StartDetached(const fs::path& program, const std::vector<std::string>& args) {
  return startExe(program, args, {});
}

}  // namespace tk::platform

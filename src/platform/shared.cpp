// The parts of the platform layer that are plain text rules, the same on every host.
#include "common/paths.h"
#include "platform/platform.h"

namespace tk::platform {

std::vector<std::string> windowsBrowserCandidates(std::string_view programFilesX86, std::string_view programFiles,
                                                  std::string_view localAppData) {
  std::vector<std::string> out;
  for (std::string_view folder : {programFilesX86, programFiles, localAppData}) {
    if (folder.empty()) continue;
    out.push_back(common::winJoin({folder, "Microsoft", "Edge", "Application", "msedge.exe"}));
    out.push_back(common::winJoin({folder, "Google", "Chrome", "Application", "chrome.exe"}));
  }
  return out;
}

std::vector<std::string> appWindowArgs(const std::string& link, const fs::path& profileDir) {
  return {"--app=" + link,          "--user-data-dir=" + common::pathText(profileDir), "--no-first-run",
          "--no-default-browser-check", "--window-size=1600,1000",           "--disable-features=Translate"};
}

bool oddShortcutCharacters(std::string_view text) { return text.find_first_of("'\"`$") != std::string_view::npos; }

Expected<void> MakeShortcut(const fs::path& shortcut, const fs::path& target) { return makeShortcut(shortcut, target); }

Expected<void> StartDetached(const fs::path& program, const std::vector<std::string>& args) {
  return startExe(program, args, {});
}

}  // namespace tk::platform

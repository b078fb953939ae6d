// Self-installation: a downloaded copy puts itself into the user's programs folder,
// makes its shortcuts, starts the installed copy and ends.
#include "launcher/install.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/text.h"
#include "dist.h"
#include "platform/platform.h"

namespace tk::launcher {

namespace fs = std::filesystem;

bool sameInstallPath(const fs::path& a, const fs::path& b) {
  // Windows paths ignore letter case; the cleaning makes "C:/x/../y" and "c:\y" alike.
  return common::equalFoldASCII(common::winClean(common::pathText(a)), common::winClean(common::pathText(b)));
}

common::Expected<void> copyExe(const fs::path& source, const fs::path& destination) {
  std::FILE* in = common::openFile(source, "rb");
  if (!in) return common::fail("open " + common::pathText(source) + ": " + std::strerror(errno));
  fs::path tmp = destination;
  tmp += ".tmp";
  std::FILE* out = common::openFile(tmp, "wb");
  if (!out) {
    std::fclose(in);
    return common::fail("create " + common::pathText(tmp) + ": " + std::strerror(errno));
  }
  char buf[1 << 16];
  std::size_t n;
  bool ok = true;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
  ok = ok && !std::ferror(in);
  ok = (std::fclose(out) == 0) && ok;
  if (!ok) {
    std::fclose(in);
    return common::fail("copy to " + common::pathText(tmp) + " failed");
  }
  std::error_code ec;
  // The installed copy must be startable where files carry an executable bit.
  fs::permissions(tmp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec,
                  fs::perm_options::replace, ec);
  fs::remove(destination, ec);
  fs::rename(tmp, destination, ec);
  std::fclose(in);
  if (ec) return common::fail("rename " + common::pathText(tmp) + ": " + ec.message());
  return {};
}

bool installSelf() {
  auto exe = platform::executablePath();
  if (!exe) return false;
  fs::path target = platform::installedExe();
  if (sameInstallPath(*exe, target)) return false;
  (void)common::makeDirs(target.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
  if (!copyExe(*exe, target)) return false;
#ifndef _WIN32
  // A Linux menu entry takes its icon from a picture file; ours lies beside the program
  // (the Windows executable carries its own).
  if (auto icon = Dist().file("dist/steam/icon.png"))
    (void)common::writeFileAtomic(target.parent_path() / "icon.png", *icon,
                                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
#endif
  // A missing shortcut doesn't stop the installed copy from running, but the log says so.
  auto shortcut = [&](const fs::path& file) {
    if (auto made = platform::MakeShortcut(file, target); !made)
      common::logLine("shortcut " + common::pathText(file) + ": " + made.error().message);
  };
  shortcut(platform::startMenuShortcut());
  std::error_code ec;
  if (fs::exists(platform::desktopDir(), ec)) shortcut(platform::desktopShortcut());
  return platform::StartDetached(target).has_value();
}

}  // namespace tk::launcher

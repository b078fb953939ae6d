#include "client/update_flow.h"

#include <thread>

#include "platform/platform.h"

namespace tk::client {

void removeOldExe(const std::filesystem::path& exe, int tries, std::chrono::milliseconds wait) {
  std::filesystem::path old = exe;
  old += ".old";
  for (int i = 0; i < tries; ++i) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(old, ec))) return;
    if (std::filesystem::remove(old, ec) && !ec) return;
    if (i + 1 < tries) std::this_thread::sleep_for(wait);
  }
}

void CleanOldExe() {
  if (auto exe = platform::executablePath()) removeOldExe(*exe);
}

}  // namespace tk::client

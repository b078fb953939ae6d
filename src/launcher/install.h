#pragma once
#include <filesystem>

#include "common/error.h"

namespace tk::launcher {

// Installs this copy into the user's programs folder and starts the installed copy;
// true only when that copy was started and this process must end.
bool installSelf();

// Copies a file through a temporary one beside the destination (its name + ".tmp").
common::Expected<void> copyExe(const std::filesystem::path& source, const std::filesystem::path& destination);

// Whether two paths name the same file by the Windows rules: cleaned, case ignored.
bool sameInstallPath(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tk::launcher

#pragma once
// The part of the self-update that runs at every start.
#include <chrono>
#include <filesystem>

namespace tk::client {

// Removes the executable that an installed update left beside ours (our path + ".old").
// The previous process may still hold the file for a moment, so a failed removal is
// tried again; after the last try the file waits for the next start.
void CleanOldExe();
void removeOldExe(const std::filesystem::path& exe, int tries = 10,
                  std::chrono::milliseconds wait = std::chrono::milliseconds(500));

}  // namespace tk::client

#pragma once
// Whole-file reads and writes for the program's own data files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace tk::common {

namespace fs = std::filesystem;

inline constexpr fs::perms kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;
inline constexpr fs::perms kPrivateDir = fs::perms::owner_all;

// std::fopen for a path of the host's kind: Windows paths are UTF-16 and need _wfopen.
std::FILE* openFile(const fs::path& path, const char* mode);

Expected<std::string> readFile(const fs::path& path);

// Reads a file that another program keeps: only a regular file (a pipe, a device or a
// socket in its place is refused without waiting on it, also behind a link), and only
// when it holds at most `most` bytes; a longer one is refused whole.
Expected<std::string> readOthersFile(const fs::path& path, std::size_t most);

// Writes (creating or truncating) and sets the mode.
Expected<void> writeFile(const fs::path& path, std::string_view data, fs::perms mode = kPrivateFile);

// Writes to path + ".tmp", flushes it to the disk, then renames it over path, so a
// reader, and the file after a crash or a power cut, is the old file or the new one and
// never half of either.
Expected<void> writeFileAtomic(const fs::path& path, std::string_view data, fs::perms mode = kPrivateFile);

// Moves a file of the user's that couldn't be read to NAME.broken (replacing an older
// one), so that nothing saved later takes its place, and logs where it went.
void keepBroken(const fs::path& file);

// Creates a folder with all missing parents; the folders made get the given mode.
Expected<void> makeDirs(const fs::path& dir, fs::perms mode = kPrivateDir);

}  // namespace tk::common

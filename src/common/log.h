#pragma once
// The process-wide line logger. Every line starts with the local date and time
// ("2025/03/09 18:04:31 "). Until a file is set, lines go to standard error.
#include <filesystem>
#include <string_view>

namespace tk::common {

// Opens (creating or emptying) the log file with mode 0600; false when it can't.
bool logToFile(const std::filesystem::path& path);

void logLine(std::string_view line);

// Flushes and closes the file; later lines go to standard error.
void closeLog();

}  // namespace tk::common

#include "common/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "common/files.h"

namespace tk::common {
namespace {

std::mutex logMu;
std::FILE* logFile = nullptr;

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

}  // namespace

bool logToFile(const std::filesystem::path& path) {
  // Empty the file, then write in append mode: when a later start empties the log
  // again, our next lines land at its new end instead of behind a hole of zeros.
  std::FILE* f = openFile(path, "w");
  if (!f) return false;
  std::fclose(f);
  f = openFile(path, "a");
  if (!f) return false;
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  std::scoped_lock lock(logMu);
  if (logFile) std::fclose(logFile);
  logFile = f;
  return true;
}

void logLine(std::string_view line) {
  std::string text = stamp();
  text.append(line);
  if (text.back() != '\n') text.push_back('\n');
  std::scoped_lock lock(logMu);
  std::FILE* out = logFile ? logFile : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

void closeLog() {
  std::scoped_lock lock(logMu);
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
}

}  // namespace tk::common

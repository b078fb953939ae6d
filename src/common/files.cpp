#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/log.h"
#include "common/paths.h"

namespace tk::common {
namespace {

Error ioError(std::string_view what, const fs::path& path, int err) {
  return Error{std::string(what) + " " + pathText(path) + ": " + std::strerror(err)};
}

}  // namespace

std::FILE* openFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
  std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
#else
  return std::fopen(path.c_str(), mode);
#endif
}

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

Error tooLarge(const fs::path& path, std::size_t most) {
  return Error{"read " + pathText(path) + ": larger than " + std::to_string(most) + " bytes"};
}

}  // namespace

#ifdef _WIN32
namespace {

// What is left of a file opened for reading, at most `most` bytes.
Expected<std::string> readOpen(std::FILE* f, const fs::path& path, std::size_t most) {
  std::string data;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (n > most - data.size()) {
      std::fclose(f);
      return std::unexpected(tooLarge(path, most));
    }
    data.append(buf, n);
  }
  bool bad = std::ferror(f);
  int err = errno;
  std::fclose(f);
  if (bad) return std::unexpected(ioError("read", path, err));
  return data;
}

}  // namespace

Expected<std::string> readFile(const fs::path& path) {
  std::FILE* f = openFile(path, "rb");
  if (!f) return std::unexpected(ioError("open", path, errno));
  return readOpen(f, path, kNoLimit);
}

Expected<std::string> readOthersFile(const fs::path& path, std::size_t most) {
  Error notRegular{"read " + pathText(path) + ": not a regular file"};
  // A device is not opened at all; a pipe or a device (CON, \\.\pipe\...) put there since
  // would keep a read waiting, and is told by the open file.
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(path, ec))) return std::unexpected(notRegular);
  std::FILE* f = openFile(path, "rb");
  if (!f) return std::unexpected(ioError("open", path, errno));
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK) {
    std::fclose(f);
    return std::unexpected(notRegular);
  }
  return readOpen(f, path, most);
}
#else
namespace {

// What is left of an open file of about `size` bytes (-1: unknown yet), at most `most`
// bytes; closes it. Straight system calls: stdio would add a buffer, and a lock on its
// list of open files that threads reading side by side queue on.
Expected<std::string> readOpen(int fd, const fs::path& path, std::size_t most, off_t size = -1) {
  struct stat st {};
  std::string data;
  if (size < 0 && ::fstat(fd, &st) == 0) size = st.st_size;
  // The size is a hint (the file may change while it is read); reading goes on to the end.
  if (size > 0) data.resize(std::min(static_cast<std::size_t>(size), most) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == data.size()) data.resize(std::max<std::size_t>(2 * data.size(), 65536));
    // One byte past the limit tells a file of exactly `most` bytes from a longer one.
    std::size_t room = std::min(data.size() - have, most == kNoLimit ? kNoLimit : most + 1 - have);
    ssize_t n = ::read(fd, data.data() + have, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return std::unexpected(ioError("read", path, err));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > most) {
      ::close(fd);
      return std::unexpected(tooLarge(path, most));
    }
  }
  ::close(fd);
  data.resize(have);
  return data;
}

}  // namespace

Expected<std::string> readFile(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ioError("open", path, errno));
  return readOpen(fd, path, kNoLimit);
}

Expected<std::string> readOthersFile(const fs::path& path, std::size_t most) {
  auto notRegular = [&] { return std::unexpected(Error{"read " + pathText(path) + ": not a regular file"}); };
  // Opening some devices does something of its own: a special file is not opened at all.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(ioError("open", path, errno));
  if (!S_ISREG(st.st_mode)) return notRegular();
  // Without O_NONBLOCK, opening a FIFO put there since waits for a writer that may never
  // come; the open file is checked again.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(ioError("open", path, errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return notRegular();
  }
  if (static_cast<std::uintmax_t>(st.st_size) > most) {
    ::close(fd);
    return std::unexpected(tooLarge(path, most));
  }
  return readOpen(fd, path, most, st.st_size);
}
#endif

namespace {

// Hands what the system holds of an open file to the disk, so that it survives a power
// cut or a crash of the machine, not only of the program.
bool toDisk(std::FILE* f) {
#ifdef _WIN32
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != 0;
#else
  return ::fsync(fileno(f)) == 0;
#endif
}

// A rename is written in its folder: on Linux the folder itself is flushed too.
void folderToDisk([[maybe_unused]] const fs::path& dir) {
#ifndef _WIN32
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
#endif
}

Expected<void> writeAndFlush(const fs::path& path, std::string_view data, fs::perms mode, bool durable) {
  std::FILE* f = openFile(path, "wb");
  if (!f) return std::unexpected(ioError("open", path, errno));
  std::error_code ec;
  fs::permissions(path, mode, fs::perm_options::replace, ec);
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0 && (!durable || toDisk(f));
  int err = errno;
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (!ok) return std::unexpected(ioError("write", path, err));
  return {};
}

}  // namespace

Expected<void> writeFile(const fs::path& path, std::string_view data, fs::perms mode) {
  return writeAndFlush(path, data, mode, false);
}

Expected<void> writeFileAtomic(const fs::path& path, std::string_view data, fs::perms mode) {
  fs::path tmp = path;
  tmp += ".tmp";
  if (auto r = writeAndFlush(tmp, data, mode, true); !r) return r;
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return fail("rename " + pathText(tmp) + ": " + ec.message());
  folderToDisk(path.parent_path());
  return {};
}

void keepBroken(const fs::path& file) {
  fs::path kept = file;
  kept += ".broken";
  std::error_code ec;
  fs::rename(file, kept, ec);
  std::string name = pathText(file.filename());
  if (ec) logLine(name + " couldn't be read, nor kept aside: " + ec.message());
  else logLine(name + " couldn't be read; kept as " + name + ".broken");
}

Expected<void> makeDirs(const fs::path& dir, fs::perms mode) {
  std::vector<fs::path> made;
  std::error_code ec;
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    made.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(dir, ec);
  if (ec) return fail("mkdir " + pathText(dir) + ": " + ec.message());
  for (const auto& p : made) fs::permissions(p, mode, fs::perm_options::replace, ec);
  return {};
}

}  // namespace tk::common

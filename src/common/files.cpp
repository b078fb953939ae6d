#include "common/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace tk::common {
namespace {

Error ioError(std::string_view what, const fs::path& path, int err) {
  return Error{std::string(what) + " " + path.string() + ": " + std::strerror(err)};
}

}  // namespace

Expected<std::string> readFile(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(ioError("open", path, errno));
  std::string data;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  bool bad = std::ferror(f);
  int err = errno;
  std::fclose(f);
  if (bad) return std::unexpected(ioError("read", path, err));
  return data;
}

static Expected<void> writeAndFlush(const fs::path& path, std::string_view data, fs::perms mode) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::unexpected(ioError("open", path, errno));
  std::error_code ec;
  fs::permissions(path, mode, fs::perm_options::replace, ec);
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0;
  int err = errno;
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (!ok) return std::unexpected(ioError("write", path, err));
  return {};
}

Expected<void> writeFile(const fs::path& path, std::string_view data, fs::perms mode) {
  return writeAndFlush(path, data, mode);
}

Expected<void> writeFileAtomic(const fs::path& path, std::string_view data, fs::perms mode) {
  fs::path tmp = path;
  tmp += ".tmp";
  if (auto r = writeAndFlush(tmp, data, mode); !r) return r;
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return fail("rename " + tmp.string() + ": " + ec.message());
  return {};
}

Expected<void> makeDirs(const fs::path& dir, fs::perms mode) {
  std::vector<fs::path> made;
  std::error_code ec;
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    made.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(dir, ec);
  if (ec) return fail("mkdir " + dir.string() + ": " + ec.message());
  for (const auto& p : made) fs::permissions(p, mode, fs::perm_options::replace, ec);
  return {};
}

}  // namespace tk::common

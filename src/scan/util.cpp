#include "scan/util.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <future>
#include <iterator>
#include <system_error>
#include <thread>
#include <type_traits>

#include "common/crypto.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tk::scan {
namespace {

bool gidChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

std::string MakeGID(std::string_view source, std::string_view id) {
  if (!id.empty() && id.size() <= 100 && std::all_of(id.begin(), id.end(), gidChar))
    return std::string(source) + ":" + std::string(id);
  std::string digest = common::sha1(common::unicodeLower(id));
  return std::string(source) + ":" + common::hexEncode(std::string_view(digest).substr(0, 10));
}

std::string trimTitle(std::string_view title) {
  // Most titles are printable ASCII: trimming and cutting them needs no Unicode tables.
  if (std::all_of(title.begin(), title.end(), [](char c) { return c >= 32 && c < 127; })) {
    auto b = title.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    std::string_view t = title.substr(b, title.find_last_not_of(' ') - b + 1);
    return std::string(t.substr(0, 120));
  }
  std::string kept;
  kept.reserve(title.size());
  for (char c : title)
    if (static_cast<unsigned char>(c) >= 32) kept.push_back(c);
  std::string valid = common::validUTF8(kept);
  return std::string(common::firstCodePoints(common::trimUnicodeSpace(valid), 120));
}

bool notAGame(std::string_view title) {
  static constexpr std::string_view words[] = {"redistributable", "soundtrack", " ost", "artbook", "dedicated server",
                                               "steamvr"};
  std::string lower;
  std::string_view t = title;
  if (!std::all_of(title.begin(), title.end(), [](char c) { return c >= 0 && !(c >= 'A' && c <= 'Z'); })) {
    lower = common::unicodeLower(title);
    t = lower;
  }
  for (std::string_view word : words)
    if (t.find(word) != std::string_view::npos) return true;
  return false;
}

std::string cleanPath(std::string_view p, Flavour f) {
  return f == Flavour::Windows ? common::winClean(p) : common::cleanSlashPath(p);
}

static std::string joinParts(std::span<const std::string_view> parts, Flavour f) {
  if (f == Flavour::Windows) return common::winJoin(parts);
  std::string joined;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  return joined.empty() ? "" : common::cleanSlashPath(joined);
}

std::string joinPath(std::initializer_list<std::string_view> parts, Flavour f) {
  return joinParts(std::span<const std::string_view>(parts.begin(), parts.size()), f);
}

namespace {

// Walks depth-first in name order, without following links; counts each entry reached.
void walkSize(const fs::path& p, fs::file_type type, std::int64_t limit, std::int64_t& count, std::int64_t& sum) {
  if (count >= limit) return;
  ++count;
  std::error_code ec;
  if (type == fs::file_type::symlink) {
    // A link counts with its own size, the length of the path it holds.
    auto target = fs::read_symlink(p, ec);
    if (!ec) sum += static_cast<std::int64_t>(target.native().size());
    return;
  }
  if (type != fs::file_type::directory) {
    auto size = fs::file_size(p, ec);
    if (!ec) sum += static_cast<std::int64_t>(size);
    return;
  }
  struct Entry {
    std::string name;
    fs::path path;
    fs::file_type type;
  };
  std::vector<Entry> entries;
  for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
    // The listing already knows each entry's type; asking the system again per entry
    // would double the cost of walking a large instance folder.
    std::error_code sec;
    fs::file_type t = it->is_symlink(sec) ? fs::file_type::symlink : fs::file_type::none;
    if (!sec && t == fs::file_type::none) t = it->is_directory(sec) ? fs::file_type::directory : fs::file_type::regular;
    if (sec) continue;
    entries.push_back({common::pathText(it->path().filename()), it->path(), t});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const auto& e : entries) {
    if (count >= limit) return;
    walkSize(e.path, e.type, limit, count, sum);
  }
}

#ifndef _WIN32
// The same walk on an open folder: each entry is asked about by its name in the folder,
// not by a whole path that the system would resolve part by part again, which was most
// of the time a large instance folder took. Below kMostOpen open folders, a deeper tree
// goes on by path, so that no tree can use up the program's descriptors.
constexpr int kMostOpen = 32;

void walkOpenFolder(int dir, const fs::path& path, int depth, std::int64_t limit, std::int64_t& count,
                    std::int64_t& sum) {
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return;
  }
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> entries;
  while (const dirent* e = ::readdir(listing)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), e->d_type});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const auto& e : entries) {
    if (count >= limit) break;
    unsigned char type = e.type;
    struct stat st {};
    bool stated = false;
    if (type == DT_UNKNOWN) {
      if (::fstatat(dir, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      stated = true;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type != DT_DIR) {
      ++count;
      // A link counts with its own size, the length of the path it holds; a pipe or a
      // device counts nothing.
      if ((stated || ::fstatat(dir, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) &&
          (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        sum += static_cast<std::int64_t>(st.st_size);
      continue;
    }
    if (depth + 1 >= kMostOpen) {
      walkSize(path / e.name, fs::file_type::directory, limit, count, sum);
      continue;
    }
    ++count;
    int sub = ::openat(dir, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) walkOpenFolder(sub, path / e.name, depth + 1, limit, count, sum);
  }
  ::closedir(listing);
}
#endif

}  // namespace

std::int64_t dirSize(const std::string& root, std::int64_t limit) {
  std::error_code ec;
  const fs::path path = common::u8path(root);
  auto st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return 0;
  std::int64_t count = 0, sum = 0;
#ifndef _WIN32
  if (st.type() == fs::file_type::directory && limit > 0) {
    if (int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); dir >= 0) {
      count = 1;
      walkOpenFolder(dir, path, 0, limit, count, sum);
    }
    return sum;
  }
#endif
  walkSize(path, st.type(), limit, count, sum);
  return sum;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(fs::status(common::u8path(path), ec));
}

bool isRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(fs::status(common::u8path(path), ec));
}

namespace {

// Whether `path` is `root` or below it, part by part; both already resolved.
bool within(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

}  // namespace

std::string pictureInside(const std::string& path, std::initializer_list<std::string_view> folders) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::path real = fs::canonical(common::u8path(path), ec);
  if (ec || !fs::is_regular_file(fs::status(real, ec))) return {};
  for (std::string_view folder : folders) {
    if (folder.empty()) continue;
    fs::path root = fs::canonical(common::u8path(folder), ec);
    if (!ec && within(real, root)) return common::pathText(real);
  }
  return {};
}

std::string hostPath(const Env& env, std::string_view windowsPath) {
  if (env.wine_prefix.empty()) return std::string(windowsPath);
  return platform::wineToLinuxPath(env.wine_prefix, windowsPath);
}

const platform::Registry& registryOf(const Env& env) {
  static const platform::Registry none;
  return env.registry ? *env.registry : none;
}

std::string hostSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '/' || c == '\\') c = kHost == Flavour::Windows ? '\\' : '/';
  return out;
}

std::string_view lastPathPart(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  auto cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string arg;
  bool inArg = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      arg += '"';
      inArg = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(std::exchange(arg, {}));
      inArg = false;
    } else {
      arg += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(std::move(arg));
  return args;
}

std::string firstExisting(const std::vector<std::string>& paths) {
  for (const auto& p : paths)
    if (exists(p)) return p;
  return {};
}

std::vector<std::string> folderNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(common::u8path(dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->is_directory(sec)) names.push_back(common::pathText(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string progFile(std::initializer_list<std::string_view> parts, const Env& env) {
  for (const auto& folder : env.program_files) {
    std::vector<std::string_view> all{folder};
    all.insert(all.end(), parts.begin(), parts.end());
    std::string joined = joinParts(all, kHost);
    if (exists(joined)) return joined;
  }
  return {};
}

std::optional<Launch> linuxProgram(const Env& env, std::string_view name, std::string_view flatpakApp,
                                   std::vector<std::string> args) {
  auto onPath = [&](std::string_view program) {
    for (const auto& dir : env.path)
      if (std::string p = joinPath({dir, program}); exists(p)) return p;
    return std::string();
  };
  if (std::string p = onPath(name); !p.empty()) return Launch{"exe", p, std::move(args), {}};
  std::string flatpak = onPath("flatpak");
  if (flatpak.empty() || flatpakApp.empty()) return std::nullopt;
  args.insert(args.begin(), {"run", std::string(flatpakApp)});
  return Launch{"exe", flatpak, std::move(args), {}};
}

bool windowsLauncherData(const Env& env, std::string_view dataFolder) {
  if (env.wine_prefix.empty()) return true;
  const std::string& root = env.win.app_data;
  return !root.empty() && dataFolder.starts_with(root) &&
         (dataFolder.size() == root.size() || dataFolder[root.size()] == '/');
}

std::string readFile(const std::string& path, std::size_t most) {
  return common::readOthersFile(common::u8path(path), most).value_or("");
}

fs::file_time_type modTime(const std::string& path) {
  std::error_code ec;
  auto t = fs::last_write_time(common::u8path(path), ec);
  return ec ? fs::file_time_type::min() : t;
}

void copyFile(const std::string& from, const std::string& to, std::size_t most) {
  if (auto bytes = common::readOthersFile(common::u8path(from), most))
    (void)common::writeFile(common::u8path(to), *bytes);
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy match with one backtrack point for the last "*".
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// A listed entry's name, without building a path for it.
std::string entryName(const fs::directory_entry& e) {
#ifdef _WIN32
  return common::pathText(e.path().filename());
#else
  const std::string& p = e.path().native();
  return p.substr(p.rfind('/') + 1);
#endif
}

// `base / name` for a plain name, as text.
std::string childPath(const std::string& base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out;
  out.reserve(base.size() + 1 + name.size());
  out = base;
  char last = base.back();
  if (last != '/' && last != static_cast<char>(fs::path::preferred_separator))
    out.push_back(static_cast<char>(fs::path::preferred_separator));
  out.append(name);
  return out;
}

}  // namespace

std::vector<std::string> listMatching(const std::string& dir, std::initializer_list<std::string_view> parts) {
  std::vector<std::string> current{dir};
  bool listed = false;  // the paths came from a listing of the last part, so they exist
  for (auto part : parts) {
    std::vector<std::string> next;
    listed = part.find_first_of("*?") != std::string_view::npos;
    for (const auto& base : current) {
      if (!listed) {
        next.push_back(childPath(base, part));
        continue;
      }
      std::vector<std::string> names;
      std::error_code ec;
      for (fs::directory_iterator it(common::u8path(base), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = entryName(*it);
        if (wildcardMatch(part, name)) names.push_back(std::move(name));
      }
      std::sort(names.begin(), names.end());
      for (const auto& name : names) next.push_back(childPath(base, name));
    }
    current = std::move(next);
  }
  if (!listed)
    std::erase_if(current, [](const std::string& p) {
      std::error_code ec;
      return !fs::exists(fs::symlink_status(common::u8path(p), ec));
    });
  return current;
}

void parallelFor(std::size_t n, std::size_t perThread, const std::function<void(std::size_t)>& work) {
  perThread = std::max<std::size_t>(perThread, 1);
  std::size_t threads =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 4, (n + perThread - 1) / perThread});
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto run = [&] {
    for (std::size_t i; !failed && (i = next.fetch_add(1)) < n;) {
      try {
        work(i);
      } catch (...) {
        failed = true;
        throw;
      }
    }
  };
  std::vector<std::future<void>> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.push_back(std::async(std::launch::async, run));
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running do the rest
    }
  }
  std::exception_ptr error;
  try {
    run();
  } catch (...) {
    error = std::current_exception();
  }
  for (auto& helper : helpers) {
    try {
      helper.get();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tk::scan

namespace tk::scan {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly n digits at s[i].
bool digits(std::string_view s, std::size_t& i, std::size_t n, int& out) {
  if (i + n > s.size()) return false;
  out = 0;
  for (std::size_t k = 0; k < n; ++k) {
    char c = s[i + k];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  i += n;
  return true;
}

enum class Zone { Required, RequiredNoZ, None };

// "YYYY-MM-DD<sep>HH:MM:SS[.frac]" plus the zone as asked; none when it doesn't fit.
std::optional<std::int64_t> dateTime(std::string_view s, char sep, Zone zone) {
  std::size_t i = 0;
  int y, mo, d, h, mi, se;
  auto lit = [&](char c) { return i < s.size() && s[i++] == c; };
  if (!digits(s, i, 4, y) || !lit('-') || !digits(s, i, 2, mo) || !lit('-') || !digits(s, i, 2, d) || !lit(sep) ||
      !digits(s, i, 2, h) || !lit(':') || !digits(s, i, 2, mi) || !lit(':') || !digits(s, i, 2, se))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  if (i < s.size() && s[i] == '.') {
    std::size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  std::int64_t offset = 0;
  if (zone == Zone::None) {
    if (i != s.size()) return std::nullopt;
  } else if (i < s.size() && s[i] == 'Z' && zone == Zone::Required) {
    if (++i != s.size()) return std::nullopt;
  } else {
    if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return std::nullopt;
    int sign = s[i++] == '-' ? -1 : 1, oh, om;
    if (!digits(s, i, 2, oh) || !lit(':') || !digits(s, i, 2, om) || i != s.size() || oh > 23 || om > 59)
      return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  }
  return daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + se -
         offset;
}

}  // namespace

std::int64_t parseTime(std::string_view text) {
  std::string_view t = common::trimUnicodeSpace(text);
  if (t.empty()) return 0;
  if (auto n = parseInt64(t)) return *n > 1000000000000LL ? *n / 1000 : *n;
  for (auto form : {std::pair{'T', Zone::Required}, std::pair{' ', Zone::RequiredNoZ}, std::pair{' ', Zone::None},
                    std::pair{'T', Zone::None}})
    if (auto v = dateTime(t, form.first, form.second)) return *v;
  return 0;
}

bool isAbsolutePath(std::string_view p) {
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && sep(p[2])) return true;
  if (p.size() >= 2 && sep(p[0]) && sep(p[1])) return true;
  return kHost == Flavour::Posix && p.starts_with('/');
}

}  // namespace tk::scan

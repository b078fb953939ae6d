#include "common/paths.h"

#include <vector>

namespace tk::common {

std::filesystem::path u8path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathText(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

std::string cleanWith(std::string_view path, char sep) {
  bool rooted = !path.empty() && path.front() == sep;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find(sep, start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? std::string(1, sep) : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(sep);
    out.append(parts[i]);
  }
  return out.empty() ? "." : out;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of a leading "C:" or "\\host\share"; 0 when there is none.
std::size_t volumeLength(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && isLetter(p[0])) return 2;
  if (p.size() >= 5 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\' && p[2] != '.') {
    auto host = p.find('\\', 2);
    if (host == std::string_view::npos || host + 1 >= p.size() || p[host + 1] == '\\') return 0;
    auto share = p.find('\\', host + 1);
    return share == std::string_view::npos ? p.size() : share;
  }
  return 0;
}

}  // namespace

std::string cleanSlashPath(std::string_view path) {
  // Already clean (no empty, "." or ".." parts, no trailing slash): nothing to do.
  bool clean = !path.empty() && !path.ends_with('/') && path.find("//") == std::string_view::npos &&
               path.find("/.") == std::string_view::npos && !path.starts_with("./") && path != "." && path != ".." &&
               !path.starts_with("../");
  if (clean || path == "/") return std::string(path);
  return cleanWith(path, '/');
}

std::string winClean(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '/') c = '\\';
  std::size_t vol = volumeLength(p);
  std::string rest = p.substr(vol);
  if (vol > 0 && rest.empty()) return p;
  return p.substr(0, vol) + cleanWith(rest, '\\');
}

std::string winJoin(std::span<const std::string_view> parts) {
  std::string joined;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('\\');
    joined.append(part);
  }
  return joined.empty() ? "" : winClean(joined);
}

}  // namespace tk::common

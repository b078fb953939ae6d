#include "saves.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/text.h"

namespace tk::server {
namespace {

// The folders a portable path may start from, as the program resolves them on each PC.
constexpr std::array<std::string_view, 12> kPlaceholders = {
    "<base>",          "<home>",         "<winAppData>", "<winLocalAppData>", "<winLocalAppDataLow>", "<winDocuments>",
    "<winPublic>",     "<winProgramData>", "<winDir>",   "<xdgData>",         "<xdgConfig>",          "<steamUserdata>"};

constexpr std::size_t kMaxPath = 1024;

bool hexLower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A name of a path, between two "/": a character below space, DEL or one of the C1
// controls would let a save's name carry terminal escapes or break the file systems
// that refuse them.
bool validName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
    if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xa0) return false;
  }
  return true;
}

}  // namespace

bool validSha256(std::string_view name) {
  if (name.size() != 64) return false;
  for (char c : name)
    if (!hexLower(c)) return false;
  return true;
}

bool validPcId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

bool validSavePath(std::string_view path) {
  if (path.size() > kMaxPath || common::validUTF8(path) != path) return false;
  auto slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view head = path.substr(0, slash);
  bool known = false;
  for (auto p : kPlaceholders) known = known || head == p;
  if (!known) return false;
  std::string_view rest = path.substr(slash + 1);
  for (;;) {
    auto next = rest.find('/');
    if (!validName(rest.substr(0, next))) return false;
    if (next == std::string_view::npos) return true;
    rest.remove_prefix(next + 1);
  }
}

std::string zipEntryName(std::string_view path) {
  if (!path.starts_with('<')) return std::string(path);
  auto close = path.find('>');
  if (close == std::string_view::npos) return std::string(path);
  return std::string(path.substr(1, close - 1)).append(path.substr(close + 1));
}

std::string pathKey(std::string_view path) { return common::unicodeLower(path); }

std::string sizeText(std::int64_t bytes) {
  if (bytes <= 0) return "0 GB";
  double g = static_cast<double>(bytes) / 1e9;
  char out[40];
  if (g >= 100) std::snprintf(out, sizeof out, "%.0f GB", g);
  else if (g >= 10) std::snprintf(out, sizeof out, "%.1f GB", g);
  else if (g >= 1) std::snprintf(out, sizeof out, "%.2f GB", g);
  else std::snprintf(out, sizeof out, "%.0f MB", std::max(1.0, std::round(static_cast<double>(bytes) / 1e6)));
  return out;
}

std::string zipFileName(std::string_view title, std::int64_t at) {
  std::time_t t = static_cast<std::time_t>(at);
  std::tm day{};
  gmtime_r(&t, &day);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &day);
  return std::string(title) + " saves " + date + ".zip";
}

std::string attachmentHeader(std::string_view name) {
  std::string plain, encoded;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                c == '_' || c == '~';
    plain.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? ch : '_');
    if (safe) {
      encoded.push_back(ch);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace tk::server

/*
 * Answers registry questions from the text files in a Wine prefix and maps Windows paths and
 * drives of that prefix to Linux ones. wineRegistry loads system.reg and user.reg into one RegText
 * each, whose constructor scans the text once and indexes its sections by lower-case key. A
 * Registry lookup goes to the native functions when native_ is set; otherwise it picks the file by
 * root, adjusts the key for the 32-bit view and asks that RegText. Values are not parsed ahead:
 * they are searched for and unescaped in the section's text at each call.
 */
#include "platform/reg_text.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "common/files.h"
#include "common/text.h"
#include "platform/platform.h"

namespace tk::platform {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view s) { return common::unicodeLower(s); }

// A key path as asked for: "\" or "/" between names, none at the ends, in lower case.
std::string keyOf(std::string_view path) {
  // Section headers and lookups both pass through here, so the two sides compare equal:
  // "/Software/Valve/" becomes "software\valve".
  std::string out;
  for (char c : path) out += c == '/' ? '\\' : c;
  while (out.starts_with('\\')) out.erase(0, 1);
  while (out.ends_with('\\')) out.pop_back();
  return lower(out);
}

}  // namespace

// Reads from `at` up to an unescaped `close` and leaves `at` just past it, where the caller goes
// on parsing. A line break or the end of the text before `close` gives nullopt.
std::optional<std::string> regUnescape(std::string_view text, std::size_t& at, char close) {
  std::string out;
  common::UTF16Appender units(out);
  while (at < text.size()) {
    char c = text[at++];
    if (c == close) {
      units.flush();
      return out;
    }
    if (c == '\n') return std::nullopt;
    // A backslash that is the very last character has nothing to escape and is kept as it is.
    if (c != '\\' || at == text.size()) {
      units.flush();
      out += c;
      continue;
    }
    char e = text[at++];
    if (e == 'x') {
      char16_t u = 0;
      int digits = 0;
      // Takes one to four hex digits and stops at the first other character: "\x41g" gives 4 * 16
      // + 1 = 65, "A", and the "g" is read next as plain text.
      for (int d; digits < 4 && at < text.size() && (d = hexDigit(text[at])) >= 0; ++digits, ++at) u = u * 16 + d;
      if (digits) units.unit(u);
      else out += 'x';
      continue;
    }
    switch (e) {
      case 'n': units.unit(u'\n'); break;
      case 't': units.unit(u'\t'); break;
      case 'r': units.unit(u'\r'); break;
      case '0': units.unit(u'\0'); break;
      default: units.unit(static_cast<unsigned char>(e)); break;  // "\\", "\"", "\]" and the like
    }
  }
  return std::nullopt;
}

// Sections hold offsets into text_, not copies of their bodies. A body runs from the end of its
// header line to the start of the next line that begins with "[", or to the end of the text.
RegText::RegText(std::string text) : text_(std::move(text)) {
  Section* open = nullptr;
  for (std::size_t line = 0; line < text_.size();) {
    std::size_t end = text_.find('\n', line);
    if (end == std::string::npos) end = text_.size();
    if (text_[line] == '[') {
      std::size_t at = line + 1;
      // The view is cut at the line's end but still starts at 0, so `at` stays an offset into the
      // whole text. Whatever follows the "]" on the line is ignored.
      auto name = regUnescape(std::string_view(text_).substr(0, end), at, ']');
      if (open) open->end = line;
      // After a header that can't be read, no section is open, so the lines below it belong to
      // none rather than to the section before.
      open = nullptr;
      if (name) {
        auto& s = sections_[keyOf(*name)];
        // A key that occurs twice keeps only its later section.
        s = Section{*name, end, end};
        open = &s;
      }
    }
    line = end + 1;
  }
  if (open) open->end = text_.size();
}

bool RegText::hasKey(std::string_view key) const {
  std::string k = keyOf(key);
  auto it = sections_.lower_bound(k);
  // The empty key is present as soon as the file has any section.
  return it != sections_.end() && (it->first == k || (it->first.starts_with(k + '\\') || k.empty()));
}

std::optional<std::string> RegText::value(std::string_view key, std::string_view name) const {
  auto it = sections_.find(keyOf(key));
  if (it == sections_.end()) return std::nullopt;
  const std::string wanted = lower(name);
  std::string_view body = std::string_view(text_).substr(it->second.begin, it->second.end - it->second.begin);
  for (std::size_t line = 0; line < body.size();) {
    std::size_t end = body.find('\n', line);
    if (end == std::string_view::npos) end = body.size();
    std::string_view l = body.substr(0, end);
    std::size_t at = line;
    std::optional<std::string> found;
    // "@" stands for the key's default value, which callers ask for with an empty name.
    if (at < l.size() && l[at] == '@') {
      found = "";
      ++at;
    } else if (at < l.size() && l[at] == '"') {
      ++at;
      found = regUnescape(l, at);
    }
    // Only quoted strings count; a value of another type fails this test and the search moves on.
    // In "Path"="C:\\Games" the name ends after its second quote, the next two characters are
    // skipped, and the result is C:\Games.
    if (found && lower(*found) == wanted && l.substr(at).starts_with("=\"")) {
      at += 2;
      return regUnescape(l, at);
    }
    line = end + 1;
  }
  return std::nullopt;
}

std::vector<std::string> RegText::subkeys(std::string_view key) const {
  std::string k = keyOf(key);
  // The closing backslash keeps siblings out: "software\valve\" does not match "software\valve
  // inc".
  std::string prefix = k.empty() ? "" : k + '\\';
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (auto it = sections_.lower_bound(prefix); it != sections_.end() && it->first.starts_with(prefix); ++it) {
    if (it->first.size() == prefix.size()) continue;
    // The next name below the key, as the section writes it.
    std::string_view written = it->second.name;
    // Drops one leading name for each backslash in the prefix. Under "software\valve" that is two,
    // so "Software\Valve\Steam\Apps" leaves "Steam\Apps", and the cut below gives "Steam".
    for (std::size_t i = std::ranges::count(prefix, '\\'); i > 0 && !written.empty(); --i) {
      auto cut = written.find('\\');
      written = cut == std::string_view::npos ? std::string_view() : written.substr(cut + 1);
    }
    std::string name(written.substr(0, written.find('\\')));
    if (name.empty()) continue;
    // Each deeper section yields the same child again, so a name is listed once, in the spelling
    // met first.
    if (seen.insert(lower(name)).second) out.push_back(name);
  }
  return out;
}

// Gives an empty string when there is no prefix, the path has no drive letter, or the drive's
// entry in dosdevices doesn't resolve. A file that doesn't exist still gets a path.
std::string wineToLinuxPath(const std::string& prefix, std::string_view windowsPath) {
  if (prefix.empty() || windowsPath.size() < 2 || windowsPath[1] != ':' || !std::isalpha(static_cast<unsigned char>(windowsPath[0])))
    return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string drive = {static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0]))), ':'};
  fs::path root = fs::canonical(fs::path(prefix) / "dosdevices" / drive, ec);
  if (ec) return {};
  // Leading slashes have to go, because joining an absolute path to root would replace root
  // altogether.
  std::string rest(windowsPath.substr(2));
  for (char& c : rest)
    if (c == '\\') c = '/';
  while (rest.starts_with('/')) rest.erase(0, 1);
  std::string joined = rest.empty() ? root.string() : (root / rest).string();
  if (rest.empty() || fs::exists(joined, ec)) return joined;
  // Wine finds a file whatever the letter case of its name, and the stores write names as
  // they please ("C:\PROGRAM FILES\..."); so does this, name by name, as far as the names
  // are there in some case. The rest stays as it was written.
  fs::path found = root;
  std::size_t at = 0;
  while (at < rest.size()) {
    std::size_t end = std::min(rest.find('/', at), rest.size());
    std::string name = rest.substr(at, end - at);
    if (!name.empty() && name != "." && name != ".." && !fs::exists(found / name, ec)) {
      const std::string want = common::unicodeLower(name);
      std::string match;
      // If several names differ only in case, the first one the directory lists wins.
      for (fs::directory_iterator it(found, ec), stop; !ec && it != stop; it.increment(ec))
        if (common::unicodeLower(it->path().filename().string()) == want) {
          match = it->path().filename().string();
          break;
        }
      // Leaves `at` on the name that wasn't found, so it and all after it are appended below
      // unchanged.
      if (match.empty()) break;
      name = std::move(match);
    }
    if (!name.empty()) found /= name;
    at = end + 1;
  }
  if (at < rest.size()) return (found / rest.substr(at)).string();
  return found.string() + (rest.ends_with('/') ? "/" : "");
}

// Lists the folders in letter order, with links resolved. Letters that are missing, dangling or
// don't lead to a folder are skipped; two letters for one folder list it twice.
std::vector<std::string> wineDrives(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::vector<std::string> drives;
  if (prefix.empty()) return drives;
  std::error_code ec;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    fs::path root = fs::canonical(fs::path(prefix) / "dosdevices" / std::string{letter, ':'}, ec);
    if (!ec && fs::is_directory(root, ec)) drives.push_back(root.string());
  }
  return drives;
}

namespace {

// Where a key lies in a prefix's files: the 32-bit view of HKLM\SOFTWARE is its
// WOW6432Node; HKCU\Software is shared by both views.
std::string viewed(RegistryRoot root, std::string_view key, RegistryView view) {
  std::string k = keyOf(key);
  if (root != RegistryRoot::LocalMachine || view != RegistryView::Bits32) return k;
  if (k == "software") return "software\\wow6432node";
  // 9 is the length of "software\", so "software\valve" becomes "software\wow6432node\valve". A
  // key already under that node is left alone, or the node would be doubled.
  if (k.starts_with("software\\") && !k.starts_with("software\\wow6432node")) k.insert(9, "wow6432node\\");
  return k;
}

}  // namespace

Registry::Registry() = default;
Registry::~Registry() = default;
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;

bool Registry::hasKey(RegistryRoot root, std::string_view key, RegistryView view) const {
  // Even an empty list of subkeys means that the key exists; only nullopt means it doesn't.
  if (native_) return nativeRegistrySubkeys(root, key, view).has_value();
  // Every root other than LocalMachine is looked up in the user's file.
  const auto& file = root == RegistryRoot::LocalMachine ? machine_ : user_;
  return file && file->hasKey(viewed(root, key, view));
}

std::optional<std::string> Registry::value(RegistryRoot root, std::string_view key, std::string_view name,
                                           RegistryView view) const {
  if (native_) return nativeRegistryValue(root, key, name, view);
  const auto& file = root == RegistryRoot::LocalMachine ? machine_ : user_;
  return file ? file->value(viewed(root, key, view), name) : std::nullopt;
}

std::vector<std::string> Registry::subkeys(RegistryRoot root, std::string_view key, RegistryView view) const {
  if (native_) return nativeRegistrySubkeys(root, key, view).value_or(std::vector<std::string>{});
  const auto& file = root == RegistryRoot::LocalMachine ? machine_ : user_;
  return file ? file->subkeys(viewed(root, key, view)) : std::vector<std::string>{};
}

Registry wineRegistry(const std::string& prefix) {
  Registry r;
  r.prefix_ = prefix;
  if (prefix.empty()) return r;
  // Tens of megabytes in a prefix with many programs installed.
  constexpr std::size_t kMaxRegistryFile = std::size_t{512} << 20;
  auto load = [&](const char* name) -> std::unique_ptr<RegText> {
    auto text = common::readOthersFile(std::filesystem::path(prefix) / name, kMaxRegistryFile);
    // A file that can't be loaded leaves a null pointer, and lookups in it then find nothing
    // instead of failing; the other file still works.
    return text ? std::make_unique<RegText>(std::move(*text)) : nullptr;
  };
  r.machine_ = load("system.reg");
  r.user_ = load("user.reg");
  return r;
}

}  // namespace tk::platform

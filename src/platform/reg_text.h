#pragma once
// The registry files of a Wine prefix: system.reg (HKEY_LOCAL_MACHINE) and user.reg
// (HKEY_CURRENT_USER). After a header line, each key is a section line
//   [Software\\Valve\\Steam] 1700000000
// (its path from the hive's root, with the escapes below; a time after it), followed by
// its values, one a line:
//   "SteamPath"="c:\\program files (x86)\\steam"    a string
//   @="text"                                           the key's default value
//   "Count"=dword:00000002                             another type, ignored here
// Strings and names escape "\\", "\"", "\n", "\t", "\0" and any other UTF-16 unit as
// "\x" and up to four hex digits. Wine writes no section for a key that has only
// subkeys, so a key exists when a section names it or a key below it.
//
// Only the section lines are read when the file is; a key's values are read when asked
// for. Key paths and value names match without regard to letter case, as on Windows.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk::platform {

class RegText {
 public:
  explicit RegText(std::string text);

  bool hasKey(std::string_view key) const;
  // A string value of the key ("" for the default value); none when the key or the value
  // is missing, or the value is of another type.
  std::optional<std::string> value(std::string_view key, std::string_view name) const;
  // The names of the key's subkeys, as written, each once.
  std::vector<std::string> subkeys(std::string_view key) const;

 private:
  struct Section {
    std::string name;  // the path as written, unescaped
    std::size_t begin = 0, end = 0;  // its value lines in text_
  };
  std::string text_;
  std::map<std::string, Section> sections_;  // by the path in lower case
};

// An escaped string or name of a registry file, up to its closing quote, as UTF-8; none
// when it has no closing quote. `at` is just past the opening quote and moves past the
// closing one.
std::optional<std::string> regUnescape(std::string_view text, std::size_t& at, char close = '"');

// The roots of a Wine prefix's drives, by their links in `dosdevices`, in letter order.
std::vector<std::string> wineDrives(const std::string& prefix);

// The system's own registry, which only Windows has: elsewhere every key is missing.
// The subkeys are none when the key is missing.
enum class RegistryRoot;
enum class RegistryView;
std::optional<std::string> nativeRegistryValue(RegistryRoot root, std::string_view key, std::string_view name,
                                               RegistryView view);
std::optional<std::vector<std::string>> nativeRegistrySubkeys(RegistryRoot root, std::string_view key, RegistryView view);

}  // namespace tk::platform

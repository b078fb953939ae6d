#include "scan/gaming_root.h"

#include <cstdint>

#include "common/text.h"

namespace tk::scan {

std::vector<std::string> gamingRootFolders(std::string_view bytes) {
  std::vector<std::string> names;
  if (bytes.size() < 8 || bytes.substr(0, 4) != "RGBX") return names;
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  const std::uint32_t count = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
  std::size_t at = 8;
  while (names.size() < count && at + 1 < bytes.size()) {
    std::string name;
    common::UTF16Appender text(name);
    bool ended = false;
    for (; at + 1 < bytes.size(); at += 2) {
      auto unit = static_cast<char16_t>(byte(at) | byte(at + 1) << 8);
      if (unit == 0) {
        ended = true;
        at += 2;
        break;
      }
      text.unit(unit);
    }
    text.flush();
    if (!ended) break;  // cut short inside the name
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace tk::scan

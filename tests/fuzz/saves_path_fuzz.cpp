// libFuzzer target: the portable path rule. A path it takes never climbs out of its
// placeholder's folder, holds no control character or backslash, and is valid UTF-8 of at
// most 1,024 bytes; its ZIP name keeps it below the placeholder's folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.h"
#include "saves.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  // Most inputs get a placeholder in front, so that the rest of the rule is reached.
  if (size > 0 && data[0] % 4 != 0) path = "<base>/" + path.substr(1);
  if (!tk::server::validSavePath(path)) return 0;
  if (path.size() > 1024 || tk::common::validUTF8(path) != path || path[0] != '<') std::abort();
  std::string_view rest(path);
  rest.remove_prefix(rest.find('/') + 1);
  for (std::size_t start = 0;;) {
    auto end = rest.find('/', start);
    auto name = rest.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") std::abort();
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f || c == '\\') std::abort();
  auto zip = tk::server::zipEntryName(path);
  if (zip.starts_with('/') || zip.find('<') == 0 || zip.find("/../") != std::string::npos) std::abort();
  return 0;
}

// libFuzzer target: the Xbox app's .GamingRoot reader takes any bytes without crashing,
// and gives no more names than the file has room for, each valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.h"
#include "scan/gaming_root.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto names = tk::scan::gamingRootFolders(bytes);
  // Each name takes at least one unit and its NUL, after the 8-byte header.
  if (!names.empty() && names.size() * 4 > size - 8) std::abort();
  for (const auto& name : names)
    if (name.empty() || tk::common::validUTF8(name) != name) std::abort();
  return 0;
}

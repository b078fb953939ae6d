// libFuzzer target: the picture recogniser takes any bytes without crashing or reading
// past them, and whatever it accepts has a known type and a size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pictures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that any read past the end is caught.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto info = tk::server::recognisePicture(std::string_view(bytes.data(), bytes.size()));
  if (info) {
    if (info->width == 0 || info->height == 0) std::abort();
    if (info->type != "image/png" && info->type != "image/jpeg" && info->type != "image/webp" &&
        info->type != "image/gif")
      std::abort();
  }
  return 0;
}

// libFuzzer target: the picture recogniser and the WebP converter take any bytes without
// crashing or reading past them; whatever the recogniser accepts has a known type and a
// size, and whatever the converter makes is a smaller WebP, its card form a card wide.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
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
  auto forms = tk::server::webpFormsOf(std::string_view(bytes.data(), bytes.size()), true);
  if (!forms.full.empty()) {
    auto made = tk::server::recognisePicture(forms.full);
    if (!made || made->type != "image/webp" || forms.full.size() >= bytes.size()) std::abort();
  }
  if (!forms.card.empty()) {
    auto made = tk::server::recognisePicture(forms.card);
    if (!made || made->type != "image/webp" || made->width != tk::server::kCardPictureWidth) std::abort();
  }
  return 0;
}

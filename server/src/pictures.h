#pragma once
// Pictures that users upload, recognised by their bytes, never by what the client says
// they are: PNG, JPEG, WebP and GIF, with the width and height their headers state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tk::server {

struct PictureInfo {
  std::string type;  // the Content-Type it is served with
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// None for anything else, for a header cut short, and for a width or height of 0.
std::optional<PictureInfo> recognisePicture(std::string_view bytes);

}  // namespace tk::server

namespace tk::server {

// The width of a picture's card form: a card is at most 260 CSS pixels wide but on the
// big screen, so this is sharp on a phone's screen of two device pixels to one, and the
// big screen takes the full form.
inline constexpr std::uint32_t kCardPictureWidth = 360;

// A picture's WebP forms, made once from one decoding and served to browsers that take
// WebP. `full` is the same picture: lossless for small PNGs (icons, whose hard edges a
// lossy encoding smears), lossy for the rest; empty when there is none better (a GIF,
// which may move, a picture already WebP, one too large or too damaged to decode, or a
// WebP no smaller). `card` (made only when `withCard` says so: covers and Steam's pictures)
// is the picture kCardPictureWidth wide, for the library's cards; empty when the picture is
// no wider, or the card form would be no smaller.
struct WebPForms {
  std::string full, card;
};
WebPForms webpFormsOf(std::string_view bytes, bool withCard);

// Whether a request's Accept header names WebP.
bool acceptsWebP(std::string_view accept);

}  // namespace tk::server

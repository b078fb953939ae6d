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

// The same picture as WebP, made once and served to browsers that take it: lossless for
// small PNGs (icons, whose hard edges a lossy encoding smears), lossy for the rest. Empty
// when there is none better: a GIF (it may move), a picture already WebP, one too large or
// too damaged to decode, or a WebP no smaller than the original.
std::string webpOf(std::string_view bytes);

// Whether a request's Accept header names WebP.
bool acceptsWebP(std::string_view accept);

}  // namespace tk::server

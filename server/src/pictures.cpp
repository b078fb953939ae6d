#include "pictures.h"

namespace tk::server {
namespace {

std::uint32_t be16(std::string_view b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 8) | std::uint8_t(b[at + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, std::size_t at) {
  return std::uint8_t(b[at]) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8);
}
std::uint32_t le24(std::string_view b, std::size_t at) { return le16(b, at) | (std::uint32_t(std::uint8_t(b[at + 2])) << 16); }

std::optional<PictureInfo> png(std::string_view b) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (b.size() < 24 || !b.starts_with("\x89PNG\r\n\x1a\n") || b.substr(12, 4) != "IHDR") return std::nullopt;
  return PictureInfo{"image/png", be32(b, 16), be32(b, 20)};
}

std::optional<PictureInfo> gif(std::string_view b) {
  if (b.size() < 10 || !(b.starts_with("GIF87a") || b.starts_with("GIF89a"))) return std::nullopt;
  return PictureInfo{"image/gif", le16(b, 6), le16(b, 8)};
}

std::optional<PictureInfo> webp(std::string_view b) {
  if (b.size() < 30 || !b.starts_with("RIFF") || b.substr(8, 4) != "WEBP") return std::nullopt;
  std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    // A key frame: its start code, then 14-bit width and height.
    if (b.substr(23, 3) != "\x9d\x01\x2a") return std::nullopt;
    return PictureInfo{"image/webp", le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff};
  }
  if (chunk == "VP8L") {
    // The signature byte, then width - 1 and height - 1 in 14 bits each.
    if (std::uint8_t(b[20]) != 0x2f) return std::nullopt;
    std::uint32_t bits = le16(b, 21) | (std::uint32_t(le16(b, 23)) << 16);
    return PictureInfo{"image/webp", (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8X") return PictureInfo{"image/webp", le24(b, 24) + 1, le24(b, 27) + 1};
  return std::nullopt;
}

bool startOfFrame(std::uint8_t m) { return m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc; }

std::optional<PictureInfo> jpeg(std::string_view b) {
  if (b.size() < 4 || !b.starts_with("\xff\xd8")) return std::nullopt;
  // Segments up to the first frame header, which holds the size.
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (std::uint8_t(b[at]) != 0xff) return std::nullopt;
    std::uint8_t marker = std::uint8_t(b[at + 1]);
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xd9 || marker == 0xda) return std::nullopt;  // image data or end before any frame
    std::uint32_t length = be16(b, at + 2);
    if (length < 2) return std::nullopt;
    if (startOfFrame(marker)) {
      if (at + 9 > b.size()) return std::nullopt;
      return PictureInfo{"image/jpeg", be16(b, at + 7), be16(b, at + 5)};
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureInfo> recognisePicture(std::string_view bytes) {
  for (auto reader : {png, jpeg, webp, gif}) {
    auto info = reader(bytes);
    if (!info) continue;
    if (info->width == 0 || info->height == 0) return std::nullopt;
    return info;
  }
  return std::nullopt;
}

}  // namespace tk::server

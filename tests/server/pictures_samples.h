/*
 * Builds picture bytes in memory in two ways. The header builders join byte strings by hand from a
 * width and a height and hold no pixel data, so a size can be read from them but no image decoded.
 * The artwork functions compute pixels by a fixed formula and pass them through libpng or
 * TurboJPEG, which gives files that decode and whose source pixels a test can compute again to
 * compare.
 */
#pragma once
// The first bytes of pictures of each kind, as their headers lay them out: enough for
// anything that reads the type and size from the bytes. And whole pictures that decode.
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tk::server::samples {

inline std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// Low byte first, and anything above 16 bits is dropped: 300 gives 2c 01.
inline std::string le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
inline std::string le24(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16)}; }

inline std::string png(std::uint32_t w, std::uint32_t h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\0\0\0", 5) +
         be32(0) + be32(0) + "IEND" + be32(0);
}

inline std::string jpeg(std::uint32_t w, std::uint32_t h) {
  // The segment's length counts itself but not the marker: 0x10 is 16, and the 2 marker bytes make
  // 18. The explicit count keeps the zeros inside the literal from ending the string.
  std::string app0 = std::string("\xff\xe0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
  std::string sof = std::string("\xff\xc0\x00\x11\x08", 5) + char(h >> 8) + char(h) + char(w >> 8) + char(w) +
                    std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return std::string("\xff\xd8", 2) + app0 + sof + std::string("\xff\xda\x00\x02\xff\xd9", 6);
}

inline std::string riff(const std::string& chunk, const std::string& payload) {
  // Three low bytes and a zero make the 32-bit little-endian size, so this holds for payloads
  // below 16 MiB.
  std::string body = "WEBP" + chunk + le24(static_cast<std::uint32_t>(payload.size())) + '\0' + payload;
  return "RIFF" + le24(static_cast<std::uint32_t>(body.size())) + '\0' + body;
}

inline std::string webpLossy(std::uint32_t w, std::uint32_t h) {
  return riff("VP8 ", std::string("\x30\x01\x00\x9d\x01\x2a", 6) + le16(w) + le16(h) + std::string(8, '\0'));
}

inline std::string webpLossless(std::uint32_t w, std::uint32_t h) {
  // Both sides are stored less one in 14 bits each, width lowest. 16384 by 2 gives 0x3fff | 0x4000
  // = 0x7fff; a side of 0 would wrap around.
  std::uint32_t bits = (w - 1) | ((h - 1) << 14);
  return riff("VP8L", std::string("\x2f", 1) + le16(bits & 0xffff) + le16(bits >> 16) + std::string(8, '\0'));
}

inline std::string webpExtended(std::uint32_t w, std::uint32_t h) {
  return riff("VP8X", std::string(4, '\0') + le24(w - 1) + le24(h - 1) + std::string(8, '\0'));
}

inline std::string gif(std::uint32_t w, std::uint32_t h) { return "GIF89a" + le16(w) + le16(h) + std::string("\0\0\0;", 4); }

// The pixels of a cover-like picture (RGB or RGBA): soft gradients with rings and
// some grain, the kind of content a photo or a game's artwork has.
inline std::vector<std::uint8_t> artwork(int w, int h, bool alpha) {
  int n = alpha ? 4 : 3;
  std::vector<std::uint8_t> px(std::size_t(w) * h * n);
  std::uint32_t grain = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      grain = grain * 1103515245 + 12345;
      double ring = std::sin(std::hypot(x - w * 0.3, y - h * 0.4) / 9.0);
      // The top three bits give 0 to 7, so the grain runs from -4 to 3.
      int noise = int(grain >> 29) - 4;
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * n];
      p[0] = std::uint8_t(std::clamp(int(255.0 * x / w + 30 * ring) + noise, 0, 255));
      p[1] = std::uint8_t(std::clamp(int(200.0 * y / h + 40 * ring) + noise, 0, 255));
      p[2] = std::uint8_t(std::clamp(int(120 + 90 * std::cos((x + y) / 40.0)) + noise, 0, 255));
      if (alpha) p[3] = std::uint8_t(x < w / 4 ? 0 : 255);
    }
  return px;
}

inline std::string encodedPNG(const std::vector<std::uint8_t>& px, int w, int h, bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size needed. The second call writes the file and
  // sets size to the bytes used, hence the resize.
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr)) throw std::runtime_error("png");
  out.resize(size);
  return out;
}

inline std::string artworkPNG(int w, int h, bool alpha) { return encodedPNG(artwork(w, h, alpha), w, h, alpha); }

// As a camera or a store saves a picture: quality 90.
inline std::string artworkJPEG(int w, int h) {
  auto px = artwork(w, h, false);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int failed = tjCompress2(tj, px.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  // Copied before tjFree releases the encoder's buffer. A failed encode gives an empty string,
  // where encodedPNG throws.
  std::string bytes(reinterpret_cast<const char*>(out), failed ? 0 : size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

}  // namespace tk::server::samples

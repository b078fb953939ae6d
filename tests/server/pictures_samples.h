#pragma once
// The first bytes of pictures of each kind, as their headers lay them out: enough for
// anything that reads the type and size from the bytes.
#include <cstdint>
#include <string>

namespace tk::server::samples {

inline std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string le16(std::uint32_t v) { return {char(v), char(v >> 8)}; }
inline std::string le24(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16)}; }

inline std::string png(std::uint32_t w, std::uint32_t h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\0\0\0", 5) +
         be32(0) + be32(0) + "IEND" + be32(0);
}

inline std::string jpeg(std::uint32_t w, std::uint32_t h) {
  std::string app0 = std::string("\xff\xe0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
  std::string sof = std::string("\xff\xc0\x00\x11\x08", 5) + char(h >> 8) + char(h) + char(w >> 8) + char(w) +
                    std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  return std::string("\xff\xd8", 2) + app0 + sof + std::string("\xff\xda\x00\x02\xff\xd9", 6);
}

inline std::string riff(const std::string& chunk, const std::string& payload) {
  std::string body = "WEBP" + chunk + le24(static_cast<std::uint32_t>(payload.size())) + '\0' + payload;
  return "RIFF" + le24(static_cast<std::uint32_t>(body.size())) + '\0' + body;
}

inline std::string webpLossy(std::uint32_t w, std::uint32_t h) {
  return riff("VP8 ", std::string("\x30\x01\x00\x9d\x01\x2a", 6) + le16(w) + le16(h) + std::string(8, '\0'));
}

inline std::string webpLossless(std::uint32_t w, std::uint32_t h) {
  std::uint32_t bits = (w - 1) | ((h - 1) << 14);
  return riff("VP8L", std::string("\x2f", 1) + le16(bits & 0xffff) + le16(bits >> 16) + std::string(8, '\0'));
}

inline std::string webpExtended(std::uint32_t w, std::uint32_t h) {
  return riff("VP8X", std::string(4, '\0') + le24(w - 1) + le24(h - 1) + std::string(8, '\0'));
}

inline std::string gif(std::uint32_t w, std::uint32_t h) { return "GIF89a" + le16(w) + le16(h) + std::string("\0\0\0;", 4); }

}  // namespace tk::server::samples

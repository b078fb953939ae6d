#include "pictures.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <memory>
#include <semaphore>
#include <vector>

#include "common/text.h"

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

namespace tk::server {
namespace {

// The quality of the lossy form. Measured on two photos and a drawn cover (JPEGs of
// 94-259 KB): at 80 they come to 0.29-0.48 of their bytes, at a PSNR against the JPEG of
// 32.8-40.0 dB; 75 saves a fifth more and loses up to 1.4 dB, 85 costs a third more.
constexpr float kWebPQuality = 80;
// A PNG up to this many pixels is an icon or a small logo, kept exact.
constexpr std::uint32_t kLosslessPixels = 256 * 256;
// Decoding holds the whole picture: a screen of 3840 x 2400 at most (35 MiB), two at a
// time. Larger ones are served as they came.
constexpr std::uint64_t kMostPixels = 3840 * 2400;
std::counting_semaphore<2> converting(2);

struct Pixels {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0, height = 0;
  bool alpha = false;
};

std::optional<Pixels> decodePNG(std::string_view b) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, b.data(), b.size())) return std::nullopt;
  Pixels out{.width = image.width, .height = image.height, .alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0};
  image.format = out.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  if (std::uint64_t(image.width) * image.height > kMostPixels) {
    png_image_free(&image);
    return std::nullopt;
  }
  out.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) return std::nullopt;
  return out;
}

std::optional<Pixels> decodeJPEG(std::string_view b) {
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  if (!tj) return std::nullopt;
  auto* src = reinterpret_cast<const unsigned char*>(b.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), src, b.size(), &width, &height, &subsampling, &colorspace) != 0) return std::nullopt;
  // CMYK has no RGB form here; such a picture is served as it came.
  if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK || width <= 0 || height <= 0 ||
      std::uint64_t(width) * height > kMostPixels)
    return std::nullopt;
  Pixels out{.width = std::uint32_t(width), .height = std::uint32_t(height)};
  out.bytes.resize(std::size_t(width) * height * 3);
  // A picture cut short decodes with a warning and a grey end; only an error is refused.
  if (tjDecompress2(tj.get(), src, b.size(), out.bytes.data(), width, 0, height, TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING)
    return std::nullopt;
  return out;
}

std::optional<Pixels> decodeWebP(std::string_view b) {
  auto* src = reinterpret_cast<const std::uint8_t*>(b.data());
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(src, b.size(), &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0 ||
      std::uint64_t(features.width) * features.height > kMostPixels)
    return std::nullopt;
  Pixels out{.width = std::uint32_t(features.width), .height = std::uint32_t(features.height), .alpha = true};
  out.bytes.resize(std::size_t(out.width) * out.height * 4);
  if (!WebPDecodeRGBAInto(src, b.size(), out.bytes.data(), out.bytes.size(), int(out.width) * 4)) return std::nullopt;
  return out;
}

// The pixels as WebP, `width` wide when that is given (the height in proportion). Empty
// when the encoder fails.
std::string encode(const Pixels& px, bool lossless, std::uint32_t width = 0) {
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, lossless ? 70 : kWebPQuality) || !WebPPictureInit(&picture))
    return {};
  config.lossless = lossless;
  picture.use_argb = 1;
  picture.width = int(px.width);
  picture.height = int(px.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  int stride = int(px.width) * (px.alpha ? 4 : 3);
  bool ok = px.alpha ? WebPPictureImportRGBA(&picture, px.bytes.data(), stride)
                     : WebPPictureImportRGB(&picture, px.bytes.data(), stride);
  if (ok && width)
    ok = WebPPictureRescale(&picture, int(width), int(std::max<std::uint64_t>(1, std::uint64_t(px.height) * width / px.width)));
  ok = ok && WebPEncode(&config, &picture);
  std::string out = ok ? std::string(reinterpret_cast<const char*>(writer.mem), writer.size) : std::string();
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return out;
}

}  // namespace

WebPForms webpFormsOf(std::string_view bytes, bool withCard) {
  auto info = recognisePicture(bytes);
  if (!info || info->width > WEBP_MAX_DIMENSION || info->height > WEBP_MAX_DIMENSION ||
      std::uint64_t(info->width) * info->height > kMostPixels)
    return {};
  converting.acquire();
  struct Release {
    ~Release() { converting.release(); }
  } release;
  const std::string& type = info->type;
  std::optional<Pixels> pixels = type == "image/png"    ? decodePNG(bytes)
                                 : type == "image/jpeg" ? decodeJPEG(bytes)
                                 : type == "image/webp" ? decodeWebP(bytes)
                                                        : std::nullopt;
  if (!pixels) return {};
  WebPForms out;
  // A WebP is its own full form.
  if (type != "image/webp") {
    out.full = encode(*pixels, type == "image/png" && pixels->width * pixels->height <= kLosslessPixels);
    if (out.full.size() >= bytes.size()) out.full.clear();
  }
  if (withCard && pixels->width > kCardPictureWidth) {
    out.card = encode(*pixels, false, kCardPictureWidth);
    if (out.card.size() >= (out.full.empty() ? bytes.size() : out.full.size())) out.card.clear();
  }
  return out;
}

bool acceptsWebP(std::string_view accept) {
  // A media range is a type and its parameters; "image/webp;q=0" refuses it.
  while (!accept.empty()) {
    auto comma = accept.find(',');
    std::string_view range = accept.substr(0, comma);
    accept = comma == std::string_view::npos ? std::string_view() : accept.substr(comma + 1);
    auto semi = range.find(';');
    if (common::trimSpace(range.substr(0, semi)) != "image/webp") continue;
    std::string_view params = semi == std::string_view::npos ? std::string_view() : range.substr(semi);
    auto q = params.find("q=");
    if (q == std::string_view::npos) return true;
    params.remove_prefix(q + 2);
    return !params.starts_with("0") || params.find_first_of("123456789") != std::string_view::npos;
  }
  return false;
}

}  // namespace tk::server

#pragma once
// Compressing bodies for HTTP: gzip through zlib, br through the Brotli encoder. Used by
// the web-file embedder at build time and by the account server for its larger answers.
#include <optional>
#include <string>
#include <string_view>

namespace tk::common {

// The data as one gzip member (RFC 1952); level 1 (fast) to 9 (small). None when the
// library fails, which only running out of memory makes it do.
std::optional<std::string> gzipCompress(std::string_view data, int level);

// The data as a Brotli stream (RFC 7932); quality 0 (fast) to 11 (small).
std::optional<std::string> brotliCompress(std::string_view data, int quality);

}  // namespace tk::common

#include "compression.h"

#include "common/compress.h"

namespace tk::server {
namespace {

bool compressible(std::string_view type) {
  type = type.substr(0, type.find(';'));
  return type.starts_with("text/") || type == "application/json" || type == "image/svg+xml" ||
         type == "application/javascript";
}

}  // namespace

std::optional<std::string> compressAnswerBody(common::Encoding e, std::string_view body) {
  switch (e) {
    case common::Encoding::br: return common::brotliCompress(body, 3);
    case common::Encoding::gzip: return common::gzipCompress(body, 6);
    case common::Encoding::identity: break;
  }
  return std::nullopt;
}

void compressAnswer(const common::Request& req, common::Response& res) {
  // Streamed answers (downloads, pictures from the cache) have an empty body here.
  // An answer with an entity tag was made in the form its tag names.
  if (res.body.size() < kCompressFrom || res.has_header("Content-Encoding") || res.has_header("ETag") || res.status == 206 ||
      !compressible(res.get_header_value("Content-Type")))
    return;
  res.set_header("Vary", "Accept-Encoding");
  auto enc = common::acceptedEncoding(req, true, true);
  auto packed = compressAnswerBody(enc, res.body);
  if (!packed) return;
  res.body = std::move(*packed);
  res.set_header("Content-Encoding", std::string(common::encodingName(enc)));
}

}  // namespace tk::server

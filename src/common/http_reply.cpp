/*
 * Builds the answers that handlers give: JSON, plain-text errors and stored bodies in plain, gzip
 * or br form, and reads JSON and cookies out of requests. It keeps no state of its own; each
 * answer is written into the caller's Response, which the server sends afterwards. A file goes
 * from serveFile, which picks its caching rule and Content-Type, to sendEncoded, which chooses a
 * form, tries a 304 through answerIfHeld and only then attaches bytes. Bodies marked as owned or
 * lasting are passed on by reference, so their bytes must stay valid until the answer is out.
 */
#include "common/http_reply.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "common/text.h"

namespace tk::common {

void writeJSON(Response& res, int status, const Json& value) {
  // With a status set, the server leaves a Range header aside and sends the whole JSON.
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  std::string body;
  try {
    body = value.dump();
  } catch (const Json::exception&) {
    // The status is already chosen; a value that can't be encoded gives an empty body.
  }
  // Added after the catch, so a value that failed to encode still goes out as a lone line feed.
  body.push_back('\n');
  res.set_content(std::move(body), "application/json");
}

void jsonErr(Response& res, int status, std::string_view message) {
  writeJSON(res, status, Json{{"error", message}});
}

Expected<Json> readJSON(const Request& req, std::size_t limit) {
  std::istringstream in(req.body.substr(0, limit));
  Json value;
  try {
    in >> value;
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  return value;
}

void securityHeaders(Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  // Scripts load only from the same origin, so an inline script in a page won't run; styles may be
  // inline.
  res.set_header("Content-Security-Policy",
                 "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
                 "font-src 'self' data:; script-src 'self'; connect-src 'self'; frame-ancestors 'none'; "
                 "base-uri 'none'");
}

void textErr(Response& res, int status, std::string_view message) {
  res.status = status;
  // Set here as well, because the server calls this on a fresh Response after a handler throws,
  // when headers set earlier are gone.
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

std::optional<std::string> cookieValue(const Request& req, std::string_view name) {
  auto count = req.get_header_value_count("Cookie");
  for (std::size_t i = 0; i < count; ++i) {
    std::string header = req.get_header_value("Cookie", i);
    std::string_view line = header;
    while (!line.empty()) {
      auto semi = line.find(';');
      std::string_view part = line.substr(0, semi);
      // Without a further semicolon the rest becomes empty, which ends the loop after this part.
      line = semi == std::string_view::npos ? std::string_view{} : line.substr(semi + 1);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      // Only the first '=' splits, so "sid=a=b" gives "a=b" for "sid".
      auto eq = part.find('=');
      if (eq != std::string_view::npos && part.substr(0, eq) == name) {
        std::string_view value = part.substr(eq + 1);
        // The length check keeps a value that is a single quote whole; size() - 2 would wrap
        // around there.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
      }
    }
  }
  return std::nullopt;
}

std::string contentTypeOf(std::string_view name, std::string_view data) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  for (const auto& [ext, type] : types)
    if (name.size() > ext.size() && equalFoldASCII(name.substr(name.size() - ext.size()), ext))
      return std::string(type);
  // Unknown extension: text unless the first bytes hold something binary.
  std::string_view head = data.substr(0, 512);
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, don't count as
  // control characters. Empty data ends up as text.
  for (unsigned char c : head)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

Encoding acceptedEncoding(const Request& req, bool gzipOnOffer, bool brOnOffer) {
  if (req.has_header("Range")) return Encoding::identity;
  return chooseEncoding(req.get_header_value("Accept-Encoding"), gzipOnOffer, brOnOffer);
}

namespace {

// Caches must keep each form apart, also when this client got the plain one.
void markForm(Response& res, const Encoded& body, const std::string& tag) {
  if (body.varies || !body.gzip.empty() || !body.br.empty()) res.set_header("Vary", "Accept-Encoding");
  if (!tag.empty()) res.set_header("ETag", tag);
}

}  // namespace

bool answerIfHeld(const Request& req, Response& res, const Encoded& body, Encoding enc) {
  if (body.etag.empty()) return false;
  // The tag belongs to one form, so a client holding the gzip bytes gets no 304 when br would be
  // sent.
  std::string tag = encodedTag(body.etag, enc);
  if (!noneMatchHits(req.get_header_value("If-None-Match"), tag)) return false;
  markForm(res, body, tag);
  res.status = 304;
  return true;
}

void sendEncoded(const Request& req, Response& res, const Encoded& body, const std::string& contentType) {
  Encoding enc = acceptedEncoding(req, !body.gzip.empty(), !body.br.empty());
  // Comes before Content-Encoding and the body are set, so a 304 carries neither.
  if (answerIfHeld(req, res, body, enc)) return;
  markForm(res, body, body.etag.empty() ? "" : encodedTag(body.etag, enc));
  if (enc != Encoding::identity) res.set_header("Content-Encoding", std::string(encodingName(enc)));
  std::string_view bytes = enc == Encoding::br ? body.br : enc == Encoding::gzip ? body.gzip : body.plain;
  // Kept forms are sent from where they are: every loop shares the one copy.
  if (body.owner || body.lasting) res.set_shared_content(bytes, body.owner, contentType);
  else res.set_content(bytes.data(), bytes.size(), contentType);
}

bool contentHashed(std::string_view name) {
  // The build's names: "<name>-<8 letters of the digest>.<extension>" in a folder, the
  // digest's letters from Base64 for URLs.
  auto slash = name.rfind('/');
  auto dot = name.rfind('.');
  if (slash == std::string_view::npos || dot == std::string_view::npos || dot < slash) return false;
  std::string_view stem = name.substr(slash + 1, dot - slash - 1);
  constexpr std::size_t kDigest = 8;
  // Counted from the end, since the digest may itself contain '-'. For "assets/index-B4x9Qz1a.js"
  // the stem has 14 characters and the dash is at 14 - 8 - 1 = 5; the minimum of 10 leaves at
  // least one character before it.
  if (stem.size() < kDigest + 2 || stem[stem.size() - kDigest - 1] != '-') return false;
  return std::ranges::all_of(stem.substr(stem.size() - kDigest),
                             [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

void serveFile(const Request& req, Response& res, std::string_view name, const TreeFile& file) {
  // The page itself is served only through the fallback, with its marker.
  if (req.path.ends_with("/index.html")) {
    // Cuts the last 10 characters, so "/home/index.html" leads to "/home/".
    res.set_redirect(req.path.substr(0, req.path.size() - std::string_view("index.html").size()), 301);
    return;
  }
  res.set_header("Cache-Control", contentHashed(name) ? "public, max-age=31536000, immutable" : "no-cache");
  // No owner is given: `lasting` makes the answer point straight into the tree's bytes, so the
  // tree must outlive the server.
  sendEncoded(req, res, {.plain = file.data, .gzip = file.gzip, .br = file.br, .etag = file.etag, .lasting = true},
              contentTypeOf(name, file.data));
}

}  // namespace tk::common

#pragma once
// Reply and request helpers shared by both programs' HTTP servers.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/encoding.h"
#include "common/error.h"
#include "common/filetree.h"
#include "common/http_message.h"
#include "common/json.h"

namespace tk::common {

inline constexpr std::size_t kMaxJSONBody = 1 << 20;

// JSON with Content-Type "application/json" and Cache-Control "no-store", then a line feed.
void writeJSON(Response& res, int status, const Json& value);

// {"error": message}
void jsonErr(Response& res, int status, std::string_view message);

// The first JSON value of the body, reading at most `limit` bytes of it; what follows
// the value is not looked at, and a value cut by the limit fails.
Expected<Json> readJSON(const Request& req, std::size_t limit = kMaxJSONBody);

// A plain-text error: the message and a line feed.
void textErr(Response& res, int status, std::string_view message);

// The headers every answer of both programs carries: no sniffing, no framing, no
// referrer, and a Content-Security-Policy that allows only the program's own files.
void securityHeaders(Response& res);

// The first cookie of that name in the Cookie headers; none when absent.
std::optional<std::string> cookieValue(const Request& req, std::string_view name);

// The Content-Type of a served file, by its name's extension, else by a look at its bytes.
std::string contentTypeOf(std::string_view name, std::string_view data);

// The encoding to answer the request in, among identity and the forms on offer. A Range
// request gets identity: its ranges count the plain bytes.
Encoding acceptedEncoding(const Request& req, bool gzipOnOffer, bool brOnOffer);

// One answer body in the forms it can be sent in: the plain bytes and, where they were
// made, their gzip and br forms; `etag` is the plain form's entity tag, or empty.
// `varies` says that compressed forms exist even where they aren't given here (they
// are made when first asked for).
struct Encoded {
  std::string_view plain, gzip, br;
  std::string_view etag;
  bool varies = false;
  // What keeps the forms' bytes alive while an answer sends them, so that they go out
  // from where they are instead of being copied; `lasting` for bytes that outlive the
  // server (the built-in files). Neither: the answer takes a copy.
  std::shared_ptr<const void> owner;
  bool lasting = false;
};

// Sends the form the client accepts, as it is, with Content-Encoding, Vary and the
// form's own ETag; 304 with no body when the client's If-None-Match names that tag. The
// status stays unset, so the server answers a Range request with 206 and the part.
void sendEncoded(const Request& req, Response& res, const Encoded& body, const std::string& contentType);

// When the client's If-None-Match names the form `enc` of the answer tagged `body.etag`:
// answers 304 with that form's Vary and ETag, as sendEncoded would, and says so. Touches
// nothing otherwise. For an answer known by its tag alone, before its bytes are at hand.
bool answerIfHeld(const Request& req, Response& res, const Encoded& body, Encoding enc);

// Whether a web file's name carries a digest of its bytes, as the build names the page's
// script and styles ("assets/index-B4x9Qz1a.js", "home/home-0f3kP1bA.css"): a name that
// can never stand for other bytes, so it may be kept for a year without asking again.
bool contentHashed(std::string_view name);

// Answers with one file of a tree through sendEncoded: a file whose name carries its
// digest is kept for a year; any other is asked for again (and answered 304 while its
// ETag holds).
void serveFile(const Request& req, Response& res, std::string_view name, const TreeFile& file);

}  // namespace tk::common

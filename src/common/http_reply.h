#pragma once
// Reply and request helpers shared by both programs' HTTP servers (cpp-httplib).
#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/filetree.h"
#include "common/json.h"

namespace tk::common {

using Request = httplib::Request;
using Response = httplib::Response;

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

// Answers with one file of the tree, with its ETag; 304 when the client has it already.
// The status stays unset, so the server answers a Range request with 206 and the part.
void serveFile(const Request& req, Response& res, const FileTree& tree, std::string_view name, std::string_view data);

}  // namespace tk::common

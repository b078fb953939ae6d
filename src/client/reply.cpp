/*
 * Builds the JSON and plain-text answers of handlers and parses JSON request bodies. Errors from
 * jsonErr go through writeJSON and so carry the same no-store header and closing newline, while
 * textErr sets its own headers.
 */
#include "client/reply.h"

#include <sstream>

namespace tk::client {

void writeJSON(Response& res, int status, const common::Json& value) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  std::string body;
  try {
    body = value.dump();
  } catch (const common::Json::exception&) {
    // The status is already chosen; a value that can't be encoded gives an empty body.
  }
  body.push_back('\n');
  res.set_content(std::move(body), "application/json");
}

void jsonErr(Response& res, int status, std::string_view message) {
  writeJSON(res, status, common::Json{{"error", message}});
}

common::Expected<common::Json> readJSON(const Request& req) {
  // An object that runs past kMaxJSONBody is cut there and fails to parse; text after the first
  // complete value stays unread.
  std::istringstream in(req.body.substr(0, kMaxJSONBody));
  common::Json value;
  try {
    in >> value;
  } catch (const common::Json::exception& e) {
    return common::fail(e.what());
  }
  return value;
}

void textErr(Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

}  // namespace tk::client

#pragma once
// The reply helpers that every handler of the local API uses.
#include <httplib.h>

#include <optional>
#include <string_view>

#include "common/error.h"
#include "common/json.h"

namespace tk::client {

using Request = httplib::Request;
using Response = httplib::Response;

inline constexpr std::size_t kMaxJSONBody = 1 << 20;

// JSON with Content-Type "application/json" and Cache-Control "no-store", then a line feed.
void writeJSON(Response& res, int status, const common::Json& value);

// {"error": message}
void jsonErr(Response& res, int status, std::string_view message);

// The first JSON value of the body, reading at most 1 MiB of it; what follows the
// value is not looked at, and a value cut by the limit fails.
common::Expected<common::Json> readJSON(const Request& req);

// The member of that name, matched without regard to letter case (the last such member
// counts, as when a decoder fills a record); null when absent or not an object.
const common::Json* member(const common::Json& obj, std::string_view name);

// Reads a member into `out`: absent or null leaves `out` empty; false when the member
// has another type, which makes the body invalid.
template <class T>
bool readMember(const common::Json& obj, std::string_view name, std::optional<T>& out) {
  const common::Json* m = member(obj, name);
  if (!m || m->is_null()) return true;
  try {
    out = m->get<T>();
    return true;
  } catch (const common::Json::exception&) {
    return false;
  }
}

// A plain-text error: the message and a line feed.
void textErr(Response& res, int status, std::string_view message);

}  // namespace tk::client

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

using common::member;
using common::readMember;

// A plain-text error: the message and a line feed.
void textErr(Response& res, int status, std::string_view message);

}  // namespace tk::client

#pragma once
// Reading absolute URLs such as a server address.
#include <optional>
#include <string>
#include <string_view>

namespace tk::common {

struct URL {
  std::string scheme;    // lower case
  bool hasUser = false;  // a user name or password was given
  std::string host;      // as written, with the port: "example.com:8443", "[::1]:80"
  std::string hostname;  // without port or brackets
  std::string port;
  std::string rest;      // path, query and fragment as written
};

// An absolute URL "scheme://authority/rest"; none when it doesn't parse.
std::optional<URL> parseURL(std::string_view text);

// A literal IPv4 or IPv6 address as 4 or 16 bytes; none for anything else.
std::optional<std::string> parseIP(std::string_view text);

// Escapes a text as one URL path segment: everything but letters, digits, "-._~" and
// "$&+:=@" is percent-encoded, so "/" and "?" can't split or end the path.
std::string escapePathSegment(std::string_view segment);

// Escapes a text as any one part of a URL (a path segment or a query's name or value):
// everything but letters, digits and "-._~" is percent-encoded.
std::string escapeComponent(std::string_view text);

// Undoes percent-encoding in one path segment; a "%" without two hex digits stays as it is.
std::string unescapePathSegment(std::string_view segment);

}  // namespace tk::common

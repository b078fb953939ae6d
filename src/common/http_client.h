#pragma once
// The one HTTP(S) client of the program: libcurl on Linux, WinHTTP on Windows (the
// system's proxy settings and certificate store). Error bodies are kept: the caller
// decides what a status means.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"

namespace tk::common {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  std::chrono::milliseconds timeout{0};  // whole request, body included; 0 = none
  std::size_t maxBody = 0;               // read at most this much of the answer; 0 = all
  bool followRedirects = false;
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // the status line's reason phrase
  Headers headers;     // as received, names in their own case
  std::string body;
  bool truncated = false;  // the answer was longer than maxBody

  // First value of a header, compared without regard to case; empty when absent.
  std::string header(std::string_view name) const;
};

// Reads one line of an answer's head, as both clients receive it: a status line
// ("HTTP/1.1 200 OK") starts the head afresh, as after a 1xx answer or a followed
// redirect; a "Name: value" line adds a header; anything else is skipped.
void readHeadLine(std::string_view line, HttpResponse& head);

// Sends one request. An error means no answer arrived (refused, timed out, bad URL);
// any HTTP status, 4xx and 5xx included, is an answer.
Expected<HttpResponse> send(const HttpRequest& request);

// One exchange whose bodies are never held whole: the request body is pulled from
// `readBody` as it goes out, and the answer is handed over as it comes in. Blocks until
// the exchange ends; an error means it failed before or while the answer arrived.
struct StreamHandlers {
  // Fills the buffer with the next piece of the request body; 0 at its end. Null: no body.
  std::function<std::size_t(char* buffer, std::size_t size)> readBody;
  std::optional<std::uint64_t> bodyLength;  // when known; otherwise the body goes chunked
  // The status, reason and headers, once, before any of the body.
  std::function<void(long status, const std::string& reason, const Headers& headers)> onHeaders;
  // A piece of the answer's body; false stops the exchange.
  std::function<bool(std::string_view data)> onData;
};
Expected<void> stream(const HttpRequest& request, StreamHandlers& handlers);

}  // namespace tk::common

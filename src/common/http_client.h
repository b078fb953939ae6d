#pragma once
// The one HTTP(S) client of the program, over libcurl. Error bodies are kept: the
// caller decides what a status means.
#include <chrono>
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
};

struct HttpResponse {
  long status = 0;
  Headers headers;  // as received, names in their own case
  std::string body;

  // First value of a header, compared without regard to case; empty when absent.
  std::string header(std::string_view name) const;
};

// Sends one request. An error means no answer arrived (refused, timed out, bad URL);
// any HTTP status, 4xx and 5xx included, is an answer.
Expected<HttpResponse> send(const HttpRequest& request);

}  // namespace tk::common

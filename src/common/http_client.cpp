#include "common/http_client.h"

#include <cstdlib>

#include "common/text.h"

namespace tk::common {

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalFoldASCII(k, name)) return v;
  return {};
}

void readHeadLine(std::string_view line, HttpResponse& head) {
  if (line.starts_with("HTTP/")) {
    head = HttpResponse{};
    auto sp = line.find(' ');
    if (sp == std::string_view::npos) return;
    std::string_view rest = trimSpace(line.substr(sp + 1));
    auto sp2 = rest.find(' ');
    head.status = std::atol(std::string(rest.substr(0, sp2)).c_str());
    if (sp2 != std::string_view::npos) head.reason = std::string(trimSpace(rest.substr(sp2 + 1)));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trimSpace(line.substr(colon + 1))));
  }
}

}  // namespace tk::common

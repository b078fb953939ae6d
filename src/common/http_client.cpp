#include "common/http_client.h"

#include "common/text.h"

namespace tk::common {

std::string HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalFoldASCII(k, name)) return v;
  return {};
}

}  // namespace tk::common

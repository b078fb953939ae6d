#pragma once
// JSON is nlohmann's, with members kept in the order they were written: the program's
// files and replies list their members in a fixed order.
#include <nlohmann/json.hpp>

namespace tk::common {

using Json = nlohmann::ordered_json;

}  // namespace tk::common

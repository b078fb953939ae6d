/*
 * Looks up a JSON object's member by linear scan, ignoring ASCII case.
 */
#include "common/json.h"

#include "common/text.h"

namespace tk::common {

const Json* member(const Json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  const Json* found = nullptr;
  // No early break: with a:1 before A:2, the 2 wins.
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (equalFoldASCII(it.key(), name)) found = &it.value();
  return found;
}

}  // namespace tk::common

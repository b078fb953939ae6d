#pragma once
// JSON is nlohmann's, with members kept in the order they were written: the program's
// files and replies list their members in a fixed order.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace tk::common {

using Json = nlohmann::ordered_json;

// The member of that name, matched without regard to letter case (the last such member
// counts, as when a decoder fills a record); null when absent or not an object.
const Json* member(const Json& obj, std::string_view name);

// Reads a member into `out`: absent or null leaves `out` as it is; false when the member
// has another type, which makes the whole record undecodable.
template <class T>
bool readMember(const Json& obj, std::string_view name, T& out) {
  const Json* m = member(obj, name);
  if (!m || m->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!m->is_string()) return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!m->is_boolean()) return false;
  } else if constexpr (std::is_integral_v<T>) {
    if (!m->is_number_integer()) return false;
  }
  try {
    out = m->get<T>();
    return true;
  } catch (const Json::exception&) {
    return false;
  }
}

template <class T>
bool readMember(const Json& obj, std::string_view name, std::optional<T>& out) {
  const Json* m = member(obj, name);
  if (!m || m->is_null()) return true;
  T value{};
  if (!readMember(obj, name, value)) return false;
  out = std::move(value);
  return true;
}

}  // namespace tk::common

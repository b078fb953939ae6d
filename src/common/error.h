#pragma once
// Errors are values: a message for people, compared by its text.
#include <expected>
#include <string>
#include <utility>

namespace tk::common {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class T>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace tk::common

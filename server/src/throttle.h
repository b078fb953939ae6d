#pragma once
// Slows down and then refuses repeated failed sign-ins, counted per username and per
// client address. A username is refused only briefly, so a stranger guessing at it can't
// keep its owner out for long; an address that keeps failing waits much longer.
// The counts live in the database, so every server sharing it counts the same failures.
#include <atomic>
#include <cstdint>
#include <string>

#include "store/store.h"

namespace tk::server {

struct ThrottleRule {
  int slowAfter;          // failures in the window after which each attempt is slowed
  int refuseAfter;        // failures in the window that lead to a refusal
  std::int64_t refusal;   // seconds a refusal lasts; the count starts again afterwards
};

class LoginThrottle {
 public:
  static constexpr std::int64_t kWindow = 15 * 60;
  static constexpr ThrottleRule kPerName{5, 10, 60};
  static constexpr ThrottleRule kPerAddress{10, 30, 15 * 60};

  explicit LoginThrottle(store::Store& store) : store_(store) {}

  struct Verdict {
    std::int64_t refusedFor = 0;  // seconds left of a refusal; 0 lets the attempt go on
    bool slow = false;            // the attempt is to be slowed down first
  };

  // Before an attempt.
  Verdict check(const std::string& name, const std::string& address, std::int64_t now);
  void failed(const std::string& name, const std::string& address, std::int64_t now);
  // A successful sign-in clears the name's count; the address keeps its own.
  void succeeded(const std::string& name);

 private:
  Verdict judge(const std::string& key, const ThrottleRule& rule, std::int64_t now);
  void count(const std::string& key, const ThrottleRule& rule, std::int64_t now);

  store::Store& store_;
  std::atomic<std::int64_t> lastPrune_ = 0;
};

}  // namespace tk::server

/*
 * Decides whether a sign-in attempt may go on, from failure counts the store keeps under one key
 * for the username and another for the address. The caller asks check before an attempt and
 * reports its outcome with failed or succeeded. A failure counts under both keys, and a count that
 * reaches its rule's limit becomes a timed refusal.
 */
#include "throttle.h"

#include <algorithm>

namespace tk::server {
namespace {

// Names and addresses share one table.
std::string nameKey(const std::string& name) { return "name:" + name; }
std::string addressKey(const std::string& address) { return "address:" + address; }

}  // namespace

LoginThrottle::Verdict LoginThrottle::judge(const std::string& key, const ThrottleRule& rule, std::int64_t now) {
  auto c = store_.failures(key);
  // Tested before the window and the count, because refuse zeroes the count and leaves
  // refused_until as the sign of a refusal.
  if (c.refused_until > now) return {c.refused_until - now, false};
  // A count past its window can stay stored until the next prune, so it is ignored here.
  if (now - c.window_start >= kWindow) return {};
  return {0, c.failures >= rule.slowAfter};
}

void LoginThrottle::count(const std::string& key, const ThrottleRule& rule, std::int64_t now) {
  // For a name, the tenth failure within 900 seconds refuses it until now + 60.
  if (store_.countFailure(key, now, kWindow) >= rule.refuseAfter) store_.refuse(key, now, now + rule.refusal);
}

LoginThrottle::Verdict LoginThrottle::check(const std::string& name, const std::string& address, std::int64_t now) {
  // Counts that have run out go once a minute or so.
  if (auto last = lastPrune_.load(); now - last >= 60 && lastPrune_.compare_exchange_strong(last, now))
    store_.pruneFailures(now, kWindow);
  Verdict a = judge(nameKey(name), kPerName, now), b = judge(addressKey(address), kPerAddress, now);
  return {std::max(a.refusedFor, b.refusedFor), a.slow || b.slow};
}

void LoginThrottle::failed(const std::string& name, const std::string& address, std::int64_t now) {
  count(nameKey(name), kPerName, now);
  count(addressKey(address), kPerAddress, now);
}

void LoginThrottle::succeeded(const std::string& name) { store_.forgetFailures(nameKey(name)); }

}  // namespace tk::server

#include "throttle.h"

#include <algorithm>

namespace tk::server {

LoginThrottle::Verdict LoginThrottle::judge(Counts& counts, const std::string& key, const ThrottleRule& rule,
                                            std::int64_t now) {
  auto it = counts.find(key);
  if (it == counts.end()) return {};
  Count& c = it->second;
  if (c.refusedUntil > now) return {c.refusedUntil - now, false};
  if (now - c.windowStart >= kWindow) c = Count{};
  return {0, c.failures >= rule.slowAfter};
}

void LoginThrottle::count(Counts& counts, const std::string& key, const ThrottleRule& rule, std::int64_t now) {
  Count& c = counts[key];
  if (c.failures == 0 || now - c.windowStart >= kWindow) c = Count{0, now, 0};
  if (++c.failures >= rule.refuseAfter) c = Count{0, now, now + rule.refusal};
}

LoginThrottle::Verdict LoginThrottle::check(const std::string& name, const std::string& address, std::int64_t now) {
  std::scoped_lock lock(mu_);
  prune(now);
  Verdict a = judge(names_, name, kPerName, now), b = judge(addresses_, address, kPerAddress, now);
  return {std::max(a.refusedFor, b.refusedFor), a.slow || b.slow};
}

void LoginThrottle::failed(const std::string& name, const std::string& address, std::int64_t now) {
  std::scoped_lock lock(mu_);
  count(names_, name, kPerName, now);
  count(addresses_, address, kPerAddress, now);
}

void LoginThrottle::succeeded(const std::string& name) {
  std::scoped_lock lock(mu_);
  names_.erase(name);
}

void LoginThrottle::prune(std::int64_t now) {
  if (now - lastPrune_ < 60) return;
  lastPrune_ = now;
  for (Counts* counts : {&names_, &addresses_})
    std::erase_if(*counts, [now](const auto& kv) {
      return kv.second.refusedUntil <= now && now - kv.second.windowStart >= kWindow;
    });
}

}  // namespace tk::server

// Failed sign-ins counted by name.
#include "store/store.h"

namespace tk::server::store {

// A name without a row gives all zeros, so callers need no separate case for one that never
// failed.
FailureCount Store::failures(const std::string& name) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT failures, window_start, refused_until FROM login_failures WHERE name = ?1");
  if (!s.bind(name).step()) return {};
  return {s.integer(0), s.integer(1), s.integer(2)};
}

// A new window opens when the last one is `window` seconds old or its count is 0, as refuse leaves
// it. With window 900 and a start at 1000, a failure at 1899 adds one; at 1900 the count is 1
// again and the window starts there.
std::int64_t Store::countFailure(const std::string& name, std::int64_t now, std::int64_t window) {
  auto c = pool_.get();
  // One statement, so that servers counting the same name at once each add theirs.
  auto s = c->prepare(
      "INSERT INTO login_failures (name, failures, window_start, refused_until) VALUES (?1, 1, ?2, 0) "
      "ON CONFLICT (name) DO UPDATE SET "
      "failures = CASE WHEN login_failures.failures = 0 OR ?2 - login_failures.window_start >= ?3 THEN 1 "
      "ELSE login_failures.failures + 1 END, "
      "window_start = CASE WHEN login_failures.failures = 0 OR ?2 - login_failures.window_start >= ?3 THEN ?2 "
      "ELSE login_failures.window_start END, "
      "refused_until = CASE WHEN login_failures.failures = 0 OR ?2 - login_failures.window_start >= ?3 THEN 0 "
      "ELSE login_failures.refused_until END "
      "RETURNING failures");
  s.bind(name, now, window).step();
  return s.integer(0);
}

// Updates a row and never inserts one, so countFailure must have run for the name first. The
// zeroed count makes the next failure open a new window.
void Store::refuse(const std::string& name, std::int64_t now, std::int64_t until) {
  auto c = pool_.get();
  c->prepare("UPDATE login_failures SET failures = 0, window_start = ?2, refused_until = ?3 WHERE name = ?1")
      .bind(name, now, until)
      .run();
}

void Store::forgetFailures(const std::string& name) {
  auto c = pool_.get();
  c->prepare("DELETE FROM login_failures WHERE name = ?1").bind(name).run();
}

// A row goes once both its refusal and its window are over: at now 10000 with window 900, that is
// refused_until up to 10000 and window_start up to 9100.
void Store::pruneFailures(std::int64_t now, std::int64_t window) {
  auto c = pool_.get();
  c->prepare("DELETE FROM login_failures WHERE refused_until <= ?1 AND window_start <= ?2").bind(now, now - window).run();
}

}  // namespace tk::server::store

// Invites, the first administrator's invite, and the activity log.
#include "store/store.h"

namespace tk::server::store {
namespace {

// The activity log keeps this many entries; older ones go as new ones come.
constexpr std::int64_t kActivityKept = 5000;

}  // namespace

bool Store::createInvite(const std::string& code, const std::string& note, std::int64_t uses, std::int64_t now,
                         std::int64_t expires) {
  auto c = pool_.get();
  return c->prepare(
              "INSERT INTO invites (code, note, uses_left, created_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5) "
              "ON CONFLICT (code) DO NOTHING")
             .bind(code, note, uses, now, expires)
             .run() > 0;
}

std::vector<Invite> Store::invites(std::int64_t now) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT id, code, note, uses_left, expires_at FROM invites WHERE expires_at > ?1 AND system = 0 "
      "ORDER BY created_at DESC, id DESC");
  s.bind(now);
  std::vector<Invite> out;
  while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2), s.integer(3), s.integer(4)});
  return out;
}

std::optional<std::string> Store::deleteInvite(std::int64_t id) {
  auto c = pool_.get();
  auto s = c->prepare("DELETE FROM invites WHERE id = ?1 AND system = 0 RETURNING code");
  s.bind(id);
  if (!s.step()) return std::nullopt;
  std::string code = s.text(0);
  s.run();
  return code;
}

std::optional<std::string> Store::firstAdminInvite(const std::function<std::string()>& newCode, std::int64_t now,
                                                   std::int64_t expires) {
  auto c = pool_.get();
  Transaction tx(*c, Transaction::Exclusive);
  if (c->prepare("SELECT 1 FROM users WHERE role = 'admin' LIMIT 1").step()) return std::nullopt;
  {
    auto kept = c->prepare("SELECT code FROM invites WHERE system = 1 AND uses_left > 0 AND expires_at > ?1 LIMIT 1");
    if (kept.bind(now).step()) return kept.text(0);
  }
  c->prepare("DELETE FROM invites WHERE system = 1").run();
  std::string code;
  do code = newCode();
  while (c->prepare("INSERT INTO invites (code, note, uses_left, admin, system, created_at, expires_at) "
                    "VALUES (?1, 'first administrator', 1, 1, 1, ?2, ?3) ON CONFLICT (code) DO NOTHING")
             .bind(code, now, expires)
             .run() == 0);
  tx.commit();
  return code;
}

void Store::log(std::int64_t at, const std::string& username, const std::string& action, const std::string& detail) {
  auto c = pool_.get();
  std::int64_t id = 0;
  {
    auto s = c->prepare("INSERT INTO activity (at, username, action, detail) VALUES (?1, ?2, ?3, ?4) RETURNING id");
    s.bind(at, username, action, detail).step();
    id = s.integer(0);
  }
  if (id % 100 == 0) c->prepare("DELETE FROM activity WHERE id <= ?1").bind(id - kActivityKept).run();
}

std::vector<Activity> Store::activity(std::size_t limit) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT at, username, action, detail FROM activity ORDER BY id DESC LIMIT ?1");
  s.bind(static_cast<std::int64_t>(limit));
  std::vector<Activity> out;
  while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3)});
  return out;
}

}  // namespace tk::server::store

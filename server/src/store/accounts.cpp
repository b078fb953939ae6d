// Accounts and their sessions.
#include "store/store.h"
#include "store/rows.h"

namespace tk::server::store {

std::optional<User> Store::userByName(const std::string& username) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT id, username, role, disabled, last_login, password_hash FROM users WHERE username_key = ?1");
  s.bind(lower(username));
  if (!s.step()) return std::nullopt;
  return readUser(s);
}

std::optional<User> Store::userById(std::int64_t id) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT id, username, role, disabled, last_login, password_hash FROM users WHERE id = ?1");
  s.bind(id);
  if (!s.step()) return std::nullopt;
  return readUser(s);
}

std::vector<User> Store::users() {
  auto c = pool_.get();
  auto s = c->prepare("SELECT id, username, role, disabled, last_login, '' FROM users ORDER BY username_key");
  std::vector<User> out;
  while (s.step()) out.push_back(readUser(s));
  return out;
}

RegisterOutcome Store::registerUser(const std::string& code, const std::string& username, const std::string& hash,
                                    std::int64_t now, User& made) {
  auto c = pool_.get();
  Transaction tx(*c);
  bool admin = false;
  {
    auto use = c->prepare(
        "UPDATE invites SET uses_left = uses_left - 1 WHERE code = ?1 AND uses_left > 0 AND expires_at > ?2 "
        "RETURNING admin");
    use.bind(code, now);
    if (!use.step()) return RegisterOutcome::BadInvite;
    admin = use.integer(0) != 0;
    use.run();
  }
  made = User{0, username, admin ? "admin" : "user", false, now, hash};
  {
    // A registration of the same name by another server that has not committed yet is
    // waited for here rather than seen by a check before: the name is taken when its
    // row is there once that one ends. Leaving uncommitted gives the invite's use back.
    auto insert = c->prepare(
        "INSERT INTO users (username, username_key, password_hash, role, created_at, last_login) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (username_key) DO NOTHING RETURNING id");
    if (!insert.bind(username, lower(username), hash, made.role, now).step()) return RegisterOutcome::NameTaken;
    made.id = insert.integer(0);
  }
  c->prepare("DELETE FROM invites WHERE uses_left <= 0 AND system = 1").run();
  tx.commit();
  return RegisterOutcome::Created;
}

void Store::setLastLogin(std::int64_t user, std::int64_t now) {
  auto c = pool_.get();
  c->prepare("UPDATE users SET last_login = ?2 WHERE id = ?1").bind(user, now).run();
}

void Store::setPassword(std::int64_t user, const std::string& hash) {
  auto c = pool_.get();
  c->prepare("UPDATE users SET password_hash = ?2 WHERE id = ?1").bind(user, hash).run();
}

bool Store::setDisabled(std::int64_t user, bool disabled) {
  auto c = pool_.get();
  return c->prepare("UPDATE users SET disabled = ?2 WHERE id = ?1").bind(user, disabled).run() > 0;
}

bool Store::setRole(std::int64_t user, const std::string& role) {
  auto c = pool_.get();
  return c->prepare("UPDATE users SET role = ?2 WHERE id = ?1").bind(user, role).run() > 0;
}

bool Store::deleteUser(std::int64_t user) {
  auto c = pool_.get();
  return c->prepare("DELETE FROM users WHERE id = ?1").bind(user).run() > 0;
}

std::int64_t Store::createSession(std::int64_t user, const std::string& tokenHash, const std::string& userAgent,
                                  std::int64_t now, std::int64_t expires) {
  auto c = pool_.get();
  auto s = c->prepare(
      "INSERT INTO sessions (user_id, token_hash, user_agent, created_at, seen_at, expires_at) "
      "VALUES (?1, ?2, ?3, ?4, ?4, ?5) RETURNING id");
  s.bind(user, Blob{tokenHash}, userAgent, now, expires).step();
  return s.integer(0);
}

std::optional<SessionUser> Store::sessionByToken(const std::string& tokenHash, std::int64_t now) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT s.id, s.seen_at, u.id, u.username, u.role, u.disabled, u.last_login, '', coalesce(v.version, 0), "
      "CASE WHEN v.tag_version = v.version THEN v.tag ELSE '' END, coalesce(v.tag_at, 0), s.expires_at "
      "FROM sessions s JOIN users u ON u.id = s.user_id LEFT JOIN library_versions v ON v.user_id = u.id "
      "WHERE s.token_hash = ?1 AND s.expires_at > ?2 AND u.disabled = 0");
  s.bind(Blob{tokenHash}, now);
  if (!s.step()) return std::nullopt;
  return SessionUser{s.integer(0), s.integer(1), readUser(s, 2), s.integer(8), s.text(9), s.integer(10), s.integer(11)};
}

void Store::touchSession(std::int64_t session, std::int64_t now, std::int64_t expires) {
  auto c = pool_.get();
  c->prepare("UPDATE sessions SET seen_at = ?2, expires_at = ?3 WHERE id = ?1").bind(session, now, expires).run();
}

std::vector<Session> Store::sessions(std::int64_t user, std::int64_t now) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT id, user_agent, created_at FROM sessions WHERE user_id = ?1 AND expires_at > ?2 "
      "ORDER BY created_at DESC, id DESC");
  s.bind(user, now);
  std::vector<Session> out;
  while (s.step()) out.push_back({s.integer(0), s.text(1), s.integer(2)});
  return out;
}

bool Store::deleteSession(std::int64_t user, std::int64_t session) {
  auto c = pool_.get();
  return c->prepare("DELETE FROM sessions WHERE id = ?1 AND user_id = ?2").bind(session, user).run() > 0;
}

void Store::deleteSessionByToken(const std::string& tokenHash) {
  auto c = pool_.get();
  c->prepare("DELETE FROM sessions WHERE token_hash = ?1").bind(Blob{tokenHash}).run();
}

void Store::deleteSessions(std::int64_t user, std::int64_t keep) {
  auto c = pool_.get();
  c->prepare("DELETE FROM sessions WHERE user_id = ?1 AND id != ?2").bind(user, keep).run();
}

}  // namespace tk::server::store

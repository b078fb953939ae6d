// Friends, blocks and share links.
#include "store/store.h"
#include "store/rows.h"

#include <algorithm>

namespace tk::server::store {

FriendRequestOutcome Store::requestFriend(std::int64_t from, std::int64_t to, std::int64_t now) {
  auto c = pool_.get();
  // Requests are made one at a time across the servers: two people asking each other at
  // the same moment must find each other's request and become friends, which neither
  // would see in the other's transaction still under way.
  Transaction tx(*c, Transaction::Exclusive);
  auto [a, b] = std::minmax(from, to);
  auto exists = [&](const char* sql, std::int64_t x, std::int64_t y) {
    auto s = c->prepare(sql);
    s.bind(x, y);
    return s.step();
  };
  if (exists("SELECT 1 FROM friendships WHERE a = ?1 AND b = ?2", a, b))
    return FriendRequestOutcome::Friends;
  if (exists("SELECT 1 FROM blocks WHERE blocker = ?1 AND blocked = ?2", from, to))
    return FriendRequestOutcome::YouBlocked;
  bool blockedBy = exists("SELECT 1 FROM blocks WHERE blocker = ?1 AND blocked = ?2", to, from);
  if (!blockedBy && exists("SELECT 1 FROM friend_requests WHERE from_id = ?1 AND to_id = ?2 AND silent = 0", to, from)) {
    c->prepare("DELETE FROM friend_requests WHERE (from_id = ?1 AND to_id = ?2) OR (from_id = ?2 AND to_id = ?1)")
        .bind(from, to)
        .run();
    c->prepare("INSERT INTO friendships (a, b) VALUES (?1, ?2) ON CONFLICT DO NOTHING").bind(a, b).run();
    tx.commit();
    return FriendRequestOutcome::Friends;
  }
  c->prepare(
       "INSERT INTO friend_requests (from_id, to_id, silent, created_at) VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING")
      .bind(from, to, blockedBy, now)
      .run();
  tx.commit();
  return FriendRequestOutcome::Sent;
}

bool Store::acceptFriend(std::int64_t user, std::int64_t from) {
  auto c = pool_.get();
  Transaction tx(*c);
  if (c->prepare("DELETE FROM friend_requests WHERE from_id = ?1 AND to_id = ?2 AND silent = 0").bind(from, user).run() == 0)
    return false;
  c->prepare("DELETE FROM friend_requests WHERE from_id = ?1 AND to_id = ?2").bind(user, from).run();
  auto [a, b] = std::minmax(user, from);
  c->prepare("INSERT INTO friendships (a, b) VALUES (?1, ?2) ON CONFLICT DO NOTHING").bind(a, b).run();
  tx.commit();
  return true;
}

bool Store::unfriend(std::int64_t user, std::int64_t other) {
  auto c = pool_.get();
  Transaction tx(*c);
  int n = c->prepare("DELETE FROM friend_requests WHERE (from_id = ?1 AND to_id = ?2) OR (from_id = ?2 AND to_id = ?1 "
                     "AND silent = 0)")
              .bind(user, other)
              .run();
  auto [a, b] = std::minmax(user, other);
  n += c->prepare("DELETE FROM friendships WHERE a = ?1 AND b = ?2").bind(a, b).run();
  // A request the other side can't see is theirs to keep until they cancel it.
  tx.commit();
  return n > 0;
}

void Store::block(std::int64_t user, std::int64_t other) {
  auto c = pool_.get();
  Transaction tx(*c);
  auto [a, b] = std::minmax(user, other);
  c->prepare("DELETE FROM friendships WHERE a = ?1 AND b = ?2").bind(a, b).run();
  c->prepare("DELETE FROM friend_requests WHERE from_id = ?1 AND to_id = ?2").bind(user, other).run();
  // The blocked user's request stays on their side only, so the block is never revealed.
  c->prepare("UPDATE friend_requests SET silent = 1 WHERE from_id = ?2 AND to_id = ?1").bind(user, other).run();
  c->prepare("INSERT INTO blocks (blocker, blocked) VALUES (?1, ?2) ON CONFLICT DO NOTHING").bind(user, other).run();
  tx.commit();
}

bool Store::unblock(std::int64_t user, std::int64_t other) {
  auto c = pool_.get();
  return c->prepare("DELETE FROM blocks WHERE blocker = ?1 AND blocked = ?2").bind(user, other).run() > 0;
}

bool Store::areFriends(std::int64_t x, std::int64_t y) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT 1 FROM friendships WHERE a = ?1 AND b = ?2");
  auto [a, b] = std::minmax(x, y);
  s.bind(a, b);
  return s.step();
}

std::vector<Contact> Store::contacts(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT u.id, u.username, 'friend' FROM friendships f JOIN users u ON u.id = CASE WHEN f.a = ?1 THEN f.b ELSE f.a END "
      "WHERE f.a = ?1 OR f.b = ?1 "
      "UNION ALL SELECT u.id, u.username, 'outgoing' FROM friend_requests r JOIN users u ON u.id = r.to_id "
      "WHERE r.from_id = ?1 "
      "UNION ALL SELECT u.id, u.username, 'incoming' FROM friend_requests r JOIN users u ON u.id = r.from_id "
      "WHERE r.to_id = ?1 AND r.silent = 0 "
      "UNION ALL SELECT u.id, u.username, 'blocked' FROM blocks b JOIN users u ON u.id = b.blocked WHERE b.blocker = ?1");
  s.bind(user);
  std::vector<Contact> out;
  while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2)});
  // By name, ignoring case; the engines would each compare names their own way.
  std::ranges::stable_sort(out, {}, [](const Contact& x) { return lower(x.username); });
  return out;
}

std::string Store::shareToken(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT token FROM shares WHERE user_id = ?1");
  s.bind(user);
  return s.step() ? s.text(0) : "";
}

void Store::setShareToken(std::int64_t user, const std::string& token) {
  auto c = pool_.get();
  if (token.empty()) {
    c->prepare("DELETE FROM shares WHERE user_id = ?1").bind(user).run();
    return;
  }
  c->prepare("INSERT INTO shares (user_id, token) VALUES (?1, ?2) ON CONFLICT (user_id) DO UPDATE SET token = excluded.token")
      .bind(user, token)
      .run();
}

std::optional<User> Store::userByShareToken(const std::string& token) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT u.id, u.username, u.role, u.disabled, u.last_login, '' FROM shares s JOIN users u ON u.id = s.user_id "
      "WHERE s.token = ?1 AND u.disabled = 0");
  s.bind(token);
  if (!s.step()) return std::nullopt;
  return readUser(s);
}

}  // namespace tk::server::store

// Collections: the owner's named lists of games.
#include "store/rows.h"

namespace tk::server::store {
namespace {

// Adds or removes `rows` games (1 to kRowsAtOnce) of collection ?1: the gids from ?2.
const char* gamesAdded(std::size_t rows) {
  static const auto texts = statementsForRows([](std::size_t n) {
    return "INSERT INTO collection_games (collection_id, gid) VALUES " + placeholders(n, 2, "(?1, #)") +
           " ON CONFLICT (collection_id, gid) DO NOTHING";
  });
  return texts[rows].c_str();
}

const char* gamesRemoved(std::size_t rows) {
  static const auto texts = statementsForRows([](std::size_t n) {
    return "DELETE FROM collection_games WHERE collection_id = ?1 AND gid IN (" + placeholders(n, 2) + ")";
  });
  return texts[rows].c_str();
}

bool owns(Connection& c, std::int64_t user, std::int64_t id) {
  return c.prepare("SELECT 1 FROM collections WHERE id = ?1 AND user_id = ?2").bind(id, user).step();
}

}  // namespace

std::vector<Collection> Store::collections(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT c.id, c.name, g.gid FROM collections c LEFT JOIN collection_games g ON g.collection_id = c.id "
      "WHERE c.user_id = ?1 ORDER BY c.id, g.gid");
  s.bind(user);
  std::vector<Collection> out;
  while (s.step()) {
    if (out.empty() || out.back().id != s.integer(0)) out.push_back({s.integer(0), s.text(1), {}});
    if (!s.isNull(2)) out.back().games.push_back(s.text(2));
  }
  return out;
}

std::vector<CollectionGame> Store::collectionGames(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT g.gid, g.collection_id FROM collections c JOIN collection_games g ON g.collection_id = c.id "
      "WHERE c.user_id = ?1 ORDER BY g.gid, g.collection_id");
  s.bind(user);
  std::vector<CollectionGame> out;
  while (s.step()) out.push_back({s.text(0), s.integer(1)});
  return out;
}

NameOutcome Store::createCollection(std::int64_t user, const std::string& name, const std::string& key,
                                    std::int64_t most, std::int64_t& made) {
  auto c = pool_.get();
  Transaction tx(*c);
  {
    auto s = c->prepare(
        "SELECT count(*), coalesce(sum(CASE WHEN name_key = ?2 THEN 1 ELSE 0 END), 0) FROM collections "
        "WHERE user_id = ?1");
    s.bind(user, key).step();
    if (s.integer(1) > 0) return NameOutcome::Taken;
    if (s.integer(0) >= most) return NameOutcome::TooMany;
  }
  // Another request may have taken the name meanwhile: the unique key says so.
  {
    auto s = c->prepare(
        "INSERT INTO collections (user_id, name, name_key) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (user_id, name_key) DO NOTHING RETURNING id");
    if (!s.bind(user, name, key).step()) return NameOutcome::Taken;
    made = s.integer(0);
  }
  tx.commit();
  return NameOutcome::Done;
}

NameOutcome Store::renameCollection(std::int64_t user, std::int64_t id, const std::string& name,
                                    const std::string& key) {
  auto c = pool_.get();
  auto changed = c->prepare(
                      "UPDATE collections SET name = ?3, name_key = ?4 WHERE id = ?2 AND user_id = ?1 AND NOT EXISTS "
                      "(SELECT 1 FROM collections o WHERE o.user_id = ?1 AND o.name_key = ?4 AND o.id <> ?2)")
                     .bind(user, id, name, key)
                     .run();
  if (changed > 0) return NameOutcome::Done;
  return owns(*c, user, id) ? NameOutcome::Taken : NameOutcome::NotFound;
}

bool Store::deleteCollection(std::int64_t user, std::int64_t id) {
  auto c = pool_.get();
  return c->prepare("DELETE FROM collections WHERE id = ?1 AND user_id = ?2").bind(id, user).run() > 0;
}

bool Store::changeCollection(std::int64_t user, std::int64_t id, const std::vector<std::string>& add,
                             const std::vector<std::string>& remove) {
  auto c = pool_.get();
  Transaction tx(*c);
  if (!owns(*c, user, id)) return false;
  auto each = [&](const std::vector<std::string>& gids, const char* (*statement)(std::size_t)) {
    for (std::size_t at = 0; at < gids.size(); at += kRowsAtOnce) {
      std::size_t n = std::min(kRowsAtOnce, gids.size() - at);
      auto s = c->prepare(statement(n));
      s.bindFrom(1, id);
      for (std::size_t r = 0; r < n; ++r) s.bindFrom(static_cast<int>(r + 2), gids[at + r]);
      s.run();
    }
  };
  each(add, gamesAdded);
  each(remove, gamesRemoved);
  tx.commit();
  return true;
}

}  // namespace tk::server::store

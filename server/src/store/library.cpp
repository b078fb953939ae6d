// The library: each PC's reports of its games, and the owner's flags on them.
#include "store/rows.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace tk::server::store {
namespace {

// Stores what games each PC reports and the flags a user puts on games, and reads both back.
// syncPC writes one PC's report in a single transaction; reports, hasGame and libraryGids read
// through the same FROM and WHERE, so they agree on which PCs still count. Flags are keyed by user
// and gid, not by PC, so a sync leaves them alone. Writes of many rows go out in batches of at
// most kRowsAtOnce. No writing method here raises the library's version itself: bumpLibrary is a
// separate call, and keepLibraryTag depends on it.
constexpr std::size_t kGameColumns = 10;

// The upsert of `rows` games (1 to kRowsAtOnce).
const char* gamesUpsert(std::size_t rows) {
  // Static because a connection may keep prepared statements by the text's address, as the
  // PostgreSQL one does: a temporary string could leave its address to another text.
  static const auto texts = statementsForRows([](std::size_t n) {
    std::string sql =
        "INSERT INTO pc_games (pc_id, gid, source, title, app_id, installed, size_bytes, last_played, playtime_min, "
        "detail) VALUES ";
    // Row r takes the ten parameters from r * 10 + 1: row 0 has ?1 to ?10, row 1 ?11 to ?20.
    // syncPC binds in the order of this column list.
    for (std::size_t r = 0; r < n; ++r) sql += (r ? ", (" : "(") + placeholders(kGameColumns, r * kGameColumns + 1) + ")";
    return sql +
           " ON CONFLICT (pc_id, gid) DO UPDATE SET source = excluded.source, title = excluded.title, "
           "app_id = excluded.app_id, installed = excluded.installed, size_bytes = excluded.size_bytes, "
           "last_played = excluded.last_played, playtime_min = excluded.playtime_min, detail = excluded.detail";
  });
  return texts[rows].c_str();
}

// The deletion of `rows` games (1 to kRowsAtOnce) of the PC ?1.
const char* gamesDelete(std::size_t rows) {
  // For three games the list is ?2, ?3, ?4, as ?1 is the PC.
  static const auto texts = statementsForRows(
      [](std::size_t n) { return "DELETE FROM pc_games WHERE pc_id = ?1 AND gid IN (" + placeholders(n, 2) + ")"; });
  return texts[rows].c_str();
}

// The upsert of one flag of `rows` games (1 to kRowsAtOnce): the user is ?1, the value
// ?2, the gids from ?3.
const char* flagUpsert(ManyFlag flag, std::size_t rows) {
  auto make = [](std::string column) {
    return statementsForRows([column](std::size_t n) {
      // For two gids the rows are (?1, ?3, ?2) and (?1, ?4, ?2). A new row leaves the other flags
      // at their defaults, and the final WHERE spares rows that already hold the value from being
      // written.
      return "INSERT INTO game_flags (user_id, gid, " + column + ") VALUES " + placeholders(n, 3, "(?1, #, ?2)") +
             " ON CONFLICT (user_id, gid) DO UPDATE SET " + column + " = excluded." + column + " WHERE game_flags." +
             column + " <> excluded." + column;
    });
  };
  // A column name cannot be a bound parameter, so each flag has its own set of texts.
  static const auto favourite = make("favourite"), hidden = make("hidden");
  return (flag == ManyFlag::Favourite ? favourite : hidden)[rows].c_str();
}

// The games of the user's PCs that still count: a PC counts while its session lasts, and
// one whose session has ended until `keepEndedFrom` after its last sync. The user is ?1,
// now ?2, keepEndedFrom ?3.
constexpr std::string_view kCountedGames =
    " FROM pcs p JOIN pc_games g ON g.pc_id = p.id LEFT JOIN sessions s ON s.id = p.session_id "
    "WHERE p.user_id = ?1 AND ((s.id IS NOT NULL AND s.expires_at > ?2) OR p.synced_at > ?3) ";

// `rest` lands behind a finished WHERE, so it must go on with AND or a clause such as ORDER BY.
// Parameters of its own start at ?4.
std::string counted(std::string_view select, std::string_view rest = "") {
  return std::string(select).append(kCountedGames).append(rest);
}

}  // namespace

// `sources` names the launchers whose absent games may be removed; with an empty list nothing is
// removed. Nothing is committed before the end, so readers never see half a sync.
void Store::syncPC(std::int64_t user, std::int64_t session, const std::vector<common::GameRecord>& games,
                   const std::vector<std::string>& sources, std::int64_t now, std::int64_t keepEndedFrom) {
  auto c = pool_.get();
  Transaction tx(*c);
  std::int64_t pc = 0;
  {
    // A session has one PC row. DO UPDATE, unlike DO NOTHING, makes RETURNING give the id of a row
    // that was already there.
    auto s = c->prepare(
        "INSERT INTO pcs (user_id, session_id, synced_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (session_id) DO UPDATE SET synced_at = excluded.synced_at RETURNING id");
    s.bind(user, session, now).step();
    pc = s.integer(0);
  }
  // What the PC reported last time: a sync mostly repeats it, and only what changed is
  // written, which keeps a database of many libraries from rewriting them all day.
  std::unordered_map<std::string, common::GameRecord> had;
  {
    auto s = c->prepare(
        "SELECT gid, source, title, app_id, installed, size_bytes, last_played, playtime_min, detail FROM pc_games "
        "WHERE pc_id = ?1");
    s.bind(pc);
    while (s.step())
      had.emplace(s.text(0), common::GameRecord{s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4) != 0,
                                                s.integer(5), s.integer(6), s.integer(7), s.text(8)});
  }
  // A game reported twice counts as its last report.
  std::unordered_map<std::string_view, std::size_t> last;
  // Later reports overwrite earlier ones: for the gids a, b, a this leaves a at 2 and b at 1. The
  // keys are views into `games`.
  for (std::size_t i = 0; i < games.size(); ++i) last[games[i].gid] = i;
  std::vector<const common::GameRecord*> changed;
  for (std::size_t i = 0; i < games.size(); ++i) {
    // Skipping the earlier reports also matters to the upsert: PostgreSQL refuses a statement that
    // would update the same row twice.
    if (last[games[i].gid] != i) continue;
    auto it = had.find(games[i].gid);
    if (it == had.end() || !(it->second == games[i])) changed.push_back(&games[i]);
  }
  // The games of the listed launchers that it no longer reports leave; those of the
  // others stay (their scan failed).
  std::vector<const std::string*> gone;
  // A game that moved to another launcher under the same gid is still in `last`, so it is updated
  // rather than deleted.
  for (const auto& [gid, g] : had)
    if (!last.contains(gid) && std::ranges::find(sources, g.source) != sources.end()) gone.push_back(&gid);
  for (std::size_t at = 0; at < gone.size(); at += kRowsAtOnce) {
    // The last batch takes what is left, so n is at least 1 and no statement has an empty list.
    std::size_t n = std::min(kRowsAtOnce, gone.size() - at);
    auto s = c->prepare(gamesDelete(n));
    s.bindFrom(1, pc);
    for (std::size_t r = 0; r < n; ++r) s.bindFrom(static_cast<int>(r + 2), *gone[at + r]);
    s.run();
  }
  for (std::size_t at = 0; at < changed.size(); at += kRowsAtOnce) {
    std::size_t n = std::min(kRowsAtOnce, changed.size() - at);
    auto s = c->prepare(gamesUpsert(n));
    for (std::size_t r = 0; r < n; ++r) {
      const common::GameRecord& g = *changed[at + r];
      s.bindFrom(static_cast<int>(r * kGameColumns + 1), pc, g.gid, g.source, g.title, g.app_id, g.installed,
                 g.size_bytes, g.last_played, g.playtime_min, g.detail);
    }
    s.run();
  }
  // PCs whose session ended long ago count no more.
  c->prepare("DELETE FROM pcs WHERE user_id = ?1 AND session_id IS NULL AND synced_at <= ?2")
      .bind(user, keepEndedFrom)
      .run();
  tx.commit();
}

// A game on several PCs comes once per PC, next to each other, with the latest sync first; equal
// times are settled by the higher PC id.
std::vector<Report> Store::reports(std::int64_t user, std::int64_t now, std::int64_t keepEndedFrom) {
  auto c = pool_.get();
  static const std::string sql = counted(
      "SELECT g.gid, g.source, g.title, g.app_id, g.installed, g.size_bytes, g.last_played, g.playtime_min, g.detail, "
      "p.synced_at",
      "ORDER BY g.gid, p.synced_at DESC, p.id DESC");
  auto s = c->prepare(sql.c_str());
  s.bind(user, now, keepEndedFrom);
  std::vector<Report> out;
  while (s.step())
    out.push_back({common::GameRecord{s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4) != 0, s.integer(5), s.integer(6),
                            s.integer(7), s.text(8)},
                   s.integer(9)});
  return out;
}

bool Store::hasGame(std::int64_t user, const std::string& gid, std::int64_t now, std::int64_t keepEndedFrom,
                    bool shownOnly) {
  auto c = pool_.get();
  // With ?5 at 0 the flags play no part. Otherwise a hidden game is not found, while one without a
  // row of flags counts as shown.
  static const std::string sql = counted(
      "SELECT 1",
      "AND g.gid = ?4 "
      "AND NOT (?5 <> 0 AND EXISTS (SELECT 1 FROM game_flags f WHERE f.user_id = ?1 AND f.gid = ?4 AND f.hidden <> 0)) "
      "LIMIT 1");
  auto s = c->prepare(sql.c_str());
  s.bind(user, now, keepEndedFrom, gid, shownOnly);
  return s.step();
}

GameFlags Store::gameFlags(std::int64_t user, const std::string& gid) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT favourite, hidden, custom_title, played_at, same_as, notes, steam_art FROM game_flags "
      "WHERE user_id = ?1 AND gid = ?2");
  s.bind(user, gid);
  if (!s.step()) return GameFlags{gid};
  return {gid, s.integer(0) != 0, s.integer(1) != 0, s.text(2), s.integer(3), s.text(4), s.text(5), s.text(6)};
}

std::vector<GameFlags> Store::flags(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT gid, favourite, hidden, custom_title, played_at, same_as, notes, steam_art FROM game_flags "
      "WHERE user_id = ?1 ORDER BY gid");
  s.bind(user);
  std::vector<GameFlags> out;
  while (s.step())
    out.push_back(
        {s.text(0), s.integer(1) != 0, s.integer(2) != 0, s.text(3), s.integer(4), s.text(5), s.text(6), s.text(7)});
  return out;
}

void Store::putFlags(std::int64_t user, const GameFlags& f) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO game_flags (user_id, gid, favourite, hidden, custom_title, played_at, same_as, notes, steam_art) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
       "ON CONFLICT (user_id, gid) DO UPDATE SET favourite = excluded.favourite, hidden = excluded.hidden, "
       "custom_title = excluded.custom_title, played_at = excluded.played_at, same_as = excluded.same_as, "
       "notes = excluded.notes, steam_art = excluded.steam_art")
      .bind(user, f.gid, f.favourite, f.hidden, f.custom_title, f.played_at, f.same_as, f.notes, f.steam_art)
      .run();
}

std::unordered_set<std::string> Store::libraryGids(std::int64_t user, std::int64_t now, std::int64_t keepEndedFrom) {
  auto c = pool_.get();
  // DISTINCT, as a game installed on two PCs has two rows.
  static const std::string sql = counted("SELECT DISTINCT g.gid");
  auto s = c->prepare(sql.c_str());
  s.bind(user, now, keepEndedFrom);
  std::unordered_set<std::string> out;
  while (s.step()) out.insert(s.text(0));
  return out;
}

// All batches share one transaction, so the flag changes for all the gids or for none.
void Store::setFlagOfMany(std::int64_t user, const std::vector<std::string>& gids, ManyFlag flag, bool on) {
  auto c = pool_.get();
  Transaction tx(*c);
  for (std::size_t at = 0; at < gids.size(); at += kRowsAtOnce) {
    std::size_t n = std::min(kRowsAtOnce, gids.size() - at);
    auto s = c->prepare(flagUpsert(flag, n));
    // The user and the value are bound once and shared by every row; the gids follow from ?3.
    s.bindFrom(1, user, on);
    for (std::size_t r = 0; r < n; ++r) s.bindFrom(static_cast<int>(r + 3), gids[at + r]);
    s.run();
  }
  tx.commit();
}

void Store::bumpLibrary(std::int64_t user) {
  auto c = pool_.get();
  // Selecting from users makes this do nothing for a user who is gone, where plain VALUES would
  // break the foreign key. The first call stores version 1, the next makes it 2.
  c->prepare(
       "INSERT INTO library_versions (user_id, version) SELECT id, 1 FROM users WHERE id = ?1 "
       "ON CONFLICT (user_id) DO UPDATE SET version = library_versions.version + 1")
      .bind(user)
      .run();
}

// `version` is the one the tagged answer was made from. If the library went from 5 to 6 meanwhile,
// a tag made at 5 fails the last WHERE and is dropped, so an outdated tag never stands for the
// newer library.
void Store::keepLibraryTag(std::int64_t user, std::int64_t version, const std::string& tag, std::int64_t madeAt) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO library_versions (user_id, version, tag, tag_version, tag_at) SELECT id, ?2, ?3, ?2, ?4 FROM users "
       "WHERE id = ?1 ON CONFLICT (user_id) DO UPDATE SET tag = excluded.tag, tag_version = excluded.tag_version, "
       "tag_at = excluded.tag_at WHERE library_versions.version = excluded.version")
      .bind(user, version, tag, madeAt)
      .run();
}

}  // namespace tk::server::store

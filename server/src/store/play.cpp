// Play sessions and their sums per game.
#include "store/store.h"

namespace tk::server::store {
namespace {

// No session is longer than this (the server refuses longer ones), so the sessions that
// overlap a range all start less than this before it.
constexpr std::int64_t kLongestSession = 86400;

}  // namespace

// Sessions may be sent again without harm: one with the same gid and start is counted as known and
// changes nothing, even if its end differs.
PlayOutcome Store::recordPlay(std::int64_t user, const std::vector<PlaySession>& sessions) {
  PlayOutcome out;
  auto c = pool_.get();
  Transaction tx(*c);
  for (const auto& p : sessions) {
    bool added = false;
    {
      auto s = c->prepare(
          "INSERT INTO play_sessions (user_id, gid, start_at, end_at) VALUES (?1, ?2, ?3, ?4) "
          "ON CONFLICT (user_id, gid, start_at) DO NOTHING RETURNING 1");
      // DO NOTHING returns no row on a conflict, so step tells whether the session was new.
      added = s.bind(user, p.gid, p.start, p.end).step();
    }
    if (!added) {
      ++out.known;
      continue;
    }
    ++out.accepted;
    // Only new sessions get here, so the sums match the stored rows: 3600 seconds and then 1800
    // give 5400. Sessions may arrive out of order, hence the later end is kept.
    c->prepare(
         "INSERT INTO play_totals (user_id, gid, seconds, last_end) VALUES (?1, ?2, ?3, ?4) "
         "ON CONFLICT (user_id, gid) DO UPDATE SET seconds = play_totals.seconds + excluded.seconds, "
         "last_end = CASE WHEN excluded.last_end > play_totals.last_end THEN excluded.last_end "
         "ELSE play_totals.last_end END")
        .bind(user, p.gid, p.end - p.start, p.end)
        .run();
  }
  tx.commit();
  return out;
}

std::vector<PlayTotal> Store::playTotals(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT gid, seconds, last_end FROM play_totals WHERE user_id = ?1 ORDER BY gid");
  s.bind(user);
  std::vector<PlayTotal> out;
  while (s.step()) out.push_back({s.text(0), s.integer(1), s.integer(2)});
  return out;
}

// Gives the sessions that overlap the range, whole and not cut to it; one that ends exactly at
// `from` or starts exactly at `to` is left out.
std::vector<PlaySession> Store::playSessions(std::int64_t user, std::int64_t from, std::int64_t to) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT gid, start_at, end_at FROM play_sessions WHERE user_id = ?1 AND start_at > ?2 AND start_at < ?3 "
      "AND end_at > ?4 ORDER BY start_at, gid");
  // The lower bound on the start lets the index skip older sessions. For `from` 100000 it is
  // 13599: a session of full length starting at 13600 ends just at `from`.
  s.bind(user, from - kLongestSession - 1, to, from);
  std::vector<PlaySession> out;
  while (s.step()) out.push_back({s.text(0), s.integer(1), s.integer(2)});
  return out;
}

// The newest sessions come first, so `limit` cuts off the oldest.
std::vector<PlaySession> Store::gameSessions(std::int64_t user, const std::string& gid, std::size_t limit) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT gid, start_at, end_at FROM play_sessions WHERE user_id = ?1 AND gid = ?2 ORDER BY start_at DESC LIMIT ?3");
  s.bind(user, gid, static_cast<std::int64_t>(limit));
  std::vector<PlaySession> out;
  while (s.step()) out.push_back({s.text(0), s.integer(1), s.integer(2)});
  return out;
}

}  // namespace tk::server::store

// Saves kept in the account: each user's blobs and the versions naming them, the bytes
// behind the blobs (kept once, whoever has them), and the save-location manifest's
// imports with the lease of fetching it.
//
// Every transaction that changes a user's saves holds that user's saves still first
// (lockSaves), so a blob is never found unnamed by one while another names it. Storing a
// blob and sweeping bytes nobody has are exclusive transactions, so bytes are never
// taken away under an upload that finds them.
#include <algorithm>
#include <map>
#include <set>

#include "common/crypto.h"
#include "common/hex.h"
#include "store/rows.h"
#include "store/store.h"

namespace tk::server::store {
namespace {

// Rows of a manifest's import written in one transaction.
constexpr std::size_t kHeldRows = 10 * kRowsAtOnce;

// readVersion reads these by position, so the order here and there must agree. makeVersion spells
// out the same nine columns in its own query and adds digest as the tenth.
constexpr const char* kVersionColumns = "id, gid, pc_id, pc_name, made_at, base, size, files_count, kept";

// The statement must stand on a row. `files` stays empty; callers that want it fill it from
// filesOf.
SaveVersion readVersion(const Statement& s) {
  return SaveVersion{.id = s.integer(0),
                     .gid = s.text(1),
                     .pc_id = s.text(2),
                     .pc_name = s.text(3),
                     .made_at = s.integer(4),
                     .base = s.integer(5),
                     .size = s.integer(6),
                     .files_count = s.integer(7),
                     .kept = s.integer(8) != 0};
}

// What two versions are compared by: their paths and hashes, in path order.
std::string digestOf(const std::vector<SaveFile>& files) {
  // Pointers are sorted instead of the files, so the caller's order is left alone and no file is
  // copied. The same files listed in another order give the same digest.
  std::vector<const SaveFile*> sorted;
  for (const auto& f : files) sorted.push_back(&f);
  std::ranges::sort(sorted, {}, [](const SaveFile* f) { return std::string_view(f->path); });
  std::string text;
  // The separators keep a path from running into its hash or into the next file. Size and mtime
  // are left out, so a file that was merely touched does not make a new version.
  for (const auto* f : sorted) text.append(f->path).append(1, '\0').append(f->sha256).append(1, '\n');
  return common::hexEncode(common::sha256(text));
}

// Runs `each(statement, first, count)` over `items` in batches of kRowsAtOnce, with the
// statement made for that many rows.
template <class T, class Each>
void inBatches(const std::vector<T>& items, const std::array<std::string, kRowsAtOnce + 1>& sql, Connection& c,
               Each each) {
  // 250 items run as batches of 100, 100 and 50, with `at` 0, 100 and 200. An empty list prepares
  // nothing, so callers need no check of their own.
  for (std::size_t at = 0; at < items.size(); at += kRowsAtOnce) {
    std::size_t n = std::min(kRowsAtOnce, items.size() - at);
    auto s = c.prepare(sql[n].c_str());
    each(s, at, n);
  }
}

// The names of the user's blobs of a statement "... user_id = ?1 AND sha256 IN (?2...)".
const std::array<std::string, kRowsAtOnce + 1>& namedBlobsSQL() {
  // Built on the first call and shared from then on. For n = 2 the list reads "IN (?2, ?3)", as ?1
  // is the user.
  static const auto sql = statementsForRows([](std::size_t n) {
    return "SELECT sha256 FROM save_blobs WHERE user_id = ?1 AND sha256 IN (" + placeholders(n, 2) + ")";
  });
  return sql;
}

// The coalesce stands around the whole subquery, so a user without a row in save_usage still gives
// one row, holding 0. Callers can therefore step once and read without checking.
constexpr const char* kUsedSQL = "SELECT coalesce((SELECT used FROM save_usage WHERE user_id = ?1), 0)";

// Counts the user's space used afresh, after blobs went.
void recountUsed(Connection& c, std::int64_t user) {
  // An aggregate without GROUP BY gives one row even when no blob is left, so the total is then
  // written as 0 instead of keeping its old value.
  c.prepare(
       "INSERT INTO save_usage (user_id, used) SELECT ?1, coalesce(sum(size), 0) FROM save_blobs WHERE user_id = ?1 "
       "ON CONFLICT (user_id) DO UPDATE SET used = excluded.used")
      .bind(user)
      .run();
}

// Removes the user's blobs that were named and that no version names any more.
void dropUnnamedBlobs(Connection& c, std::int64_t user) {
  // A blob with named = 0 is an upload still waiting for its version and must survive this;
  // sweepSaveContents takes it by age. The check covers all of the user's versions, so a blob that
  // another game still names stays.
  c.prepare(
       "DELETE FROM save_blobs WHERE user_id = ?1 AND named = 1 AND NOT EXISTS (SELECT 1 FROM save_files f "
       "JOIN save_versions v ON v.id = f.version_id WHERE f.sha256 = save_blobs.sha256 AND v.user_id = ?1)")
      .bind(user)
      .run();
  recountUsed(c, user);
}

// seq is the position the file had in the list given to makeVersion, so the files come back in
// that order.
std::vector<SaveFile> filesOf(Connection& c, std::int64_t version) {
  auto s = c.prepare("SELECT path, sha256, size, mtime FROM save_files WHERE version_id = ?1 ORDER BY seq");
  s.bind(version);
  std::vector<SaveFile> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.integer(2), s.integer(3)});
  return out;
}

}  // namespace

// Call this inside an open transaction: the row lock lasts until that transaction ends, and
// outside one it would be gone at once. The users row only serves as the thing to lock; nothing in
// it changes.
void Store::lockSaves(Connection& c, std::int64_t user) {
  // SQLite's writing transactions already take the whole file.
  if (engine_ == Dialect::PostgreSQL) c.prepare("SELECT id FROM users WHERE id = ?1 FOR UPDATE").bind(user).run();
}

// Keeps the order and the repeats of `names`: for a, b, a with only b stored it gives a, a. The
// answer can be out of date by the time it is used, so makeVersion checks again under the lock.
std::vector<std::string> Store::missingBlobs(std::int64_t user, const std::vector<std::string>& names) {
  auto c = pool_.get();
  std::set<std::string> have;
  inBatches(names, namedBlobsSQL(), *c, [&](Statement& s, std::size_t at, std::size_t n) {
    s.bind(user);
    for (std::size_t i = 0; i < n; ++i) s.bindFrom(int(i) + 2, names[at + i]);
    while (s.step()) have.insert(s.text(0));
  });
  std::vector<std::string> out;
  for (const auto& n : names)
    if (!have.contains(n)) out.push_back(n);
  return out;
}

bool Store::hasBlob(std::int64_t user, const std::string& sha256) {
  auto c = pool_.get();
  return c->prepare("SELECT 1 FROM save_blobs WHERE user_id = ?1 AND sha256 = ?2").bind(user, sha256).step();
}

std::int64_t Store::savesUsed(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare(kUsedSQL);
  s.bind(user).step();
  return s.integer(0);
}

// Adds up the blobs themselves and does not read save_usage. A user without blobs is absent from
// the list, not present with 0.
std::vector<std::pair<std::int64_t, std::int64_t>> Store::savesUsedByUser() {
  auto c = pool_.get();
  auto s = c->prepare("SELECT user_id, sum(size) FROM save_blobs GROUP BY user_id ORDER BY user_id");
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  while (s.step()) out.emplace_back(s.integer(0), s.integer(1));
  return out;
}

// A NULL sha256 marks an upload that is not finished. storeBlob gives the row its hash,
// dropSaveContent removes it, or the sweep takes it by made_at.
std::int64_t Store::newSaveContent(std::int64_t now) {
  auto c = pool_.get();
  auto s = c->prepare("INSERT INTO save_contents (sha256, size, made_at) VALUES (NULL, 0, ?1) RETURNING id");
  s.bind(now).step();
  return s.integer(0);
}

void Store::putSavePart(std::int64_t content, std::int64_t seq, std::string_view bytes) {
  auto c = pool_.get();
  c->prepare("INSERT INTO save_parts (content_id, seq, data) VALUES (?1, ?2, ?3)").bind(content, seq, Blob{bytes}).run();
}

// Once storeBlob has given the row a hash, other users' blobs may rest on it, so the NULL check
// turns a late drop into a no-op.
void Store::dropSaveContent(std::int64_t content) {
  auto c = pool_.get();
  c->prepare("DELETE FROM save_contents WHERE id = ?1 AND sha256 IS NULL").bind(content).run();
}

// A nonzero `pending` is a row from newSaveContent whose parts hold the bytes; with 0 the bytes
// are kept outside these tables and `settle` tells the caller what became of them. Had and
// OverQuota leave the pending row where it is, for dropSaveContent or the sweep. `used` is not
// written on Had.
BlobOutcome Store::storeBlob(std::int64_t user, const std::string& sha256, std::int64_t size, std::int64_t quota,
                             std::int64_t now, std::int64_t pending, const std::function<void(bool recorded)>& settle,
                             std::int64_t& used) {
  auto c = pool_.get();
  Transaction tx(*c, Transaction::Exclusive);
  lockSaves(*c, user);
  if (c->prepare("SELECT 1 FROM save_blobs WHERE user_id = ?1 AND sha256 = ?2").bind(user, sha256).step())
    return BlobOutcome::Had;
  {
    auto s = c->prepare(kUsedSQL);
    s.bind(user).step();
    used = s.integer(0);
  }
  // Filling the quota exactly is allowed: with 90 of 100 used, 10 more fit and 11 do not.
  // settle(false) is called only if no content has this hash, since otherwise the bytes under it
  // belong to a recorded content.
  if (used + size > quota) {
    if (!c->prepare("SELECT 1 FROM save_contents WHERE sha256 = ?1").bind(sha256).step()) settle(false);
    return BlobOutcome::OverQuota;
  }
  // Bytes someone has already (or had, and are still kept) are the ones used.
  bool known = c->prepare("UPDATE save_contents SET orphaned_at = NULL WHERE sha256 = ?1 RETURNING id").bind(sha256).step();
  // The UPDATE just run also took the content off the sweep's list by clearing orphaned_at. A
  // pending copy of the same bytes is then surplus and goes.
  if (known) {
    if (pending) c->prepare("DELETE FROM save_contents WHERE id = ?1").bind(pending).run();
  } else if (pending) {
    // The upload's row becomes the content itself, so its parts need no copying.
    c->prepare("UPDATE save_contents SET sha256 = ?2, size = ?3 WHERE id = ?1").bind(pending, sha256, size).run();
  } else {
    c->prepare("INSERT INTO save_contents (sha256, size, made_at) VALUES (?1, ?2, ?3)").bind(sha256, size, now).run();
  }
  // Runs before the commit: if settle throws, no blob is recorded without its bytes. The exclusive
  // transaction is still open as well, so a sweep cannot remove the same hash in between.
  if (!pending) settle(true);
  c->prepare("INSERT INTO save_blobs (user_id, sha256, size, stored_at) VALUES (?1, ?2, ?3, ?4)")
      .bind(user, sha256, size, now)
      .run();
  // Adding to the stored total is enough here, as this blob was shown to be new for the user under
  // the lock. Removals go through recountUsed instead.
  c->prepare(
       "INSERT INTO save_usage (user_id, used) VALUES (?1, ?2) "
       "ON CONFLICT (user_id) DO UPDATE SET used = save_usage.used + excluded.used")
      .bind(user, size)
      .run();
  tx.commit();
  // Only now does the caller's figure include the new blob; on OverQuota it stays the total
  // without it.
  used += size;
  return BlobOutcome::Stored;
}

// Having uploaded a blob is not enough: one of this user's versions must name it. The contents are
// shared between users, so the user is checked through save_versions, save_files having only the
// version's id to go by.
std::optional<SaveContent> Store::namedBlob(std::int64_t user, const std::string& sha256) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT c.id, c.size FROM save_contents c WHERE c.sha256 = ?2 AND EXISTS (SELECT 1 FROM save_files f "
      "JOIN save_versions v ON v.id = f.version_id WHERE f.sha256 = ?2 AND v.user_id = ?1)");
  if (!s.bind(user, sha256).step()) return std::nullopt;
  return SaveContent{s.integer(0), s.integer(1)};
}

// Looks across all users and checks no owner. Unfinished uploads cannot match, because a NULL
// sha256 equals nothing.
std::optional<SaveContent> Store::saveContent(const std::string& sha256) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT id, size FROM save_contents WHERE sha256 = ?1");
  if (!s.bind(sha256).step()) return std::nullopt;
  return SaveContent{s.integer(0), s.integer(1)};
}

std::optional<std::string> Store::savePart(std::int64_t content, std::int64_t seq) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT data FROM save_parts WHERE content_id = ?1 AND seq = ?2");
  if (!s.bind(content, seq).step()) return std::nullopt;
  return s.text(0);
}

// The blobs are checked and named, the content is compared with the game's newest version, and
// only then are rows written and old versions pruned. The returns for Missing, WrongSize and Same
// come before the commit, so a refused version does not leave its blobs named.
NewVersion Store::makeVersion(std::int64_t user, SaveVersion v, std::int64_t keepNewest) {
  auto c = pool_.get();
  Transaction tx(*c);
  lockSaves(*c, user);
  NewVersion out;

  // Every blob named must be the user's, of the size the file says; naming them here
  // keeps them from being swept as never named.
  std::vector<std::string> names;
  {
    // Two files with equal content share one hash, which is asked for once. The set finds the
    // repeats, while the vector gives inBatches its positions and keeps the order for the error
    // lists.
    std::set<std::string> seen;
    for (const auto& f : v.files)
      if (seen.insert(f.sha256).second) names.push_back(f.sha256);
  }
  // RETURNING gives back just the rows that exist for this user, so one statement both names the
  // blobs and shows which are missing and how large the others are.
  static const auto nameSQL = statementsForRows([](std::size_t n) {
    return "UPDATE save_blobs SET named = 1 WHERE user_id = ?1 AND sha256 IN (" + placeholders(n, 2) +
           ") RETURNING sha256, size";
  });
  std::map<std::string, std::int64_t> sizes;
  inBatches(names, nameSQL, *c, [&](Statement& s, std::size_t at, std::size_t n) {
    s.bind(user);
    for (std::size_t i = 0; i < n; ++i) s.bindFrom(int(i) + 2, names[at + i]);
    while (s.step()) sizes.emplace(s.text(0), s.integer(1));
  });
  for (const auto& n : names)
    if (!sizes.contains(n)) out.names.push_back(n);
  if (!out.names.empty()) {
    out.outcome = NewVersion::Missing;
    return out;
  }
  std::set<std::string> wrong;
  // at() cannot fail here, since the missing names have already returned. The size is compared
  // before the insert into `wrong`, so a hash is listed once however many files give it a wrong
  // size.
  for (const auto& f : v.files)
    if (sizes.at(f.sha256) != f.size && wrong.insert(f.sha256).second) out.names.push_back(f.sha256);
  if (!out.names.empty()) {
    out.outcome = NewVersion::WrongSize;
    return out;
  }

  std::string digest = digestOf(v.files);
  {
    // Only the newest version of the game counts. Going from content A to B and back to A
    // therefore makes three versions, while sending A twice in a row makes one.
    auto newest = c->prepare(
        "SELECT id, gid, pc_id, pc_name, made_at, base, size, files_count, kept, digest FROM save_versions "
        "WHERE user_id = ?1 AND gid = ?2 ORDER BY made_at DESC, id DESC LIMIT 1");
    if (newest.bind(user, v.gid).step() && newest.text(9) == digest) {
      out.outcome = NewVersion::Same;
      out.version = readVersion(newest);
    }
  }
  // The caller gets the stored version with its stored files, so the id, made_at and mtimes can
  // differ from those it sent.
  if (out.outcome == NewVersion::Same) {
    out.version.files = filesOf(*c, out.version.id);
    return out;
  }

  // Whatever size and count the caller set are replaced. Each file counts in full: two files
  // sharing one 10-byte blob make 20 here, though they take up 10 in the user's space.
  v.size = 0;
  for (const auto& f : v.files) v.size += f.size;
  v.files_count = static_cast<std::int64_t>(v.files.size());
  {
    auto s = c->prepare(
        "INSERT INTO save_versions (user_id, gid, pc_id, pc_name, made_at, base, size, files_count, kept, digest) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9) RETURNING id");
    s.bind(user, v.gid, v.pc_id, v.pc_name, v.made_at, v.base, v.size, v.files_count, digest).step();
    v.id = s.integer(0);
  }
  // ?1 is the version in every row and each file takes five numbers after it: row 0 has ?2 to ?6,
  // row 1 has ?7 to ?11. The binding below must use the same 2 + 5 * i.
  static const auto fileSQL = statementsForRows([](std::size_t n) {
    std::string sql = "INSERT INTO save_files (version_id, seq, path, sha256, size, mtime) VALUES ";
    for (std::size_t k = 0; k < n; ++k) {
      auto p = [&](std::size_t i) { return "?" + std::to_string(2 + 5 * k + i); };
      sql += (k ? ", (?1, " : "(?1, ") + p(0) + ", " + p(1) + ", " + p(2) + ", " + p(3) + ", " + p(4) + ")";
    }
    return sql;
  });
  inBatches(v.files, fileSQL, *c, [&](Statement& s, std::size_t at, std::size_t n) {
    s.bind(v.id);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& f = v.files[at + i];
      // The position counts through the whole list, not the batch, so the first file of the second
      // batch gets seq 100.
      s.bindFrom(int(2 + 5 * i), std::int64_t(at + i), f.path, f.sha256, f.size, f.mtime);
    }
    s.run();
  });

  // Kept versions take up places among the newest but are never deleted. With keepNewest 3 and
  // versions 5 to 1, of which 2 is kept, only 1 goes; if 4 is kept instead, both 2 and 1 go.
  int pruned = c->prepare(
                    "DELETE FROM save_versions WHERE user_id = ?1 AND gid = ?2 AND kept = 0 AND id NOT IN "
                    "(SELECT id FROM save_versions WHERE user_id = ?1 AND gid = ?2 "
                    "ORDER BY made_at DESC, id DESC LIMIT ?3)")
                   .bind(user, v.gid, keepNewest)
                   .run();
  // Blobs can only lose their last name when a version went, so the check and the recount are
  // spared otherwise. The new version's files are already in, which protects the blobs it shares
  // with a pruned one.
  if (pruned > 0) dropUnnamedBlobs(*c, user);
  tx.commit();
  out.version = std::move(v);
  return out;
}

// One query gives each game's latest version and their number, a second its size, and the two are
// joined by gid in memory.
std::vector<SavedGame> Store::savedGames(std::int64_t user) {
  auto c = pool_.get();
  std::vector<SavedGame> out;
  {
    static const std::string sql = std::string("SELECT ") + kVersionColumns +
                                   " FROM save_versions WHERE user_id = ?1 ORDER BY gid, made_at DESC, id DESC";
    auto s = c->prepare(sql.c_str());
    s.bind(user);
    while (s.step()) {
      auto v = readVersion(s);
      // Rows come grouped by gid with the newest first, so the first row of a gid is its latest
      // version and the later ones only raise the count.
      if (out.empty() || out.back().latest.gid != v.gid) out.push_back({std::move(v), 0, 0});
      ++out.back().versions;
    }
  }
  // DISTINCT makes a blob count once per game, however many versions or files share it. One
  // version with a 10-byte blob and another with that blob and a 5-byte one give 15. A blob used
  // by two games counts in both.
  auto s = c->prepare(
      "SELECT x.gid, sum(b.size) FROM (SELECT DISTINCT v.gid AS gid, f.sha256 AS sha256 FROM save_versions v "
      "JOIN save_files f ON f.version_id = v.id WHERE v.user_id = ?1) x "
      "JOIN save_blobs b ON b.user_id = ?1 AND b.sha256 = x.sha256 GROUP BY x.gid ORDER BY x.gid");
  s.bind(user);
  // Both lists are walked once and `game` only moves forward, so both must be in gid order as
  // std::string compares it. A game without files gets no row and keeps size 0.
  auto game = out.begin();
  while (s.step()) {
    std::string gid = s.text(0);
    while (game != out.end() && game->latest.gid < gid) ++game;
    if (game != out.end() && game->latest.gid == gid) game->size = s.integer(1);
  }
  // This has to wait until the sizes are filled in, since that walk needs the gid order. The id
  // settles equal times, as in the queries.
  std::ranges::sort(out, [](const SavedGame& a, const SavedGame& b) {
    return std::tie(a.latest.made_at, a.latest.id) > std::tie(b.latest.made_at, b.latest.id);
  });
  return out;
}

std::vector<SaveVersion> Store::saveVersions(std::int64_t user, const std::string& gid) {
  auto c = pool_.get();
  static const std::string sql = std::string("SELECT ") + kVersionColumns +
                                 " FROM save_versions WHERE user_id = ?1 AND gid = ?2 ORDER BY made_at DESC, id DESC";
  auto s = c->prepare(sql.c_str());
  s.bind(user, gid);
  std::vector<SaveVersion> out;
  while (s.step()) out.push_back(readVersion(s));
  return out;
}

std::optional<SaveVersion> Store::saveVersion(std::int64_t user, const std::string& gid, std::int64_t id, bool files) {
  auto c = pool_.get();
  static const std::string sql =
      std::string("SELECT ") + kVersionColumns + " FROM save_versions WHERE user_id = ?1 AND gid = ?2 AND id = ?3";
  std::optional<SaveVersion> out;
  {
    auto s = c->prepare(sql.c_str());
    if (s.bind(user, gid, id).step()) out = readVersion(s);
  }
  // filesOf knows nothing of users, so it is called only after the row was found under this user
  // and game.
  if (out && files) out->files = filesOf(*c, id);
  return out;
}

// Taking the mark off deletes nothing by itself, but from then on the next makeVersion of the game
// may prune the version. An id that is not this user's and game's gives nullopt.
std::optional<SaveVersion> Store::keepVersion(std::int64_t user, const std::string& gid, std::int64_t id, bool kept) {
  auto c = pool_.get();
  static const std::string sql = std::string("UPDATE save_versions SET kept = ?4 WHERE user_id = ?1 AND gid = ?2 AND "
                                             "id = ?3 RETURNING ") + kVersionColumns;
  auto s = c->prepare(sql.c_str());
  if (!s.bind(user, gid, id, kept).step()) return std::nullopt;
  return readVersion(s);
}

// An id of 0 stands for all versions of the game. Kept ones go too, since `kept` only holds back
// pruning. False means nothing matched.
bool Store::deleteVersions(std::int64_t user, const std::string& gid, std::int64_t id) {
  auto c = pool_.get();
  Transaction tx(*c);
  lockSaves(*c, user);
  int gone = id ? c->prepare("DELETE FROM save_versions WHERE user_id = ?1 AND gid = ?2 AND id = ?3")
                      .bind(user, gid, id)
                      .run()
                : c->prepare("DELETE FROM save_versions WHERE user_id = ?1 AND gid = ?2").bind(user, gid).run();
  if (gone > 0) dropUnnamedBlobs(*c, user);
  tx.commit();
  return gone > 0;
}

// Bytes go in two steps: one sweep marks content that no blob refers to, and a later one removes
// it if the mark is old enough. A storeBlob in between clears the mark and the content lives on.
std::int64_t Store::sweepSaveContents(std::int64_t now, std::int64_t orphanedBefore, std::int64_t unnamedBefore,
                                      const std::function<void(const std::string& sha256)>& remove) {
  auto c = pool_.get();
  Transaction tx(*c, Transaction::Exclusive);
  // Uploads that no version came to name (the PC gave up, or was another PC's race).
  {
    // A user may lose several blobs at once, so the set makes for one recount each, after the
    // delete has given all its rows.
    std::set<std::int64_t> users;
    auto s = c->prepare("DELETE FROM save_blobs WHERE named = 0 AND stored_at < ?1 RETURNING user_id");
    s.bind(unnamedBefore);
    while (s.step()) users.insert(s.integer(0));
    for (auto user : users) recountUsed(*c, user);
  }
  // Uploads cut off by a server that was killed.
  c->prepare("DELETE FROM save_contents WHERE sha256 IS NULL AND made_at < ?1").bind(unnamedBefore).run();
  std::vector<std::pair<std::int64_t, std::string>> gone;
  {
    auto s = c->prepare("SELECT id, sha256 FROM save_contents WHERE orphaned_at IS NOT NULL AND orphaned_at < ?1");
    s.bind(orphanedBefore);
    while (s.step()) gone.emplace_back(s.integer(0), s.text(1));
  }
  for (const auto& [id, sha] : gone) {
    // A hash is handed over before the transaction commits. If anything later fails, its row
    // remains and another sweep may pass the same hash again, so `remove` has to cope with bytes
    // that are already gone.
    remove(sha);
    c->prepare("DELETE FROM save_contents WHERE id = ?1").bind(id).run();
  }
  // Marking comes after the removal, so content orphaned just now is never taken by the same
  // sweep. Marked at 1000, it stays while orphanedBefore is 1000 or less and goes at 1001.
  // Unfinished uploads have no hash yet and are passed over.
  c->prepare(
       "UPDATE save_contents SET orphaned_at = ?1 WHERE orphaned_at IS NULL AND sha256 IS NOT NULL AND "
       "NOT EXISTS (SELECT 1 FROM save_blobs b WHERE b.sha256 = save_contents.sha256)")
      .bind(now)
      .run();
  tx.commit();
  // Counts the orphaned contents removed, not the unnamed blobs or cut-off uploads.
  return static_cast<std::int64_t>(gone.size());
}

// The manifest

ManifestState Store::manifestState() {
  auto c = pool_.get();
  auto s = c->prepare("SELECT gen, version, updated, entries, etag, checked_at FROM save_manifest WHERE id = 1");
  if (!s.step()) return {};
  return ManifestState{s.integer(0), s.text(1), s.integer(2), s.integer(3), s.text(4), s.integer(5)};
}

// The test and the taking are one UPDATE, so of two servers asking at once only one changes the
// row. A lease until 500 is free for others at now = 500, and its holder can extend it at any
// time.
bool Store::takeManifestLease(const std::string& holder, std::int64_t now, std::int64_t until) {
  auto c = pool_.get();
  return c->prepare(
              "UPDATE save_manifest SET lease_holder = ?1, lease_until = ?3 WHERE id = 1 AND "
              "(lease_until <= ?2 OR lease_holder = ?1)")
             .bind(holder, now, until)
             .run() > 0;
}

// A holder whose lease has passed to another matches no row, so it cannot end the new one. A
// checkedAt of 0 gives up the lease and leaves the time of the last check as it was.
void Store::endManifestLease(const std::string& holder, std::int64_t checkedAt) {
  auto c = pool_.get();
  c->prepare(
       "UPDATE save_manifest SET lease_holder = '', lease_until = 0, checked_at = CASE WHEN ?2 > 0 THEN ?2 "
       "ELSE checked_at END WHERE id = 1 AND lease_holder = ?1")
      .bind(holder, checkedAt)
      .run();
}

std::unique_ptr<ManifestImport> Store::beginManifestImport() {
  auto c = pool_.get();
  // RETURNING sees the row after the update, hence the - 1: with next_gen at 7 it becomes 8 and
  // this import gets 7. Taking the number in one statement keeps two imports from sharing it.
  auto s = c->prepare("UPDATE save_manifest SET next_gen = next_gen + 1 WHERE id = 1 RETURNING next_gen - 1");
  s.step();
  std::int64_t gen = s.integer(0);
  // What an import cut off earlier left of this generation.
  c->prepare("DELETE FROM save_rules WHERE gen = ?1").bind(gen).run();
  c->prepare("DELETE FROM save_rule_keys WHERE gen = ?1").bind(gen).run();
  return std::make_unique<ManifestImport>(*this, gen);
}

// The order by rule holds within a batch of 100 keys, not over the whole result. A key can give
// several rules, and one without any is simply absent.
std::vector<std::pair<std::string, std::int64_t>> Store::ruleIds(std::int64_t gen, RuleKey kind,
                                                               const std::vector<std::string>& keys) {
  auto c = pool_.get();
  static const auto sql = statementsForRows([](std::size_t n) {
    return "SELECT key, rule FROM save_rule_keys WHERE gen = ?1 AND kind = ?2 AND key IN (" + placeholders(n, 3) +
           ") ORDER BY rule";
  });
  std::vector<std::pair<std::string, std::int64_t>> out;
  inBatches(keys, sql, *c, [&](Statement& s, std::size_t at, std::size_t n) {
    s.bind(gen, static_cast<std::int64_t>(kind));
    for (std::size_t i = 0; i < n; ++i) s.bindFrom(int(i) + 3, keys[at + i]);
    while (s.step()) out.emplace_back(s.text(0), s.integer(1));
  });
  return out;
}

// The rows come in no set order and unknown ids are left out, so each rule is returned with its id
// for the caller to match.
std::vector<std::pair<std::int64_t, SaveRules>> Store::rules(std::int64_t gen, const std::vector<std::int64_t>& ids) {
  auto c = pool_.get();
  static const auto sql = statementsForRows([](std::size_t n) {
    return "SELECT id, title, cloud, files, registry FROM save_rules WHERE gen = ?1 AND id IN (" + placeholders(n, 2) +
           ")";
  });
  std::vector<std::pair<std::int64_t, SaveRules>> out;
  inBatches(ids, sql, *c, [&](Statement& s, std::size_t at, std::size_t n) {
    s.bind(gen);
    for (std::size_t i = 0; i < n; ++i) s.bindFrom(int(i) + 2, ids[at + i]);
    while (s.step()) out.emplace_back(s.integer(0), SaveRules{s.text(1), s.text(2), s.text(3), s.text(4)});
  });
  return out;
}

// An import dropped before commit takes its rows with it. Errors of the store are caught because
// an exception leaving a destructor would end the program.
ManifestImport::~ManifestImport() {
  if (done_) return;
  try {
    auto c = store_.pool_.get();
    c->prepare("DELETE FROM save_rules WHERE gen = ?1").bind(gen_).run();
    c->prepare("DELETE FROM save_rule_keys WHERE gen = ?1").bind(gen_).run();
  } catch (const StoreError&) {
    // The next import of this generation clears it (beginManifestImport never gives it
    // again, and the sweep of a commit takes every other generation).
  }
}

// The id is given out before the row is written, so addKey can refer to the rule at once. At 1000
// held rules everything held is written, which bounds the memory used.
std::int64_t ManifestImport::addRule(SaveRules rule) {
  std::int64_t id = next_++;
  rules_.emplace_back(id, std::move(rule));
  if (rules_.size() >= kHeldRows) flush();
  return id;
}

void ManifestImport::addKey(RuleKey kind, std::string key, std::int64_t rule) {
  keys_.emplace_back(static_cast<int>(kind), std::move(key), rule);
  if (keys_.size() >= kHeldRows) flush();
}

// Rules still held in memory are not in the table, so they are written first. flush takes its own
// connection, and calling it before pool_.get() avoids holding two. The lowest id wins among equal
// titles, and 0 means none was found.
std::int64_t ManifestImport::ruleTitled(const std::string& title) {
  flush();
  auto c = store_.pool_.get();
  auto s = c->prepare("SELECT id FROM save_rules WHERE gen = ?1 AND title = ?2 ORDER BY id LIMIT 1");
  return s.bind(gen_, title).step() ? s.integer(0) : 0;
}

void ManifestImport::flush() {
  if (rules_.empty() && keys_.empty()) return;
  auto c = store_.pool_.get();
  static const auto ruleSQL = statementsForRows([](std::size_t n) {
    std::string sql = "INSERT INTO save_rules (gen, id, title, cloud, files, registry) VALUES ";
    for (std::size_t k = 0; k < n; ++k) {
      auto p = [&](std::size_t i) { return "?" + std::to_string(2 + 5 * k + i); };
      sql += (k ? ", (?1, " : "(?1, ") + p(0) + ", " + p(1) + ", " + p(2) + ", " + p(3) + ", " + p(4) + ")";
    }
    return sql;
  });
  // A key given twice for one rule (a title and its alias alike) is kept once.
  static const auto keySQL = statementsForRows([](std::size_t n) {
    std::string sql = "INSERT INTO save_rule_keys (gen, kind, key, rule) VALUES ";
    for (std::size_t k = 0; k < n; ++k) {
      // Three numbers a row after the shared ?1: row 0 has ?2 to ?4, row 1 has ?5 to ?7, matching
      // the binding below.
      auto p = [&](std::size_t i) { return "?" + std::to_string(2 + 3 * k + i); };
      sql += (k ? ", (?1, " : "(?1, ") + p(0) + ", " + p(1) + ", " + p(2) + ")";
    }
    return sql + " ON CONFLICT DO NOTHING";
  });
  Transaction tx(*c);
  inBatches(rules_, ruleSQL, *c, [&](Statement& s, std::size_t at, std::size_t n) {
    s.bind(gen_);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& [id, r] = rules_[at + i];
      s.bindFrom(int(2 + 5 * i), id, r.title, r.cloud, r.files, r.registry);
    }
    s.run();
  });
  inBatches(keys_, keySQL, *c, [&](Statement& s, std::size_t at, std::size_t n) {
    s.bind(gen_);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& [kind, key, rule] = keys_[at + i];
      s.bindFrom(int(2 + 3 * i), kind, key, rule);
    }
    s.run();
  });
  tx.commit();
  // Emptied only after the commit, so a failed write leaves the rows held and not half written.
  rules_.clear();
  keys_.clear();
}

// Readers ask for rules by generation, so the rows written so far go unnoticed until save_manifest
// names this one. The flush must come first, or the published generation would lack the rows still
// held.
void ManifestImport::commit(const std::string& version, std::int64_t updated, std::int64_t entries,
                            const std::string& etag) {
  flush();
  auto c = store_.pool_.get();
  {
    Transaction tx(*c);
    {
      auto s = c->prepare("SELECT gen FROM save_manifest WHERE id = 1");
      // Read in the same transaction as the switch, before it overwrites gen. If 7 was published
      // and this is 9, the deletes at the end keep 7 and 9 and take 8.
      previous_ = s.step() ? s.integer(0) : 0;
    }
    c->prepare("UPDATE save_manifest SET gen = ?1, version = ?2, updated = ?3, entries = ?4, etag = ?5 WHERE id = 1")
        .bind(gen_, version, updated, entries, etag)
        .run();
    tx.commit();
  }
  // Set right after the commit and before the clearing below: if a delete throws, the destructor
  // must not remove the generation that readers now use.
  done_ = true;
  // The generation before stays for the readers that are in the middle of it; older
  // ones, and any left by imports cut off, go.
  c->prepare("DELETE FROM save_rules WHERE gen <> ?1 AND gen <> ?2").bind(gen_, previous_).run();
  c->prepare("DELETE FROM save_rule_keys WHERE gen <> ?1 AND gen <> ?2").bind(gen_, previous_).run();
}

}  // namespace tk::server::store

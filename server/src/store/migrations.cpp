// The schema: every migration from an empty database to today's, written once for both
// engines, and opening a store, which brings its database up to date.
#include "store/store.h"

namespace tk::server::store {
namespace {

// Each entry brings the schema from the version before it to its own. They are written
// once for both engines; the words in braces are what the two spell differently
// (schemaText).
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE users (
  id {id},
  username TEXT NOT NULL,
  username_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('admin', 'user')),
  disabled BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  last_login BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE sessions (
  id {id},
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash {bytes} NOT NULL UNIQUE,
  user_agent TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  seen_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE invites (
  id {id},
  code TEXT NOT NULL UNIQUE,
  note TEXT NOT NULL,
  uses_left BIGINT NOT NULL,
  admin BIGINT NOT NULL DEFAULT 0,
  system BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE TABLE activity (
  id {id},
  at BIGINT NOT NULL,
  username TEXT NOT NULL,
  action TEXT NOT NULL,
  detail TEXT NOT NULL
);
CREATE TABLE appearance (
  user_id {key} REFERENCES users(id) ON DELETE CASCADE,
  settings TEXT NOT NULL
);
CREATE TABLE backgrounds (
  user_id {key} REFERENCES users(id) ON DELETE CASCADE,
  type TEXT NOT NULL,
  data {bytes} NOT NULL
);
CREATE TABLE releases (
  id {key} CHECK (id = 1),
  version TEXT NOT NULL,
  size BIGINT NOT NULL,
  notes TEXT NOT NULL,
  manifest TEXT NOT NULL,
  sig TEXT NOT NULL,
  file TEXT NOT NULL,
  published_at BIGINT NOT NULL
);
)sql",
    R"sql(
CREATE TABLE pcs (
  id {id},
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  session_id BIGINT UNIQUE REFERENCES sessions(id) ON DELETE SET NULL,
  synced_at BIGINT NOT NULL
);
CREATE INDEX pcs_user ON pcs(user_id);
CREATE TABLE pc_games (
  pc_id BIGINT NOT NULL REFERENCES pcs(id) ON DELETE CASCADE,
  gid TEXT NOT NULL,
  source TEXT NOT NULL,
  title TEXT NOT NULL,
  app_id TEXT NOT NULL,
  installed BIGINT NOT NULL,
  size_bytes BIGINT NOT NULL,
  last_played BIGINT NOT NULL,
  playtime_min BIGINT NOT NULL,
  detail TEXT NOT NULL,
  PRIMARY KEY (pc_id, gid)
){without_rowid};
CREATE TABLE game_flags (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  gid TEXT NOT NULL,
  favourite BIGINT NOT NULL DEFAULT 0,
  hidden BIGINT NOT NULL DEFAULT 0,
  custom_title TEXT NOT NULL DEFAULT '',
  played_at BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (user_id, gid)
){without_rowid};
)sql",
    // A cover's id is its version: every change is a new row, and ids are never reused.
    R"sql(
CREATE TABLE covers (
  id {serial},
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  gid TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('own', 'icon', 'poster')),
  type TEXT NOT NULL,
  data {bytes} NOT NULL,
  UNIQUE (user_id, gid)
);
)sql",
    // A request that the target blocked its sender from is kept for the sender only.
    R"sql(
CREATE TABLE friend_requests (
  from_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  silent BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (from_id, to_id)
){without_rowid};
CREATE INDEX friend_requests_to ON friend_requests(to_id);
CREATE TABLE friendships (
  a BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  b BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  PRIMARY KEY (a, b),
  CHECK (a < b)
){without_rowid};
CREATE INDEX friendships_b ON friendships(b);
CREATE TABLE blocks (
  blocker BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  blocked BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  PRIMARY KEY (blocker, blocked)
){without_rowid};
CREATE TABLE shares (
  user_id {key} REFERENCES users(id) ON DELETE CASCADE,
  token TEXT NOT NULL UNIQUE
);
)sql",
    // Everything that used to live in a server's memory or files, so that several
    // servers can share the database: Steam's pictures (a row without a type is a miss),
    // failed sign-ins, a version of each library for the servers' kept answers, and the
    // published executable in chunks.
    R"sql(
CREATE TABLE steam_pictures (
  app_id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  data {bytes} NOT NULL,
  fetched_at BIGINT NOT NULL
);
CREATE TABLE login_failures (
  name TEXT PRIMARY KEY,
  failures BIGINT NOT NULL,
  window_start BIGINT NOT NULL,
  refused_until BIGINT NOT NULL
);
CREATE TABLE library_versions (
  user_id {key} REFERENCES users(id) ON DELETE CASCADE,
  version BIGINT NOT NULL
);
CREATE TABLE executables (
  id {id},
  created_at BIGINT NOT NULL,
  replaced_at BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE executable_chunks (
  executable_id BIGINT NOT NULL REFERENCES executables(id) ON DELETE CASCADE,
  seq BIGINT NOT NULL,
  data {bytes} NOT NULL,
  PRIMARY KEY (executable_id, seq)
);
ALTER TABLE releases ADD COLUMN executable_id BIGINT REFERENCES executables(id);
)sql",
    // Play sessions, and their sums per game kept beside them for the library reads.
    R"sql(
CREATE TABLE play_sessions (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  gid TEXT NOT NULL,
  start_at BIGINT NOT NULL,
  end_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, gid, start_at)
){without_rowid};
CREATE INDEX play_sessions_start ON play_sessions(user_id, start_at);
CREATE TABLE play_totals (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  gid TEXT NOT NULL,
  seconds BIGINT NOT NULL,
  last_end BIGINT NOT NULL,
  PRIMARY KEY (user_id, gid)
){without_rowid};
)sql",
    // The owner's word on which entries are copies of one game.
    R"sql(
ALTER TABLE game_flags ADD COLUMN same_as TEXT NOT NULL DEFAULT '';
)sql",
    // The owner's notes on a game.
    R"sql(
ALTER TABLE game_flags ADD COLUMN notes TEXT NOT NULL DEFAULT '';
)sql",
    // The owner's collections of games; a name is unique per user in lower case.
    R"sql(
CREATE TABLE collections (
  id {serial},
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  UNIQUE (user_id, name_key)
);
CREATE TABLE collection_games (
  collection_id BIGINT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  gid TEXT NOT NULL,
  PRIMARY KEY (collection_id, gid)
){without_rowid};
)sql",
    // The entity tag of a library's answer as last made, the version it was made at and
    // when: any server answers a browser that holds it without making the library again.
    R"sql(
ALTER TABLE library_versions ADD COLUMN tag TEXT NOT NULL DEFAULT '';
ALTER TABLE library_versions ADD COLUMN tag_version BIGINT NOT NULL DEFAULT -1;
ALTER TABLE library_versions ADD COLUMN tag_at BIGINT NOT NULL DEFAULT 0;
)sql",
    // Each picture's WebP form, made when it is stored; NULL only in the rows stored
    // before, which the servers convert in the background, found through these indexes.
    R"sql(
ALTER TABLE covers ADD COLUMN webp {bytes};
ALTER TABLE backgrounds ADD COLUMN webp {bytes};
ALTER TABLE steam_pictures ADD COLUMN webp {bytes};
CREATE INDEX covers_without_webp ON covers (id) WHERE webp IS NULL;
CREATE INDEX backgrounds_without_webp ON backgrounds (user_id) WHERE webp IS NULL;
CREATE INDEX steam_pictures_without_webp ON steam_pictures (app_id) WHERE webp IS NULL;
)sql",
    // The card forms of covers and Steam's pictures, made with the WebP form: NULL in the
    // rows stored before, found through these indexes, whose forms (the WebP form again,
    // where there was one) the servers make in the background.
    R"sql(
ALTER TABLE covers ADD COLUMN card {bytes};
ALTER TABLE steam_pictures ADD COLUMN card {bytes};
DROP INDEX covers_without_webp;
DROP INDEX steam_pictures_without_webp;
CREATE INDEX covers_without_card ON covers (id) WHERE card IS NULL;
CREATE INDEX steam_pictures_without_card ON steam_pictures (app_id) WHERE card IS NULL;
)sql",
    // Saves kept in the account. A blob's bytes (save_contents) are kept once for everyone
    // who has them: a file in the data folder with SQLite, parts in save_parts with
    // PostgreSQL (a row without a sha256 is an upload under way). Each user's blobs
    // (save_blobs) are what counts against their space; `named` is set once a version
    // names the blob. save_usage is each user's sum, kept as blobs come and go, so that an
    // upload's quota is checked without adding up every blob the user has. Bytes that
    // nobody has any more are kept a while (orphaned_at) for the downloads under way. The
    // save-location manifest is imported as a generation of rules and their keys, and
    // save_manifest says which generation is the current one.
    R"sql(
CREATE TABLE save_contents (
  id {id},
  sha256 TEXT UNIQUE,
  size BIGINT NOT NULL,
  made_at BIGINT NOT NULL,
  orphaned_at BIGINT
);
CREATE INDEX save_contents_orphaned ON save_contents (orphaned_at) WHERE orphaned_at IS NOT NULL;
CREATE TABLE save_parts (
  content_id BIGINT NOT NULL REFERENCES save_contents(id) ON DELETE CASCADE,
  seq BIGINT NOT NULL,
  data {bytes} NOT NULL,
  PRIMARY KEY (content_id, seq)
){without_rowid};
CREATE TABLE save_blobs (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  sha256 TEXT NOT NULL,
  size BIGINT NOT NULL,
  named BIGINT NOT NULL DEFAULT 0,
  stored_at BIGINT NOT NULL,
  PRIMARY KEY (user_id, sha256)
){without_rowid};
CREATE INDEX save_blobs_sha256 ON save_blobs (sha256);
CREATE TABLE save_usage (
  user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  used BIGINT NOT NULL
);
CREATE TABLE save_versions (
  id {serial},
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  gid TEXT NOT NULL,
  pc_id TEXT NOT NULL,
  pc_name TEXT NOT NULL,
  made_at BIGINT NOT NULL,
  base BIGINT NOT NULL,
  size BIGINT NOT NULL,
  files_count BIGINT NOT NULL,
  kept BIGINT NOT NULL DEFAULT 0,
  digest TEXT NOT NULL
);
CREATE INDEX save_versions_game ON save_versions (user_id, gid, id);
CREATE TABLE save_files (
  version_id BIGINT NOT NULL REFERENCES save_versions(id) ON DELETE CASCADE,
  seq BIGINT NOT NULL,
  path TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  size BIGINT NOT NULL,
  mtime BIGINT NOT NULL,
  PRIMARY KEY (version_id, seq)
){without_rowid};
CREATE INDEX save_files_sha256 ON save_files (sha256, version_id);
CREATE TABLE save_manifest (
  id {key} CHECK (id = 1),
  gen BIGINT NOT NULL DEFAULT 0,
  version TEXT NOT NULL DEFAULT '',
  updated BIGINT NOT NULL DEFAULT 0,
  entries BIGINT NOT NULL DEFAULT 0,
  etag TEXT NOT NULL DEFAULT '',
  checked_at BIGINT NOT NULL DEFAULT 0,
  lease_holder TEXT NOT NULL DEFAULT '',
  lease_until BIGINT NOT NULL DEFAULT 0,
  next_gen BIGINT NOT NULL DEFAULT 1
);
INSERT INTO save_manifest (id) VALUES (1);
CREATE TABLE save_rules (
  gen BIGINT NOT NULL,
  id BIGINT NOT NULL,
  title TEXT NOT NULL,
  cloud TEXT NOT NULL,
  files TEXT NOT NULL,
  registry TEXT NOT NULL,
  PRIMARY KEY (gen, id)
){without_rowid};
CREATE INDEX save_rules_title ON save_rules (gen, title);
CREATE TABLE save_rule_keys (
  gen BIGINT NOT NULL,
  kind BIGINT NOT NULL,
  key TEXT NOT NULL,
  rule BIGINT NOT NULL,
  PRIMARY KEY (gen, kind, key, rule)
){without_rowid};
)sql",
    // What Steam's store search answered for a title (normalised), kept for every user: the
    // app whose name is that title ("" for none) and the items it listed. A game's own
    // choice among them: "" leaves it to the title, "-" wants none, else an app id.
    R"sql(
CREATE TABLE steam_searches (
  term TEXT PRIMARY KEY,
  app_id TEXT NOT NULL,
  items TEXT NOT NULL,
  searched_at BIGINT NOT NULL
){without_rowid};
ALTER TABLE game_flags ADD COLUMN steam_art TEXT NOT NULL DEFAULT '';
)sql",
    // Releases per system, the newest of each published; the one release published so far
    // is Windows's. The old table stays only for a release an older server kept as a file.
    R"sql(
CREATE TABLE system_releases (
  system TEXT PRIMARY KEY,
  version TEXT NOT NULL,
  size BIGINT NOT NULL,
  notes TEXT NOT NULL,
  manifest TEXT NOT NULL,
  sig TEXT NOT NULL,
  published_at BIGINT NOT NULL,
  executable_id BIGINT NOT NULL REFERENCES executables(id)
);
INSERT INTO system_releases (system, version, size, notes, manifest, sig, published_at, executable_id)
  SELECT 'windows-x86_64', version, size, notes, manifest, sig, published_at, executable_id FROM releases
  WHERE id = 1 AND executable_id IS NOT NULL;
DELETE FROM releases WHERE executable_id IS NOT NULL;
)sql",
};

// The migration's text as the engine spells it.
std::string schemaText(std::string sql, Dialect engine) {
  bool pg = engine == Dialect::PostgreSQL;
  const std::pair<const char*, const char*> words[] = {
      {"{id}", pg ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY"},
      // Ids never used again, even after the newest row was deleted.
      {"{serial}", pg ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT"},
      {"{key}", pg ? "BIGINT PRIMARY KEY" : "INTEGER PRIMARY KEY"},
      {"{bytes}", pg ? "BYTEA" : "BLOB"},
      {"{without_rowid}", pg ? "" : " WITHOUT ROWID"},
  };
  for (auto [word, spelled] : words)
    for (auto at = sql.find(word); at != std::string::npos; at = sql.find(word, at))
      sql.replace(at, std::string_view(word).size(), spelled);
  return sql;
}

}  // namespace

std::optional<Location> parseLocation(const std::string& url, const std::filesystem::path& fallback) {
  if (url.empty()) return Location{Dialect::SQLite, fallback.string()};
  if (url.starts_with("sqlite:") && url.size() > 7) return Location{Dialect::SQLite, url.substr(7)};
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return Location{Dialect::PostgreSQL, url};
  return std::nullopt;
}

std::unique_ptr<Store> Store::open(const Location& at) {
  auto commits = at.engine == Dialect::SQLite ? std::make_shared<CommitCount>(0) : nullptr;
  auto opener = at.engine == Dialect::SQLite
                    ? Pool::Opener([file = at.where, commits](WaitClock::time_point) { return openSQLite(file, commits); })
                    : Pool::Opener([uri = at.where](WaitClock::time_point until) { return openPostgres(uri, until); });
  std::unique_ptr<Store> store(new Store(std::move(opener), at.engine, std::move(commits)));
  store->migrate();
  return store;
}

// SQLite counts the migrations run in the file's user_version; PostgreSQL in a table.
// The exclusive transaction makes a second server starting at the same time wait, and
// then find nothing left to do.
void Store::migrate() {
  // Changing the schema of a large database takes its time.
  WaitLimit patient(std::chrono::minutes(10));
  auto c = pool_.get();
  Transaction tx(*c, Transaction::Exclusive);
  bool pg = engine_ == Dialect::PostgreSQL;
  if (pg) c->exec("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
  std::int64_t have = 0;
  {
    auto version = c->prepare(pg ? "SELECT max(version) FROM schema_version" : "PRAGMA user_version");
    if (version.step()) have = version.integer(0);
  }
  std::int64_t want = std::size(kMigrations);
  if (have > want) throw StoreError("database: made by a newer server (schema " + std::to_string(have) + ")");
  if (have == want) return;
  for (auto v = have; v < want; ++v) c->exec(schemaText(kMigrations[v], engine_));
  c->exec(pg ? "DELETE FROM schema_version; INSERT INTO schema_version VALUES (" + std::to_string(want) + ")"
             : "PRAGMA user_version = " + std::to_string(want));
  tx.commit();
}

}  // namespace tk::server::store

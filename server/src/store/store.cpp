#include "store/store.h"

#include <algorithm>
#include <array>
#include <unordered_map>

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

// A sync's games go in statements of this many rows: a round trip each on PostgreSQL.
constexpr std::size_t kGameBatch = 100;
constexpr std::size_t kGameColumns = 10;

// The upsert of `rows` games (1 to kGameBatch), made once for each number of rows.
const char* gamesUpsert(std::size_t rows) {
  static const auto texts = [] {
    std::array<std::string, kGameBatch + 1> out;
    for (std::size_t n = 1; n <= kGameBatch; ++n) {
      std::string sql =
          "INSERT INTO pc_games (pc_id, gid, source, title, app_id, installed, size_bytes, last_played, playtime_min, "
          "detail) VALUES ";
      for (std::size_t r = 0; r < n; ++r) {
        sql += r ? ", (" : "(";
        for (std::size_t k = 1; k <= kGameColumns; ++k)
          sql += (k > 1 ? ", ?" : "?") + std::to_string(r * kGameColumns + k);
        sql += ")";
      }
      out[n] = sql +
               " ON CONFLICT (pc_id, gid) DO UPDATE SET source = excluded.source, title = excluded.title, "
               "app_id = excluded.app_id, installed = excluded.installed, size_bytes = excluded.size_bytes, "
               "last_played = excluded.last_played, playtime_min = excluded.playtime_min, detail = excluded.detail";
    }
    return out;
  }();
  return texts[rows].c_str();
}

// The activity log keeps this many entries; older ones go as new ones come.
constexpr std::int64_t kActivityKept = 5000;

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

User readUser(const Statement& s, int first = 0) {
  return User{s.integer(first), s.text(first + 1), s.text(first + 2), s.integer(first + 3) != 0,
              s.integer(first + 4), s.text(first + 5)};
}

}  // namespace

std::optional<Location> parseLocation(const std::string& url, const std::filesystem::path& fallback) {
  if (url.empty()) return Location{Dialect::SQLite, fallback.string()};
  if (url.starts_with("sqlite:") && url.size() > 7) return Location{Dialect::SQLite, url.substr(7)};
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return Location{Dialect::PostgreSQL, url};
  return std::nullopt;
}

std::unique_ptr<Store> Store::open(const Location& at) {
  auto opener = at.engine == Dialect::SQLite
                    ? Pool::Opener([file = at.where](WaitClock::time_point) { return openSQLite(file); })
                    : Pool::Opener([uri = at.where](WaitClock::time_point until) { return openPostgres(uri, until); });
  std::unique_ptr<Store> store(new Store(std::move(opener), at.engine));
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
      "SELECT s.id, s.seen_at, u.id, u.username, u.role, u.disabled, u.last_login, '', coalesce(v.version, 0) "
      "FROM sessions s JOIN users u ON u.id = s.user_id LEFT JOIN library_versions v ON v.user_id = u.id "
      "WHERE s.token_hash = ?1 AND s.expires_at > ?2 AND u.disabled = 0");
  s.bind(Blob{tokenHash}, now);
  if (!s.step()) return std::nullopt;
  return SessionUser{s.integer(0), s.integer(1), readUser(s, 2), s.integer(8)};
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

std::optional<std::string> Store::settings(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT settings FROM appearance WHERE user_id = ?1");
  s.bind(user);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void Store::putSettings(std::int64_t user, const std::string& json) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO appearance (user_id, settings) VALUES (?1, ?2) "
       "ON CONFLICT (user_id) DO UPDATE SET settings = excluded.settings")
      .bind(user, json)
      .run();
}

std::optional<Picture> Store::background(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT type, data FROM backgrounds WHERE user_id = ?1");
  s.bind(user);
  if (!s.step()) return std::nullopt;
  return Picture{s.text(0), s.text(1)};
}

void Store::putBackground(std::int64_t user, const Picture& p) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO backgrounds (user_id, type, data) VALUES (?1, ?2, ?3) "
       "ON CONFLICT (user_id) DO UPDATE SET type = excluded.type, data = excluded.data")
      .bind(user, p.type, Blob{p.data})
      .run();
}

void Store::deleteBackground(std::int64_t user) {
  auto c = pool_.get();
  c->prepare("DELETE FROM backgrounds WHERE user_id = ?1").bind(user).run();
}

void Store::syncPC(std::int64_t user, std::int64_t session, const std::vector<ScanGame>& games,
                   const std::vector<std::string>& sources, std::int64_t now, std::int64_t keepEndedFrom) {
  auto c = pool_.get();
  Transaction tx(*c);
  std::int64_t pc = 0;
  {
    auto s = c->prepare(
        "INSERT INTO pcs (user_id, session_id, synced_at) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (session_id) DO UPDATE SET synced_at = excluded.synced_at RETURNING id");
    s.bind(user, session, now).step();
    pc = s.integer(0);
  }
  for (const auto& source : sources)
    c->prepare("DELETE FROM pc_games WHERE pc_id = ?1 AND source = ?2").bind(pc, source).run();
  // A game reported twice counts as its last report: one statement may change a row only once.
  std::unordered_map<std::string_view, std::size_t> last;
  for (std::size_t i = 0; i < games.size(); ++i) last[games[i].gid] = i;
  std::vector<const ScanGame*> rows;
  for (std::size_t i = 0; i < games.size(); ++i)
    if (last[games[i].gid] == i) rows.push_back(&games[i]);
  for (std::size_t at = 0; at < rows.size(); at += kGameBatch) {
    std::size_t n = std::min(kGameBatch, rows.size() - at);
    auto s = c->prepare(gamesUpsert(n));
    for (std::size_t r = 0; r < n; ++r) {
      const ScanGame& g = *rows[at + r];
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

std::vector<Report> Store::reports(std::int64_t user, std::int64_t now, std::int64_t keepEndedFrom) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT g.gid, g.source, g.title, g.app_id, g.installed, g.size_bytes, g.last_played, g.playtime_min, g.detail, "
      "p.synced_at FROM pcs p JOIN pc_games g ON g.pc_id = p.id LEFT JOIN sessions s ON s.id = p.session_id "
      "WHERE p.user_id = ?1 AND ((s.id IS NOT NULL AND s.expires_at > ?2) OR p.synced_at > ?3) "
      "ORDER BY g.gid, p.synced_at DESC, p.id DESC");
  s.bind(user, now, keepEndedFrom);
  std::vector<Report> out;
  while (s.step())
    out.push_back({ScanGame{s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4) != 0, s.integer(5), s.integer(6),
                            s.integer(7), s.text(8)},
                   s.integer(9)});
  return out;
}

bool Store::hasGame(std::int64_t user, const std::string& gid, std::int64_t now, std::int64_t keepEndedFrom,
                    bool shownOnly) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT 1 FROM pcs p JOIN pc_games g ON g.pc_id = p.id AND g.gid = ?2 LEFT JOIN sessions s ON s.id = p.session_id "
      "WHERE p.user_id = ?1 AND ((s.id IS NOT NULL AND s.expires_at > ?3) OR p.synced_at > ?4) "
      "AND NOT (?5 <> 0 AND EXISTS (SELECT 1 FROM game_flags f WHERE f.user_id = ?1 AND f.gid = ?2 AND f.hidden <> 0)) "
      "LIMIT 1");
  s.bind(user, gid, now, keepEndedFrom, shownOnly);
  return s.step();
}

GameFlags Store::gameFlags(std::int64_t user, const std::string& gid) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT favourite, hidden, custom_title, played_at, same_as FROM game_flags WHERE user_id = ?1 AND gid = ?2");
  s.bind(user, gid);
  if (!s.step()) return GameFlags{gid};
  return {gid, s.integer(0) != 0, s.integer(1) != 0, s.text(2), s.integer(3), s.text(4)};
}

std::vector<GameFlags> Store::flags(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT gid, favourite, hidden, custom_title, played_at, same_as FROM game_flags WHERE user_id = ?1 ORDER BY gid");
  s.bind(user);
  std::vector<GameFlags> out;
  while (s.step()) out.push_back({s.text(0), s.integer(1) != 0, s.integer(2) != 0, s.text(3), s.integer(4), s.text(5)});
  return out;
}

void Store::putFlags(std::int64_t user, const GameFlags& f) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO game_flags (user_id, gid, favourite, hidden, custom_title, played_at, same_as) "
       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
       "ON CONFLICT (user_id, gid) DO UPDATE SET favourite = excluded.favourite, hidden = excluded.hidden, "
       "custom_title = excluded.custom_title, played_at = excluded.played_at, same_as = excluded.same_as")
      .bind(user, f.gid, f.favourite, f.hidden, f.custom_title, f.played_at, f.same_as)
      .run();
}

std::vector<CoverInfo> Store::covers(std::int64_t user) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT gid, kind, id FROM covers WHERE user_id = ?1 ORDER BY gid");
  s.bind(user);
  std::vector<CoverInfo> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.integer(2)});
  return out;
}

std::optional<Picture> Store::cover(std::int64_t user, const std::string& gid) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT type, data FROM covers WHERE user_id = ?1 AND gid = ?2");
  s.bind(user, gid);
  if (!s.step()) return std::nullopt;
  return Picture{s.text(0), s.text(1)};
}

bool Store::putCover(std::int64_t user, const std::string& gid, const std::string& kind, const Picture& p) {
  auto c = pool_.get();
  Transaction tx(*c);
  if (kind != "own") {
    auto own = c->prepare("SELECT 1 FROM covers WHERE user_id = ?1 AND gid = ?2 AND kind = 'own'");
    own.bind(user, gid);
    if (own.step()) return false;
  }
  c->prepare("DELETE FROM covers WHERE user_id = ?1 AND gid = ?2").bind(user, gid).run();
  c->prepare("INSERT INTO covers (user_id, gid, kind, type, data) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(user, gid, kind, p.type, Blob{p.data})
      .run();
  tx.commit();
  return true;
}

void Store::deleteCover(std::int64_t user, const std::string& gid) {
  auto c = pool_.get();
  c->prepare("DELETE FROM covers WHERE user_id = ?1 AND gid = ?2").bind(user, gid).run();
}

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

std::optional<Release> Store::release() {
  auto c = pool_.get();
  auto s = c->prepare(
      "SELECT version, size, notes, manifest, sig, executable_id FROM releases WHERE id = 1 AND executable_id IS NOT NULL");
  if (!s.step()) return std::nullopt;
  return Release{s.text(0), s.integer(1), s.text(2), s.text(3), s.text(4), s.integer(5)};
}

void Store::publish(const Release& r, std::int64_t now, std::int64_t keepReplaced) {
  auto c = pool_.get();
  Transaction tx(*c);
  c->prepare(
       "UPDATE executables SET replaced_at = ?1 WHERE id IN (SELECT executable_id FROM releases WHERE id = 1) "
       "AND id != ?2")
      .bind(now, r.executable)
      .run();
  c->prepare(
       "INSERT INTO releases (id, version, size, notes, manifest, sig, file, published_at, executable_id) "
       "VALUES (1, ?1, ?2, ?3, ?4, ?5, '', ?6, ?7) ON CONFLICT (id) DO UPDATE SET version = excluded.version, "
       "size = excluded.size, notes = excluded.notes, manifest = excluded.manifest, sig = excluded.sig, file = '', "
       "published_at = excluded.published_at, executable_id = excluded.executable_id")
      .bind(r.version, r.size, r.notes, r.manifest, r.sig, now, r.executable)
      .run();
  // Executables replaced long enough ago, and uploads left unpublished for a day.
  c->prepare(
       "DELETE FROM executables WHERE id != ?1 AND ((replaced_at > 0 AND replaced_at <= ?2) OR "
       "(replaced_at = 0 AND created_at <= ?3))")
      .bind(r.executable, now - keepReplaced, now - 24 * 3600)
      .run();
  tx.commit();
}

std::int64_t Store::newExecutable(std::int64_t now) {
  auto c = pool_.get();
  auto s = c->prepare("INSERT INTO executables (created_at) VALUES (?1) RETURNING id");
  s.bind(now).step();
  return s.integer(0);
}

void Store::putChunk(std::int64_t executable, std::int64_t seq, std::string_view bytes) {
  auto c = pool_.get();
  c->prepare("INSERT INTO executable_chunks (executable_id, seq, data) VALUES (?1, ?2, ?3)")
      .bind(executable, seq, Blob{bytes})
      .run();
}

std::optional<std::string> Store::chunk(std::int64_t executable, std::int64_t seq) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT data FROM executable_chunks WHERE executable_id = ?1 AND seq = ?2");
  if (!s.bind(executable, seq).step()) return std::nullopt;
  return s.text(0);
}

void Store::dropExecutable(std::int64_t executable) {
  auto c = pool_.get();
  c->prepare("DELETE FROM executables WHERE id = ?1").bind(executable).run();
}

std::optional<std::string> Store::releaseFile() {
  auto c = pool_.get();
  auto s = c->prepare("SELECT file FROM releases WHERE id = 1 AND executable_id IS NULL AND file != ''");
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void Store::adoptExecutable(std::int64_t executable) {
  auto c = pool_.get();
  c->prepare("UPDATE releases SET executable_id = ?1, file = '' WHERE id = 1").bind(executable).run();
}

std::optional<SteamPicture> Store::steamPicture(const std::string& app) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT type, data, fetched_at FROM steam_pictures WHERE app_id = ?1");
  if (!s.bind(app).step()) return std::nullopt;
  return SteamPicture{{s.text(0), s.text(1)}, s.integer(2)};
}

void Store::putSteamPicture(const std::string& app, const Picture& p, std::int64_t now) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO steam_pictures (app_id, type, data, fetched_at) VALUES (?1, ?2, ?3, ?4) "
       "ON CONFLICT (app_id) DO UPDATE SET type = excluded.type, data = excluded.data, fetched_at = excluded.fetched_at")
      .bind(app, p.type, Blob{p.data}, now)
      .run();
}

void Store::bumpLibrary(std::int64_t user) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO library_versions (user_id, version) SELECT id, 1 FROM users WHERE id = ?1 "
       "ON CONFLICT (user_id) DO UPDATE SET version = library_versions.version + 1")
      .bind(user)
      .run();
}

FailureCount Store::failures(const std::string& name) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT failures, window_start, refused_until FROM login_failures WHERE name = ?1");
  if (!s.bind(name).step()) return {};
  return {s.integer(0), s.integer(1), s.integer(2)};
}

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

void Store::pruneFailures(std::int64_t now, std::int64_t window) {
  auto c = pool_.get();
  c->prepare("DELETE FROM login_failures WHERE refused_until <= ?1 AND window_start <= ?2").bind(now, now - window).run();
}

}  // namespace tk::server::store

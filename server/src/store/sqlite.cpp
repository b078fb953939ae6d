// The SQLite engine: one file, WAL journal, foreign keys on; a transaction that writes
// takes the file's write lock at once (BEGIN IMMEDIATE), so two never deadlock upgrading
// a read, and with one file there is no one else to exclude.
#include <sqlite3.h>

#include <cerrno>
#include <map>
#include <optional>

#include "store/database.h"

namespace tk::server::store {
namespace {

// A write the disk had no room for fails as SQLITE_FULL, or as an I/O error whose cause
// was ENOSPC (a write to the journal or the file itself).
[[noreturn]] void raise(sqlite3* db, int rc) {
  bool full = (rc & 0xff) == SQLITE_FULL || ((rc & 0xff) == SQLITE_IOERR && db && sqlite3_system_errno(db) == ENOSPC);
  throw StoreError(std::string("database: ") + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)),
                   full ? StoreError::DiskFull : StoreError::Failed);
}

// Notes, after each statement, whether it committed a transaction (commit_hook), and
// counts it then: only once the commit has landed may a reader that saw the count
// before take what it read for current.
class CommitWatch {
 public:
  CommitWatch(sqlite3* db, std::shared_ptr<CommitCount> commits) : commits_(std::move(commits)) {
    if (commits_) sqlite3_commit_hook(db, [](void* self) { return static_cast<CommitWatch*>(self)->committing_ = true, 0; }, this);
  }
  void landed() {
    if (committing_) {
      committing_ = false;
      ++*commits_;
    }
  }

 private:
  std::shared_ptr<CommitCount> commits_;
  bool committing_ = false;
};

class SQLiteQuery final : public Query {
 public:
  SQLiteQuery(sqlite3_stmt* stmt, CommitWatch& watch) : stmt_(stmt), watch_(watch) {}
  ~SQLiteQuery() override { sqlite3_finalize(stmt_); }

  void bindInteger(int i, std::int64_t v) override { check(sqlite3_bind_int64(stmt_, i, v)); }
  void bindText(int i, std::string_view v) override {
    check(sqlite3_bind_text64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  void bindBlob(int i, std::string_view v) override {
    check(sqlite3_bind_blob64(stmt_, i, v.data(), v.size(), SQLITE_TRANSIENT));
  }
  void bindNull(int i) override { check(sqlite3_bind_null(stmt_, i)); }

  bool step() override {
    int rc = sqlite3_step(stmt_);
    watch_.landed();
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    raise(sqlite3_db_handle(stmt_), rc);
  }
  int run() override {
    while (step()) {
    }
    return sqlite3_changes(sqlite3_db_handle(stmt_));
  }

  std::int64_t integer(int col) const override { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) const override {
    auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
    return p ? std::string(p, sqlite3_column_bytes(stmt_, col)) : std::string();
  }
  bool isNull(int col) const override { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

  // A statement that writes in autocommit mode and gives rows (RETURNING) commits here.
  void reset() override {
    sqlite3_reset(stmt_);
    watch_.landed();
    sqlite3_clear_bindings(stmt_);
  }

 private:
  void check(int rc) const {
    if (rc != SQLITE_OK) raise(sqlite3_db_handle(stmt_), rc);
  }

  sqlite3_stmt* stmt_;
  CommitWatch& watch_;
};

class SQLiteConnection final : public Connection {
 public:
  SQLiteConnection(const std::string& file, std::shared_ptr<CommitCount> commits) {
    int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      throw StoreError("database " + file + ": " + message);
    }
    sqlite3_busy_timeout(db_, 10000);
    watch_.emplace(db_, std::move(commits));
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
  }
  ~SQLiteConnection() override {
    cache_.clear();
    sqlite3_close(db_);
  }

  Dialect dialect() const override { return Dialect::SQLite; }

  void exec(const std::string& sql) override {
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    watch_->landed();
    if (rc != SQLITE_OK) raise(db_, rc);
  }

  void begin(bool) override { exec("BEGIN IMMEDIATE"); }

 protected:
  Query& query(const char* sql) override {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      sqlite3_stmt* stmt = nullptr;
      int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) raise(db_, rc);
      it = cache_.emplace(sql, std::make_unique<SQLiteQuery>(stmt, *watch_)).first;
    }
    return *it->second;
  }

 private:
  sqlite3* db_ = nullptr;
  std::optional<CommitWatch> watch_;
  std::map<const char*, std::unique_ptr<SQLiteQuery>> cache_;
};

}  // namespace

std::unique_ptr<Connection> openSQLite(const std::string& file, std::shared_ptr<CommitCount> commits) {
  return std::make_unique<SQLiteConnection>(file, std::move(commits));
}

}  // namespace tk::server::store

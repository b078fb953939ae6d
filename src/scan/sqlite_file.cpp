#include "scan/sqlite_file.h"

#include <system_error>

#include "common/hex.h"
#include "common/paths.h"
#include "scan/util.h"

namespace tk::scan {

namespace {

struct Statement {
  sqlite3_stmt* st = nullptr;
  ~Statement() { sqlite3_finalize(st); }
};

// A fresh folder in the system's temporary folder; empty when none could be made.
fs::path freshTempFolder() {
  std::error_code ec;
  for (int tries = 0; tries < 10; ++tries) {
    fs::path p = fs::temp_directory_path(ec) / ("tk-db" + common::randHex(6));
    if (!ec && fs::create_directory(p, ec) && !ec) return p;
  }
  return {};
}

// The file: address of a path, with the characters that mean something in one escaped.
std::string fileURI(const std::string& path) {
  std::string uri = "file:";
  if (path.size() > 1 && path[1] == ':') uri += "/";  // a drive path: file:/C:/...
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      uri += c == '\\' ? '/' : c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

std::string SqliteRow::text(int col) const {
  auto t = sqlite3_column_text(st_, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(st_, col)))
           : std::string();
}

std::optional<SqliteFile> SqliteFile::open(const std::string& path, Copy copy) {
  // SQLite opens the file itself, and would wait on a pipe put in its place.
  if (!isRegularFile(path)) return std::nullopt;
  SqliteFile f;
  std::string opened;
  if (copy == Copy::Always || exists(path + "-wal")) {
    f.copyDir_ = freshTempFolder();
    if (f.copyDir_.empty()) return std::nullopt;
    std::string target = common::pathText(f.copyDir_ / "db");
    copyFile(path, target);
    for (const char* companion : {"-wal", "-shm"})
      if (exists(path + companion)) copyFile(path + companion, target + companion);
    if (sqlite3_open_v2(target.c_str(), &f.db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return std::nullopt;
  } else if (sqlite3_open_v2(fileURI(path).c_str(), &f.db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
             SQLITE_OK) {
    return std::nullopt;
  }
  sqlite3_busy_timeout(f.db_, 2000);
  return f;
}

SqliteFile::SqliteFile(SqliteFile&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), copyDir_(std::exchange(o.copyDir_, {})) {}

SqliteFile& SqliteFile::operator=(SqliteFile&& o) noexcept {
  if (this != &o) {
    close();
    db_ = std::exchange(o.db_, nullptr);
    copyDir_ = std::exchange(o.copyDir_, {});
  }
  return *this;
}

SqliteFile::~SqliteFile() { close(); }

void SqliteFile::close() {
  sqlite3_close(db_);  // before the copy's folder goes
  db_ = nullptr;
  std::error_code ec;
  if (!copyDir_.empty()) fs::remove_all(copyDir_, ec);
  copyDir_.clear();
}

std::optional<std::set<std::string>> SqliteFile::columns(std::string_view table) const {
  std::set<std::string> cols;
  bool ok = query("PRAGMA table_info(" + std::string(table) + ")",
                  [&](const SqliteRow& r) { cols.insert(r.text(1)); });
  if (!ok || cols.empty()) return std::nullopt;
  return cols;
}

bool SqliteFile::query(const std::string& sql, const std::function<void(const SqliteRow&)>& row) const {
  Statement s;
  if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK) return false;
  int rc;
  SqliteRow r(s.st);
  while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) row(r);
  return rc == SQLITE_DONE;
}

std::string optionalColumn(const std::set<std::string>& columns, std::string_view table, std::string_view column) {
  return columns.contains(std::string(column)) ? "CAST(" + std::string(table) + "." + std::string(column) + " AS TEXT)"
                                               : "''";
}

}  // namespace tk::scan

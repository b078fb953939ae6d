#pragma once
// A launcher's SQLite database, read without ever writing to it or waiting on it. A
// database that its launcher has open in write-ahead-log mode keeps its newest rows in
// the -wal file beside it; such a database (or any, when asked) is read from a private
// copy of the three files, removed when the object goes. Otherwise the file is opened
// read-only as immutable, so a lock that the launcher holds doesn't stop the read.
//
// Table and column names given here are the program's own fixed texts, never taken from
// a file.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tk::scan {

// One row of a query's answer.
class SqliteRow {
 public:
  explicit SqliteRow(sqlite3_stmt* st) : st_(st) {}
  bool isNull(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  std::string text(int col) const;
  std::int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }
  double real(int col) const { return sqlite3_column_double(st_, col); }

 private:
  sqlite3_stmt* st_;
};

class SqliteFile {
 public:
  enum class Copy { WhenInUse, Always };
  // None when the file is missing, is no regular file or is not a database SQLite can
  // open.
  static std::optional<SqliteFile> open(const std::string& path, Copy copy = Copy::WhenInUse);

  SqliteFile(SqliteFile&&) noexcept;
  SqliteFile& operator=(SqliteFile&&) noexcept;
  ~SqliteFile();

  // The table's column names; none when it has no such table or can't be read.
  std::optional<std::set<std::string>> columns(std::string_view table) const;
  // Runs the query, one call for each row; false when it fails at any point (the rows
  // before the failure have been handed over).
  bool query(const std::string& sql, const std::function<void(const SqliteRow&)>& row) const;

 private:
  SqliteFile() = default;
  void close();
  sqlite3* db_ = nullptr;
  std::filesystem::path copyDir_;  // the private copy's folder, empty when there is none
};

// The select-list item for a column that may be missing: `table.column` as text, or ''.
std::string optionalColumn(const std::set<std::string>& columns, std::string_view table, std::string_view column);

}  // namespace tk::scan

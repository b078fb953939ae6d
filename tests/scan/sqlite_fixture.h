#pragma once
// Databases in the launchers' layouts, built by the tests with the SQLite API.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace tk::scan::testing {

// Runs the statements on the database file, making it (and its folder) when missing.
inline void sql(const std::filesystem::path& db, const std::string& statements) {
  std::filesystem::create_directories(db.parent_path());
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(h, statements.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(h);
}

}  // namespace tk::scan::testing

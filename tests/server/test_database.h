#pragma once
// Where a test's account server keeps its data. The SQLite file in the test's folder;
// or, when the run started a PostgreSQL server for the tests (TK_TEST_POSTGRES names
// the file with its address, written by tests/support/postgres.sh), a database of the
// test's own there, dropped again at the end.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/database.h"
#include "support/process.h"

namespace tk::server::testing {

class TestDatabase {
 public:
  explicit TestDatabase(const std::filesystem::path& dir) : file_(dir / "tarnek.db") {
    const char* state = std::getenv("TK_TEST_POSTGRES");
    if (!state || !*state) return;
    std::ifstream in(state);
    std::getline(in, base_);
    if (base_.empty()) throw std::runtime_error(std::string("no PostgreSQL address in ") + state);
    static std::atomic<int> made{0};
    name_ = "tk_" + std::to_string(getpid()) + "_" + std::to_string(made++);
    store::openPostgres(base_ + "postgres")->exec("CREATE DATABASE " + name_);
  }
  ~TestDatabase() {
    if (name_.empty()) return;
    try {
      store::openPostgres(base_ + "postgres")->exec("DROP DATABASE " + name_ + " WITH (FORCE)");
    } catch (const std::exception&) {
      // The server stops with the run and takes what is left with it.
    }
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  bool postgres() const { return !name_.empty(); }
  // What --database (Options::database) is given: "" keeps the SQLite file in the folder.
  std::string url() const { return postgres() ? base_ + name_ : ""; }
  // A connection of the test's own, to look at what the server stored.
  std::unique_ptr<store::Connection> connect() const {
    return postgres() ? store::openPostgres(url()) : store::openSQLite(file_.string());
  }
  std::int64_t count(const char* sql) const {
    auto c = connect();
    auto s = c->prepare(sql);
    return s.step() ? s.integer(0) : -1;
  }
  // Waits until a statement of the server waits for a lock, as behind a transaction the
  // test holds open; true at once on SQLite, whose waiting can't be seen from outside.
  bool untilSomeoneWaits() const {
    return !postgres() || test::eventually(
                              [this] {
                                return count("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                             "current_database() AND wait_event_type = 'Lock'") > 0;
                              },
                              std::chrono::seconds(10));
  }

 private:
  std::filesystem::path file_;
  std::string base_, name_;
};

}  // namespace tk::server::testing

#pragma once
// A thin layer over the SQLite C API: connections with their prepared statements kept,
// bound parameters only, and a small pool so that each request thread has its own
// connection. Failures throw StoreError, which the request dispatcher turns into 500.
#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tk::server::store {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A blob parameter, as opposed to text.
struct Blob {
  std::string_view bytes;
};

class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the parameters in order, from ?1 on.
  template <class... A>
  Statement& bind(const A&... args) {
    int i = 0;
    (bindOne(++i, args), ...);
    return *this;
  }

  // Runs to the next row; false when there is none left.
  bool step();
  // Runs to the end; gives the number of rows changed.
  int run();

  std::int64_t integer(int col) const;
  std::string text(int col) const;
  bool isNull(int col) const;

 private:
  void bindOne(int i, std::int64_t v);
  void bindOne(int i, int v) { bindOne(i, std::int64_t{v}); }
  void bindOne(int i, bool v) { bindOne(i, std::int64_t{v}); }
  void bindOne(int i, std::string_view v);
  void bindOne(int i, const std::string& v) { bindOne(i, std::string_view(v)); }
  void bindOne(int i, const char* v) { bindOne(i, std::string_view(v)); }
  void bindOne(int i, Blob v);
  void bindOne(int i, std::nullopt_t);
  void check(int rc) const;

  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  explicit Connection(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A statement of this connection, prepared once and kept; `sql` must be a constant.
  Statement prepare(const char* sql);
  void exec(const char* sql);
  std::int64_t lastId() const { return sqlite3_last_insert_rowid(db_); }

 private:
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> cache_;
};

// Writes that belong together: BEGIN IMMEDIATE takes the write lock at once, so two
// transactions never deadlock upgrading a read; anything not committed is rolled back.
class Transaction {
 public:
  explicit Transaction(Connection& c);
  ~Transaction();
  void commit();

 private:
  Connection& c_;
  bool done_ = false;
};

class Pool {
 public:
  Pool(std::filesystem::path file, std::size_t size) : file_(std::move(file)), size_(size) {}

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> c) : pool_(pool), c_(std::move(c)) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection* operator->() { return c_.get(); }
    Connection& operator*() { return *c_; }

   private:
    Pool& pool_;
    std::unique_ptr<Connection> c_;
  };

  // A connection of its own for the caller until the lease ends; waits when all are lent.
  Lease get();

 private:
  std::filesystem::path file_;
  std::size_t size_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_ = 0;
};

}  // namespace tk::server::store

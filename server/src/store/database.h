#pragma once
// What the store needs of a database engine: connections that keep their prepared
// statements, bound parameters only, transactions, and a small pool so that each
// request thread has a connection of its own. SQLite and PostgreSQL implement it
// (sqlite.cpp, postgres.cpp). Failures throw StoreError; the request dispatcher answers
// 503 when the database can't be reached or its disk is full, 500 otherwise.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tk::server::store {

struct StoreError : std::runtime_error {
  enum Kind {
    Failed,       // the statement or its data
    Unavailable,  // the database can't be reached, or gave no answer in time
    DiskFull,     // nothing more can be written
  };
  explicit StoreError(const std::string& message, Kind kind = Failed) : std::runtime_error(message), kind(kind) {}
  Kind kind;
};

enum class Dialect { SQLite, PostgreSQL };

// How long one wait on the database may last (for a connection, or for the answer to a
// statement) before it fails as Unavailable: 4 s, so that a request answers within 5 s
// when the database is gone or hangs. A WaitLimit in scope changes it for its thread.
using WaitClock = std::chrono::steady_clock;
WaitClock::duration waitLimit();

class WaitLimit {
 public:
  explicit WaitLimit(WaitClock::duration limit);
  ~WaitLimit();
  WaitLimit(const WaitLimit&) = delete;
  WaitLimit& operator=(const WaitLimit&) = delete;

 private:
  WaitClock::duration outer_;
};

// A blob parameter, as opposed to text.
struct Blob {
  std::string_view bytes;
};

// One prepared statement of one connection, as each engine runs it.
class Query {
 public:
  virtual ~Query() = default;
  virtual void bindInteger(int i, std::int64_t v) = 0;
  virtual void bindText(int i, std::string_view v) = 0;
  virtual void bindBlob(int i, std::string_view v) = 0;
  virtual void bindNull(int i) = 0;
  // Runs to the next row; false when there is none left.
  virtual bool step() = 0;
  // Runs to the end; gives the number of rows changed.
  virtual int run() = 0;
  virtual std::int64_t integer(int col) const = 0;
  virtual std::string text(int col) const = 0;  // blobs too
  virtual bool isNull(int col) const = 0;
  // Back to unbound and not yet run.
  virtual void reset() = 0;
};

// A prepared statement in use; ready for the next use once this handle is gone.
class Statement {
 public:
  explicit Statement(Query& q) : q_(q) {}
  ~Statement() { q_.reset(); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the parameters in order, from ?1 on.
  template <class... A>
  Statement& bind(const A&... args) {
    return bindFrom(1, args...);
  }
  // The same from ?first on.
  template <class... A>
  Statement& bindFrom(int first, const A&... args) {
    int i = first;
    (bindOne(i++, args), ...);
    return *this;
  }

  bool step() { return q_.step(); }
  int run() { return q_.run(); }
  std::int64_t integer(int col) const { return q_.integer(col); }
  std::string text(int col) const { return q_.text(col); }
  bool isNull(int col) const { return q_.isNull(col); }

 private:
  void bindOne(int i, std::int64_t v) { q_.bindInteger(i, v); }
  void bindOne(int i, int v) { q_.bindInteger(i, v); }
  void bindOne(int i, bool v) { q_.bindInteger(i, v); }
  void bindOne(int i, std::string_view v) { q_.bindText(i, v); }
  void bindOne(int i, const std::string& v) { q_.bindText(i, v); }
  void bindOne(int i, const char* v) { q_.bindText(i, v); }
  void bindOne(int i, Blob v) { q_.bindBlob(i, v.bytes); }
  void bindOne(int i, std::nullopt_t) { q_.bindNull(i); }

  Query& q_;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Dialect dialect() const = 0;

  // A statement of this connection, prepared once and kept; `sql` must be a constant.
  // Parameters are written ?1, ?2...
  Statement prepare(const char* sql) { return Statement(query(sql)); }
  // Statements without parameters, one or several.
  virtual void exec(const std::string& sql) = 0;
  // Starts a transaction that writes. `exclusive` also keeps every other exclusive
  // transaction on the database waiting until this one ends, whichever server runs it.
  virtual void begin(bool exclusive) = 0;
  // Whether the server went away or gave no answer in time.
  virtual bool unreachable() const { return false; }
  // Whether the connection can't be used again: unreachable, or left in a transaction.
  virtual bool broken() const { return false; }
  // For a connection that sat idle: whether the server ended it meanwhile (restarted,
  // or the connection was cut), so that it is dropped before it fails a request.
  virtual bool lost() { return false; }

 protected:
  virtual Query& query(const char* sql) = 0;
};

// Writes that belong together; anything not committed is rolled back.
class Transaction {
 public:
  enum Kind { Writes, Exclusive };
  explicit Transaction(Connection& c, Kind kind = Writes);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& c_;
  bool done_ = false;
};

class Pool {
 public:
  // Opens a connection, giving up (as Unavailable) at the time given.
  using Opener = std::function<std::unique_ptr<Connection>(WaitClock::time_point)>;
  Pool(Opener open, std::size_t size) : open_(std::move(open)), size_(size) {}

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> c, bool probe) : pool_(pool), c_(std::move(c)), probe_(probe) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection* operator->() { return c_.get(); }
    Connection& operator*() { return *c_; }

   private:
    Pool& pool_;
    std::unique_ptr<Connection> c_;
    bool probe_;
  };

  // A connection of its own for the caller until the lease ends; waits when all are lent.
  // Throws Unavailable when none is free or opened within the wait limit, or at once
  // while the database is unreachable and another caller is trying it.
  Lease get();

 private:
  // Ends a lease that never got a connection.
  void unlent(bool probe, bool unreachable);
  // Notes that a connection found the database unreachable (under mu_).
  void wentDown(bool probe);

  Opener open_;
  std::size_t size_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t lent_ = 0;  // connections open, idle or lent
  // Once a connection found the database unreachable, one caller at a time tries it (the
  // probe: at once, then half a second after each failed one) until it answers again; the
  // others fail at once instead of each waiting out the limit. That keeps the request threads free for
  // what doesn't need the database, and spares a database coming back a storm of connections.
  bool down_ = false, probing_ = false;
  WaitClock::time_point nextProbe_;
};

// The engines. A SQLite file, made when missing; a PostgreSQL server by its libpq
// connection URI ("postgresql://user:password@host:port/database"), connected by `until`.
// `commits`, when given, counts the transactions that connection commits, each once it
// has landed.
using CommitCount = std::atomic<std::uint64_t>;
std::unique_ptr<Connection> openSQLite(const std::string& file, std::shared_ptr<CommitCount> commits = nullptr);
std::unique_ptr<Connection> openPostgres(const std::string& uri, WaitClock::time_point until = WaitClock::now() + waitLimit());

}  // namespace tk::server::store

// The PostgreSQL engine, through libpq. Statements are prepared on the server once per
// connection, with ?N rewritten to PostgreSQL's $N; parameters go as text (the server
// infers their types from the statement) and blobs as raw bytes; results come as text,
// bytea columns in PostgreSQL's hex form, decoded here.
//
// No wait on the server is unbounded: a connection is made, and each statement answered,
// within the wait limit (database.h), or it fails as Unavailable and the connection is
// never used again. libpq runs non-blocking for that, and we wait on its socket.
#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <chrono>
#include <map>

#include "store/database.h"

namespace tk::server::store {
namespace {

constexpr Oid kByteaOid = 17;
// The key of the lock that exclusive transactions take: every server on the database
// uses the same one ("trnk").
constexpr const char* kExclusiveLock = "SELECT pg_advisory_xact_lock(1953656427)";

// libpq's messages end in a line break.
std::string trimmed(std::string m) {
  while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
  return m;
}

bool succeeded(const PGresult* r) {
  auto status = PQresultStatus(r);
  return r && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
}

// What a failure means for the request: the server gone or going (class 08, connection;
// 57P0x, shutting down or starting; 53, out of connections or memory; 57014, a statement
// cancelled), out of disk (53100), or a fault of the statement itself.
StoreError::Kind kindOf(const PGresult* r, const PGconn* c) {
  if (!r || PQstatus(c) != CONNECTION_OK) return StoreError::Unavailable;
  const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  std::string_view s = state ? state : "";
  if (s == "53100") return StoreError::DiskFull;
  if (s.starts_with("08") || s.starts_with("57P") || s.starts_with("53") || s == "57014") return StoreError::Unavailable;
  return StoreError::Failed;
}

// ?1 → $1 outside quoted texts.
std::string numbered(const char* sql) {
  std::string out;
  bool quoted = false;
  for (const char* p = sql; *p; ++p) {
    if (*p == '\'') quoted = !quoted;
    out.push_back(!quoted && *p == '?' && p[1] >= '0' && p[1] <= '9' ? '$' : *p);
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One libpq connection whose every wait is bounded.
class Link {
 public:
  Link(const std::string& uri, WaitClock::time_point until) {
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {uri.c_str(), nullptr};
    conn_ = PQconnectStartParams(keys, values, 1);
    if (!conn_) throw StoreError("database: out of memory", StoreError::Unavailable);
    // As libpq asks: wait to write first, then as each step says.
    auto first = PQstatus(conn_) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
    for (auto step = first; step != PGRES_POLLING_OK; step = PQconnectPoll(conn_)) {
      if (step == PGRES_POLLING_FAILED || !ready(step == PGRES_POLLING_READING ? POLLIN : POLLOUT, until)) {
        std::string m = hung_ ? "no answer in time" : trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        throw StoreError("database: " + m, StoreError::Unavailable);
      }
    }
    PQsetnonblocking(conn_, 1);
    // Notices ("table exists, skipping") are not for the log.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  ~Link() { PQfinish(conn_); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  PGconn* get() const { return conn_; }

  // The result of what was just sent (`sent`: what PQsend* gave), when it succeeded;
  // throws otherwise. Of several statements, the first failure counts, as with PQexec.
  PGresult* answer(bool sent) {
    PGresult* r = sent ? collect() : nullptr;
    if (succeeded(r)) return r;
    std::string m = hung_ ? "no answer in time" : trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    auto kind = hung_ ? StoreError::Unavailable : kindOf(r, conn_);
    PQclear(r);
    throw StoreError("database: " + m, kind);
  }

  bool unreachable() const { return hung_ || PQstatus(conn_) != CONNECTION_OK; }
  bool broken() const { return unreachable() || PQtransactionStatus(conn_) != PQTRANS_IDLE; }

  // An idle connection has nothing to read: anything there is the server's goodbye
  // (a shutdown or a terminated backend) or the connection's end.
  bool lost() {
    pollfd p{PQsocket(conn_), POLLIN, 0};
    return broken() || poll(&p, 1, 0) != 0;
  }

 private:
  // Waits until the socket is ready for `events` or the deadline passes.
  bool ready(short events, WaitClock::time_point until) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - WaitClock::now()).count();
    pollfd p{PQsocket(conn_), events, 0};
    if (left > 0 && poll(&p, 1, static_cast<int>(left)) > 0) return true;
    hung_ = true;
    return false;
  }

  PGresult* collect() {
    auto until = WaitClock::now() + waitLimit();
    // The request goes out whole first, reading whatever comes back meanwhile.
    for (int f; (f = PQflush(conn_)) != 0;) {
      if (f < 0 || !ready(POLLIN | POLLOUT, until) || !PQconsumeInput(conn_)) return nullptr;
    }
    PGresult* kept = nullptr;
    for (;;) {
      while (PQisBusy(conn_)) {
        if (!ready(POLLIN, until)) {
          PQclear(kept);
          return nullptr;
        }
        if (!PQconsumeInput(conn_)) break;
      }
      PGresult* r = PQgetResult(conn_);
      if (!r) return kept;
      if (kept && !succeeded(kept)) {
        PQclear(r);
      } else {
        PQclear(kept);
        kept = r;
      }
    }
  }

  PGconn* conn_;
  bool hung_ = false;
};

class PostgresQuery final : public Query {
 public:
  PostgresQuery(Link& link, std::string name) : link_(link), name_(std::move(name)) {}
  ~PostgresQuery() override { PQclear(result_); }

  void bindInteger(int i, std::int64_t v) override { set(i, std::to_string(v), false); }
  void bindText(int i, std::string_view v) override { set(i, std::string(v), false); }
  void bindBlob(int i, std::string_view v) override { set(i, std::string(v), true); }
  void bindNull(int i) override {
    set(i, "", false);
    nulls_[i - 1] = true;
  }

  bool step() override {
    execute();
    return ++row_ < PQntuples(result_);
  }
  int run() override {
    execute();
    const char* n = PQcmdTuples(result_);
    return *n ? std::atoi(n) : 0;
  }

  std::int64_t integer(int col) const override {
    const char* v = PQgetvalue(result_, row_, col);
    std::int64_t out = 0;
    std::from_chars(v, v + PQgetlength(result_, row_, col), out);
    return out;
  }
  std::string text(int col) const override {
    const char* v = PQgetvalue(result_, row_, col);
    std::size_t n = PQgetlength(result_, row_, col);
    if (PQftype(result_, col) != kByteaOid) return std::string(v, n);
    // "\x" and two hex digits a byte.
    std::string out;
    if (n < 2) return out;
    out.resize((n - 2) / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<char>(hexDigit(v[2 + 2 * i]) << 4 | hexDigit(v[3 + 2 * i]));
    return out;
  }
  bool isNull(int col) const override { return PQgetisnull(result_, row_, col) != 0; }

  void reset() override {
    PQclear(result_);
    result_ = nullptr;
    row_ = -1;
    values_.clear();
    binary_.clear();
    nulls_.clear();
  }

 private:
  void set(int i, std::string v, bool binary) {
    if (values_.size() < static_cast<std::size_t>(i)) {
      values_.resize(i);
      binary_.resize(i);
      nulls_.resize(i);
    }
    values_[i - 1] = std::move(v);
    binary_[i - 1] = binary;
    nulls_[i - 1] = false;
  }

  void execute() {
    if (result_) return;
    std::size_t n = values_.size();
    std::vector<const char*> ptrs(n);
    std::vector<int> lengths(n), formats(n);
    for (std::size_t i = 0; i < n; ++i) {
      ptrs[i] = nulls_[i] ? nullptr : values_[i].c_str();
      lengths[i] = static_cast<int>(values_[i].size());
      formats[i] = binary_[i] ? 1 : 0;
    }
    result_ = link_.answer(PQsendQueryPrepared(link_.get(), name_.c_str(), static_cast<int>(n), ptrs.data(),
                                               lengths.data(), formats.data(), 0));
  }

  Link& link_;
  std::string name_;
  PGresult* result_ = nullptr;
  int row_ = -1;
  std::vector<std::string> values_;
  std::vector<char> binary_, nulls_;
};

class PostgresConnection final : public Connection {
 public:
  PostgresConnection(const std::string& uri, WaitClock::time_point until) : link_(uri, until) {
    exec("SET client_encoding = 'UTF8'");
    // A statement we gave up on ends with the connection we drop, not when it is done.
    if (PQserverVersion(link_.get()) >= 140000) exec("SET client_connection_check_interval = 1000");
  }

  Dialect dialect() const override { return Dialect::PostgreSQL; }

  void exec(const std::string& sql) override { PQclear(link_.answer(PQsendQuery(link_.get(), sql.c_str()))); }

  void begin(bool exclusive) override {
    exec("BEGIN");
    if (exclusive) exec(kExclusiveLock);
  }

  bool unreachable() const override { return link_.unreachable(); }
  bool broken() const override { return link_.broken(); }
  bool lost() override { return link_.lost(); }

 protected:
  Query& query(const char* sql) override {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      std::string name = "s" + std::to_string(cache_.size());
      PQclear(link_.answer(PQsendPrepare(link_.get(), name.c_str(), numbered(sql).c_str(), 0, nullptr)));
      it = cache_.emplace(sql, std::make_unique<PostgresQuery>(link_, name)).first;
    }
    return *it->second;
  }

 private:
  // Declared first: the statements' results go before the connection does.
  Link link_;
  std::map<const char*, std::unique_ptr<PostgresQuery>> cache_;
};

}  // namespace

std::unique_ptr<Connection> openPostgres(const std::string& uri, WaitClock::time_point until) {
  return std::make_unique<PostgresConnection>(uri, until);
}

}  // namespace tk::server::store

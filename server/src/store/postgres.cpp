// The PostgreSQL engine, through libpq. Statements are prepared on the server once per
// connection, with ?N rewritten to PostgreSQL's $N; parameters go as text (the server
// infers their types from the statement) and blobs as raw bytes; results come as text,
// bytea columns in PostgreSQL's hex form, decoded here.
#include <libpq-fe.h>

#include <charconv>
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

// The result when it is a success; throws otherwise (and frees it).
PGresult* checked(PGresult* r, const PGconn* c) {
  auto status = PQresultStatus(r);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
  std::string m = trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(c));
  PQclear(r);
  throw StoreError("database: " + m);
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

class PostgresQuery final : public Query {
 public:
  PostgresQuery(PGconn* conn, std::string name) : conn_(conn), name_(std::move(name)) {}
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
    PGresult* r = PQexecPrepared(conn_, name_.c_str(), static_cast<int>(n), ptrs.data(), lengths.data(), formats.data(), 0);
    result_ = checked(r, conn_);
  }

  PGconn* conn_;
  std::string name_;
  PGresult* result_ = nullptr;
  int row_ = -1;
  std::vector<std::string> values_;
  std::vector<char> binary_, nulls_;
};

class PostgresConnection final : public Connection {
 public:
  explicit PostgresConnection(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::string m = trimmed(PQerrorMessage(conn_));
      PQfinish(conn_);
      throw StoreError("database: " + m);
    }
    // Notices ("table exists, skipping") are not for the log.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    exec("SET client_encoding = 'UTF8'");
  }
  ~PostgresConnection() override {
    cache_.clear();
    PQfinish(conn_);
  }

  Dialect dialect() const override { return Dialect::PostgreSQL; }

  void exec(const std::string& sql) override { PQclear(checked(PQexec(conn_, sql.c_str()), conn_)); }

  void begin(bool exclusive) override {
    exec("BEGIN");
    if (exclusive) exec(kExclusiveLock);
  }

  bool broken() const override {
    return PQstatus(conn_) != CONNECTION_OK || PQtransactionStatus(conn_) != PQTRANS_IDLE;
  }

 protected:
  Query& query(const char* sql) override {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      std::string name = "s" + std::to_string(cache_.size());
      PQclear(checked(PQprepare(conn_, name.c_str(), numbered(sql).c_str(), 0, nullptr), conn_));
      it = cache_.emplace(sql, std::make_unique<PostgresQuery>(conn_, name)).first;
    }
    return *it->second;
  }

 private:
  PGconn* conn_;
  std::map<const char*, std::unique_ptr<PostgresQuery>> cache_;
};

}  // namespace

std::unique_ptr<Connection> openPostgres(const std::string& uri) { return std::make_unique<PostgresConnection>(uri); }

}  // namespace tk::server::store

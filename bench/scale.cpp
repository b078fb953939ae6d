// The account server at community size: a throwaway PostgreSQL holding 10,000 users
// (bench/population.h, loaded with COPY), two tarnek-server processes of the build
// behind nginx with the deployment's proxy settings, and 64 keep-alive connections
// spread over 2,000 signed-in users. Each request below is measured for a few seconds:
// p50, p99 and requests per second. The same with 100 users in the same run, and the
// ratio of the two p99s: a request must cost the same whatever the number of users.
// Then the database's size per user, each server's resident memory, and the plan of
// every statement the measured requests ran (auto_explain with ANALYZE and BUFFERS),
// with any sequential scan of a table that grows with the users flagged.
//
//   scale [--users N] [--small N] [--seconds S] [--quick]
//
// --quick is --users 1000 --seconds 2 with one paced run of each request, not three: a run
// of about two minutes.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "api.h"
#include "database_load.h"
#include "keep_alive.h"
#include "population.h"
#include "proc_status.h"
#include "store/store.h"

namespace fs = std::filesystem;
using namespace tk;
using bench::Population;

namespace {

constexpr int kConnections = 64;
constexpr int kActive = 2000;
const char* kPassword = "bench password";
const char* kBrowserEncodings = "gzip, deflate, br, zstd";

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Sample {
  std::vector<double> ms;
  long errors = 0;
  double seconds = 0;
  double at(double q) const {
    if (ms.empty()) return 0;
    auto v = ms;
    std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()));
    std::nth_element(v.begin(), v.begin() + i, v.end());
    return v[i];
  }
  double rate() const { return seconds > 0 ? ms.size() / seconds : 0; }
};

// What one connection does for one user: the timed request's milliseconds, or negative
// when its answer was wrong. `n` counts the connection's requests.
using Step = std::function<double(bench::KeepAlive&, int user, long n)>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// `kConnections` threads, each with its own kept-alive connection and its own share of
// `users`, in turns, for `seconds`: each as fast as it can, or, with a `rate`, together
// `rate` requests a second on a fixed schedule, each timed from when it was due (so a
// request held up behind a slow one counts its wait).
Sample measure(int port, const std::vector<int>& users, double seconds, const Step& step, double rate = 0) {
  Sample out;
  std::mutex mu;
  std::vector<std::thread> threads;
  auto t0 = std::chrono::steady_clock::now();
  auto end = t0 + std::chrono::duration<double>(seconds);
  for (int t = 0; t < kConnections; ++t)
    threads.emplace_back([&, t] {
      std::vector<int> mine;
      for (std::size_t i = t; i < users.size(); i += kConnections) mine.push_back(users[i]);
      if (mine.empty()) return;
      bench::KeepAlive c(port);
      std::vector<double> ms;
      long errors = 0;
      for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
        double late = 0;
        if (rate > 0) {
          auto due = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>((n * kConnections + t) / rate));
          if (due >= end) break;
          std::this_thread::sleep_until(due);
          late = std::max(0.0, msSince(due));
        }
        double took = step(c, mine[n % mine.size()], n);
        if (took < 0) ++errors;
        else ms.push_back(took + late);
      }
      std::scoped_lock lock(mu);
      out.ms.insert(out.ms.end(), ms.begin(), ms.end());
      out.errors += errors;
    });
  for (auto& t : threads) t.join();
  out.seconds = msSince(t0) / 1000;
  return out;
}

// Each of `users` once, by `kConnections` connections at once.
void forEachUser(int port, const std::vector<int>& users, const std::function<void(bench::KeepAlive&, int)>& fn) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kConnections; ++t)
    threads.emplace_back([&, t] {
      bench::KeepAlive c(port);
      for (std::size_t i = t; i < users.size(); i += kConnections) fn(c, users[i]);
    });
  for (auto& t : threads) t.join();
}

Headers signedIn(int user, bool change = false) {
  Headers h{{"Cookie", Population::cookie(user)}, {"Accept-Encoding", kBrowserEncodings}};
  if (change) h.emplace_back("X-TK", "1");
  return h;
}

// Times one request; negative unless it answered `status`.
template <typename Send>
double timed(int status, const Send& send) {
  auto t0 = std::chrono::steady_clock::now();
  bench::Answer a = send();
  double ms = msSince(t0);
  return a.status == status ? ms : -1;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string query(const std::string& url, const std::string& sql) {
  std::string out;
  FILE* p = popen(("psql -X -A -t -q '" + url + "' -c \"" + sql + "\"").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::int64_t databaseSize(const std::string& url) {
  return std::atoll(query(url, "SELECT pg_database_size(current_database())").c_str());
}

struct Kind {
  const char* name;
  Step step;
  std::function<void(int port, const std::vector<int>& users)> prepare;  // untimed, before
  std::vector<int> (*who)(const std::vector<int>&) = nullptr;            // a subset of the users
};

struct Outcome {
  int users = 0;
  double loadSeconds = 0, vacuumSeconds = 0;
  std::map<std::string, Sample> samples, paced;
  long rss[2] = {0, 0};
  long long loadedBytes = 0, databaseBytes = 0;  // after loading, after the run
  std::string tables;  // the largest tables and their sizes
  std::string plans;   // the statements' plans (the large population only)
  std::set<std::string> seqScans, smallScans;
};

// The tables whose rows grow with the users.
const std::set<std::string> kGrowing{"users",       "sessions",        "pcs",           "pc_games",      "game_flags",
                                     "covers",      "friend_requests", "friendships",   "blocks",        "shares",
                                     "library_versions", "play_sessions", "play_totals", "collections", "collection_games",
                                     "activity",    "login_failures",  "appearance",    "backgrounds"};

// The statements in PostgreSQL's log since `from` with their plans, each once, and the
// growing tables that any of them read whole. PostgreSQL reads a table of a few pages
// whole whatever its indexes, so those of under 1,000 `rows` are listed apart.
void readPlans(const fs::path& log, std::streamoff from, const std::map<std::string, double>& rows, Outcome& out) {
  std::ifstream in(log);
  in.seekg(from);
  std::map<std::string, std::string> plans;
  std::string line, text, plan;
  auto flush = [&] {
    if (!text.empty() && !plans.contains(text)) plans[text] = plan;
    std::smatch m;
    static const std::regex seq(R"(Seq Scan on (\w+))");
    for (auto it = std::sregex_iterator(plan.begin(), plan.end(), seq); it != std::sregex_iterator(); ++it)
      if (std::string table = (*it)[1]; kGrowing.contains(table))
        (rows.contains(table) && rows.at(table) >= 1000 ? out.seqScans : out.smallScans).insert(table + " in: " + text.substr(0, 120));
    text.clear();
    plan.clear();
  };
  bool inPlan = false;
  while (std::getline(in, line)) {
    if (line.find("LOG:  duration:") != std::string::npos && line.find("plan:") != std::string::npos) {
      flush();
      inPlan = true;
      continue;
    }
    if (!inPlan) continue;
    if (line.empty() || (line[0] != '\t' && line[0] != ' ')) {
      flush();
      inPlan = false;
      continue;
    }
    if (auto at = line.find("Query Text: "); at != std::string::npos) text = line.substr(at + 12);
    else plan += "    " + line.substr(line.find_first_not_of(" \t")) + "\n";
  }
  flush();
  for (const auto& [sql, p] : plans) out.plans += "  " + (sql.size() > 200 ? sql.substr(0, 200) + "..." : sql) + "\n" + p;
}

}  // namespace

int main(int argc, char** argv) {
  int large = 10000, small = 100;
  double seconds = 10;
  int pacedRuns = 3;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0; };
    if (a == "--users") large = int(next());
    else if (a == "--small") small = int(next());
    else if (a == "--seconds") seconds = next();
    else if (a == "--quick") large = 1000, seconds = 2, pacedRuns = 1;
    else {
      std::fprintf(stderr, "usage: scale [--users N] [--small N] [--seconds S] [--quick]\n");
      return 2;
    }
  }
  if (small < 30 || large < small) {
    std::fprintf(stderr, "scale: --small must be at least 30 and --users at least --small\n");
    return 2;
  }
  auto started = std::chrono::steady_clock::now();
  const std::int64_t now = std::time(nullptr);
  fs::path data = fs::temp_directory_path() / ("tk-scale-" + std::to_string(::getpid()));
  fs::create_directories(data);
  fs::path pgState = data / "postgres";
  const std::string postgres = "'" TK_SOURCE_DIR "/tests/support/postgres.sh' ";
  if (!run(postgres + "start " + pgState.string())) return 1;
  std::string pgURL, pgDir;
  std::ifstream(pgState / "url") >> pgURL;
  std::ifstream(pgState / "dir") >> pgDir;
  const fs::path pgLog = fs::path(pgDir) / "server.log";
  const std::string passwordHash = server::hashPassword(kPassword);

  // The requests measured, in this order.
  std::atomic<long> playCounter = 0;
  std::mutex tagsMu;
  std::map<int, std::string> tags;  // each user's library tag, for revalidation
  auto library = [](bench::KeepAlive& c, int u) { return c.send("GET", "/api/library", signedIn(u)); };
  const int* friendsOf = nullptr;  // the population measured: its size
  std::vector<Kind> kinds{
      {"own library, afresh",
       [&](bench::KeepAlive& c, int u, long n) {
         // A change first, so that no kept answer serves the read.
         c.send("PATCH", "/api/library/" + Population::game(u, 1).gid, signedIn(u, true),
                n % 2 ? R"({"favourite":true})" : R"({"favourite":false})");
         return timed(200, [&] { return library(c, u); });
       }},
      {"own library, 304",
       [&](bench::KeepAlive& c, int u, long) {
         auto h = signedIn(u);
         {
           std::scoped_lock lock(tagsMu);
           h.emplace_back("If-None-Match", tags[u]);
         }
         return timed(304, [&] { return c.send("GET", "/api/library", h); });
       },
       // The browser has the library from its last read.
       [&](int port, const std::vector<int>& users) {
         forEachUser(port, users, [&](bench::KeepAlive& c, int u) {
           auto a = library(c, u);
           std::scoped_lock lock(tagsMu);
           tags[u] = a.etag;
         });
       }},
      {"friend's library",
       [&](bench::KeepAlive& c, int u, long) {
         int friendId = u % *friendsOf + 1;
         return timed(200, [&] { return c.send("GET", "/api/friends/" + std::to_string(friendId) + "/library", signedIn(u)); });
       }},
      {"activity of a year",
       [&](bench::KeepAlive& c, int u, long) {
         std::string path = "/api/activity?from=" + std::to_string(now - Population::kYear) + "&to=" + std::to_string(now) +
                            "&offset=60";
         return timed(200, [&] { return c.send("GET", path, signedIn(u)); });
       }},
      {"sync 1,000, 10 changed",
       [&](bench::KeepAlive& c, int u, long n) {
         auto games = Population::pcGames(u);
         for (int k = 0; k < 10; ++k) games[(n * 10 + k) % games.size()]["playtime_min"] = 100000 + n;
         std::set<std::string> sources;
         for (const auto& g : games) sources.insert(g["source"].get<std::string>());
         std::string body = common::Json{{"games", games}, {"sources", sources}}.dump();
         return timed(200, [&] { return c.send("POST", "/api/library/sync", signedIn(u, true), body); });
       },
       nullptr,
       // Users with one PC: its sync holds all 1,000 of their games.
       [](const std::vector<int>& users) {
         std::vector<int> out;
         for (int u : users)
           if (Population::pcs(u) == 1) out.push_back(u);
         return out;
       }},
      {"flag 500 at once",
       [&](bench::KeepAlive& c, int u, long n) {
         common::Json gids = common::Json::array();
         for (int i = 0; i < 500; ++i) gids.push_back(Population::game(u, i).gid);
         std::string body = common::Json{{"gids", gids}, {"hidden", n % 2 == 0}}.dump();
         return timed(204, [&] { return c.send("PATCH", "/api/library", signedIn(u, true), body); });
       }},
      {"play-session upload",
       [&](bench::KeepAlive& c, int u, long) {
         std::int64_t start = now - 2 * 86400 + playCounter++;
         std::string body =
             common::Json{{"sessions", {{{"gid", Population::game(u, 0).gid}, {"start", start}, {"end", start + 900}}}}}.dump();
         return timed(200, [&] { return c.send("POST", "/api/play", signedIn(u, true), body); });
       }},
      {"sign-in",
       [&](bench::KeepAlive& c, int u, long) {
         std::string body = common::Json{{"username", Population::username(u)}, {"password", kPassword}}.dump();
         return timed(200, [&] { return c.send("POST", "/api/login", {{"X-TK", "1"}}, body); });
       }},
  };

  std::vector<Outcome> outcomes;
  std::map<std::string, double> paceOf;  // each request's pace: a quarter of its rate flat out at the small population
  bool ok = true;
  for (int users : {small, large}) {
    Outcome out;
    out.users = users;
    friendsOf = &out.users;
    Population population(users, now);
    const std::string db = "scale" + std::to_string(users), url = pgURL + db;
    ok = ok && run("psql -q -X '" + pgURL + "postgres' -c 'CREATE DATABASE " + db + "' > /dev/null");
    if (!ok) break;
    server::store::Store::open(*server::store::parseLocation(url, {}));  // the schema, as a server makes it
    auto t0 = std::chrono::steady_clock::now();
    {
      FILE* psql = popen(("psql -q -X -v ON_ERROR_STOP=1 '" + url + "' > /dev/null").c_str(), "w");
      population.write(psql, passwordHash);
      ok = pclose(psql) == 0;
    }
    out.loadSeconds = msSince(t0) / 1000;
    t0 = std::chrono::steady_clock::now();
    // As a database that has been running: vacuumed, its statistics made, and the load's
    // writes on disk, so that their flushing falls on none of the measures.
    ok = ok && run("psql -q -X '" + url + "' -c 'VACUUM ANALYZE' -c 'CHECKPOINT' > /dev/null");
    ::sync();
    out.vacuumSeconds = msSince(t0) / 1000;
    if (!ok) {
      std::fprintf(stderr, "scale: loading %d users failed\n", users);
      break;
    }
    out.loadedBytes = databaseSize(url);
    std::printf("%d users loaded in %.1f s (COPY), vacuumed and analyzed in %.1f s: %.1f MiB\n", users, out.loadSeconds,
                out.vacuumSeconds, out.loadedBytes / 1048576.0);
    std::fflush(stdout);

    // The signed-in users: 2,000 spread over the population (all of a small one).
    std::vector<int> active;
    int count = std::min(kActive, users);
    for (int k = 0; k < count; ++k) active.push_back(1 + int(std::int64_t(k) * users / count));

    // Two servers behind nginx, started anew: `pass` runs while they serve.
    auto serve = [&](const auto& pass) {
      bench::ServerProcess a(test::freePort(), {"--data", (data / "a").string(), "--database", url});
      bench::ServerProcess b(test::freePort(), {"--data", (data / "b").string(), "--database", url});
      if (!a.ready() || !b.ready()) {
        std::fprintf(stderr, "scale: the servers did not start\n");
        return false;
      }
      int port = test::freePort();
      test::Nginx nginx(data / ("nginx-" + std::to_string(port)),
                        test::proxyConfig(port, {a.port(), b.port()}, TK_SOURCE_DIR "/deploy"));
      bench::KeepAlive c(port);
      bool up = false;
      for (int i = 0; i < 250 && !up; ++i) {
        up = c.send("GET", "/api/info", {}).status == 200;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!up) return false;
      pass(port);
      out.rss[0] = bench::procStatus(std::to_string(a.pid()), "VmRSS");
      out.rss[1] = bench::procStatus(std::to_string(b.pid()), "VmRSS");
      return true;
    };
    ok = serve([&](int port) {
      for (auto& kind : kinds) {
        auto who = kind.who ? kind.who(active) : active;
        if (kind.prepare) kind.prepare(port, who);
        Sample& full = out.samples[kind.name];
        full = measure(port, who, seconds, kind.step);
        if (!paceOf.contains(kind.name)) paceOf[kind.name] = full.rate() / 4;
        // Paced three times, the run of the median p99 kept: a short stall of this
        // shared machine falls on one of them.
        std::vector<Sample> runs;
        for (int r = 0; r < pacedRuns; ++r) {
          if (kind.prepare) kind.prepare(port, who);
          runs.push_back(measure(port, who, seconds, kind.step, paceOf[kind.name]));
        }
        std::ranges::sort(runs, {}, [](const Sample& x) { return x.at(0.99); });
        Sample& paced = out.paced[kind.name];
        paced = runs[runs.size() / 2];
        for (const auto& r : runs) paced.errors = std::max(paced.errors, r.errors);
        std::printf("  %-24s flat out: %7.0f req/s, p50 %7.1f ms, p99 %7.1f ms; at %5.0f req/s: p50 %6.1f ms, p99 %6.1f ms;"
                    " errors %ld\n",
                    kind.name, full.rate(), full.at(0.5), full.at(0.99), paceOf[kind.name], paced.at(0.5), paced.at(0.99),
                    full.errors + paced.errors);
        std::fflush(stdout);
      }
    });
    if (!ok) break;
    out.databaseBytes = databaseSize(url);
    out.tables = query(url,
                       "SELECT string_agg(format('%s %s', relname, pg_size_pretty(pg_total_relation_size(relid))), ', ' "
                       "ORDER BY pg_total_relation_size(relid) DESC) FROM pg_stat_user_tables "
                       "WHERE pg_total_relation_size(relid) > 1048576");

    // The plans: every statement of each request, run by new servers whose connections
    // log them with auto_explain.
    if (users == large) {
      ok = run("psql -q -X '" + url + "' -c \"ALTER DATABASE " + db +
               " SET session_preload_libraries = 'auto_explain'\" -c \"ALTER DATABASE " + db +
               " SET auto_explain.log_min_duration = 0\" -c \"ALTER DATABASE " + db +
               " SET auto_explain.log_analyze = on\" -c \"ALTER DATABASE " + db + " SET auto_explain.log_buffers = on\" > /dev/null");
      std::streamoff from = 0;
      ok = ok && serve([&](int port) {
        from = static_cast<std::streamoff>(fs::file_size(pgLog));
        for (auto& kind : kinds) {
          auto who = kind.who ? kind.who(active) : active;
          who.resize(std::min<std::size_t>(who.size(), 4));
          if (kind.prepare) kind.prepare(port, who);
          // A few of each: the same statements, now with their plans logged.
          bench::KeepAlive c(port);
          for (std::size_t i = 0; i < who.size(); ++i) kind.step(c, who[i], long(i));
        }
      });
      run("psql -q -X '" + url + "' -c 'ALTER DATABASE " + db + " RESET ALL' > /dev/null");
      std::map<std::string, double> rows;
      std::istringstream counts(query(url, "SELECT string_agg(relname || ' ' || n_live_tup, ' ') FROM pg_stat_user_tables"));
      for (std::string name; counts >> name;) counts >> rows[name];
      readPlans(pgLog, from, rows, out);
    }
    outcomes.push_back(std::move(out));
  }
  run(postgres + "stop " + pgState.string());
  fs::remove_all(data);
  if (!ok || outcomes.size() != 2) return 1;

  const Outcome &few = outcomes[0], &many = outcomes[1];
  std::printf("\n%-24s %-16s %-36s %-36s %s\n", "", "flat out, req/s", (std::to_string(few.users) + " users").c_str(),
              (std::to_string(many.users) + " users").c_str(), "p99 ratio");
  std::printf("%-24s %7s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "request", "few", "many", "p50 ms", "p99 ms", "paced p50",
              "paced p99", "p50 ms", "p99 ms", "paced p50", "paced p99");
  bool clean = true;
  for (const auto& kind : kinds) {
    const Sample &a = few.samples.at(kind.name), &b = many.samples.at(kind.name), &pa = few.paced.at(kind.name),
                 &pb = many.paced.at(kind.name);
    bool errors = a.errors || b.errors || pa.errors || pb.errors;
    clean = clean && !errors;
    std::printf("%-24s %7.0f %8.0f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f   %.2f%s\n", kind.name, a.rate(), b.rate(),
                a.at(0.5), a.at(0.99), pa.at(0.5), pa.at(0.99), b.at(0.5), b.at(0.99), pb.at(0.5), pb.at(0.99),
                pb.at(0.99) / std::max(0.001, pa.at(0.99)), errors ? "  (errors)" : "");
  }
  std::printf("(paced: the same 64 connections at a quarter of the rate they reached flat out at %d users, the same rate for "
              "both; of %d run(s), the one of the median p99)\n",
              few.users, pacedRuns);
  for (const auto& kind : kinds)
    std::printf("scale ratio p99 %s, %d / %d users: paced %.2f, flat out %.2f  (target <= 1.5)\n", kind.name, many.users,
                few.users, many.paced.at(kind.name).at(0.99) / std::max(0.001, few.paced.at(kind.name).at(0.99)),
                many.samples.at(kind.name).at(0.99) / std::max(0.001, few.samples.at(kind.name).at(0.99)));
  auto p99 = [&](const char* name) { return many.paced.at(name).at(0.99); };
  std::printf("scale paced p99 at %d users: own library afresh %.1f ms (target <= 50), revalidated %.1f ms (target <= 5), "
              "sync of 1,000 %.1f ms (target <= 200)\n",
              many.users, p99("own library, afresh"), p99("own library, 304"), p99("sync 1,000, 10 changed"));
  for (const Outcome* o : {&few, &many})
    std::printf("%d users: database %.1f MiB loaded (%.1f KiB per user), %.1f MiB after the run (%.1f KiB per user); "
                "servers' resident memory after the run %ld and %ld KiB\n  largest tables after the run: %s\n",
                o->users, o->loadedBytes / 1048576.0, o->loadedBytes / 1024.0 / o->users, o->databaseBytes / 1048576.0,
                o->databaseBytes / 1024.0 / o->users, o->rss[0], o->rss[1], o->tables.c_str());
  for (int i = 0; i < 2; ++i)
    std::printf("scale ratio server %c resident memory, %d / %d users: %.2f  (target <= 2)\n", 'a' + i, many.users, few.users,
                double(many.rss[i]) / std::max(1L, few.rss[i]));
  std::printf("\nthe statements of the measured requests at %d users (EXPLAIN ANALYZE, BUFFERS):\n%s", many.users,
              many.plans.c_str());
  for (const auto& s : many.smallScans) std::printf("scale: read whole, a table of under 1,000 rows here: %s\n", s.c_str());
  if (many.seqScans.empty()) std::printf("scale: no sequential scan of a table that grows with the users\n");
  for (const auto& s : many.seqScans) std::printf("scale: SEQUENTIAL SCAN of %s\n", s.c_str());
  std::printf("scale: the whole run took %.0f s\n", msSince(started) / 1000);
  return clean ? 0 : 1;
}

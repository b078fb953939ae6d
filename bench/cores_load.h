/*
 * Builds one library through a server inside the benchmark, then loads separate server and nginx
 * processes with it. The session cookie and the two forms of the library outlive the maker and
 * feed every later round. Each round takes the first n usable cores, starts both servers on them,
 * checks that their answers match, and only then runs wrk four times. The rounds fill a table of
 * rows, which is printed after the last one. A failed setup or check ends the whole measurement
 * early, while wrk errors only turn the result false.
 */
#pragma once
// The account server on 1 core, 2 cores and all cores, against nginx pinned to the same
// cores with as many workers: a signed-in user's library of 5,000 games compressed (the
// server's gzip form, which nginx serves as the same bytes with gzip_static) and its
// revalidation (304, If-None-Match). wrk runs on the other cores where there are some.
// Prints requests per second, p99 latency and each ratio; TK_BENCH_SERVER names another
// build of the server to measure the same way (an older one, to compare).
#include <sched.h>

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/json.h"
#include "database_load.h"
#include "in_process_server.h"
#include "nginx.h"
#include "support/free_port.h"
#include "wrk.h"

namespace tk::bench {

// The cores this process may run on, by number.
inline std::vector<int> usableCores() {
  cpu_set_t set;
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
  // Ascending order matters: the callers slice this list, so the first n entries are the
  // lowest-numbered usable cores, which need not start at 0 or be contiguous.
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) out.push_back(i);
  return out;
}

// A taskset list of the cores [from, to).
inline std::string coreList(const std::vector<int>& cores, std::size_t from, std::size_t to) {
  std::string list;
  // With cores {0, 2, 4, 6}, from 1 to 3 gives "2,4"; from equal to to gives an empty list.
  for (std::size_t i = from; i < to; ++i) list += (list.empty() ? "" : ",") + std::to_string(cores[i]);
  return list;
}

// Returns false when something failed or an answer was wrong.
inline bool coresLoad(const std::filesystem::path& dir, const common::Json& games, int seconds) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  // The user and the library, made in this process; the servers measured open the same data.
  std::string cookie, gzipped, plain;
  {
    // The enclosing block ends this server's life before the loop starts: its destructor stops
    // serving and closes the database, so the measured process opens the data directory after this
    // one has let go of it.
    InProcessServer maker({.data = dir / "data"});
    if (!maker.error.empty()) return std::fprintf(stderr, "%s\n", maker.error.c_str()), false;
    httplib::Client c("127.0.0.1", maker.port);
    auto reg = c.Post("/api/register", {{"X-TK", "1"}},
                      common::Json{{"invite", maker.invite}, {"username", "cores"}, {"password", "bench password"}}.dump(),
                      "application/json");
    if (!reg || reg->status != 200) return std::fprintf(stderr, "registering failed\n"), false;
    std::string set = reg->get_header_value("Set-Cookie");
    // Keeps the name=value pair and drops the attributes after the first semicolon, which a Cookie
    // request header doesn't carry.
    cookie = set.substr(0, set.find(';'));
    auto sync = c.Post("/api/library/sync", {{"X-TK", "1"}, {"Cookie", cookie}},
                       common::Json{{"games", games}, {"sources", {"steam", "custom"}}}.dump(), "application/json");
    if (!sync || sync->status != 200) return std::fprintf(stderr, "the sync failed\n"), false;
    // Without this the client would unpack the body, and the compressed bytes are needed as they
    // are, for nginx's .gz file and for the comparison in each round.
    c.set_decompress(false);
    auto packed = c.Get("/api/library", {{"Cookie", cookie}, {"Accept-Encoding", "gzip"}});
    auto whole = c.Get("/api/library", {{"Cookie", cookie}});
    if (!packed || !whole || packed->get_header_value("Content-Encoding") != "gzip")
      return std::fprintf(stderr, "the library was not read\n"), false;
    gzipped = packed->body;
    plain = whole->body;
  }

  const std::vector<int> cores = usableCores();
  const std::size_t all = cores.size();
  // One core gives {1}, two give {1, 2}, eight give {1, 2, 8}. The strict comparison for the last
  // entry keeps 2 from being listed twice.
  std::vector<std::size_t> counts{1};
  if (all >= 2) counts.push_back(2);
  if (all > 2) counts.push_back(all);
  const int connections = 64, threads = 4;
  struct Row {
    std::size_t cores = 0;
    WrkResult ours, theirs, ours304, theirs304;
  };
  std::vector<Row> rows;
  bool clean = true;
  for (std::size_t n : counts) {
    // With eight cores numbered from 0 and n = 2, the servers get "0,1" and wrk "2,3,4,5,6,7";
    // with n = 8 the rest is empty and wrk has no cores of its own.
    const std::string pinned = coreList(cores, 0, n), rest = n < all ? coreList(cores, n, all) : "";
    Row row{.cores = n};
    int nginxPort = test::freePort();
    Nginx nginx(dir / ("nginx-" + std::to_string(n)), nginxPort, static_cast<int>(n), pinned,
                "    location = /library.json { gzip_static on; default_type application/json; }\n");
    // Both streams are temporaries, so each file is flushed and closed at the end of its
    // statement, before nginx is first asked for it.
    std::ofstream(nginx.root() / "library.json", std::ios::binary) << plain;
    std::ofstream(nginx.root() / "library.json.gz", std::ios::binary) << gzipped;
    // Stopped and waited for at the end of each round, so two server processes never hold the same
    // data directory at once.
    ServerProcess server(test::freePort(), {"--data", (dir / "data").string()}, pinned);
    if (!server.ready()) return std::fprintf(stderr, "the server did not start\n"), false;
    httplib::Client ours("127.0.0.1", server.port()), theirs("127.0.0.1", nginxPort);
    ours.set_decompress(false);
    theirs.set_decompress(false);
    // Up to 250 tries 20 ms apart, about five seconds of pauses; any answer ends the wait,
    // whatever its status. If none comes, the check of the answers below fails.
    for (int i = 0; i < 250 && !theirs.Get("/library.json"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto a = ours.Get("/api/library", {{"Cookie", cookie}, {"Accept-Encoding", "gzip"}});
    auto b = theirs.Get("/library.json", {{"Accept-Encoding", "gzip"}});
    // Equal bytes on both sides make the ratios compare serving the same payload.
    if (!a || !b || a->body != gzipped || b->body != gzipped) return std::fprintf(stderr, "the bytes differ\n"), false;
    // Each server is revalidated with its own tag, since the two make their tags independently.
    const std::string ourTag = a->get_header_value("ETag"), theirTag = b->get_header_value("ETag");
    auto a304 = ours.Get("/api/library", {{"Cookie", cookie}, {"Accept-Encoding", "gzip"}, {"If-None-Match", ourTag}});
    auto b304 = theirs.Get("/library.json", {{"Accept-Encoding", "gzip"}, {"If-None-Match", theirTag}});
    if (!a304 || !b304 || a304->status != 304 || b304->status != 304)
      return std::fprintf(stderr, "no 304 from %s\n", a304 && a304->status == 304 ? "nginx" : "the server"), false;

    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/library",
                      static_ = "http://127.0.0.1:" + std::to_string(nginxPort) + "/library.json";
    const std::vector<std::string> session{"Cookie: " + cookie, "Accept-Encoding: gzip"};
    // The four runs follow one another, so the two servers are never loaded at the same time
    // although they share cores.
    row.ours = wrk(url, session, connections, seconds, threads, rest);
    row.theirs = wrk(static_, {"Accept-Encoding: gzip"}, connections, seconds, threads, rest);
    row.ours304 = wrk(url, {session[0], session[1], "If-None-Match: " + ourTag}, connections, seconds, threads, rest);
    row.theirs304 = wrk(static_, {"Accept-Encoding: gzip", "If-None-Match: " + theirTag}, connections, seconds, threads, rest);
    // An error in any run makes the final result false, but the remaining rounds still run and the
    // table is still printed.
    for (const auto* r : {&row.ours, &row.theirs, &row.ours304, &row.theirs304}) clean = clean && r->errors == 0;
    rows.push_back(row);
  }

  const char* other = std::getenv("TK_BENCH_SERVER");
  std::printf("\nthe library (%zu bytes gzip) on 1, 2 and all cores against nginx with as many workers%s%s:\n",
              gzipped.size(), other && *other ? ", server " : "", other && *other ? other : "");
  std::printf("%5s  %-26s %-26s %6s | %-26s %-26s %6s\n", "cores", "library: server", "nginx gzip_static", "ratio",
              "304: server", "nginx", "ratio");
  auto cell = [](const WrkResult& r) {
    char out[64];
    std::snprintf(out, sizeof out, "%8.0f/s p99 %-9s", r.requestsPerSec, r.p99.c_str());
    return std::string(out);
  };
  // A run without requests as the divisor gives 0 instead of a division by zero. 30,000/s against
  // 50,000/s gives 0.60.
  auto ratio = [](const WrkResult& a, const WrkResult& b) { return b.requestsPerSec > 0 ? a.requestsPerSec / b.requestsPerSec : 0; };
  for (const auto& r : rows)
    std::printf("%5zu  %-26s %-26s %6.2f | %-26s %-26s %6.2f\n", r.cores, cell(r.ours).c_str(), cell(r.theirs).c_str(),
                ratio(r.ours, r.theirs), cell(r.ours304).c_str(), cell(r.theirs304).c_str(), ratio(r.ours304, r.theirs304));
  // The targets are only printed; missing one doesn't change the return value.
  for (const auto& r : rows) {
    std::printf("server_load ratio library / nginx, %zu cores: %.2f  (target >= 0.60)\n", r.cores, ratio(r.ours, r.theirs));
    std::printf("server_load ratio 304 / nginx, %zu cores:     %.2f  (target >= 0.80)\n", r.cores,
                ratio(r.ours304, r.theirs304));
  }
  // The first row is always the single core, the base of each scaling figure: 20,000/s there and
  // 38,000/s on two cores print 1.90. With one usable core there is nothing to print.
  for (std::size_t i = 1; i < rows.size(); ++i)
    std::printf("server_load scaling %zu / 1 cores: library %.2f (nginx %.2f), 304 %.2f (nginx %.2f)\n", rows[i].cores,
                ratio(rows[i].ours, rows[0].ours), ratio(rows[i].theirs, rows[0].theirs),
                ratio(rows[i].ours304, rows[0].ours304), ratio(rows[i].theirs304, rows[0].theirs304));
  return clean;
}

}  // namespace tk::bench

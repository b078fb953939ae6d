// Account server speed under load: wrk on loopback, 32 connections for 20 s each, against
// GET /api/me and GET /api/settings with a session, and GET /icon.svg from the same
// server as the baseline; GET /api/library with 5,000 games against the same bytes served
// as a static file. And POST /api/library/sync of 5,000 games (median of repeated runs)
// against parsing the same body alone; the library made afresh before and after 50,000
// play sessions are recorded (the reads that follow count them too), and another user's
// library made afresh alone and while a third changes 10,000 games at once. Prints requests per second, latency, errors and
// the ratios. Then the library and the page's script one request at a time, as a
// browser asks for them (Accept-Encoding) against the plain form. Last, one client holds
// 1,000 idle kept-alive connections and 300 half-open ones while wrk measures /api/me and
// the library again, against the same on nginx serving a static file, with each
// server's resident memory. Last, the same server on PostgreSQL (a throwaway one, as
// the tests start it): the sync against psql inserting the same rows in one transaction
// (and SQLite's against sqlite3), and the library read with a browser's headers by one
// server, and by one and two servers behind nginx with the deployment's proxy settings.
// And the memory of a server process under bursts of large bodies: 128 syncs of 16 MiB
// without a session, 32 at a time, then 20 signed-in syncs of 32 MiB (over the route's
// limit) and of 16 MiB (read whole, within the server's budget for bodies). Last, and
// alone with "cores [SECONDS]", the server on 1, 2 and all cores against nginx
// (cores_load.h).
#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "api.h"
#include "body_burst.h"
#include "cores_load.h"
#include "common/http_server.h"
#include "database_load.h"
#include "dist.h"
#include "held_connections.h"
#include "in_process_server.h"
#include "nginx.h"
#include "per_request.h"
#include "proc_status.h"
#include "wrk.h"

namespace fs = std::filesystem;
using namespace tk;

int main(int argc, char** argv) {
  // "server_load cores [SECONDS]" measures the server on 1, 2 and all cores alone.
  const bool coresOnly = argc > 1 && std::string_view(argv[1]) == "cores";
  int seconds = argc > 1 + coresOnly ? std::atoi(argv[1 + coresOnly]) : coresOnly ? 10 : 20;
  fs::path data = fs::temp_directory_path() / ("tk-server-bench-" + std::to_string(::getpid()));
  // 5,000 games as the program sends them after a scan.
  common::Json games = common::Json::array();
  for (int i = 0; i < 5000; ++i)
    games.push_back({{"gid", "steam:" + std::to_string(100000 + i)}, {"source", "steam"},
                     {"title", "Generated Game " + std::to_string(i)}, {"app_id", std::to_string(100000 + i)},
                     {"installed", i % 3 != 0}, {"size_bytes", 1000000LL * i}, {"last_played", 1700000000 + i},
                     {"playtime_min", i}, {"detail", ""}});
  static const std::string syncBody =
      common::Json{{"games", games}, {"sources", {"steam", "epic", "custom"}}}.dump();
  if (coresOnly) {
    bench::raiseOpenFileLimit();
    bool clean = bench::coresLoad(data, games, seconds);
    fs::remove_all(data);
    return clean ? 0 : 1;
  }
  static std::string libraryBytes;
  static const std::string icon =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><rect width=\"64\" height=\"64\" rx=\"16\" "
      "fill=\"#fff\"/></svg>";

  bench::raiseOpenFileLimit();
  static common::FileTree web;
  bench::InProcessServer sqlite({.data = data, .web = &web});
  if (!sqlite.error.empty()) {
    std::fprintf(stderr, "%s\n", sqlite.error.c_str());
    return 1;
  }
  const int port = sqlite.port;
  const std::string origin = sqlite.origin, invite = sqlite.invite;

  // The bench's user, signed in: its "Cookie: ..." header.
  auto signUp = [](int at, const std::string& code, const std::string& name = "bench") -> std::string {
    httplib::Client c("127.0.0.1", at);
    auto reg = c.Post("/api/register", {{"X-TK", "1"}},
                      common::Json{{"invite", code}, {"username", name}, {"password", "bench password"}}.dump(),
                      "application/json");
    if (!reg || reg->status != 200) return "";
    std::string set = reg->get_header_value("Set-Cookie");
    return "Cookie: " + set.substr(0, set.find(';'));
  };
  std::string cookie = signUp(port, invite);
  if (cookie.empty()) return 1;
  httplib::Client cli("127.0.0.1", port);
  cli.Put("/api/settings", {{"X-TK", "1"}, {"Cookie", cookie.substr(8)}},
          R"({"theme":"dark","accent":"#4f8cff","radius":12,"font":"Inter","cards":"large","glass":true})",
          "application/json");

  // The sync, timed one by one, against parsing its body alone.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto timed = [](const auto& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  auto syncMs = [&](int at, const std::string& session) {
    httplib::Client c("127.0.0.1", at);
    return timed([&] {
      auto r = c.Post("/api/library/sync", {{"X-TK", "1"}, {"Cookie", session.substr(8)}}, syncBody, "application/json");
      if (!r || r->status != 200) std::fprintf(stderr, "sync failed\n");
    });
  };
  std::vector<double> syncs, parses;
  for (int i = 0; i < 15; ++i) {
    syncs.push_back(syncMs(port, cookie));
    parses.push_back(timed([&] { return common::Json::parse(syncBody).size(); }));
  }
  // The library made afresh (a change moved its version on, so the kept answer is not
  // used), before and after 50,000 play sessions of its games are recorded: 10 a game.
  // The times of `n` reads of the library, each made afresh by a change just before it.
  auto freshLibraryTimes = [&](const std::string& session, int n, std::vector<double>& times) {
    for (int i = 0; i < n; ++i) {
      cli.Patch("/api/library/steam:100000", {{"X-TK", "1"}, {"Cookie", session.substr(8)}},
                i % 2 ? R"({"favourite":true})" : R"({"favourite":false})", "application/json");
      times.push_back(timed([&] {
        auto r = cli.Get("/api/library", {{"Cookie", session.substr(8)}});
        if (!r || r->status != 200) std::fprintf(stderr, "library read failed\n");
      }));
    }
  };
  auto freshLibraryMs = [&](const std::string& session) {
    std::vector<double> times;
    freshLibraryTimes(session, 15, times);
    return median(times);
  };
  const double freshBare = freshLibraryMs(cookie);
  bool allPlayed = true;
  for (int batch = 0; batch < 50; ++batch) {
    common::Json sessions = common::Json::array();
    for (int k = 0; k < 1000; ++k) {
      int n = batch * 1000 + k;
      std::int64_t start = 1600000000LL + n * 3600LL;  // all in the past
      sessions.push_back({{"gid", "steam:" + std::to_string(100000 + n % 5000)}, {"start", start}, {"end", start + 3600}});
    }
    auto r = cli.Post("/api/play", {{"X-TK", "1"}, {"Cookie", cookie.substr(8)}}, common::Json{{"sessions", sessions}}.dump(),
                      "application/json");
    if (!r || r->status != 200) allPlayed = false;
  }
  if (!allPlayed) std::fprintf(stderr, "recording play failed\n");
  const double freshPlayed = freshLibraryMs(cookie);

  // Another user's library made afresh, alone and while a third user hides and shows
  // all of their 10,000 games in one request, over and over.
  auto newUser = [&](const std::string& name) {
    auto r = cli.Post("/api/admin/invites", {{"X-TK", "1"}, {"Cookie", cookie.substr(8)}}, R"({"uses":1})", "application/json");
    return r && r->status == 200 ? signUp(port, common::Json::parse(r->body).value("code", ""), name) : "";
  };
  std::string other = newUser("other"), many = newUser("many");
  common::Json manyGames = common::Json::array(), manyGids = common::Json::array();
  for (int i = 0; i < 10000; ++i) {
    manyGames.push_back({{"gid", "epic:" + std::to_string(i)}, {"source", "epic"}, {"title", "Many " + std::to_string(i)}});
    manyGids.push_back("epic:" + std::to_string(i));
  }
  bool bulkOK = !other.empty() && !many.empty();
  for (const auto& [session, body] : {std::pair{other, syncBody},
                                      std::pair{many, common::Json{{"games", manyGames}, {"sources", {"epic"}}}.dump()}}) {
    if (!bulkOK) break;
    auto r = cli.Post("/api/library/sync", {{"X-TK", "1"}, {"Cookie", session.substr(8)}}, body, "application/json");
    bulkOK = r && r->status == 200;
  }
  // Another user's fresh reads (into `reads`) while `bodies` (taken in turn) go to the
  // PATCH over and over (their times into `changes`); every answer must have `status`.
  auto othersDuring = [&](const std::array<std::string, 2>& bodies, int status, std::vector<double>& reads,
                          std::vector<double>& changes) {
    std::atomic<bool> stop = false, wrong = false;
    std::atomic<int> runs = 0;
    std::thread changer([&] {
      httplib::Client c("127.0.0.1", port);
      for (int i = 0; !stop; ++i, ++runs)
        changes.push_back(timed([&] {
          auto r = c.Patch("/api/library", {{"X-TK", "1"}, {"Cookie", many.substr(8)}}, bodies[i % 2], "application/json");
          if (!r || r->status != status) wrong = true;
        }));
    });
    while (runs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    freshLibraryTimes(other, 10, reads);
    stop = true;
    changer.join();
    if (wrong) bulkOK = false;
  };
  // Alone, during the changes, and during the same request refused by its last gid (as
  // much to parse and check, nothing written), taken in turns so that the machine's drift
  // falls on all three alike.
  std::vector<double> alone, duringBulk, duringRefused, bulks, refusals;
  if (bulkOK) {
    auto body = [&](const common::Json& gids, bool hidden) {
      return common::Json{{"gids", gids}, {"hidden", hidden}}.dump();
    };
    const std::array<std::string, 2> change{body(manyGids, true), body(manyGids, false)};
    common::Json unknownLast = manyGids;
    unknownLast.back() = "epic:unknown";
    const std::array<std::string, 2> refused{body(unknownLast, true), body(unknownLast, false)};
    for (int round = 0; round < 4 && bulkOK; ++round) {
      freshLibraryTimes(other, 10, alone);
      othersDuring(change, 204, duringBulk, bulks);
      othersDuring(refused, 400, duringRefused, refusals);
    }
  }
  if (!bulkOK) std::fprintf(stderr, "the change of many games failed\n");
  auto lib = cli.Get("/api/library", {{"Cookie", cookie.substr(8)}});
  libraryBytes = lib ? lib->body : "";
  // The page's script as the build made it, beside the library's bytes as a file.
  auto dist = Dist().sub("dist");
  static const std::string script = bench::scriptPath(*dist);
  const common::TreeFile* built = dist->find(std::string_view(script).substr(1));
  if (!built) return 1;
  static const common::EmbeddedFile files[] = {
      {"assets/library.json", libraryBytes}, {"icon.svg", icon}, {std::string_view(script).substr(1), built->data, built->gzip, built->br}};
  web = common::FileTree(files);

  auto library = bench::wrk(origin + "/api/library", {cookie}, 32, seconds);
  auto libraryStatic = bench::wrk(origin + "/assets/library.json", {}, 32, seconds);
  auto me = bench::wrk(origin + "/api/me", {cookie}, 32, seconds);
  auto settings = bench::wrk(origin + "/api/settings", {cookie}, 32, seconds);
  auto iconRate = bench::wrk(origin + "/icon.svg", {}, 32, seconds);
  auto libraryBrowser = bench::wrk(origin + "/api/library", {cookie, "Accept-Encoding: gzip, deflate, br, zstd"}, 32, seconds);
  bench::printEncodings("GET /api/library", origin + "/api/library", {{"Cookie", cookie.substr(8)}}, 3);
  bench::printEncodings("GET " + script, origin + script, {}, 2);

  // The same while idle and slow connections are held open.
  constexpr int kIdle = 1000, kHalfOpen = 300;
  auto holdWhile = [&](int at, const std::string& request, const auto& measure) {
    bench::HeldConnections held(at, kIdle, kHalfOpen, request);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (held.held() < kIdle + kHalfOpen && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (held.held() < kIdle + kHalfOpen) std::fprintf(stderr, "only %d connections held\n", held.held());
    measure();
  };
  long rssIdle = bench::procStatus("self", "VmRSS"), rssHeld = 0;
  bench::WrkResult meHeld, libraryHeld;
  holdWhile(port, "GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie + "\r\n\r\n", [&] {
    rssHeld = bench::procStatus("self", "VmRSS");
    meHeld = bench::wrk(origin + "/api/me", {cookie}, 32, seconds);
    libraryHeld = bench::wrk(origin + "/api/library", {cookie, "Accept-Encoding: gzip, deflate, br, zstd"}, 32, seconds);
  });
  sqlite.stop();

  // PostgreSQL beside SQLite.
  const std::string inserts = bench::insertScript(games);
  std::ofstream(data / "inserts.sql") << "SET client_min_messages = warning;\n" << inserts;
  std::ofstream(data / "inserts-sqlite.sql") << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n" << inserts;
  double sqliteCLI = bench::commandMs("sqlite3 " + (data / "cli.db").string() + " < " + (data / "inserts-sqlite.sql").string() +
                                          " > /dev/null",
                                      5);
  auto browser = [](const std::string& session) { return std::vector<std::string>{session, "Accept-Encoding: gzip, deflate, br, zstd"}; };
  auto proxied = [&](const std::vector<int>& servers, const std::string& session) {
    int at = test::freePort();
    test::Nginx nginx(data / ("nginx-" + std::to_string(at)), test::proxyConfig(at, servers, TK_SOURCE_DIR "/deploy"));
    httplib::Client c("127.0.0.1", at);
    for (int i = 0; i < 250 && !c.Get("/api/info"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return bench::wrk("http://127.0.0.1:" + std::to_string(at) + "/api/library", browser(session), 32, seconds);
  };
  bench::WrkResult sqliteProxied, pgDirect, pgProxied1, pgProxied2;
  std::vector<std::pair<std::string, bench::BodyBurst>> bursts;
  {
    bench::ServerProcess one(test::freePort(), {"--data", data.string()});
    if (one.ready()) {
      const std::string sync = "POST /api/library/sync HTTP/1.1\r\nHost: 127.0.0.1\r\nX-TK: 1\r\n"
                               "Content-Type: application/json\r\n";
      auto padded = [](std::size_t size) {
        std::string body = R"({"games":[],"sources":[]})";
        return body + std::string(size - body.size(), ' ');
      };
      bursts.emplace_back("128 x 16 MiB, no session, 32 at a time",
                          bench::bodyBurst(one.pid(), one.port(), sync, padded(16 << 20), 128, 32));
      bursts.emplace_back("20 x 32 MiB, signed in, at once",
                          bench::bodyBurst(one.pid(), one.port(), sync + cookie + "\r\n", padded(32 << 20), 20, 20));
      bursts.emplace_back("20 x 16 MiB, signed in, at once",
                          bench::bodyBurst(one.pid(), one.port(), sync + cookie + "\r\n", padded(16 << 20), 20, 20));
      sqliteProxied = proxied({one.port()}, cookie);
    }
  }
  std::vector<double> pgSyncs;
  double psqlCLI = -1;
  fs::path pgState = data / "postgres";
  bool pg = std::system(("'" TK_SOURCE_DIR "/tests/support/postgres.sh' start " + pgState.string()).c_str()) == 0;
  std::string pgURL;
  if (pg) {
    std::ifstream(pgState / "url") >> pgURL;
    pg = std::system(("psql -q -X '" + pgURL + "postgres' -c 'CREATE DATABASE bench' > /dev/null").c_str()) == 0;
  }
  if (pg) {
    std::string db = pgURL + "bench";
    bench::InProcessServer postgres({.data = data / "unused", .database = db, .web = &web});
    if (!postgres.error.empty()) {
      std::fprintf(stderr, "%s\n", postgres.error.c_str());
      return 1;
    }
    std::string pgCookie = signUp(postgres.port, postgres.invite);
    for (int i = 0; i < 15 && !pgCookie.empty(); ++i) pgSyncs.push_back(syncMs(postgres.port, pgCookie));
    pgDirect = bench::wrk(postgres.origin + "/api/library", browser(pgCookie), 32, seconds);
    postgres.stop();
    psqlCLI = bench::commandMs("psql -q -X -v ON_ERROR_STOP=1 -f " + (data / "inserts.sql").string() + " '" + db + "' > /dev/null", 5);
    bench::ServerProcess a(test::freePort(), {"--data", (data / "a").string(), "--database", db});
    bench::ServerProcess b(test::freePort(), {"--data", (data / "b").string(), "--database", db});
    if (a.ready() && b.ready()) {
      pgProxied1 = proxied({a.port()}, pgCookie);
      pgProxied2 = proxied({a.port(), b.port()}, pgCookie);
    }
  }
  std::system(("'" TK_SOURCE_DIR "/tests/support/postgres.sh' stop " + pgState.string()).c_str());
  fs::remove_all(data);

  // nginx with the same file as /icon.svg, alone and with the same connections held.
  bench::WrkResult nginxAlone, nginxHeld;
  long nginxIdle = 0, nginxHeldRSS = 0;
  {
    int nginxPort = test::freePort();
    bench::Nginx nginx(data.string() + "-nginx", nginxPort);
    std::ofstream(nginx.root() / "icon.svg") << icon;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    nginxAlone = bench::wrk(nginx.origin() + "/icon.svg", {}, 32, seconds);
    nginxIdle = nginx.residentKiB();
    holdWhile(nginxPort, "GET /icon.svg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", [&] {
      nginxHeldRSS = nginx.residentKiB();
      nginxHeld = bench::wrk(nginx.origin() + "/icon.svg", {}, 32, seconds);
    });
  }
  fs::remove_all(data.string() + "-nginx");

  auto row = [](const char* name, const bench::WrkResult& r) {
    std::printf("%-18s %10.0f req/s  latency %-8s errors %ld\n", name, r.requestsPerSec, r.latency.c_str(), r.errors);
  };
  row("GET /api/me", me);
  row("GET /api/settings", settings);
  row("GET /icon.svg", iconRate);
  row("GET /api/library", library);
  row("same bytes, static", libraryStatic);
  row("GET /api/library br", libraryBrowser);
  if (iconRate.requestsPerSec > 0) {
    std::printf("server_load ratio /api/me / static:       %.2f\n", me.requestsPerSec / iconRate.requestsPerSec);
    std::printf("server_load ratio /api/settings / static: %.2f\n", settings.requestsPerSec / iconRate.requestsPerSec);
  }
  std::printf("POST /api/library/sync of 5,000 games: median %.1f ms; parsing the body alone %.2f ms\n", median(syncs),
              median(parses));
  std::printf("server_load ratio sync / parse floor:     %.1f  (target <= 20)\n", median(syncs) / median(parses));
  std::printf("GET /api/library made afresh: median %.1f ms; with 50,000 play sessions recorded %.1f ms\n", freshBare,
              freshPlayed);
  std::printf("server_load ratio fresh library played / bare: %.2f  (target <= 1.10)\n", freshPlayed / freshBare);
  if (bulkOK) {
    const double othersAlone = median(alone), othersDuringBulk = median(duringBulk),
                 othersDuringRefused = median(duringRefused);
    std::printf("PATCH /api/library of 10,000 games: median %.1f ms (%zu runs); another user's library made afresh "
                "meanwhile %.1f ms, alone %.1f ms\n",
                median(bulks), bulks.size(), othersDuringBulk, othersAlone);
    std::printf("server_load ratio others' reads during bulk / alone: %.2f  (target <= 1.10)\n", othersDuringBulk / othersAlone);
    std::printf("the same PATCH refused by its last gid (nothing written): median %.1f ms; the other user's library "
                "meanwhile %.1f ms\n",
                median(refusals), othersDuringRefused);
    std::printf("server_load ratio others' reads during bulk / during refused: %.2f  (the writes' own share)\n",
                othersDuringBulk / othersDuringRefused);
  }
  if (libraryStatic.requestsPerSec > 0)
    std::printf("server_load ratio /api/library / static:  %.2f  (target >= 0.50; %zu bytes)\n",
                library.requestsPerSec / libraryStatic.requestsPerSec, libraryBytes.size());
  std::printf("\nwith %d idle and %d half-open connections held by one client:\n", kIdle, kHalfOpen);
  row("GET /api/me", meHeld);
  row("GET /api/library br", libraryHeld);
  row("nginx static", nginxAlone);
  row("nginx static, held", nginxHeld);
  if (me.requestsPerSec > 0 && libraryBrowser.requestsPerSec > 0 && nginxAlone.requestsPerSec > 0) {
    std::printf("server_load ratio /api/me held / alone:    %.2f  (target >= 0.90)\n", meHeld.requestsPerSec / me.requestsPerSec);
    std::printf("server_load ratio library held / alone:   %.2f  (target >= 0.90)\n",
                libraryHeld.requestsPerSec / libraryBrowser.requestsPerSec);
    std::printf("server_load ratio nginx held / alone:     %.2f\n", nginxHeld.requestsPerSec / nginxAlone.requestsPerSec);
    std::printf("server_load ratio /api/me / nginx static: %.2f\n", me.requestsPerSec / nginxAlone.requestsPerSec);
  }
  std::printf("resident memory: tarnek-server %ld KiB idle, %ld KiB with the connections held (+%.1f KiB each); "
              "nginx %ld KiB, %ld KiB held\n",
              rssIdle, rssHeld, double(rssHeld - rssIdle) / (kIdle + kHalfOpen), nginxIdle, nginxHeldRSS);
  std::printf("\nlarge request bodies at a server process (resident memory, MiB: idle, peak, 5 s after):\n");
  for (const auto& [what, b] : bursts)
    std::printf("%-40s %5.0f %5.0f %5.0f  answers: %s; %.0f MiB of bodies sent\n", what.c_str(), b.idleKiB / 1024.0,
                b.peakKiB / 1024.0, b.settledKiB / 1024.0, b.describe().c_str(), b.bytesSent / 1048576.0);
  std::printf("\nthe database (PostgreSQL: the benchmark's own server, without fsync, as the tests run it):\n");
  if (sqliteCLI > 0)
    std::printf("server_load ratio sync / sqlite3 inserts: %.1f  (sync %.1f ms, sqlite3 %.1f ms, same rows, one transaction)\n",
                median(syncs) / sqliteCLI, median(syncs), sqliteCLI);
  if (!pgSyncs.empty() && psqlCLI > 0)
    std::printf("server_load ratio sync / psql inserts:    %.1f  (sync %.1f ms on PostgreSQL, psql %.1f ms)\n",
                median(pgSyncs) / psqlCLI, median(pgSyncs), psqlCLI);
  else
    std::printf("PostgreSQL not measured (postgres.sh could not start one)\n");
  row("library br, SQLite", libraryBrowser);
  row("library br, PG", pgDirect);
  row("SQLite, nginx, 1", sqliteProxied);
  row("PG, nginx, 1", pgProxied1);
  row("PG, nginx, 2", pgProxied2);
  if (libraryBrowser.requestsPerSec > 0 && pgProxied1.requestsPerSec > 0) {
    std::printf("server_load ratio library PG / SQLite:    %.2f\n", pgDirect.requestsPerSec / libraryBrowser.requestsPerSec);
    std::printf("server_load ratio PG 2 / 1 behind nginx:  %.2f\n", pgProxied2.requestsPerSec / pgProxied1.requestsPerSec);
  }
  const bool coresClean = bench::coresLoad(data, games, seconds);
  fs::remove_all(data);
  bool clean = coresClean && allPlayed && bulkOK && me.errors == 0 && settings.errors == 0 && iconRate.errors == 0 && library.errors == 0 &&
               libraryStatic.errors == 0 && libraryBrowser.errors == 0 && meHeld.errors == 0 &&
               libraryHeld.errors == 0 && nginxHeld.errors == 0 && pgDirect.errors == 0 && sqliteProxied.errors == 0 &&
               pgProxied1.errors == 0 && pgProxied2.errors == 0;
  return clean ? 0 : 1;
}

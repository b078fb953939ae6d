// The account server under real faults: its database stopped, frozen and cut off while
// reads go on; its disk full; the process killed in the middle of syncs and
// registrations; one of two instances killed behind nginx. Each test prints its figures.
#include <fstream>
#include <random>

#include "fault_kit.h"
#include "support/nginx.h"

namespace tk::faults {
namespace {

using namespace std::chrono_literals;

// Waits until the requests started after `from` succeed again; the seconds it took.
std::optional<double> untilRecovered(RequestLoop& loop, Clock::time_point from, std::chrono::seconds limit) {
  std::optional<double> took;
  test::eventually(
      [&] {
        auto hits = loop.hits();
        took = recoveredAfter(hits, from);
        // Some requests must have succeeded after the last failure, not just one.
        return took && Tally(hits, from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*took)),
                             Clock::now())
                               .ok >= 5;
      },
      limit);
  return took;
}

TEST(DatabaseFaults, PostgresStoppedFrozenAndCutWhileReadsGoOn) {
  OwnPostgres pg;
  test::TempDir data;
  std::string database = pg.database("faults");
  ServerProc server(data.path(), database);
  ASSERT_NO_FATAL_FAILURE(server.start());
  User admin = administrator(server);
  ASSERT_EQ(admin.post("/api/library/sync", library(50, 1)).status, 200);

  RequestLoop api(server.port, {"/api/library", "/api/me"}, admin.session, 4);
  RequestLoop site(server.port, {"/", "/app"}, "", 2);
  std::this_thread::sleep_for(1s);

  struct Phase {
    const char* what;
    std::string down, up;  // postgres.sh commands
    std::chrono::seconds held;
  };
  for (const Phase& phase : {Phase{"stopped", "halt", "resume", 4s}, Phase{"frozen", "freeze", "thaw", 7s}}) {
    auto from = Clock::now();
    pg.ctl(phase.down);
    std::this_thread::sleep_for(phase.held);
    auto back = Clock::now();
    pg.ctl(phase.up);
    auto recovered = untilRecovered(api, back, 15s);
    auto hits = api.hits();
    // Requests that started while it was down, after the first ones in flight ended.
    Tally down(hits, from + 500ms, back);
    report(std::string("PostgreSQL ") + phase.what + " for " + std::to_string(phase.held.count()) + " s: " + down.text() +
           "; reads succeed again " + (recovered ? std::to_string(*recovered) + " s after its return" : "never"));
    EXPECT_GT(down.unavailable, 0) << phase.what;
    EXPECT_EQ(down.failed, 0) << phase.what << ": every answer is 200 or the 503 of an unavailable database";
    EXPECT_EQ(down.hung, 0) << phase.what << ": each within 5 s";
    ASSERT_TRUE(recovered) << phase.what << server.output();
    EXPECT_LE(*recovered, 10.0) << phase.what;
  }

  // Every connection of the server ended by the database.
  auto cut = Clock::now();
  auto own = server::store::openPostgres(database);
  own->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'faults' AND pid <> pg_backend_pid()");
  std::this_thread::sleep_for(2s);
  auto recovered = untilRecovered(api, cut, 15s);
  Tally after(api.hits(), cut, Clock::now());
  report("connections cut: " + after.text() + "; reads succeed again " +
         (recovered ? std::to_string(*recovered) + " s after the cut" : "never"));
  EXPECT_EQ(after.failed, 0);
  EXPECT_EQ(after.hung, 0);
  ASSERT_TRUE(recovered);
  EXPECT_LE(*recovered, 10.0);

  api.stop();
  site.stop();
  Tally pages(site.hits(), Clock::time_point{}, Clock::now());
  report("website files meanwhile: " + pages.text());
  EXPECT_EQ(pages.ok, pages.total()) << "the website's files don't need the database";
  EXPECT_EQ(pages.hung, 0);
  EXPECT_TRUE(server.running()) << server.output();
  EXPECT_EQ(versionsOf(admin.get("/api/library").json()), std::set<int>{1});
}

TEST(DiskFaults, SQLiteOnAFullDiskRefusesChangesAndKeepsWhatItHas) {
  test::TempDir dir;
  SmallDisk disk(dir / "disk", 24);
  ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs needs root: " << std::strerror(errno);
  ServerProc server(dir / "disk" / "data");
  ASSERT_NO_FATAL_FAILURE(server.start());
  User admin = administrator(server);
  ASSERT_EQ(admin.post("/api/library/sync", library(100, 1)).status, 200);

  disk.fill(dir / "disk" / "filler");
  int refused = 0;
  for (int v = 2; v <= 4; ++v) {
    auto r = admin.post("/api/library/sync", library(3000, v));
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(r.error(), "the server's disk is full");
    refused += r.status == 503;
  }
  auto lib = admin.get("/api/library");
  EXPECT_EQ(lib.status, 200);
  EXPECT_EQ(versionsOf(lib.json()), std::set<int>{1}) << "what was stored stays as it was";
  EXPECT_EQ(lib.json().size(), 100u);

  std::filesystem::remove(dir / "disk" / "filler");
  auto again = admin.post("/api/library/sync", library(3000, 5));
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(versionsOf(admin.get("/api/library").json()), std::set<int>{5});
  report("disk full: " + std::to_string(refused) + " of 3 library uploads answered 503 \"the server's disk is full\"; "
         "reads went on; the first upload after space was "
         "freed answered " + std::to_string(again.status));
  server.kill9();
  auto db = server::store::openSQLite((dir / "disk" / "data" / "tarnek.db").string());
  auto check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.step());
  EXPECT_EQ(check.text(0), "ok");
}

TEST(ProcessFaults, KilledDuringSyncsAndRegistrationsLosesNothingAndLeavesNothingHalfMade) {
  test::TempDir dir;
  ServerProc server(dir / "data");
  ASSERT_NO_FATAL_FAILURE(server.start());
  User admin = administrator(server);
  User players[] = {User(server.port), User(server.port)};
  for (int i = 0; i < 2; ++i) {
    auto code = admin.post("/api/admin/invites", {{"note", ""}, {"uses", 1}, {"days", 14}}).json()["code"];
    auto r = players[i].post("/api/register", {{"invite", code}, {"username", "player" + std::to_string(i)}, {"password", kPassword}});
    ASSERT_EQ(r.status, 200) << r.body;
    ASSERT_EQ(players[i].post("/api/library/sync", library(2000, 0)).status, 200);
  }

  std::mt19937 random(20261216);
  constexpr int kKills = 12;
  int version = 0, syncsAnswered = 0, registrationsAnswered = 0;
  std::set<std::string> registered;  // names whose registration was answered 200
  std::vector<std::string> invites;
  for (int kill = 0; kill < kKills; ++kill) {
    auto made = admin.post("/api/admin/invites", {{"note", ""}, {"uses", 10}, {"days", 14}});
    ASSERT_EQ(made.status, 200) << made.body;
    invites.push_back(made.json()["code"]);

    // Each player uploads new versions of a large library one after the other; others register.
    std::atomic<bool> stop{false};
    std::vector<int> acked(2, 0);
    std::vector<std::thread> work;
    for (int p = 0; p < 2; ++p)
      work.emplace_back([&, p] {
        User u(server.port);
        u.session = players[p].session;
        for (int v = version + 1; !stop; ++v)
          if (u.post("/api/library/sync", library(2000, v)).status == 200) acked[p] = v;
      });
    std::mutex mu;
    work.emplace_back([&, code = invites.back()] {
      for (int n = 0; !stop && n < 10; ++n) {
        std::string name = "k" + std::to_string(kill) + "n" + std::to_string(n);
        if (User(server.port).post("/api/register", {{"invite", code}, {"username", name}, {"password", kPassword}})
                .status == 200) {
          std::scoped_lock lock(mu);
          registered.insert(name);
        }
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 900));
    server.kill9();
    stop = true;
    for (auto& t : work) t.join();

    auto db = server::store::openSQLite((dir / "data" / "tarnek.db").string());
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    ASSERT_EQ(check.text(0), "ok") << "after kill " << kill;

    ASSERT_NO_FATAL_FAILURE(server.start());
    for (int p = 0; p < 2; ++p) {
      auto lib = players[p].get("/api/library").json();
      auto versions = versionsOf(lib);
      ASSERT_EQ(versions.size(), 1u) << "a library of one upload, not two, after kill " << kill;
      EXPECT_GE(*versions.begin(), acked[p]) << "an answered upload is kept";
      EXPECT_EQ(lib.size(), 2000u);
      version = std::max(version, *versions.begin());
      syncsAnswered += acked[p] > 0;
    }
    registrationsAnswered = static_cast<int>(registered.size());
  }

  // Each registration is whole: an account for every use taken from an invite, and an
  // answered one among them.
  auto db = server::store::openSQLite((dir / "data" / "tarnek.db").string());
  auto users = db->prepare("SELECT username FROM users WHERE username LIKE 'k%'");
  std::set<std::string> accounts;
  while (users.step()) accounts.insert(users.text(0));
  std::int64_t usesTaken = 0;
  for (const auto& code : invites) {
    auto left = db->prepare("SELECT uses_left FROM invites WHERE code = ?1");
    usesTaken += 10 - (left.bind(code).step() ? left.integer(0) : 0);
  }
  EXPECT_EQ(static_cast<std::int64_t>(accounts.size()), usesTaken);
  EXPECT_TRUE(std::ranges::includes(accounts, registered));
  report(std::to_string(kKills) + " kills during library uploads of 2,000 games and registrations: integrity_check ok "
         "after each; " + std::to_string(version) + " uploads in all; no library mixed or lost; " +
         std::to_string(accounts.size()) + " accounts for " + std::to_string(usesTaken) + " invite uses taken (" +
         std::to_string(registrationsAnswered) + " of them answered before a kill)");
}

TEST(InstanceFaults, OneOfTwoKilledBehindNginxWhileReadsGoOn) {
  OwnPostgres pg;
  std::string database = pg.database("instances");
  test::TempDir dir;
  ServerProc a(dir / "a", database), b(dir / "b", database);
  ASSERT_NO_FATAL_FAILURE(a.start());
  ASSERT_NO_FATAL_FAILURE(b.start());
  int port = test::freePort();
  test::Nginx nginx(dir / "nginx", test::proxyConfig(port, {a.port, b.port}, TK_DEPLOY_DIR));
  ASSERT_TRUE(test::eventually([&] { return User(port).get("/api/info").status == 200; }, 10s)) << nginx.errors();
  User admin(port);
  ASSERT_EQ(admin.post("/api/register", {{"invite", a.invite()}, {"username", "admin"}, {"password", kPassword}}).status,
            200);
  ASSERT_EQ(admin.post("/api/library/sync", library(200, 1)).status, 200);

  RequestLoop reads(port, {"/api/library", "/api/me", "/"}, admin.session, 6);
  std::this_thread::sleep_for(1s);
  // One killed, then back; then the other killed, so that only the one that came back is
  // left. nginx tries an instance it saw fail again after its fail_timeout (10 s).
  auto first = Clock::now();
  a.kill9();
  std::this_thread::sleep_for(3s);
  ASSERT_NO_FATAL_FAILURE(a.start());
  std::this_thread::sleep_until(first + 12s);
  auto second = Clock::now();
  b.kill9();
  std::this_thread::sleep_for(3s);
  reads.stop();
  auto hits = reads.hits();
  Tally one(hits, first, second), other(hits, second, Clock::now());
  report("one of two instances killed behind nginx: " + one.text() + "; the other killed after the first came back: " +
         other.text());
  EXPECT_EQ(one.ok, one.total());
  EXPECT_EQ(other.ok, other.total()) << "the instance that came back is used again";
  EXPECT_GT(other.ok, 0);
}

}  // namespace
}  // namespace tk::faults

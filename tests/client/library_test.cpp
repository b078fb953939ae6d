// Scan runs and the local library, through HTTP on a real App.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "app_fixture.h"
#include "common/files.h"
#include "support/bounded.h"
#include "upstream.h"

namespace tk::client {
namespace {

using common::Json;
using test::AppServer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(Library, OneScanAtATime) {
  // The first run is held in its library upload, which the account server answers only
  // when the test lets it.
  test::Upstream up;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  up.svr.Post("/api/library/sync", [&](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.set_content("[]", "application/json");
  });
  AppServer s;
  s.app->cfg().update([&](Config& c) { c.server_url = up.origin(); });
  s.app->cfg().setSession("token");
  fs::create_directories(s.fixture.home / ".steam" / "steam" / "steamapps");

  std::pair<long, Json> first;
  std::jthread running([&] { first = s.json("POST", "/local/scan"); });
  ASSERT_TRUE(tk::test::eventually([&] { return s.app->scanning(); }, 5s));
  // Refused while the first run still waits: it did not wait for that run.
  auto [status, body] = s.json("POST", "/local/scan");
  EXPECT_EQ(status, 409);
  EXPECT_EQ(body["error"], "a scan is already running");
  release.set_value();
  running.join();
  EXPECT_EQ(first.first, 200);
  EXPECT_TRUE(first.second["ok"]);
  EXPECT_TRUE(first.second["found"]["steam"]);
  EXPECT_FALSE(s.app->scanning());
}

// A pipe where a launcher's file should be, which no one writes to, held every scan after
// it up for good; now the scan passes over it, and the next one runs.
TEST(Library, APipeInPlaceOfALaunchersFileHoldsNoScan) {
  AppServer s;
  auto steamapps = s.fixture.home / ".steam" / "steam" / "steamapps";
  fs::create_directories(steamapps);
  ASSERT_EQ(mkfifo((steamapps / "libraryfolders.vdf").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((steamapps / "appmanifest_10.acf").c_str(), 0600), 0);
  for (int run = 0; run < 2; ++run) {
    auto [status, body] = tk::test::finishes([&] { return s.json("POST", "/local/scan"); });
    EXPECT_EQ(status, 200) << "run " << run;
    EXPECT_TRUE(body["found"]["steam"]);
  }
}

TEST(Library, HandAddedGamesComeLastAndTheLibrarySurvivesARestart) {
  AppServer s;
  tk::test::writeText(s.fixture.home / ".steam" / "steam" / "steamapps" / "appmanifest_10.acf",
        R"("AppState" { "appid" "10" "name" "Zeta" })");
  tk::test::writeText(s.fixture.home / "a.exe", "");
  s.app->cfg().update([&](Config& c) {
    c.custom = {{"custom:b", "Beta", (s.fixture.home / "a.exe").string(), ""}, {"custom:a", "Alpha", "/gone.lnk", ""}};
  });
  auto [status, body] = s.json("POST", "/local/scan");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(body["ok"], true);
  EXPECT_EQ(body["count"], 3);
  EXPECT_FALSE(body.contains("sync_error")) << "not signed in: no upload";
  EXPECT_EQ(body["found"]["custom"], true);
  EXPECT_EQ(body["errors"].dump(), "{}");

  auto [gs, games] = s.json("GET", "/local/games");
  ASSERT_EQ(gs, 200);
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(games[0]["gid"], "steam:10");
  EXPECT_EQ(games[1]["gid"], "custom:b");
  EXPECT_EQ(games[2]["gid"], "custom:a");
  EXPECT_EQ(games[1]["installed"], true);
  EXPECT_EQ(games[2]["installed"], false);
  EXPECT_EQ(games[1].size(), 9u) << "exactly the nine members of a game";

  auto saved = common::readFile(s.dir / "scan.json");
  ASSERT_TRUE(saved);
  auto json = Json::parse(*saved);
  EXPECT_EQ(json["sources"].back(), "custom");
  EXPECT_EQ(*saved, json.dump()) << "compact";
  EXPECT_EQ(fs::status(s.dir / "scan.json").permissions() & fs::perms::all, common::kPrivateFile);

  // A new App on the same folder lists the same games before any scan.
  auto again = App::NewApp("1.0.2", common::FileTree(test::kWebFiles), s.dir.path(), "http://127.0.0.1:9");
  ASSERT_TRUE(again->lastScan());
  EXPECT_EQ(again->lastScan()->games.size(), 3u);
}

TEST(Library, ADamagedFileGivesAnEmptyLibrary) {
  AppServer s("1.0.2", [](const fs::path& data) {
    ASSERT_TRUE(common::writeFile(data / "scan.json", R"({"games":[{"gid":"steam:1"},)"));
  });
  EXPECT_FALSE(s.app->lastScan());
  auto [status, games] = s.json("GET", "/local/games");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(games.dump(), "[]");
}

TEST(Library, AFailedUploadStillPublishesAndSaves) {
  AppServer s;
  s.app->cfg().setSession("token");
  auto [status, body] = s.json("POST", "/local/scan");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body["ok"], false);
  EXPECT_TRUE(std::string(body["sync_error"]).starts_with("POST http://127.0.0.1:9/api/library/sync: "))
      << body["sync_error"];
  EXPECT_EQ(body["count"], 0);
  EXPECT_TRUE(fs::exists(s.dir / "scan.json"));
  EXPECT_TRUE(s.app->lastScan());
}

TEST(Library, AnUploadThatFailedIsSentAgainUntilItArrivesThenNoMore) {
  test::Upstream up;
  std::atomic<int> syncs{0};
  up.svr.Post("/api/library/sync", [&](const httplib::Request& req, httplib::Response& res) {
    up.record(req);
    if (++syncs <= 2) {
      res.status = 503;
      res.set_content(R"({"error":"the database is unavailable, try again shortly"})", "application/json");
    }
  });
  AppServer s;
  s.app->uploadRetry = {20ms, 40ms};
  s.app->cfg().update([&](Config& c) { c.server_url = up.origin(); });
  s.app->cfg().setSession("token");
  auto [status, body] = s.json("POST", "/local/scan");
  EXPECT_EQ(body["sync_error"], "the database is unavailable, try again shortly");

  ASSERT_TRUE(tk::test::eventually([&] { return syncs == 3; }, 5s));
  // Time for a few more tries, had it not stopped.
  std::this_thread::sleep_for(300ms);
  auto seen = up.requests();
  ASSERT_EQ(seen.size(), 3u) << "sent until it arrived, then no more";
  EXPECT_EQ(seen[1].body, seen[0].body);
  EXPECT_EQ(seen[2].body, seen[0].body);
}

}  // namespace
}  // namespace tk::client

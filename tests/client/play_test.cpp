// Play sessions timed with real processes: copies of a small system program run from
// a game's folder, under a clock that runs a hundred times fast (a look every 5 s of it
// is 50 ms of ours).
#include <gtest/gtest.h>

#include <atomic>

#include "app_fixture.h"
#include "client/play.h"
#include "upstream.h"

namespace tk::client {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::int64_t kEpoch = 1'800'000'000;

// Unix seconds that pass 100 (or `fast`) times as fast as real ones.
std::function<std::int64_t()> fastClock(int fast = 100) {
  auto began = std::chrono::steady_clock::now();
  return [began, second = std::chrono::nanoseconds(1s) / fast] {
    return kEpoch + (std::chrono::steady_clock::now() - began) / second;
  };
}

void shorten(PlayWatch& w) {
  w.now = fastClock();
  w.times.look = 50ms;            // 5 s
  w.times.resend = {20ms, 40ms};  // real time
}

// A game folder holding a copy of `sleep`, and a way to run it from there.
struct GameFolder {
  tk::test::TempDir dir;
  fs::path program = dir / "bin" / "game.exe";
  GameFolder() {
    fs::create_directories(dir / "bin");
    fs::copy_file("/bin/sleep", program);
  }
  std::string folder() const { return dir.path().string(); }
  std::unique_ptr<tk::test::Process> run(std::chrono::milliseconds length) {
    return std::make_unique<tk::test::Process>(program, std::vector<std::string>{std::to_string(length.count() / 1000.0)});
  }
};

// What a send function was given, call by call; it fails while `failing`.
struct Sent {
  std::mutex mu;
  std::vector<std::vector<PlaySession>> calls;
  std::atomic<int> failing{0};
  PlayWatch::Send fn() {
    return [this](const std::vector<PlaySession>& s) -> common::Expected<void> {
      std::scoped_lock lock(mu);
      calls.push_back(s);
      if (failing > 0) {
        --failing;
        return common::fail("the database is unavailable, try again shortly");
      }
      return {};
    };
  }
  std::size_t count() {
    std::scoped_lock lock(mu);
    return calls.size();
  }
};

TEST(WatchedFolder, TheGamesOwnFolderAndNeverARootOrTheHome) {
  client::test::FixtureHome fixture;
  std::string h = platform::getEnv("HOME").value_or("");
  auto exe = [](std::string target, std::string dir) {
    scan::Game g;
    g.folder = "/ignored";
    g.launch = scan::Launch{"exe", std::move(target), {}, std::move(dir)};
    return g;
  };
  auto link = [](std::string kind, std::string folder) {
    scan::Game g;
    g.folder = std::move(folder);
    g.launch = scan::Launch{std::move(kind), "steam://rungameid/1", {}, {}};
    return g;
  };
  struct Case {
    const char* what;
    scan::Game game;
    std::string folder;
  } cases[] = {
      {"a program's working folder", exe("C:\\Games\\Foo\\bin\\foo.exe", "C:\\Games\\Foo"), "C:\\Games\\Foo"},
      {"else the program's own folder", exe("C:\\Games\\Foo\\bin\\foo.exe", ""), "C:\\Games\\Foo\\bin"},
      {"a link: the game's folder", link("url", "D:\\Steam\\steamapps\\common\\Portal"), "D:\\Steam\\steamapps\\common\\Portal"},
      {"a shortcut: the game's folder", link("shell", "/opt/games/braid"), "/opt/games/braid"},
      {"no folder", link("url", ""), ""},
      {"a drive root", exe("C:\\game.exe", ""), ""},
      {"a drive root with its separator", link("url", "D:\\"), ""},
      {"the Linux root", link("url", "/"), ""},
      {"the home", link("url", h), ""},
      {"the home, written differently", link("url", h + "/./"), ""},
      {"a folder that holds the home", link("url", fs::path(h).parent_path().string()), ""},
      {"a folder inside the home", link("url", h + "/Games/Foo"), h + "/Games/Foo"},
  };
  for (const auto& c : cases) EXPECT_EQ(watchedFolder(c.game), c.folder) << c.what;
}

TEST(PlayWatch, TimesAGameFromItsFirstProcessAndDropsShortOnes) {
  tk::test::TempDir data;
  GameFolder slow, brief;
  Sent sent;
  PlayWatch watch(data.path(), sent.fn());
  shorten(watch);
  auto launched = watch.now();
  ASSERT_TRUE(watch.watch("custom:slow", slow.folder()));
  EXPECT_FALSE(watch.watch("custom:slow", slow.folder())) << "one watch per game";
  ASSERT_TRUE(watch.watch("custom:brief", brief.folder()));
  EXPECT_FALSE(watch.watch("custom:none", "")) << "no folder, no watch";
  EXPECT_TRUE(watch.playing().empty()) << "nothing runs yet";

  // The slow game comes up 40 s after its launch (a launcher updating it first) and runs
  // about 3 minutes; the brief one runs 20 s.
  std::this_thread::sleep_for(400ms);
  auto game = slow.run(1800ms);
  auto short1 = brief.run(200ms);
  ASSERT_TRUE(tk::test::eventually([&] { return watch.playing().size() == 2; }, 2s));

  ASSERT_TRUE(tk::test::eventually([&] { return sent.count() == 1; }, 6s));
  auto queue = watch.queued();
  EXPECT_TRUE(queue.empty()) << "sent and confirmed";
  auto s = sent.calls.at(0).at(0);
  EXPECT_EQ(s.gid, "custom:slow");
  EXPECT_EQ(sent.calls[0].size(), 1u) << "the 20-second game recorded nothing";
  EXPECT_GE(s.start - launched, 35) << "timed from the process, not the launch";
  EXPECT_LE(s.start - launched, 60);
  EXPECT_GE(s.end - s.start, 150) << "about three minutes";
  EXPECT_LE(s.end - s.start, 200);
  EXPECT_TRUE(watch.playing().empty());
  EXPECT_EQ(sent.count(), 1u) << "sent once";
}

TEST(PlayWatch, AGameThatNeverComesUpEndsTheWatchAfterTenMinutes) {
  tk::test::TempDir data;
  GameFolder never;
  Sent sent;
  PlayWatch watch(data.path(), sent.fn());
  watch.now = fastClock(1000);
  watch.times.look = 5ms;
  auto launched = watch.now();
  ASSERT_TRUE(watch.watch("custom:never", never.folder()));
  // Ten minutes of this clock are 0.6 s of ours; then the game may be watched again.
  ASSERT_TRUE(tk::test::eventually([&] { return watch.watch("custom:never", never.folder()); }, 3s));
  EXPECT_GE(watch.now() - launched, 600);
  EXPECT_TRUE(watch.queued().empty());
}

TEST(PlayWatch, AProgramKilledMidSessionRecordsItUpToItsLastSaveOrGoesOnWithTheGame) {
  tk::test::TempDir data;
  GameFolder ended, running;
  Sent sent;
  auto clock = fastClock();
  std::int64_t startedEnded = 0, startedRunning = 0;
  auto endedGame = ended.run(60s), runningGame = running.run(60s);
  {
    PlayWatch first(data.path(), sent.fn());
    shorten(first);
    first.now = clock;
    first.watch("custom:ended", ended.folder());
    first.watch("custom:running", running.folder());
    ASSERT_TRUE(tk::test::eventually([&] { return first.playing().size() == 2; }, 2s));
    for (const auto& p : first.playing()) (p.gid == "custom:ended" ? startedEnded : startedRunning) = p.since;
    // Let a few minutes pass, written once a minute.
    std::this_thread::sleep_for(2500ms);
    // The program dies here: nothing more is written.
  }
  auto saved = common::Json::parse(common::readFile(data / "playing.json").value_or("[]"));
  ASSERT_EQ(saved.size(), 2u);
  std::int64_t lastSaved = 0;
  for (const auto& j : saved)
    if (j["gid"] == "custom:ended") lastSaved = j["end"];
  EXPECT_GE(lastSaved - startedEnded, 180) << "written at least once a minute";
  endedGame.reset();  // that game ended while the program was away

  PlayWatch second(data.path(), sent.fn());
  shorten(second);
  second.now = clock;
  second.start();
  ASSERT_TRUE(tk::test::eventually([&] { return sent.count() == 1; }, 2s));
  EXPECT_EQ(sent.calls[0], (std::vector<PlaySession>{{"custom:ended", startedEnded, lastSaved}}));
  auto playing = second.playing();
  ASSERT_EQ(playing.size(), 1u) << "the game that still runs is watched on";
  EXPECT_EQ(playing[0].gid, "custom:running");
  EXPECT_EQ(playing[0].since, startedRunning);

  runningGame.reset();
  ASSERT_TRUE(tk::test::eventually([&] { return sent.count() == 2; }, 2s));
  EXPECT_EQ(sent.calls[1].at(0).start, startedRunning);
  EXPECT_GE(sent.calls[1][0].end - startedRunning, 250) << "one session across both runs of the program";
}

TEST(PlayWatch, TheQueueOutlivesAnOutageAndARestartAndIsConfirmedOnce) {
  tk::test::TempDir data;
  GameFolder folder;
  Sent sent;
  sent.failing = 1000;
  {
    PlayWatch watch(data.path(), sent.fn());
    shorten(watch);
    watch.watch("epic:a", folder.folder());
    auto game = folder.run(900ms);
    // Sent, refused, and sent again later (15 s, 30 s, … of real time in the program).
    ASSERT_TRUE(tk::test::eventually([&] { return sent.count() >= 3; }, 6s));
    ASSERT_EQ(watch.queued().size(), 1u);
  }
  auto queued = common::Json::parse(common::readFile(data / "play-queue.json").value_or("[]"));
  ASSERT_EQ(queued.size(), 1u) << "kept in the data folder";
  auto tries = sent.count();

  sent.failing = 1;  // the server is still away when the program starts again
  PlayWatch again(data.path(), sent.fn());
  shorten(again);
  again.start();
  ASSERT_TRUE(tk::test::eventually([&] { return again.queued().empty(); }, 3s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sent.count(), tries + 2) << "refused once at start, then confirmed, then never sent again";
  EXPECT_EQ(sent.calls.back(), sent.calls.front());
  EXPECT_EQ(common::Json::parse(common::readFile(data / "play-queue.json").value_or("")), common::Json::array());
}

TEST(PlayWatch, ALaunchedGameIsPlayingInThePageAndItsSessionReachesTheAccount) {
  test::Upstream up;
  up.svr.Post("/api/play", [&](const httplib::Request& req, httplib::Response& res) {
    up.record(req);
    res.set_content(R"({"accepted":1,"known":0})", "application/json");
  });
  client::test::AppServer s;
  GameFolder game;
  // A hand-added Windows program, which Wine runs: here a wine that runs the folder's
  // copy of sleep in its place.
  const fs::path start = game.dir / "bin" / "start.exe";
  ASSERT_TRUE(common::writeFile(start, client::test::windowsProgram()));
  std::ofstream(s.fixture.home / "bin" / "wine") << "#!/bin/sh\nshift\nexec '" << game.program.string() << "' \"$@\"\n";
  fs::permissions(s.fixture.home / "bin" / "wine", fs::perms::owner_all);
  s.app->cfg().update([&](Config& c) {
    c.server_url = up.origin();
    c.custom.push_back({"custom:sleep", "Sleep", start.string(), "1.5"});
  });
  s.app->cfg().setSession("token");
  shorten(s.app->play());
  auto launched = s.window("POST", "/local/launch", R"({"gid":"custom:sleep"})");
  ASSERT_EQ(launched.status, 200) << launched.body;
  common::Json playing;
  ASSERT_TRUE(tk::test::eventually(
      [&] { return !(playing = common::Json::parse(s.window("GET", "/local/playing").body))["playing"].empty(); }, 3s));
  EXPECT_EQ(playing["playing"][0]["gid"], "custom:sleep");
  EXPECT_TRUE(playing["playing"][0]["since"].is_number_integer());

  ASSERT_TRUE(tk::test::eventually([&] { return !up.requests().empty(); }, 5s));
  auto body = common::Json::parse(up.requests().at(0).body);
  ASSERT_EQ(body["sessions"].size(), 1u);
  EXPECT_EQ(body["sessions"][0]["gid"], "custom:sleep");
  EXPECT_GE(body["sessions"][0]["end"].get<std::int64_t>() - body["sessions"][0]["start"].get<std::int64_t>(), 120);
  EXPECT_EQ(common::Json::parse(s.window("GET", "/local/playing").body), (common::Json{{"playing", common::Json::array()}}));
}

}  // namespace
}  // namespace tk::client

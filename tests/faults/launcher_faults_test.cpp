// The program killed over and over while it saves settings, adds games by hand and
// rescans: every file it keeps is found whole afterwards, and nothing answered is lost.
#include <signal.h>

#include <random>
#include <set>

#include "fault_kit.h"
#include "support/launcher_process.h"

namespace tk::faults {
namespace {

TEST(LauncherFaults, KilledDuringSettingsSavesHandAddedGamesAndRescansKeepsEveryFileWhole) {
  test::TempDir dir;
  auto data = dir / "data";
  auto exe = dir / "Game.exe";
  test::writeText(exe, "MZ");
  // Nothing listens there: the program isn't signed in and uploads nothing.
  const std::string server = "http://127.0.0.1:9";

  std::mt19937 random(20261216);
  constexpr int kKills = 12;
  int saved = 0, added = 0, scans = 0;
  std::set<std::string> addedTitles;  // answered 200: must be there after every kill
  for (int kill = 0; kill < kKills; ++kill) {
    test::RunningLauncher app(server, data);
    ASSERT_FALSE(app.cookie.empty()) << common::readFile(data / "app.log").value_or("");

    std::atomic<bool> stop{false};
    std::atomic<int> lastSaved{-1};
    std::mutex mu;
    std::vector<std::thread> work;
    work.emplace_back([&] {
      for (int n = kill * 1000; !stop; ++n) {
        auto r = app.call("PUT", "/local/config", Json{{"steam_path", "/games/steam" + std::to_string(n)}}.dump(),
                          "application/json");
        if (r.status == 200) lastSaved = n, ++saved;
      }
    });
    work.emplace_back([&] {
      for (int n = 0; !stop; ++n) {
        std::string title = "Game " + std::to_string(kill) + "." + std::to_string(n);
        auto r = app.call("POST", "/local/custom", Json{{"title", title}, {"path", exe.string()}, {"args", ""}}.dump(),
                          "application/json");
        if (r.status == 200) {
          std::scoped_lock lock(mu);
          addedTitles.insert(title);
          ++added;
        }
      }
    });
    work.emplace_back([&] {
      while (!stop)
        if (app.post("/local/scan").status == 200) ++scans;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 600));
    ::kill(app.proc->pid(), SIGKILL);
    app.proc->wait(std::chrono::seconds(10));
    stop = true;
    for (auto& t : work) t.join();

    auto config = Json::parse(common::readFile(data / "config.json").value_or(""), nullptr, false);
    ASSERT_TRUE(config.is_object()) << "config.json whole after kill " << kill;
    EXPECT_EQ(config.value("server_url", ""), server);
    if (lastSaved >= 0) {
      std::string steam = config.value("steam_path", "");
      ASSERT_TRUE(steam.starts_with("/games/steam")) << steam;
      EXPECT_GE(std::stoi(steam.substr(12)), lastSaved.load()) << "an answered save is kept";
    }
    std::set<std::string> titles;
    for (const auto& g : config.value("custom", Json::array())) titles.insert(g.value("title", ""));
    EXPECT_TRUE(std::ranges::includes(titles, addedTitles)) << "every game added by hand is kept, after kill " << kill;

    if (std::filesystem::exists(data / "scan.json")) {
      auto scan = Json::parse(common::readFile(data / "scan.json").value_or(""), nullptr, false);
      ASSERT_TRUE(scan.is_object() && scan["games"].is_array()) << "scan.json whole after kill " << kill;
    }
    ASSERT_FALSE(std::filesystem::exists(data / "config.json.broken"));
    ASSERT_FALSE(std::filesystem::exists(data / "scan.json.broken"));
  }
  report(std::to_string(kKills) + " kills of the program during " + std::to_string(saved) + " settings saves, " +
         std::to_string(added) + " games added by hand and " + std::to_string(scans) +
         " rescans: config.json and scan.json whole after each, every answered save and game kept");
}

}  // namespace
}  // namespace tk::faults

// Self-update end to end: a real launcher process, a release signed by tools/release.sh
// and published by a stand-in account server, the swap of the executable and the
// successor taking over the same origin and window cookie.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <regex>

#include "common/files.h"
#include "common/http_client.h"
#include "common/json.h"
#include "support/launcher_process.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::launcher {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using common::Json;

std::string readText(const fs::path& p) { return common::readFile(p).value_or(""); }

// A stand-in account server that publishes one release.
struct ReleaseServer {
  httplib::Server svr;
  int port = 0;
  std::jthread serving;
  std::mutex mu;
  Json info = Json{{"manifest", ""}, {"sig", ""}};
  std::string download;
  int downloads = 0;
  std::string askedFor;  // the system the last check and download named

  // Like the servers from before releases per system, it answers every program with the
  // one release it has.
  ReleaseServer() {
    svr.Get("/api/update", [this](const httplib::Request& req, httplib::Response& res) {
      std::scoped_lock lock(mu);
      askedFor = req.get_param_value("system");
      res.set_content(info.dump(), "application/json");
    });
    svr.Get("/api/update/download", [this](const httplib::Request& req, httplib::Response& res) {
      std::scoped_lock lock(mu);
      ++downloads;
      askedFor = req.get_param_value("system");
      // The download carries none of the program's own headers.
      if (req.has_header("X-TK") || req.has_header("Cookie")) res.status = 400;
      else res.set_content(download, "application/octet-stream");
    });
    port = svr.bind_to_any_port("127.0.0.1");
    serving = std::jthread([this] { svr.listen_after_bind(); });
    tk::test::eventually([this] { return svr.is_running(); }, 5s);
  }
  ~ReleaseServer() { svr.stop(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  // Signs the executable as `version` with the test key and publishes it.
  void publish(const fs::path& dir, const fs::path& exe, const std::string& version) {
    fs::path out = dir / ("release-" + version);
    std::string cmd = std::string(TK_RELEASE_TOOL) + " sign '" TK_FIXTURES "/release-test.pem' '" + exe.string() +
                      "' " + version + " 'Better' '" + out.string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::scoped_lock lock(mu);
    info = Json{{"version", version}, {"notes", "Better"}, {"manifest", readText(out / "release.json")},
                {"sig", readText(out / "release.json.sig")}};
    download = readText(out / (readText(exe).starts_with("MZ") ? "TarnekLauncher.exe" : "TarnekLauncher"));
  }
};

using Installed = test::RunningLauncher;

TEST(SelfUpdate, InstallsASignedReleaseAndTheWindowCarriesOn) {
  ReleaseServer server;
  Installed app(server.origin());
  ASSERT_FALSE(app.origin.empty());

  // The release: the same program with a marker behind it, so the swap can be seen.
  fs::path release = app.dir / "release-build";
  fs::copy_file(test::launcherUnderTest(), release);
  std::ofstream(release, std::ios::app) << "\nrelease 9.9.9\n";
  server.publish(app.dir.path(), release, "9.9.9");

  auto check = common::send({"GET", app.origin + "/local/update", {{"Cookie", app.cookie}}, {}, 30s});
  ASSERT_TRUE(check);
  auto info = Json::parse(check->body);
  EXPECT_EQ(info["available"], true);
  EXPECT_EQ(info["version"], "9.9.9");
  EXPECT_EQ(info["current"], "1.0.2");
  EXPECT_EQ(server.askedFor, "linux-x86_64");

  auto answered = std::chrono::steady_clock::now();
  auto res = app.post("/local/update");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.body, "{\"ok\":true,\"version\":\"9.9.9\"}\n");
  EXPECT_EQ(readText(app.exe), readText(release)) << "the executable was swapped";
  EXPECT_EQ(server.askedFor, "linux-x86_64") << "the download names the system too";

  EXPECT_EQ(app.proc->wait(10s), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - answered, 600ms) << "the old copy ends after the pause";

  // The successor: same origin, same window cookie, started with one --after-update.
  ASSERT_TRUE(tk::test::eventually([&] { return readText(app.data / "app.log").contains("(resumed=true)"); }, 15s))
      << readText(app.data / "app.log");
  EXPECT_NE(readText(app.data / "app.log").find("on " + app.origin + " (resumed=true)"), std::string::npos);
  auto ping = common::send({"GET", app.origin + "/local/ping", {{"Cookie", app.cookie}}, {}, 5s});
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->status, 204);
  EXPECT_TRUE(tk::test::eventually([&] { return !fs::exists(app.exe.string() + ".old"); }, 10s))
      << "the successor removes the old executable";

  // A second update: the successor's arguments never pile up --after-update.
  server.publish(app.dir.path(), release, "9.9.10");
  auto again = app.post("/local/update");
  ASSERT_EQ(again.status, 200) << again.body;
  ASSERT_TRUE(fs::exists(app.exe.string() + ".old"));
  ASSERT_TRUE(tk::test::eventually([&] { return !fs::exists(app.exe.string() + ".old"); }, 15s))
      << "the third copy is running";
  std::string args;
  ASSERT_TRUE(tk::test::eventually(
      [&] {
        FILE* p = popen(("pgrep -f -- '--data " + app.data.string() + "'").c_str(), "r");
        char buf[64] = {0};
        std::string pid = fgets(buf, sizeof buf, p) ? buf : "";
        pclose(p);
        if (pid.empty()) return false;
        args = readText("/proc/" + pid.substr(0, pid.find('\n')) + "/cmdline");
        return !args.empty();
      },
      15s));
  std::replace(args.begin(), args.end(), '\0', ' ');
  std::size_t count = 0;
  for (std::size_t at = args.find("after-update"); at != std::string::npos; at = args.find("after-update", at + 1)) ++count;
  EXPECT_EQ(count, 1u) << args;
}

TEST(SelfUpdate, RefusesWhatItCannotTrust) {
  ReleaseServer server;
  Installed app(server.origin());
  ASSERT_FALSE(app.origin.empty());
  std::string original = readText(app.exe);
  auto refused = [&](int status, const std::string& body) {
    auto res = app.post("/local/update");
    EXPECT_EQ(res.status, status) << res.body;
    EXPECT_EQ(res.body, body + "\n");
    EXPECT_EQ(readText(app.exe), original) << "the executable is untouched";
    EXPECT_FALSE(fs::exists(app.exe.string() + ".new"));
    EXPECT_FALSE(app.proc->wait(0ms)) << "still running";
  };

  refused(502, R"({"error":"no update found"})");  // nothing published

  server.publish(app.dir.path(), test::launcherUnderTest(), "1.0.2");
  refused(400, R"({"error":"you already have the newest version"})");

  server.publish(app.dir.path(), test::launcherUnderTest(), "9.9.9");
  {
    std::scoped_lock lock(server.mu);
    server.download += "x";
  }
  refused(502, R"({"error":"update refused: download is )" + std::to_string(original.size() + 1) +
                   R"( bytes, expected )" + std::to_string(original.size()) + R"("})");

  {
    std::scoped_lock lock(server.mu);
    std::string m = server.info["manifest"];
    m[m.find("9.9.9")] = '8';  // the text no longer matches its signature
    server.info["manifest"] = m;
  }
  refused(502, R"({"error":"no update found"})");
  auto check = Json::parse(common::send({"GET", app.origin + "/local/update", {{"Cookie", app.cookie}}, {}, 30s})->body);
  EXPECT_EQ(check["error"], "release signature is not valid");
  EXPECT_EQ(check["available"], false);

  server.svr.stop();
  refused(502, R"({"error":"no update found"})");
}

// The fault this guards against: a Linux program that installed the Windows executable
// over itself, since its digest matched its signed manifest.
TEST(SelfUpdate, ALinuxProgramNeverInstallsAWindowsRelease) {
  ReleaseServer server;
  Installed app(server.origin());
  ASSERT_FALSE(app.origin.empty());
  std::string original = readText(app.exe);
  fs::path windows = app.dir / "TarnekLauncher.exe";
  std::ofstream(windows, std::ios::binary) << "MZ the Windows program\n";
  server.publish(app.dir.path(), windows, "9.9.9");
  ASSERT_TRUE(server.info["manifest"].get<std::string>().contains(R"("system":"windows-x86_64")"));

  auto check = common::send({"GET", app.origin + "/local/update", {{"Cookie", app.cookie}}, {}, 30s});
  ASSERT_TRUE(check);
  auto info = Json::parse(check->body);
  EXPECT_EQ(info["available"], false) << check->body;
  EXPECT_EQ(info["error"], "this release is for another system");
  EXPECT_FALSE(info.contains("version"));

  auto res = app.post("/local/update");
  EXPECT_EQ(res.status, 502);
  EXPECT_EQ(res.body, R"({"error":"no update found"})" "\n");
  EXPECT_EQ(server.downloads, 0) << "refused before anything was downloaded";
  EXPECT_EQ(readText(app.exe), original);
  EXPECT_FALSE(fs::exists(app.exe.string() + ".new"));
  EXPECT_FALSE(app.proc->wait(0ms)) << "still running";
}

}  // namespace
}  // namespace tk::launcher

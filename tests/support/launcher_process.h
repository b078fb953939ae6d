#pragma once
// A real launcher (the build with the test release key) copied into a temporary
// "installation", started without a window against an account server, and signed in
// as its window through the one-time link it logs.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "common/files.h"
#include "common/http_client.h"
#include "common/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::test {

// The launcher these suites run: the development build's (`built`), or the one
// TK_TEST_LAUNCHER names (scripts/test passes the single Linux executable, built with the
// test release key).
inline std::filesystem::path launcherUnderTest(const char* built = TK_TEST_LAUNCHER_EXE) {
  const char* other = std::getenv("TK_TEST_LAUNCHER");
  return other && *other ? std::filesystem::path(other) : std::filesystem::path(built);
}

struct RunningLauncher {
  TempDir dir;
  std::filesystem::path exe = dir / "app" / "TarnekLauncher";
  std::filesystem::path data;
  std::unique_ptr<Process> proc;
  std::string origin, cookie;

  // A data folder of its own, or `existing` as a previous run left it.
  explicit RunningLauncher(const std::string& server, const std::filesystem::path& existing = {})
      : data(existing.empty() ? dir / "data" : existing) {
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(launcherUnderTest(), exe);
    std::filesystem::create_directories(data);
    if (!std::filesystem::exists(data / "config.json"))
      std::ofstream(data / "config.json") << common::Json{{"server_url", server}}.dump();
    proc = std::make_unique<Process>(
        exe, std::vector<std::string>{"--no-install", "--no-window", "--data", data.string()},
        ProcessOptions{.env = {{"HOME", dir.path().string()},
                               {"XDG_CONFIG_HOME", (dir / "config").string()},
                               {"XDG_DATA_HOME", (dir / "share").string()},
                               {"PATH", "/usr/bin:/bin"},
                               {"TK_RESUME", std::nullopt}}});
    eventually(
        [&] {
          auto log = common::readFile(data / "app.log").value_or("");
          std::smatch m;
          if (!std::regex_search(log, m, std::regex(R"(window link: (\S+))"))) return false;
          auto boot = common::send({"GET", m[1].str(), {}, {}, std::chrono::seconds(5)});
          if (!boot || boot->status != 302) return false;
          std::string set = boot->header("Set-Cookie");
          cookie = set.substr(0, set.find(';'));
          origin = m[1].str().substr(0, m[1].str().find("/boot"));
          return true;
        },
        std::chrono::seconds(15));
  }
  ~RunningLauncher() { std::system(("pkill -f -- '--data " + data.string() + "' >/dev/null 2>&1").c_str()); }

  // A request of the window: its cookie and X-TK; status 0 when nothing came back.
  common::HttpResponse call(const std::string& method, const std::string& path, const std::string& body = "",
                            const std::string& type = "") {
    common::Headers h{{"Cookie", cookie}, {"X-TK", "1"}};
    if (!type.empty()) h.emplace_back("Content-Type", type);
    auto r = common::send({method, origin + path, h, body, std::chrono::seconds(60)});
    return r ? *r : common::HttpResponse{};
  }
  common::HttpResponse post(const std::string& path) { return call("POST", path); }
};

}  // namespace tk::test

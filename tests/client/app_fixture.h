#pragma once
// A real App serving on a free loopback port, with a small web root.
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "client/app.h"
#include "common/files.h"
#include "common/http_client.h"
#include "platform/platform.h"
#include "support/encodings.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tk::client::test {

inline const common::EmbeddedFile kWebFiles[] = {
    {"index.html", "<!doctype html><html><head><title>t</title></head><body><head></body></html>"},
    {"icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
    {"assets/app-1234.js", "console.log(1)"},
    {"assets/big-5678.js", tk::test::sampleScript().plain, tk::test::sampleScript().gzip, tk::test::sampleScript().br},
    {"assets/cover.png", "\x89PNG\r\n\x1a\n not compressed"},
};

inline const std::string kControl(48, 'c');

// The smallest file that has a Windows program's header: "MZ", the offset 0x40 at 0x3C,
// and "PE\0\0" there.
inline std::string windowsProgram() {
  std::string head(0x44, '\0');
  head[0] = 'M', head[1] = 'Z', head[0x3C] = 0x40;
  head.replace(0x40, 4, std::string("PE\0\0", 4));
  return head;
}

// Points the process's user folders into a temporary home, so a scan sees only what a
// test puts there and started programs come from the test's own bin folder.
class FixtureHome {
 public:
  FixtureHome() {
    std::filesystem::create_directories(home / "bin");
    set("HOME", home.path().string());
    set("XDG_DATA_HOME", (home / "share").string());
    set("XDG_CONFIG_HOME", (home / "config").string());
    set("PATH", (home / "bin").string());
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "ProgramData", "ProgramFiles",
                             "ProgramFiles(x86)", "TK_RESUME", "WINEPREFIX"})
      set(name, std::nullopt);
  }
  ~FixtureHome() {
    for (const auto& [k, v] : saved_) v ? platform::setEnv(k, *v) : platform::unsetEnv(k);
  }
  // A program in the home's bin folder that records its arguments, one per line, and
  // its working folder (first line), then exits with `status`.
  std::filesystem::path stub(const std::string& name, int status = 0) {
    auto path = home / "bin" / name;
    std::ofstream(path) << "#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } >> '" << record(name).string() << "'\nexit "
                        << status << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  std::filesystem::path record(const std::string& name) const { return home / (name + ".record"); }
  std::string recorded(const std::string& name) const { return common::readFile(record(name)).value_or(""); }

  tk::test::TempDir home;

 private:
  void set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace(name, platform::getEnv(name));
    value ? platform::setEnv(name, *value) : platform::unsetEnv(name);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class AppServer {
 public:
  // `prepare` may put files into the data folder before the App reads it.
  explicit AppServer(std::string version = "1.0.2", const std::function<void(const fs::path&)>& prepare = {}) {
    if (prepare) prepare(dir.path());
    app = App::NewApp(std::move(version), common::FileTree(kWebFiles), dir.path(), "http://127.0.0.1:9");
    app->Control = kControl;
    auto listened = app->Listen();
    if (!listened) throw std::runtime_error(listened.error().message);
    server = std::move(*listened);
    serving = std::jthread([this, h = app->Handler()] { server->serve(h, App::streams); });
    tk::test::eventually([this] { return server->running(); }, std::chrono::seconds(5));
  }
  ~AppServer() {
    server->stop();
    serving.join();
  }

  // A request as the signed-in window sends it (cookie, and X-TK on changing requests).
  common::HttpResponse window(const std::string& method, const std::string& path, std::string body = {}) {
    common::Headers h{{"Cookie", "tk_local=" + app->windowCookie()}};
    if (method != "GET" && method != "HEAD") h.emplace_back("X-TK", "1");
    return request(method, path, std::move(h), std::move(body));
  }

  common::HttpResponse request(const std::string& method, const std::string& path, common::Headers headers = {},
                               std::string body = {}) {
    auto res = common::send({method, app->Origin() + path, std::move(headers), std::move(body), std::chrono::seconds(10)});
    if (!res) throw std::runtime_error(res.error().message);
    return *res;
  }

  // The status and JSON body of a window request.
  std::pair<long, common::Json> json(const std::string& method, const std::string& path, const std::string& body = {}) {
    auto res = window(method, path, body);
    return {res.status, common::Json::parse(res.body, nullptr, false)};
  }

  FixtureHome fixture;
  tk::test::TempDir dir;
  std::unique_ptr<App> app;
  std::unique_ptr<LocalServer> server;
  std::jthread serving;
};

}  // namespace tk::client::test

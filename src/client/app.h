#pragma once
// App: the one application object of a run. It owns the settings, the loopback origin
// and the window cookie, the window's sign-in links, the time of the last ping, and
// every handler of the local HTTP API.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/config.h"
#include "client/quit.h"
#include "client/reply.h"
#include "client/router.h"
#include "client/server.h"
#include "common/error.h"
#include "common/filetree.h"
#include "scan/model.h"

namespace tk::client {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How the keep-alive watcher counts; tests shorten these.
struct WatchTimes {
  Clock::duration step = std::chrono::seconds(10);
  Clock::duration firstPing = std::chrono::seconds(180);  // allowed before the first ping
  Clock::duration silence = std::chrono::seconds(45);     // allowed after the last ping
};

inline constexpr std::chrono::seconds kBootTokenLife{120};

class App {
 public:
  static std::unique_ptr<App> NewApp(std::string version, common::FileTree web, fs::path dataDir,
                                     std::string defaultServer);

  std::string Version;
  common::FileTree Web;
  fs::path DataDir;
  std::string Control;     // control secret of this run; empty refuses every control request
  std::string RestartExe;  // set by an installed update: start this when the process ends
  bool Resumed = false;    // the origin and cookie were handed on by the previous copy
  WatchTimes watchTimes;

  // Opens the loopback listener, taking over the origin of TK_RESUME when it can.
  common::Expected<std::unique_ptr<LocalServer>> Listen();
  HttpHandler Handler();
  const std::string& Origin() const { return origin_; }
  QuitSignal& Quit() { return quit_; }
  std::string ResumeEnv() const { return origin_ + "|" + cookie_; }
  const std::string& windowCookie() const { return cookie_; }

  // A fresh one-time sign-in link for the window.
  std::string WindowURL();
  void OpenWindow();
  void AutoScan();
  // Raises the quit signal once the window's pings stop.
  void Watch(Clock::time_point start);

  ConfigStore& cfg() { return *cfg_; }
  // The last scan result, or null before the first scan.
  std::shared_ptr<const scan::Result> lastScan();

 private:
  App() = default;
  Router routes();
  RouteHandler guard(RouteHandler next);  // wraps the route dispatch
  void bootHandler(const Request& req, Response& res);
  void ping(const Request& req, Response& res);
  void spa(const Request& req, Response& res);
  void serveFile(const Request& req, Response& res, std::string_view name, std::string_view data);

  std::unique_ptr<ConfigStore> cfg_;
  std::string origin_;
  std::string cookie_;

  std::mutex mu_;  // guards boot_ and lastPing_
  std::map<std::string, Clock::time_point> boot_;
  std::optional<Clock::time_point> lastPing_;

  std::mutex scanMu_;  // guards last_ and scanning_
  std::shared_ptr<const scan::Result> last_;
  bool scanning_ = false;

  QuitSignal quit_;
};

}  // namespace tk::client

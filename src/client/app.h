#pragma once
// App: the one application object of a run. It owns the settings, the loopback origin
// and the window cookie, the window's sign-in links, the time of the last ping, and
// every handler of the local HTTP API.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "client/config.h"
#include "client/play.h"
#include "client/quit.h"
#include "client/reply.h"
#include "client/router.h"
#include "client/server.h"
#include "common/error.h"
#include "common/filetree.h"
#include "common/http_client.h"
#include "common/url.h"
#include "scan/model.h"
#include "update/release.h"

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
inline constexpr std::chrono::seconds kPageScanTime{180};    // a scan started by the page or at start
inline constexpr std::chrono::seconds kLookupScanTime{120};  // one started by a lookup or a hand-added game

// The busy refusal of a scan run; callers compare errors with it.
inline const common::Error kAlreadyScanning{"already scanning"};

// The outcome of a scan run: the new library (none when the run was refused) and the
// error of the run, which is the busy refusal or the upload's failure.
struct ScanRun {
  std::shared_ptr<const scan::Result> result;
  std::optional<common::Error> error;
};

// The Game a hand-added entry becomes in the library.
scan::Game customGame(const CustomGame& c);
// Splits an argument text at blanks outside double quotes; quotes are dropped.
std::vector<std::string> splitArgs(std::string_view text);
// Carries out one start instruction, refusing every kind of start the scanners don't make.
common::Expected<void> run(const scan::Launch& launch);
// Whether an address is one that a scanner makes, in its exact form.
bool allowedAddress(std::string_view address);
// The address to fetch a store poster from, at the size we show it; none unless it is
// an https address on one of the store's poster hosts.
std::optional<std::string> posterRequestURL(const std::string& address);
// The extension of a path: from its last "." after the last separator, or empty.
std::string_view extensionOf(std::string_view path);

// The window's sign-in pages in the data folder: "sign-in-<random>.html".
inline constexpr std::string_view kSignInPagePrefix = "sign-in-";
// The page that posts a sign-in token to the local server at `origin` as soon as it opens.
std::string signInPage(std::string_view origin, std::string_view token);
// Removes the sign-in pages that a run left in the data folder (one that ended without
// cleaning up: their tokens died with it).
void removeSignInPages(const fs::path& dataDir);

// Work that runs beside the requests (the played report); waited for when App goes.
class BackgroundTasks {
 public:
  ~BackgroundTasks();
  void start(std::function<void()> task);

 private:
  std::mutex mu_;
  std::condition_variable done_;
  int running_ = 0;
};

class App {
 public:
  static std::unique_ptr<App> NewApp(std::string version, common::FileTree web, fs::path dataDir,
                                     std::string defaultServer);

  std::string Version;
  common::FileTree Web;
  fs::path DataDir;
  std::string Control;     // control secret of this run; empty refuses every control request
  std::filesystem::path RestartExe;  // set by an installed update: start this when the process ends
  bool Resumed = false;    // the origin and cookie were handed on by the previous copy
  bool BigScreen = false;  // --big-screen: this run starts in big screen, whatever the settings say
  std::string ReleaseKey;  // Base64 Ed25519 key that signs releases
  WatchTimes watchTimes;
  RetryTimes uploadRetry;

  // Opens the loopback listener, taking over the origin of TK_RESUME when it can.
  common::Expected<std::unique_ptr<LocalServer>> Listen();
  HttpHandler Handler();
  // The paths whose request bodies are forwarded as they arrive rather than read first.
  static bool streams(const std::string& path);
  const std::string& Origin() const { return origin_; }
  QuitSignal& Quit() { return quit_; }
  std::string ResumeEnv() const { return origin_ + "|" + cookie_; }
  const std::string& windowCookie() const { return cookie_; }

  ~App();

  // A fresh one-time sign-in link for the window, for the user to follow by hand.
  std::string WindowURL();
  // Opens the window on a fresh sign-in. The browser gets the path of a page in the data
  // folder that only this user can read and that posts the token to /boot: any local
  // user can read a process's command line, so the token never goes on one.
  void OpenWindow();
  // Removes the sign-in pages whose token has expired by `now`, and their tokens.
  void dropExpiredSignIns(Clock::time_point now);
  // Removes every sign-in page; at the end of a run.
  void dropSignInPages();
  // Whether the window opens in full screen and the page in big screen: --big-screen,
  // or the setting.
  bool startsBig() const;

  // One scan run; the deadline bounds only the upload to the account.
  ScanRun Scan(Clock::time_point deadline);
  void AutoScan();
  // Raises the quit signal once the window's pings stop.
  void Watch(Clock::time_point start);

  ConfigStore& cfg() { return *cfg_; }
  PlayWatch& play() { return *play_; }
  // The last scan result, or null before the first scan. Read back from its packed form
  // when nobody holds it: hold it while using it, not between uses.
  std::shared_ptr<const scan::Result> lastScan();
  bool scanning();
  // The library's game with that gid; null when there is none.
  std::shared_ptr<const scan::Game> find(const std::string& gid);
  // The same, after one rescan when the game is missing or has nothing to start it.
  std::shared_ptr<const scan::Game> findLaunchable(const std::string& gid);

  // The stored server address when it is usable for requests; "no server set" otherwise.
  common::Expected<common::URL> serverURL();
  // The program's own request to the account server. On success the answer's JSON (null
  // when the body is empty); a refusal gives the server's message or the status line.
  common::Expected<common::Json> call(Clock::time_point deadline, const std::string& method, const std::string& path,
                                      std::string body = {}, std::string contentType = {});
  // Uploads the library to the account, then pictures for the games without a cover.
  std::optional<common::Error> sync(Clock::time_point deadline, const scan::Result& result);
  // A store poster, or none when the address isn't an allowed https poster host or the
  // download fails or is too large.
  std::optional<std::string> fetchPoster(Clock::time_point deadline, const std::string& address);
  // The published release, verified; none when nothing is published.
  common::Expected<std::optional<update::Manifest>> latest(Clock::time_point deadline);
  std::string userAgent() const { return "TarnekLauncher/" + Version + " (Windows app)"; }

 private:
  App() = default;
  Router routes();
  RouteHandler guard(RouteHandler next);  // wraps the route dispatch
  void bootHandler(const Request& req, Response& res);
  void bootForm(const Request& req, Response& res);
  std::string newSignInToken();
  // Takes the token out of use, found or not, and removes its page; whether it was valid.
  bool redeemSignIn(const std::string& token);
  void signIn(const std::string& token, Response& res, bool redirect);
  void ping(const Request& req, Response& res);
  void spa(const Request& req, Response& res);
  void info(const Request& req, Response& res);
  void openURL(const Request& req, Response& res);
  void proxy(const Request& req, Response& res, const BodyReader* stream);
  void checkUpdate(const Request& req, Response& res);
  void installUpdate(const Request& req, Response& res);
  void steamShortcut(const Request& req, Response& res);
  void addToSteam(const Request& req, Response& res);
  void getConfig(const Request& req, Response& res);
  void putConfig(const Request& req, Response& res);
  void writeConfig(Response& res);
  void scanHandler(const Request& req, Response& res);
  void games(const Request& req, Response& res);
  void launch(const Request& req, Response& res);
  void install(const Request& req, Response& res);
  void openFolder(const Request& req, Response& res);
  void pickCustom(const Request& req, Response& res);
  void addCustom(const Request& req, Response& res);
  void deleteCustom(const std::string& gid, Response& res);
  void playing(const Request& req, Response& res);
  // Sends finished play sessions to the account.
  common::Expected<void> sendPlay(const std::vector<PlaySession>& sessions);
  // Uploads a scan's library; one that fails is owed, and sent again until it arrives
  // (the upload replaces the account's library, so it counts once however often it goes).
  std::optional<common::Error> upload(Clock::time_point deadline, const scan::Result& library);
  void resendOwed(std::stop_token stop);


  std::unique_ptr<ConfigStore> cfg_;
  std::string origin_;
  std::string cookie_;

  std::mutex mu_;  // guards boot_, signInPages_ and lastPing_
  std::map<std::string, Clock::time_point> boot_;
  std::map<std::string, fs::path> signInPages_;  // by token
  std::optional<Clock::time_point> lastPing_;

  // Holds `library` as the last scan's, its games packed. Under scanMu_.
  void keepLastScan(std::shared_ptr<const scan::Result> library);

  std::mutex scanMu_;  // guards the last scan's library and scanning_
  // The last scan's library between uses: all but its games (none before the first scan
  // or scan.json), and the games packed. It is read back for a launch, an upload or the
  // page, and shared while any of them has it.
  std::optional<scan::Result> lastFacts_;
  std::string lastGames_;
  std::weak_ptr<const scan::Result> lastOpen_;
  bool scanning_ = false;

  std::atomic<bool> installing_ = false;  // an update installation is under way

  std::mutex uploadMu_;  // one upload at a time; guards owed_
  std::condition_variable_any uploadCv_;
  bool owed_ = false;     // the last upload failed
  std::jthread resender_;  // sends an owed upload again; started at the first failure

  std::unique_ptr<PlayWatch> play_;  // its thread sends with call(): gone before the rest
  QuitSignal quit_;
  BackgroundTasks background_;  // last: waited for before the rest goes
};

}  // namespace tk::client

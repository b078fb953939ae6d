/*
 * Sets up the application object, gives it a loopback address, opens its window and routes the
 * window's requests to their handlers. NewApp loads the settings and the last scan, and Listen
 * must then fix the origin before a sign-in link or page is made from it. A restarted copy can
 * take over the address and cookie of the one before. While the window is open its pings update a
 * time under mu_, which Watch reads to decide when the program should quit.
 */
#include "client/app.h"

#include <thread>

#include "common/build_settings.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/platform.h"

namespace tk::client {
namespace {

constexpr std::string_view kLoopback = "http://127.0.0.1:";
// With the wait below, about 5 seconds of trying before Listen settles for a new port.
constexpr int kResumeTries = 20;
constexpr auto kResumeWait = std::chrono::milliseconds(250);

// "http://127.0.0.1:PORT|COOKIE" as the previous copy handed it on; none when unusable.
std::optional<std::pair<std::string, std::string>> parseResume(const std::string& value) {
  auto bar = value.find('|');
  if (bar == std::string::npos) return std::nullopt;
  std::string origin = value.substr(0, bar), cookie = value.substr(bar + 1);
  // 64 characters are 32 bytes in hex, the size of cookie NewApp asks for.
  if (origin.size() <= 16 || !origin.starts_with(kLoopback) || cookie.size() != 64) return std::nullopt;
  return std::pair{origin, cookie};
}

std::optional<int> parsePort(std::string_view text) {
  auto port = common::parseInt64(text);
  // 0 is refused because binding to it asks the system for any free port, while a resumed address
  // needs its exact one.
  if (!port || text.starts_with('+') || *port <= 0 || *port > 65535) return std::nullopt;
  return static_cast<int>(*port);
}

}  // namespace

std::unique_ptr<App> App::NewApp(std::string version, common::FileTree web, fs::path dataDir,
                                 std::string defaultServer) {
  // The constructor is private, so make_unique can't be used here.
  std::unique_ptr<App> app(new App());
  app->Version = std::move(version);
  app->Web = std::move(web);
  app->DataDir = std::move(dataDir);
  app->cfg_ = ConfigStore::loadConfig(app->DataDir, std::move(defaultServer));
  app->cookie_ = common::randHex(32);
  app->ReleaseKey = std::string(build::releaseKey);
  // The callback holds a plain pointer to the App. That works because the App owns play_, and its
  // address on the heap doesn't change when the unique_ptr is returned.
  app->play_ = std::make_unique<PlayWatch>(app->DataDir, [a = app.get()](const std::vector<PlaySession>& sessions) {
    return a->sendPlay(sessions);
  });
  removeSignInPages(app->DataDir);
  // A missing file is normal and leaves no last scan. One that can't be read as a result is handed
  // to keepBroken, and the program starts without it.
  if (auto text = common::readFile(app->DataDir / "scan.json")) {
    auto json = common::Json::parse(*text, nullptr, false);
    if (auto result = scan::resultFromJSON(json)) {
      // keepLastScan expects its caller to hold scanMu_.
      std::scoped_lock lock(app->scanMu_);
      app->keepLastScan(std::make_shared<const scan::Result>(std::move(*result)));
    } else {
      common::keepBroken(app->DataDir / "scan.json");
    }
  }
  return app;
}

App::~App() { dropSignInPages(); }

common::Expected<std::unique_ptr<LocalServer>> App::Listen() {
  if (auto value = platform::getEnv("TK_RESUME"); value && !value->empty()) {
    // No program started later may inherit the cookie.
    platform::unsetEnv("TK_RESUME");
    if (auto resume = parseResume(*value)) {
      auto port = parsePort(std::string_view(resume->first).substr(kLoopback.size()));
      // An unusable port skips the tries altogether. Origin, cookie and Resumed change only once a
      // bind has succeeded, so a failed resume falls through to a new port with the cookie from
      // NewApp.
      for (int i = 0; port && i < kResumeTries; ++i) {
        auto server = std::make_unique<LocalServer>();
        if (server->bind(*port)) {
          origin_ = resume->first;
          cookie_ = resume->second;
          Resumed = true;
          return server;
        }
        // The previous copy may still hold the port for a moment.
        std::this_thread::sleep_for(kResumeWait);
      }
    }
  }
  auto server = std::make_unique<LocalServer>();
  // Port 0 lets the system choose; the origin is built from the port that bind reports.
  auto port = server->bind(0);
  if (!port) return std::unexpected(port.error());
  origin_ = std::string(kLoopback) + std::to_string(*port);
  return server;
}

std::string App::WindowURL() { return origin_ + "/boot?t=" + newSignInToken(); }

bool App::startsBig() const { return BigScreen || cfg_->get().big_screen; }

void App::OpenWindow() {
  dropExpiredSignIns(Clock::now());
  std::string token = newSignInToken();
  fs::path page = DataDir / (std::string(kSignInPagePrefix) + common::randHex(8) + ".html");
  // If the page can't be written no browser will ever get the token, so it is taken out of use at
  // once and no window opens.
  if (auto written = platform::writeOwnerOnlyFile(page, signInPage(origin_, token)); !written) {
    (void)redeemSignIn(token);
    common::logLine("the window's sign-in page couldn't be written: " + written.error().message);
    return;
  }
  {
    std::scoped_lock lock(mu_);
    // Recorded before the browser starts, so that a sign-in arriving at once finds the page to
    // remove.
    signInPages_[token] = page;
  }
  fs::path profile = common::u8path(platform::windowsFolder("LOCALAPPDATA")) / "Tarnek Launcher" / "window";
  platform::openWindow(page, profile, startsBig());
}

// Blocks its thread until the pings stop. With the default times, a last ping at 100 seconds is 40
// seconds old at the check at 140, which is allowed, and 50 at 150, which ends the loop. Before
// the first ping the limit is 180 seconds from `start`.
void App::Watch(Clock::time_point start) {
  for (;;) {
    std::this_thread::sleep_for(watchTimes.step);
    dropExpiredSignIns(Clock::now());
    std::optional<Clock::time_point> last;
    {
      std::scoped_lock lock(mu_);
      last = lastPing_;
    }
    // Read after the copy of lastPing_, so the ping can't be later than `now` and the difference
    // can't be negative.
    auto now = Clock::now();
    if (!last ? now - start > watchTimes.firstPing : now - *last > watchTimes.silence) break;
  }
  Quit().raise();
}

void App::ping(const Request&, Response& res) {
  {
    std::scoped_lock lock(mu_);
    // Written under mu_ because Watch reads it from its own loop.
    lastPing_ = Clock::now();
  }
  res.status = 204;
}

Router App::routes() {
  Router r;
  // Adapts a member function that needs no route arguments. The handlers capture `this`, so the
  // App must outlive the router and what Handler returns.
  auto bind = [this](void (App::*fn)(const Request&, Response&)) -> RouteHandler {
    return [this, fn](const Request& req, Response& res, const RouteArgs&) { (this->*fn)(req, res); };
  };

  r.add("GET", "/boot", bind(&App::bootHandler));
  r.add("POST", "/boot", bind(&App::bootForm));
  r.add("GET", "/local/ping", bind(&App::ping));
  r.add("GET", "/local/info", bind(&App::info));
  r.add("GET", "/local/games", bind(&App::games));
  r.add("POST", "/local/scan", bind(&App::scanHandler));
  r.add("POST", "/local/launch", bind(&App::launch));
  r.add("GET", "/local/playing", bind(&App::playing));
  r.add("POST", "/local/install", bind(&App::install));
  r.add("POST", "/local/open-folder", bind(&App::openFolder));
  r.add("POST", "/local/custom/pick", bind(&App::pickCustom));
  r.add("POST", "/local/custom", bind(&App::addCustom));
  r.add("DELETE", "/local/custom/{gid}",
        [this](const Request&, Response& res, const RouteArgs& args) { deleteCustom(args.segment, res); });
  r.add("GET", "/local/config", bind(&App::getConfig));
  r.add("PUT", "/local/config", bind(&App::putConfig));
  r.add("GET", "/local/update", bind(&App::checkUpdate));
  r.add("POST", "/local/update", bind(&App::installUpdate));
  r.add("GET", "/local/steam-shortcut", bind(&App::steamShortcut));
  r.add("POST", "/local/steam-shortcut", bind(&App::addToSteam));
  r.add("POST", "/local/open-url", bind(&App::openURL));
  // The proxy also gets the body stream. This prefix must agree with streams(), which names the
  // paths whose bodies aren't read beforehand.
  r.add("", "/api/", [this](const Request& req, Response& res, const RouteArgs& args) { proxy(req, res, args.stream); });
  r.add("", "/", bind(&App::spa));
  return r;
}

HttpHandler App::Handler() {
  // The handler is copied as a std::function, and its copies share this one constant table.
  auto table = std::make_shared<const Router>(routes());
  RouteHandler dispatch = [table](const Request& req, Response& res, const RouteArgs& args) {
    auto m = table->match(req.method, req.path);
    // "/" takes every path, so a match always exists.
    (*m->handler)(req, res, RouteArgs{m->segments.empty() ? std::string() : m->segments[0], args.stream});
  };
  // The guard wraps the whole dispatch, so a route added above comes under it without further
  // work. The path segment is still empty at that point; dispatch fills it in after matching.
  auto guarded = guard(std::move(dispatch));
  return [guarded](const Request& req, Response& res, const BodyReader* stream) {
    guarded(req, res, RouteArgs{{}, stream});
  };
}

bool App::streams(const std::string& path) { return path.starts_with("/api/"); }

}  // namespace tk::client

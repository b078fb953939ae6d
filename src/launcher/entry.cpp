#include "launcher/entry.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "client/app.h"
#include "client/update_flow.h"
#include "common/build_settings.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/http_client.h"
#include "common/json.h"
#include "common/log.h"
#include "common/paths.h"
#include "dist.h"
#include "launcher/flags.h"
#include "launcher/install.h"
#include "platform/platform.h"

namespace tk::launcher {
namespace {

namespace fs = std::filesystem;
using common::Json;

// The control secret of this run.
std::string randomHex() { return common::randHex(24); }

fs::path dataFolder(const Flags& flags) {
  if (!flags.data.empty()) return common::u8path(flags.data);
  return common::u8path(platform::windowsFolder("APPDATA")) / "Tarnek Launcher";
}

// Asks a copy that already runs to open its window; true when it did.
bool handOff(const fs::path& instanceFile) {
  auto text = common::readFile(instanceFile);
  if (!text) return false;
  Json rec = Json::parse(*text, nullptr, false);
  std::string origin, control;
  if (!rec.is_object() || !common::readMember(rec, "origin", origin) || !common::readMember(rec, "control", control) ||
      origin.size() <= 16 || !origin.starts_with("http://127.0.0.1:"))
    return false;

  common::HttpRequest req{.method = "POST",
                          .url = origin + "/control/window",
                          .headers = {{"X-TK-Control", control}},
                          .timeout = std::chrono::seconds(3)};
  auto res = common::send(req);
  if (!res || res->status != 204) return false;
  common::logLine("already running on " + origin + ": its window was asked to open");
  return true;
}

void writeInstance(const fs::path& file, const client::App& app) {
  Json rec{{"origin", app.Origin()}, {"control", app.Control}};
  (void)common::writeFileAtomic(file, rec.dump());
}

void removeFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

BuildSettings thisBuild() {
  return {std::string(build::version), std::string(build::defaultServer), std::string(build::releaseKey)};
}

int run(const std::vector<std::string>& args, const BuildSettings& settings) {
  platform::setUpAllocator();
  auto parsed = parseFlags(args);
  if (auto* exit = std::get_if<FlagExit>(&parsed)) {
    if (!exit->message.empty()) std::cerr << exit->message << "\n";
    std::cerr << usage();
    return exit->status;
  }
  const Flags flags = std::get<Flags>(parsed);
  if (flags.version) {
    std::cout << "TarnekLauncher " << settings.version << "\n";
    return 0;
  }

  fs::path dataDir = dataFolder(flags);
  (void)common::makeDirs(dataDir);
  common::logToFile(dataDir / "app.log");

  client::CleanOldExe();

  if (!flags.noInstall && !flags.afterUpdate && settings.version != "dev" && installSelf()) return 0;

  fs::path instanceFile = dataDir / "instance.json";
  if (handOff(instanceFile)) return 0;

  auto web = Dist().sub("dist");
  if (!web) {
    std::cerr << "broken build: " << web.error().message << "\n";
    std::abort();
  }
  auto app = client::App::NewApp(settings.version, std::move(*web), dataDir, settings.defaultServer);
  app->ReleaseKey = settings.releaseKey;
  app->Control = randomHex();
  app->BigScreen = flags.bigScreen;

  auto server = app->Listen();
  if (!server) {
    common::logLine(server.error().message);
    return 1;
  }
  writeInstance(instanceFile, *app);

  std::thread([srv = server->get(), h = app->Handler()] { srv->serve(h, client::App::streams); }).detach();

  common::logLine("Tarnek Launcher " + app->Version + " on " + app->Origin() +
                  " (resumed=" + (app->Resumed ? "true" : "false") + ")");
  if (flags.noWindow) common::logLine("window link: " + app->WindowURL());
  else if (!app->Resumed) app->OpenWindow();

  // A session under way when the program last ended is taken up, and the queue sent.
  app->play().start();
  std::thread([a = app.get()] { a->AutoScan(); }).detach();
  std::thread([a = app.get(), start = client::Clock::now()] { a->Watch(start); }).detach();

  app->Quit().wait();
  (*server)->stop();
  app->dropSignInPages();

  if (!app->RestartExe.empty()) {
    removeFile(instanceFile);
    platform::setEnv("TK_RESUME", app->ResumeEnv());
    auto restart = restartArgs(args);
    restart.push_back("--after-update");
    if (auto started = platform::StartDetached(app->RestartExe, restart); !started)
      common::logLine("restart after update: " + started.error().message);
  }
  removeFile(instanceFile);
  common::closeLog();
  // Tasks still running (a scan, a sleeping watcher, requests in flight) end with the
  // process; nothing of theirs needs to be waited for.
  std::_Exit(0);
}

}  // namespace tk::launcher

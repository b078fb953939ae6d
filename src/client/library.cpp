// The local library: scan runs, one at a time, and the library they publish.
#include "client/app.h"
#include "common/files.h"
#include "common/log.h"
#include "platform/platform.h"
#include "scan/scan.h"

namespace tk::client {

namespace {

// A library read out for use. What it took goes back to the system when the last user
// lets go: ten thousand games are megabytes that the program would hold otherwise.
std::shared_ptr<const scan::Result> openLibrary(scan::Result&& library) {
  return {new scan::Result(std::move(library)), [](const scan::Result* done) {
            delete done;
            platform::releaseFreedMemory();
          }};
}

}  // namespace

void App::keepLastScan(std::shared_ptr<const scan::Result> library) {
  lastGames_ = scan::packGames(library->games);
  lastFacts_.emplace();
  lastFacts_->sources = library->sources;
  lastFacts_->errors = library->errors;
  lastFacts_->found = library->found;
  lastFacts_->at = library->at;
  lastOpen_ = library;
}

std::shared_ptr<const scan::Result> App::lastScan() {
  std::scoped_lock lock(scanMu_);
  if (auto open = lastOpen_.lock()) return open;
  if (!lastFacts_) return nullptr;
  auto games = scan::unpackGames(lastGames_);
  if (!games) {
    common::logLine("the library in memory: " + games.error().message);
    return nullptr;
  }
  scan::Result library = *lastFacts_;
  library.games = std::move(*games);
  auto open = openLibrary(std::move(library));
  lastOpen_ = open;
  return open;
}

ScanRun App::Scan(Clock::time_point deadline) {
  {
    std::scoped_lock lock(scanMu_);
    if (scanning_) return {nullptr, kAlreadyScanning};
    scanning_ = true;
  }
  // Every way out, an exception included, ends the run, and gives back what the run
  // built and dropped: the parsed files.
  struct Done {
    App* app;
    ~Done() {
      {
        std::scoped_lock lock(app->scanMu_);
        app->scanning_ = false;
      }
      platform::releaseFreedMemory();
    }
  } done{this};

  auto result = scan::All(cfg_->env());
  for (const auto& c : cfg_->get().custom) result.games.push_back(customGame(c));
  result.sources.emplace_back(common::kCustomSource);
  result.found[std::string(common::kCustomSource)] = true;
  auto published = openLibrary(std::move(result));
  {
    std::scoped_lock lock(scanMu_);
    keepLastScan(published);
  }
  try {
    (void)common::writeFileAtomic(DataDir / "scan.json", common::Json(*published).dump());
  } catch (const common::Json::exception&) {
    // A title that isn't valid text can't be encoded; the library in memory stands.
  }
  if (!cfg_->session().empty()) {
    if (auto err = upload(deadline, *published)) return {published, err};
  }
  return {published, std::nullopt};
}

std::optional<common::Error> App::upload(Clock::time_point deadline, const scan::Result& library) {
  std::scoped_lock lock(uploadMu_);
  auto err = sync(deadline, library);
  if (err) common::logLine("sync: " + err->message);
  owed_ = err.has_value();
  if (!err) play_->sendSoon();  // the account may be one the queue has not reached yet
  if (owed_ && !resender_.joinable()) resender_ = std::jthread([this](std::stop_token stop) { resendOwed(stop); });
  uploadCv_.notify_all();
  return err;
}

void App::resendOwed(std::stop_token stop) {
  constexpr auto kResendTime = std::chrono::seconds(60);
  auto wait = uploadRetry.first;
  std::unique_lock lock(uploadMu_);
  while (uploadCv_.wait(lock, stop, [&] { return owed_; }) && !stop.stop_requested()) {
    // An upload of a newer scan that arrives meanwhile pays what is owed.
    if (uploadCv_.wait_for(lock, stop, wait, [&] { return !owed_; })) {
      wait = uploadRetry.first;
      continue;
    }
    if (stop.stop_requested()) return;
    auto library = lastScan();
    if (!library || cfg_->session().empty()) {
      owed_ = false;  // signed out: nothing to upload to
      continue;
    }
    auto err = sync(Clock::now() + kResendTime, *library);
    owed_ = err.has_value();
    if (err) {
      common::logLine("sync (sent again): " + err->message);
      wait = std::min(wait * 2, uploadRetry.most);
    } else {
      common::logLine("sync: the library was sent again and arrived");
      play_->sendSoon();
      wait = uploadRetry.first;
    }
  }
}

void App::AutoScan() {
  Config c = cfg_->get();
  if (c.auto_scan && !cfg_->session().empty()) (void)Scan(Clock::now() + kPageScanTime);
}

bool App::scanning() {
  std::scoped_lock lock(scanMu_);
  return scanning_;
}

void App::scanHandler(const Request&, Response& res) {
  ScanRun run = Scan(Clock::now() + kPageScanTime);
  if (!run.result) return jsonErr(res, 409, "a scan is already running");
  common::Json body{{"ok", !run.error},
                    {"count", run.result->games.size()},
                    {"found", run.result->found},
                    {"errors", run.result->errors}};
  if (run.error) body["sync_error"] = run.error->message;
  writeJSON(res, 200, body);
}

void App::games(const Request&, Response& res) {
  auto library = lastScan();
  common::Json list = common::Json::array();
  if (library)
    for (const auto& g : library->games) list.push_back(g);
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(list.dump() + "\n", "application/json");
}

}  // namespace tk::client

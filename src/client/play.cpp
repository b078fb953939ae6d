#include "client/play.h"

#include <algorithm>
#include <array>
#include <set>

#include "common/files.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/platform.h"

namespace tk::client {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMostQueued = 10000;
constexpr std::size_t kMostPerSend = 1000;
constexpr int kMissesThatEnd = 2;  // looks in a row that find nothing

#ifdef _WIN32
constexpr bool kCaseBlind = true;
#else
constexpr bool kCaseBlind = false;
#endif

// The launchers' own programs (file names without ".exe"): a link that opens a launcher
// counts only once the launcher starts the game itself.
constexpr std::array<std::string_view, 13> kLauncherPrograms = {
    "steam",         "steamwebhelper", "steamservice",       "epicgameslauncher", "epicwebhelper",
    "prismlauncher", "modrinth app",   "modrinth-app",       "curseforge",        "overwolf",
    "minecraftlauncher", "minecraft launcher", "minecraft.windows"};

bool launcherProgram(std::string_view exe) {
  auto sep = exe.find_last_of("\\/");
  std::string name = common::unicodeLower(sep == std::string_view::npos ? exe : exe.substr(sep + 1));
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return std::ranges::find(kLauncherPrograms, name) != kLauncherPrograms.end();
}

// The folder holding a file, by either separator.
std::string parentOf(std::string_view path) {
  auto sep = path.find_last_of("\\/");
  return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep));
}

// True when `folder` is the folder `other` or one that holds it.
bool holds(const std::string& folder, const std::string& other) {
  return !other.empty() && platform::insideFolder(other + "/x", folder, kCaseBlind);
}

// A drive root ("C:\", "/") has no name inside it.
bool driveRoot(const std::string& folder) {
  std::string_view f = folder;
  while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.remove_suffix(1);
  return f.empty() || (f.size() == 2 && f[1] == ':');
}

std::optional<PlaySession> sessionFrom(const common::Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto gid = j.find("gid"), start = j.find("start"), end = j.find("end");
  if (gid == j.end() || !gid->is_string() || start == j.end() || !start->is_number_integer() || end == j.end() ||
      !end->is_number_integer())
    return std::nullopt;
  return PlaySession{gid->get<std::string>(), start->get<std::int64_t>(), end->get<std::int64_t>()};
}

// The JSON list of a data file; none (and the file kept aside) when it is unreadable.
std::optional<common::Json> readList(const fs::path& file) {
  auto text = common::readFile(file);
  if (!text) return std::nullopt;
  auto json = common::Json::parse(*text, nullptr, false);
  if (json.is_array()) return json;
  common::keepBroken(file);
  return std::nullopt;
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void to_json(common::Json& j, const PlaySession& s) { j = {{"gid", s.gid}, {"start", s.start}, {"end", s.end}}; }

std::string watchedFolder(const scan::Game& game) {
  std::string folder = game.folder;
  if (game.launch && game.launch->kind == "exe")
    folder = game.launch->dir.empty() ? parentOf(game.launch->target) : game.launch->dir;
  if (folder.empty() || driveRoot(folder)) return "";
  for (const auto& home : {common::pathText(platform::homeDir()), platform::windowsFolder("USERPROFILE")})
    if (holds(folder, home)) return "";
  return folder;
}

bool gameProcessRuns(const std::string& folder) {
  return std::ranges::any_of(platform::processesInFolder(folder),
                             [](const platform::Process& p) { return !launcherProgram(p.exe); });
}

PlayWatch::PlayWatch(fs::path dataDir, Send send) : now(unixNow), dir_(std::move(dataDir)), send_(std::move(send)) {
  if (auto list = readList(dir_ / "play-queue.json"))
    for (const auto& j : *list)
      if (auto s = sessionFrom(j)) queue_.push_back(std::move(*s));
}

PlayWatch::~PlayWatch() = default;  // the threads stop and are joined first

void PlayWatch::start() {
  std::scoped_lock lock(mu_);
  if (started_) return;
  started_ = true;
  resendWait_ = times.resend.first;
  if (auto list = readList(dir_ / "playing.json")) {
    for (const auto& j : *list) {
      auto s = sessionFrom(j);
      auto folder = j.is_object() ? j.value("folder", common::Json("")) : common::Json("");
      if (!s || !folder.is_string()) continue;
      Watch w{folder.get<std::string>(), s->start, s->start, s->end, s->end, 0};
      // Its game still runs: the watch goes on, from the session's own start.
      if (!w.folder.empty() && gameProcessRuns(w.folder)) {
        w.lastSeen = w.savedAt = now();
        watches_.emplace(s->gid, std::move(w));
      } else {
        finish(s->gid, w);
      }
    }
    saveSessions();
  }
  sendWanted_ = true;
  looker_ = std::jthread([this](std::stop_token stop) { lookLoop(stop); });
  sender_ = std::jthread([this](std::stop_token stop) { sendLoop(stop); });
}

bool PlayWatch::watch(const std::string& gid, const std::string& folder) {
  if (folder.empty()) return false;
  start();
  std::scoped_lock lock(mu_);
  if (watches_.contains(gid)) return false;
  watches_.emplace(gid, Watch{folder, now()});
  nextLook_ = SteadyClock::now();
  cv_.notify_all();
  return true;
}

std::vector<Playing> PlayWatch::playing() {
  std::scoped_lock lock(mu_);
  std::vector<Playing> out;
  for (const auto& [gid, w] : watches_)
    if (w.start) out.push_back({gid, *w.start});
  return out;
}

void PlayWatch::sendSoon() {
  std::scoped_lock lock(mu_);
  if (queue_.empty()) return;
  sendWanted_ = true;
  cv_.notify_all();
}

std::vector<PlaySession> PlayWatch::queued() {
  std::scoped_lock lock(mu_);
  return queue_;
}

// Waits until `due`, or until `wake` when that is set, or until stopped; false when stopped.
template <typename Due>
bool PlayWatch::waitFor(std::unique_lock<std::mutex>& lock, std::stop_token stop,
                        std::optional<SteadyClock::time_point> wake, Due due) {
  if (wake)
    cv_.wait_until(lock, stop, *wake, due);
  else
    cv_.wait(lock, stop, due);
  return !stop.stop_requested();
}

void PlayWatch::lookLoop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  auto due = [&] { return !watches_.empty() && SteadyClock::now() >= nextLook_; };
  while (waitFor(lock, stop, watches_.empty() ? std::nullopt : std::optional(nextLook_), due))
    if (due()) look(lock);
}

// Sends run beside the looks: a server slow to answer must not hold up the timing.
void PlayWatch::sendLoop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  auto due = [&] { return sendWanted_ || (owed_ && SteadyClock::now() >= resendAt_); };
  while (waitFor(lock, stop, owed_ ? std::optional(resendAt_) : std::nullopt, due))
    if (due()) send(lock);
}

void PlayWatch::look(std::unique_lock<std::mutex>& lock) {
  nextLook_ = SteadyClock::now() + times.look;
  std::map<std::string, std::string> folders;
  for (const auto& [gid, w] : watches_) folders.emplace(gid, w.folder);
  // Reading every process takes a moment: the page's questions don't wait for it.
  lock.unlock();
  std::map<std::string, bool> runs;
  for (const auto& [gid, folder] : folders) runs[gid] = gameProcessRuns(folder);
  lock.lock();
  const std::int64_t t = now();
  bool changed = false;
  for (auto it = watches_.begin(); it != watches_.end();) {
    auto& [gid, w] = *it;
    auto seen = runs.find(gid);
    if (seen == runs.end()) {  // added while we looked
      ++it;
      continue;
    }
    if (!w.start) {
      if (seen->second) {
        w.start = w.lastSeen = w.savedAt = t;
        changed = true;
      } else if (t - w.launched > times.waitForProcess) {
        it = watches_.erase(it);  // the game never came up: nothing to record
        continue;
      }
    } else if (seen->second) {
      w.lastSeen = t;
      w.misses = 0;
      if (t - w.savedAt >= times.saveEvery) {
        w.savedAt = t;
        changed = true;
      }
    } else if (++w.misses >= kMissesThatEnd) {
      finish(gid, w);
      it = watches_.erase(it);
      changed = true;
      continue;
    }
    ++it;
  }
  if (changed) saveSessions();
}

void PlayWatch::finish(const std::string& gid, const Watch& w) {
  if (!w.start || w.lastSeen - *w.start < times.shortest) return;
  queue_.push_back({gid, *w.start, w.lastSeen});
  if (queue_.size() > kMostQueued) {
    auto dropped = queue_.size() - kMostQueued;
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(dropped));
    common::logLine("play: the queue is full; the " + std::to_string(dropped) + " oldest session(s) were dropped");
  }
  saveQueue();
  sendWanted_ = true;
  cv_.notify_all();
}

void PlayWatch::send(std::unique_lock<std::mutex>& lock) {
  sendWanted_ = false;
  while (!queue_.empty()) {
    std::vector<PlaySession> batch(queue_.begin(),
                                   queue_.begin() + static_cast<std::ptrdiff_t>(std::min(kMostPerSend, queue_.size())));
    lock.unlock();
    auto sent = send_(batch);
    lock.lock();
    if (!sent) {
      owed_ = true;
      resendAt_ = SteadyClock::now() + resendWait_;
      common::logLine("play: " + std::to_string(queue_.size()) + " session(s) wait: " + sent.error().message);
      resendWait_ = std::min(resendWait_ * 2, times.resend.most);
      return;
    }
    // Only what the server confirmed leaves the queue; sessions may have come meanwhile.
    std::set<std::pair<std::string_view, std::int64_t>> confirmed;
    for (const auto& s : batch) confirmed.emplace(s.gid, s.start);
    std::erase_if(queue_, [&](const PlaySession& s) { return confirmed.contains({s.gid, s.start}); });
    saveQueue();
  }
  owed_ = false;
  resendWait_ = times.resend.first;
}

void PlayWatch::saveSessions() {
  common::Json list = common::Json::array();
  for (const auto& [gid, w] : watches_)
    if (w.start)
      list.push_back({{"gid", gid}, {"folder", w.folder}, {"start", *w.start}, {"end", w.lastSeen}});
  if (auto saved = common::writeFileAtomic(dir_ / "playing.json", list.dump()); !saved)
    common::logLine("play: " + saved.error().message);
}

void PlayWatch::saveQueue() {
  if (auto saved = common::writeFileAtomic(dir_ / "play-queue.json", common::Json(queue_).dump()); !saved)
    common::logLine("play: " + saved.error().message);
}

}  // namespace tk::client

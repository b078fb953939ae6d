#include "art_searches.h"

#include <algorithm>

#include "common/http_client.h"
#include "common/log.h"

namespace tk::server {
namespace {

constexpr std::int64_t kFoundKept = 30 * 86400;
constexpr std::int64_t kMissKept = 86400;
constexpr std::int64_t kDownFor = 3600;
constexpr std::size_t kMostQueued = 5000;  // the rest are queued at a later read
constexpr std::size_t kMostAnswer = 1 << 20;
constexpr auto kLongestWait = std::chrono::seconds(5);  // for a turn, by a person waiting

}  // namespace

ArtSearches::ArtSearches(store::Store& store, ArtSearchSettings settings, std::function<std::int64_t()> now,
                         std::function<void(const std::vector<std::int64_t>&)> found)
    : store_(store),
      settings_(std::move(settings)),
      now_(std::move(now)),
      found_(std::move(found)),
      pacer_(settings_.pace),
      worker_([this](std::stop_token stop) { work(stop); }) {}

ArtSearches::~ArtSearches() {
  worker_.request_stop();
  wake_.notify_all();
}

bool ArtSearches::fresh(const store::StoreSearch& kept) const {
  return now_() - kept.searched_at < (kept.app_id.empty() ? kMissKept : kFoundKept);
}

bool ArtSearches::down() { return now_() < downUntil_; }

std::unordered_map<std::string, std::string> ArtSearches::matches(std::int64_t user, const std::vector<std::string>& terms) {
  std::unordered_map<std::string, std::string> out;
  if (terms.empty()) return out;
  std::vector<std::string> unasked = terms;
  for (const auto& kept : store_.storeSearchMatches(terms)) {
    if (!kept.app_id.empty()) out[kept.term] = kept.app_id;
    if (fresh(kept)) std::erase(unasked, kept.term);
  }
  std::scoped_lock lock(mu_);
  if (down()) return out;
  bool queued = false;
  for (auto& term : unasked) {
    auto it = waiting_.find(term);
    if (it == waiting_.end()) {
      if (queue_.size() >= kMostQueued) continue;
      it = waiting_.emplace(term, std::vector<std::int64_t>{}).first;
      queue_.push_back(term);
      queued = true;
    }
    if (std::ranges::find(it->second, user) == it->second.end()) it->second.push_back(user);
  }
  if (queued) wake_.notify_all();
  return out;
}

std::optional<ArtSearches::Asked> ArtSearches::ask(const std::string& term, std::stop_token stop) {
  {
    std::unique_lock lock(mu_);
    if (down()) return std::nullopt;
    auto now = Pacer::Clock::now();
    auto turn = pacer_.take(now);
    if (turn - now > kLongestWait) return std::nullopt;
    wake_.wait_until(lock, stop, turn, [] { return false; });
    if (stop.stop_requested()) return std::nullopt;
  }
  auto got = common::send({.method = "GET",
                           .url = storeSearchURL(settings_.store, term),
                           .headers = {{"Accept", "application/json"}},
                           .timeout = settings_.timeout,
                           .maxBody = kMostAnswer,
                           .followRedirects = true});
  if (!got || got->status != 200) {
    common::logLine("steam store search: " + (got ? "status " + std::to_string(got->status) : got.error().message) +
                    "; asked again in an hour");
    std::scoped_lock lock(mu_);
    downUntil_ = now_() + kDownFor;
    return std::nullopt;
  }
  // An answer that is cut short or can't be read finds nothing, for a day.
  Asked asked;
  if (!got->truncated) asked.items = readStoreSearch(got->body).value_or(std::vector<StoreItem>{});
  asked.match = matchOf(asked.items, term);
  store_.putStoreSearch({term, asked.match, itemsText(asked.items), now_()});
  std::vector<std::int64_t> users;
  {
    std::scoped_lock lock(mu_);
    if (auto it = waiting_.find(term); it != waiting_.end()) {
      users = std::move(it->second);
      waiting_.erase(it);
      std::erase(queue_, term);
    }
  }
  if (!asked.match.empty() && !users.empty()) found_(users);
  return asked;
}

std::optional<std::vector<StoreItem>> ArtSearches::search(const std::string& term) {
  auto kept = store_.storeSearch(term);
  if (kept && fresh(*kept)) return itemsOf(kept->items);
  auto asked = ask(term, {});
  // What the store said before serves while it can't be asked again.
  if (!asked) return kept ? std::optional(itemsOf(kept->items)) : std::nullopt;
  return std::move(asked->items);
}

void ArtSearches::work(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::string term;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, stop, [this] { return !queue_.empty(); });
      if (stop.stop_requested()) return;
      if (down()) {
        // Asked again at a read after the hour.
        queue_.clear();
        waiting_.clear();
        continue;
      }
      term = queue_.front();
    }
    try {
      if (!ask(term, stop)) {
        std::scoped_lock lock(mu_);
        if (!down()) {  // no turn within the wait: try it again later
          std::erase(queue_, term);
          waiting_.erase(term);
        }
      }
    } catch (const std::exception& e) {
      // The database is away: this term is asked again at a later read.
      common::logLine(std::string("steam store search: ") + e.what());
      std::scoped_lock lock(mu_);
      std::erase(queue_, term);
      waiting_.erase(term);
    }
  }
}

}  // namespace tk::server

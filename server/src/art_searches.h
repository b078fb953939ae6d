#pragma once
// The searches of Steam's store that find pictures for games their launchers give none:
// what each title found is kept in the database for every user (a find for 30 days, no
// find for a day), and the searches still to make wait their turn in the background, at
// most one every `pace`, so that reading a library never waits for the store. A store
// that can't be reached is left alone for an hour: a server without internet simply
// finds nothing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "store/store.h"
#include "store_search.h"

namespace tk::server {

struct ArtSearchSettings {
  std::string store;  // the store's origin
  std::chrono::milliseconds pace{500};
  std::chrono::milliseconds timeout{10000};  // one search, the answer included
};

class ArtSearches {
 public:
  // `found(users)`: a search found the app of a title that those users' libraries wait for.
  ArtSearches(store::Store& store, ArtSearchSettings settings, std::function<std::int64_t()> now,
              std::function<void(const std::vector<std::int64_t>&)> found);
  ~ArtSearches();

  // The app found for each term that has a kept answer (a find kept longer than it counts
  // still serves until the search is made again), and the search of every other term queued
  // for the user. Never waits for the store.
  std::unordered_map<std::string, std::string> matches(std::int64_t user, const std::vector<std::string>& terms);

  // The items of the term's search: kept, or asked for at the next turn. None when the
  // store can't be reached and nothing is kept.
  std::optional<std::vector<StoreItem>> search(const std::string& term);

 private:
  struct Asked {
    std::vector<StoreItem> items;
    std::string match;
  };
  bool fresh(const store::StoreSearch& kept) const;
  bool down();  // under mu_
  // Waits for a turn and asks the store; none (and the store left alone) when it can't be reached.
  std::optional<Asked> ask(const std::string& term, std::stop_token stop);
  void work(std::stop_token stop);

  store::Store& store_;
  ArtSearchSettings settings_;
  std::function<std::int64_t()> now_;
  std::function<void(const std::vector<std::int64_t>&)> found_;

  std::mutex mu_;
  std::condition_variable_any wake_;
  Pacer pacer_;
  std::int64_t downUntil_ = 0;
  std::deque<std::string> queue_;
  std::unordered_map<std::string, std::vector<std::int64_t>> waiting_;  // by term queued or being asked
  std::jthread worker_;  // last: stopped and joined first
};

}  // namespace tk::server

#pragma once
// Steam's public store search (GET /api/storesearch/?term=...&l=english&cc=US, no key),
// read as pure functions: its answer is an object whose `items` each have an app `id`
// and a `name`. Anything else in it is ignored; an item without a usable id is skipped.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace tk::server {

struct StoreItem {
  std::string app_id;  // digits
  std::string name;
  bool operator==(const StoreItem&) const = default;
};

// A Steam app id: digits (not all zeros), as a text or a number; none for anything else.
std::optional<std::string> readAppId(const common::Json& id);

// The term a title is searched by: the title normalised; none for one that normalises
// to nothing or is too long to be a game's name.
std::optional<std::string> searchTerm(std::string_view title);

// The address of the search for `term` at the store `base` ("https://store.steampowered.com").
std::string storeSearchURL(std::string_view base, std::string_view term);

// The items of an answer, at most the first 50; none when it is not such an answer.
std::optional<std::vector<StoreItem>> readStoreSearch(std::string_view body);

// The items as kept, and read back; a kept text that can't be read gives none.
std::string itemsText(const std::vector<StoreItem>& items);
std::vector<StoreItem> itemsOf(std::string_view text);

// The app whose normalised name is `term`, the first of several; "" for none.
std::string matchOf(const std::vector<StoreItem>& items, std::string_view term);

// At most `most` items, the names closest to `term` first: the same name, then a name
// that begins or ends with the term or is the start of it, then by the words they share;
// otherwise in the store's order.
std::vector<StoreItem> closestItems(const std::vector<StoreItem>& items, std::string_view term, std::size_t most);

// Turns for the store, one every `gap`: each taker is given the time its request may go.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Pacer(Clock::duration gap) : gap_(gap) {}
  Clock::time_point take(Clock::time_point now) {
    Clock::time_point turn = now > next_ ? now : next_;
    next_ = turn + gap_;
    return turn;
  }

 private:
  Clock::duration gap_;
  Clock::time_point next_{};
};

}  // namespace tk::server

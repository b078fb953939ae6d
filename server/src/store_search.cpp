/*
 * Turns a game title into a store search and the store's answer into a short list of candidates. A
 * title becomes a normalised term, the term an address, and the answer a checked list of items,
 * which can be kept as JSON text and read back through the same checks. Matching and ranking
 * normalise the item names but not the term, so they need one that searchTerm has made. Nothing
 * here keeps state or uses the network.
 */
#include "store_search.h"

#include <algorithm>
#include <set>

#include "common/json.h"
#include "common/text.h"
#include "common/url.h"

namespace tk::server {
namespace {

constexpr std::size_t kMostItems = 50;
constexpr std::size_t kLongestTerm = 100;  // characters; Steam's longest names are shorter
constexpr std::size_t kLongestName = 300;  // bytes of a name kept

// The views point into the text behind `key`, which must outlive the set. Repeated words count
// once.
std::set<std::string_view> wordsOf(std::string_view key) {
  std::set<std::string_view> out;
  for (std::size_t at = 0; at < key.size();) {
    // Without another space find gives npos, which min turns into the end of the text; `at` then
    // passes the end and the loop stops.
    auto end = std::min(key.find(' ', at), key.size());
    out.insert(key.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> readAppId(const common::Json& id) {
  std::string text;
  if (id.is_number_unsigned()) text = std::to_string(id.get<std::uint64_t>());
  else if (id.is_string()) text = id.get<std::string>();
  else return std::nullopt;
  // The limit is on length, not value. Leading zeros are kept, so "0440" and "440" stay different
  // ids, while "000" is refused.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
      text.find_first_not_of('0') == std::string::npos)
    return std::nullopt;
  return text;
}

std::optional<std::string> searchTerm(std::string_view title) {
  std::string term = common::normaliseTitle(title);
  if (term.empty() || common::codePoints(term) > kLongestTerm) return std::nullopt;
  return term;
}

std::string storeSearchURL(std::string_view base, std::string_view term) {
  std::string url(base);
  while (url.ends_with('/')) url.pop_back();
  return url + "/api/storesearch/?term=" + common::escapeComponent(term) + "&l=english&cc=US";
}

std::optional<std::vector<StoreItem>> readStoreSearch(std::string_view body) {
  // With exceptions off, a broken body gives a discarded value, which isn't an object and so fails
  // the next check.
  auto j = common::Json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto items = j.find("items");
  if (items == j.end() || !items->is_array()) return std::nullopt;
  std::vector<StoreItem> out;
  for (const auto& item : *items) {
    // Counts the items kept, so skipped ones don't use up the limit.
    if (out.size() == kMostItems) break;
    if (!item.is_object()) continue;
    auto id = item.find("id");
    auto name = item.find("name");
    if (id == item.end() || name == item.end() || !name->is_string()) continue;
    auto app = readAppId(*id);
    std::string text = common::validUTF8(common::firstCodePoints(name->get<std::string>(), kLongestName));
    if (!app || common::trimUnicodeSpace(text).empty()) continue;
    out.push_back({*app, std::move(text)});
  }
  return out;
}

std::string itemsText(const std::vector<StoreItem>& items) {
  common::Json list = common::Json::array();
  for (const auto& i : items) list.push_back({{"id", i.app_id}, {"name", i.name}});
  return list.dump();
}

std::vector<StoreItem> itemsOf(std::string_view text) {
  // Wrapping the kept array as an answer puts it through the same checks as a fresh one. An empty
  // text becomes {"items":}, which doesn't parse and so gives an empty list.
  auto read = readStoreSearch(std::string("{\"items\":").append(text).append("}"));
  return read.value_or(std::vector<StoreItem>{});
}

std::string matchOf(const std::vector<StoreItem>& items, std::string_view term) {
  for (const auto& i : items)
    if (common::normaliseTitle(i.name) == term) return i.app_id;
  return "";
}

std::vector<StoreItem> closestItems(const std::vector<StoreItem>& items, std::string_view term, std::size_t most) {
  auto wanted = wordsOf(term);
  struct Scored {
    int kind;
    double shared;
    const StoreItem* item;
  };
  std::vector<Scored> scored;
  for (const auto& i : items) {
    std::string key = common::normaliseTitle(i.name);
    // 3 is the same name. For the term "portal", the key "portal 2" gets 2, and so does the key
    // "half life" for the term "half life 2". Anything else gets 1.
    int kind = key == term                                                         ? 3
               : key.starts_with(term) || key.ends_with(term) || term.starts_with(key) ? 2
                                                                                   : 1;
    auto words = wordsOf(key);
    std::size_t both = std::ranges::count_if(words, [&](std::string_view w) { return wanted.contains(w); });
    // Shared words over all distinct words of both names: "portal stories mel" against "portal 2"
    // shares 1 of 3 + 2 - 1 = 4, so 0.25.
    double shared = words.empty() ? 0 : double(both) / double(words.size() + wanted.size() - both);
    scored.push_back({kind, shared, &i});
  }
  // The sort must be stable: items equal in kind and score keep the store's order.
  std::ranges::stable_sort(scored, [](const Scored& a, const Scored& b) {
    return a.kind != b.kind ? a.kind > b.kind : a.shared > b.shared;
  });
  std::vector<StoreItem> out;
  for (const auto& s : scored) {
    if (out.size() == most) break;
    out.push_back(*s.item);
  }
  return out;
}

}  // namespace tk::server

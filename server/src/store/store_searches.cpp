// What Steam's store search answered for each title, kept for every user.
#include "store/rows.h"

namespace tk::server::store {
namespace {

// The read of `rows` terms (1 to kRowsAtOnce).
const char* matchesOf(std::size_t rows) {
  // Built once, on the first call, and kept for the life of the program, so the pointer returned
  // below stays valid afterwards.
  static const auto texts = statementsForRows([](std::size_t n) {
    return "SELECT term, app_id, searched_at FROM steam_searches WHERE term IN (" + placeholders(n, 1) + ")";
  });
  return texts[rows].c_str();
}

}  // namespace

// Terms without a row are missing from the result, and the query sets no order, so pair rows with
// terms by their term and not by position. The items text isn't read here.
std::vector<StoreSearch> Store::storeSearchMatches(const std::vector<std::string>& terms) {
  std::vector<StoreSearch> out;
  if (terms.empty()) return out;
  auto c = pool_.get();
  // Terms go in batches of at most kRowsAtOnce: if that were 100, 250 terms would take reads of
  // 100, 100 and 50.
  for (std::size_t at = 0; at < terms.size(); at += kRowsAtOnce) {
    std::size_t n = std::min(kRowsAtOnce, terms.size() - at);
    auto s = c->prepare(matchesOf(n));
    for (std::size_t r = 0; r < n; ++r) s.bindFrom(static_cast<int>(r + 1), terms[at + r]);
    while (s.step()) out.push_back({.term = s.text(0), .app_id = s.text(1), .searched_at = s.integer(2)});
  }
  return out;
}

std::optional<StoreSearch> Store::storeSearch(const std::string& term) {
  auto c = pool_.get();
  auto s = c->prepare("SELECT app_id, items, searched_at FROM steam_searches WHERE term = ?1");
  if (!s.bind(term).step()) return std::nullopt;
  return StoreSearch{term, s.text(0), s.text(1), s.integer(2)};
}

// A term has one row: a later answer replaces its app id, items and time.
void Store::putStoreSearch(const StoreSearch& r) {
  auto c = pool_.get();
  c->prepare(
       "INSERT INTO steam_searches (term, app_id, items, searched_at) VALUES (?1, ?2, ?3, ?4) "
       "ON CONFLICT (term) DO UPDATE SET app_id = excluded.app_id, items = excluded.items, "
       "searched_at = excluded.searched_at")
      .bind(r.term, r.app_id, r.items, r.searched_at)
      .run();
}

}  // namespace tk::server::store

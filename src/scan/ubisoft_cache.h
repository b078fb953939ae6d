#pragma once
// Ubisoft Connect's product cache, read on its own (it needs no more than the bytes).
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tk::scan {

// A product of Ubisoft Connect's product cache: its ids and title (as written), and
// whether it is a game of this store (not another platform's, not an add-on).
struct UbisoftProduct {
  std::uint64_t productId = 0, installId = 0;
  std::string title;
  bool ownGame = true;
  bool operator==(const UbisoftProduct&) const = default;
};
// The products of the cache's text; with `wanted`, only those with a product or install id
// in it (the rest is not parsed).
std::vector<UbisoftProduct> ubisoftProducts(std::string_view cache, const std::set<std::uint64_t>* wanted = nullptr);

}  // namespace tk::scan

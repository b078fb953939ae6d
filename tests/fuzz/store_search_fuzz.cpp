// libFuzzer target: Steam's store search answers, read as the server reads them, never
// crash; what they give is kept and read back unchanged, its ids digits and at most 50
// items, and the title normalisation of their names is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.h"
#include "store_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto items = tk::server::readStoreSearch(body);
  auto term = tk::common::normaliseTitle(body);
  if (tk::common::normaliseTitle(term) != term) std::abort();
  if (!items) return 0;
  if (items->size() > 50) std::abort();
  for (const auto& i : *items)
    if (i.app_id.empty() || i.app_id.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
  if (tk::server::itemsOf(tk::server::itemsText(*items)) != *items) std::abort();
  tk::server::closestItems(*items, term, 8);
  return 0;
}

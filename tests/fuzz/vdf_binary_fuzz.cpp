// libFuzzer target: the binary KeyValues reader takes any bytes without crashing,
// hanging or recursing without bound, and whatever it accepts it writes back to exactly
// the same bytes (the promise that keeps a player's Steam shortcuts as they were).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <string_view>

#include "scan/vdf_binary.h"

namespace {

int depth(const std::vector<tk::scan::BinaryKV>& nodes) {
  int deepest = 0;
  for (const auto& n : nodes) {
    if (n.type != tk::scan::BinaryKV::Block && !n.children.empty()) std::abort();
    deepest = std::max(deepest, 1 + depth(n.children));
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = tk::scan::ParseBinaryVDF(bytes);
  if (!doc.nodes) {
    if (doc.error.empty()) std::abort();
    return 0;
  }
  if (depth(*doc.nodes) > tk::scan::kBinaryVDFMaxDepth + 1) std::abort();
  if (tk::scan::WriteBinaryVDF(*doc.nodes) != bytes) std::abort();
  return 0;
}

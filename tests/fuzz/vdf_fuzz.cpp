// libFuzzer target: the VDF reader takes any bytes without crashing, hanging or
// recursing without bound, and what it builds is a well-formed tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/vdf.h"

namespace {

std::size_t check(tk::scan::KV node, int depth) {
  if (depth > tk::scan::kVDFMaxDepth + 1) std::abort();
  if (!node.isBlock()) return 1;
  if (!node.value().empty()) std::abort();
  std::size_t n = 1;
  for (const auto& p : node.pairs()) {
    // Every key finds its own pair's node.
    if (node.get(p.key).value().data() != p.node.value().data() || node.get(p.key).isBlock() != p.node.isBlock())
      std::abort();
    n += check(p.node, depth + 1);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = tk::scan::ParseVDF(std::string(reinterpret_cast<const char*>(data), size));
  check(doc->root(), 0);
  return 0;
}

// libFuzzer target: the VDF reader takes any bytes without crashing, hanging or
// recursing without bound, and what it builds is a well-formed tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/vdf.h"

namespace {

std::size_t check(const tk::scan::KV& node, int depth) {
  if (depth > tk::scan::kVDFMaxDepth + 1) std::abort();
  if (!node.children) return 1;
  if (!node.value.empty()) std::abort();
  std::size_t n = 1;
  for (const auto& e : *node.children) {
    if (node.get(e.key) != &e.node) std::abort();  // every key finds its own entry
    n += check(e.node, depth + 1);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto root = tk::scan::ParseVDF(std::string_view(reinterpret_cast<const char*>(data), size));
  check(root, 0);
  return 0;
}

// libFuzzer target: Ubisoft Connect's product cache takes any bytes without crashing or
// hanging, both as the cache itself and as the YAML of one product inside a well-formed
// record, and every product it gives carries the ids of its record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/proto_writer.h"
#include "scan/ubisoft_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)tk::scan::ubisoftProducts(bytes);
  tk::scan::testing::ProtoWriter record, cache;
  record.varint(1, 46).varint(2, 635).bytes(3, bytes);
  cache.message(1, record);
  for (const auto& p : tk::scan::ubisoftProducts(cache.str()))
    if (p.productId != 46 || p.installId != 635) std::abort();
  return 0;
}

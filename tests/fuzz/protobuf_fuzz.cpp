// libFuzzer target: the protobuf reader takes any bytes without crashing or hanging, and
// what it gives lies inside what it was given, read again as nested messages as the
// scanners do, a bounded number of levels deep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scan/protobuf.h"

namespace {

void check(std::string_view bytes, int depth) {
  auto m = tk::scan::ReadProto(bytes);
  // Every field takes at least two bytes: its key and its value.
  if (m.fields.size() * 2 > bytes.size()) std::abort();
  for (const auto& f : m.fields) {
    if (f.number == 0) std::abort();
    if (f.bytes.data() && (f.bytes.data() < bytes.data() || f.bytes.data() + f.bytes.size() > bytes.data() + bytes.size()))
      std::abort();
  }
  if (depth < 8)
    for (const auto& f : m.fields)
      if (f.wire == tk::scan::ProtoField::Wire::Bytes) check(f.bytes, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(std::string_view(reinterpret_cast<const char*>(data), size), 0);
  return 0;
}

// libFuzzer target: the save-location manifest's reader takes any bytes without crashing,
// hanging or holding more than its limits allow, and every entry it gives is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.h"
#include "saves_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  // Small pieces, so that the reader's bounds are crossed inside the fuzzer's inputs.
  tk::server::ManifestLimits limits{.token = 512, .entry = 2048, .depth = 8};
  auto source = [&](char* buf, std::size_t most) {
    std::size_t n = std::min({most, doc.size() - at, std::size_t(7)});
    std::copy_n(doc.data() + at, n, buf);
    at += n;
    return n;
  };
  (void)tk::server::readManifest(
      source,
      [](tk::server::ManifestEntry&& e) {
        if (e.title.empty()) std::abort();
        if (!e.files.is_array() || !e.registry.is_array()) std::abort();
        for (const auto& f : e.files)
          if (!f["path"].is_string() || !f["tags"].is_array() || !f["when"].is_array()) std::abort();
        if (!e.alias.empty() && (!e.files.empty() || !e.steam.empty())) std::abort();
        (void)tk::common::normaliseTitle(e.title);
      },
      limits);
  return 0;
}

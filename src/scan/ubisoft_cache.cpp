// Ubisoft Connect's product cache (see ubisoft.cpp): protobuf records that each hold a
// product's configuration as YAML. Kept apart from the scanner so that it can be fuzzed
// on its own.
#include <yaml-cpp/yaml.h>

#include <optional>

#include "scan/protobuf.h"
#include "scan/ubisoft_cache.h"

namespace tk::scan {

namespace {

// A scalar's text; empty for anything else.
std::string scalar(const YAML::Node& node) { return node && node.IsScalar() ? node.Scalar() : std::string(); }

// The title and store of one product's YAML; none when it doesn't parse as a map.
std::optional<UbisoftProduct> readConfiguration(std::string_view yaml) {
  try {
    YAML::Node doc = YAML::Load(std::string(yaml));
    if (!doc.IsMap()) return std::nullopt;
    YAML::Node root = doc["root"];
    if (!root || !root.IsMap()) return std::nullopt;
    UbisoftProduct p;
    p.title = scalar(root["name"]);
    if (YAML::Node strings = doc["localizations"]; strings && strings.IsMap())
      if (YAML::Node defaults = strings["default"]; defaults && defaults.IsMap() && !p.title.empty())
        if (std::string named = scalar(defaults[p.title]); !named.empty()) p.title = named;
    YAML::Node platform = root["third_party_platform"], ulc = root["is_ulc"];
    bool otherPlatform = platform && !platform.IsNull() && !(platform.IsScalar() && platform.Scalar().empty());
    p.ownGame = !otherPlatform && scalar(ulc) != "true" && scalar(ulc) != "yes";
    return p;
  } catch (...) {
    return std::nullopt;  // not YAML, or nested past what the parser takes
  }
}

}  // namespace

std::vector<UbisoftProduct> ubisoftProducts(std::string_view cache, const std::set<std::uint64_t>* wanted) {
  std::vector<UbisoftProduct> out;
  for (auto record : ReadProto(cache).all(1)) {
    auto fields = ReadProto(record);
    std::uint64_t product = fields.varint(1).value_or(0), install = fields.varint(2).value_or(0);
    if (wanted && !wanted->contains(product) && !wanted->contains(install)) continue;
    auto p = readConfiguration(fields.bytes(3).value_or(""));
    if (!p) continue;
    p->productId = product;
    p->installId = install;
    out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace tk::scan

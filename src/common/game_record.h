#pragma once
// One game as a scan reports it: what the program keeps in scan.json and sends in a sync,
// and what the account server keeps of each PC's report. The two programs are built from
// this repository and released together, so the record, its JSON and the launcher keys a
// record may name are declared once, here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace tk::common {

struct GameRecord {
  std::string gid;
  std::string source;
  std::string title;
  std::string app_id;
  bool installed = false;
  std::int64_t size_bytes = 0;
  std::int64_t last_played = 0;
  std::int64_t playtime_min = 0;
  std::string detail;
  bool operator==(const GameRecord&) const = default;
};

// The launchers the program reads, by the keys that name them in records, settings and
// the server's list of sources, in the order the program scans them.
inline constexpr std::array<std::string_view, 16> kScannerKeys = {
    "steam", "epic",    "modrinth",  "prism",  "curseforge", "roblox", "minecraft", "gog",
    "ea",    "ubisoft", "battlenet", "amazon", "itch",       "xbox",   "heroic",    "lutris"};
// The source of the games added by hand.
inline constexpr std::string_view kCustomSource = "custom";

// Whether a record may name `source`: a scanner's key, or the hand-added games'.
bool knownSource(std::string_view source);

void to_json(Json& j, const GameRecord& g);

// Reads a record in the manner of a typed one: absent or null members keep their zero
// value. Gives the name of the first member of another type (whole numbers only), or of
// the record itself when it is not an object; none when it reads.
std::optional<std::string_view> readGameRecord(const Json& j, GameRecord& out);

}  // namespace tk::common

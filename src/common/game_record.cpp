#include "common/game_record.h"

#include <algorithm>

namespace tk::common {

bool knownSource(std::string_view source) {
  return source == kCustomSource || std::ranges::find(kScannerKeys, source) != kScannerKeys.end();
}

void to_json(Json& j, const GameRecord& g) {
  j = Json{{"gid", g.gid},
           {"source", g.source},
           {"title", g.title},
           {"app_id", g.app_id},
           {"installed", g.installed},
           {"size_bytes", g.size_bytes},
           {"last_played", g.last_played},
           {"playtime_min", g.playtime_min},
           {"detail", g.detail}};
}

std::optional<std::string_view> readGameRecord(const Json& j, GameRecord& g) {
  if (!j.is_object()) return "game";
  std::optional<std::string_view> wrong;
  auto read = [&](std::string_view name, auto& out) {
    if (!wrong && !readMember(j, name, out)) wrong = name;
  };
  read("gid", g.gid);
  read("source", g.source);
  read("title", g.title);
  read("app_id", g.app_id);
  read("installed", g.installed);
  read("size_bytes", g.size_bytes);
  read("last_played", g.last_played);
  read("playtime_min", g.playtime_min);
  read("detail", g.detail);
  return wrong;
}

}  // namespace tk::common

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
  auto member = [&](const char* name, auto& out, bool (Json::*fits)() const noexcept) {
    auto it = j.find(name);
    if (wrong || it == j.end() || it->is_null()) return;
    if (!((*it).*fits)()) wrong = name;
    else out = it->template get<std::remove_reference_t<decltype(out)>>();
  };
  member("gid", g.gid, &Json::is_string);
  member("source", g.source, &Json::is_string);
  member("title", g.title, &Json::is_string);
  member("app_id", g.app_id, &Json::is_string);
  member("installed", g.installed, &Json::is_boolean);
  member("size_bytes", g.size_bytes, &Json::is_number_integer);
  member("last_played", g.last_played, &Json::is_number_integer);
  member("playtime_min", g.playtime_min, &Json::is_number_integer);
  member("detail", g.detail, &Json::is_string);
  return wrong;
}

}  // namespace tk::common

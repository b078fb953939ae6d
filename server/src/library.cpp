#include "library.h"

#include <algorithm>

#include "common/text.h"

namespace tk::server {
namespace {

// The program's scanner keys and "custom"; the program and the server are released together.
constexpr std::string_view kSources[] = {"steam", "epic", "modrinth", "prism", "curseforge", "roblox", "minecraft", "custom"};

std::string defaultCover(const store::ScanGame& g) {
  if (g.source == "steam" && !g.app_id.empty() && g.app_id.find_first_not_of("0123456789") == std::string::npos)
    return "steam:" + g.app_id;
  return "";
}

}  // namespace

bool knownSource(const std::string& key) { return std::ranges::find(kSources, key) != std::end(kSources); }

std::vector<LibraryEntry> mergeLibrary(const std::vector<store::Report>& reports,
                                       const std::vector<store::GameFlags>& flags,
                                       const std::vector<store::CoverInfo>& covers,
                                       const std::vector<store::PlayTotal>& play,
                                       const std::vector<store::CollectionGame>& collections) {
  std::vector<LibraryEntry> out;
  auto flag = flags.begin();
  auto cover = covers.begin();
  auto played = play.begin();
  auto held = collections.begin();
  for (std::size_t i = 0; i < reports.size();) {
    const store::ScanGame& newest = reports[i].game;
    LibraryEntry e{newest};
    bool sized = newest.installed;
    for (++i; i < reports.size() && reports[i].game.gid == newest.gid; ++i) {
      const store::ScanGame& g = reports[i].game;
      if (g.installed && !sized) {
        e.game.size_bytes = g.size_bytes;
        sized = true;
      }
      e.game.installed = e.game.installed || g.installed;
      e.game.last_played = std::max(e.game.last_played, g.last_played);
      e.game.playtime_min = std::max(e.game.playtime_min, g.playtime_min);
    }
    while (flag != flags.end() && flag->gid < newest.gid) ++flag;
    if (flag != flags.end() && flag->gid == newest.gid) {
      e.favourite = flag->favourite;
      e.hidden = flag->hidden;
      e.custom_title = flag->custom_title;
      e.same_as = flag->same_as;
      e.notes = flag->notes;
      e.game.last_played = std::max(e.game.last_played, flag->played_at);
    }
    while (cover != covers.end() && cover->gid < newest.gid) ++cover;
    if (cover != covers.end() && cover->gid == newest.gid) {
      e.cover = "img:" + std::to_string(cover->version);
      e.cover_icon = cover->kind == "icon";
    } else {
      e.cover = defaultCover(e.game);
    }
    while (played != play.end() && played->gid < newest.gid) ++played;
    if (played != play.end() && played->gid == newest.gid) {
      e.tracked_min = played->seconds / 60;
      e.game.playtime_min = std::max(e.game.playtime_min, e.tracked_min);
      e.game.last_played = std::max(e.game.last_played, played->last_end);
    }
    while (held != collections.end() && held->gid < newest.gid) ++held;
    for (; held != collections.end() && held->gid == newest.gid; ++held) e.collections.push_back(held->collection);
    out.push_back(std::move(e));
  }
  // The entries are in gid order: a copy of a game that left the library is on its own.
  auto has = [&](const std::string& gid) {
    return std::ranges::binary_search(out, gid, {}, [](const LibraryEntry& x) -> const std::string& { return x.game.gid; });
  };
  for (auto& e : out)
    if (!e.same_as.empty() && e.same_as != "-" && !has(e.same_as)) e.same_as.clear();
  return out;
}

common::Json entryJSON(const LibraryEntry& e, bool own) {
  const auto& g = e.game;
  return {{"gid", g.gid},
          {"source", g.source},
          {"title", g.title},
          {"app_id", g.app_id},
          {"installed", g.installed},
          {"size_bytes", g.size_bytes},
          {"last_played", g.last_played},
          {"playtime_min", g.playtime_min},
          {"detail", g.detail},
          {"favourite", e.favourite},
          {"hidden", e.hidden},
          {"custom_title", e.custom_title},
          {"cover", e.cover},
          {"cover_icon", e.cover_icon},
          {"tracked_min", e.tracked_min},
          {"same_as", e.same_as},
          {"notes", own ? e.notes : std::string()},
          {"collections", own ? e.collections : std::vector<std::int64_t>()}};
}

std::optional<std::string> readScanGame(const common::Json& j, store::ScanGame& g) {
  if (!j.is_object()) return "each game must be an object";
  auto text = [&](const char* name, std::string& out, std::size_t max, bool required) -> bool {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return out.size() <= max && common::validUTF8(out) == out && (!required || !out.empty());
  };
  auto number = [&](const char* name, std::int64_t& out) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_number_integer()) return false;
    out = std::max<std::int64_t>(0, it->get<std::int64_t>());
    return true;
  };
  auto flag = [&](const char* name, bool& out) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  if (!text("gid", g.gid, 200, true)) return "a game has no valid gid";
  if (!text("source", g.source, 20, true) || !knownSource(g.source)) return "unknown launcher in game " + g.gid;
  if (!text("title", g.title, 600, false) || !text("app_id", g.app_id, 200, false) ||
      !text("detail", g.detail, 2000, false))
    return "a text of game " + g.gid + " is not valid or too long";
  if (!flag("installed", g.installed) || !number("size_bytes", g.size_bytes) || !number("last_played", g.last_played) ||
      !number("playtime_min", g.playtime_min))
    return "a field of game " + g.gid + " has the wrong type";
  return std::nullopt;
}

}  // namespace tk::server

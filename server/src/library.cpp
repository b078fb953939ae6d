#include "library.h"

#include <algorithm>

#include "common/text.h"

namespace tk::server {
namespace {

std::string defaultCover(const common::GameRecord& g) {
  if (g.source == "steam" && !g.app_id.empty() && g.app_id.find_first_not_of("0123456789") == std::string::npos)
    return "steam:" + g.app_id;
  return "";
}

}  // namespace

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
    const common::GameRecord& newest = reports[i].game;
    LibraryEntry e{newest};
    bool sized = newest.installed;
    for (++i; i < reports.size() && reports[i].game.gid == newest.gid; ++i) {
      const common::GameRecord& g = reports[i].game;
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
    if (flag != flags.end() && flag->gid == newest.gid) e.art_choice = flag->steam_art;
    if (!e.art_choice.empty() && e.art_choice != "-") {
      e.steam_art = e.art_choice;
      e.cover.clear();
      e.cover_icon = false;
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
  common::Json j = e.game;
  j.update({{"favourite", e.favourite},
            {"hidden", e.hidden},
            {"custom_title", e.custom_title},
            {"cover", e.cover},
            {"cover_icon", e.cover_icon},
            {"tracked_min", e.tracked_min},
            {"same_as", e.same_as},
            {"notes", own ? e.notes : std::string()},
            {"collections", own ? e.collections : std::vector<std::int64_t>()},
            {"steam_art", e.steam_art}});
  return j;
}

bool wantsFoundArt(const LibraryEntry& e) { return e.cover.empty() && e.art_choice.empty(); }

std::string syncedCover(const LibraryEntry& e) {
  if (e.cover.empty() && !e.art_choice.empty() && e.art_choice != "-") return "steam:" + e.art_choice;
  return e.cover;
}

std::optional<std::string> readSyncedGame(const common::Json& j, common::GameRecord& g) {
  if (!j.is_object()) return "each game must be an object";
  auto wrong = common::readGameRecord(j, g);
  auto text = [&](std::string_view name, const std::string& value, std::size_t max) {
    return wrong != name && value.size() <= max && common::validUTF8(value) == value;
  };
  if (!text("gid", g.gid, 200) || g.gid.empty()) return "a game has no valid gid";
  if (!text("source", g.source, 20) || !common::knownSource(g.source)) return "unknown launcher in game " + g.gid;
  if (!text("title", g.title, 600) || !text("app_id", g.app_id, 200) || !text("detail", g.detail, 2000))
    return "a text of game " + g.gid + " is not valid or too long";
  if (wrong) return "a field of game " + g.gid + " has the wrong type";
  for (auto* n : {&g.size_bytes, &g.last_played, &g.playtime_min}) *n = std::max<std::int64_t>(0, *n);
  return std::nullopt;
}

}  // namespace tk::server

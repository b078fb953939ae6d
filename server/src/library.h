#pragma once
// A user's library as the server answers it: the union of what their PCs report, with
// the owner's flags and the picture fields. Pure functions over what the store holds.
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "store/store.h"

namespace tk::server {

struct LibraryEntry {
  common::GameRecord game;
  bool favourite = false;
  bool hidden = false;
  std::string custom_title;
  std::string cover;
  bool cover_icon = false;
  std::int64_t tracked_min = 0;  // the program's recorded play, on every PC
  std::string same_as;            // as stored; a gid no longer in the library reads ""
  std::string notes;
  std::vector<std::int64_t> collections;  // the owner's collections that hold it
  // The Steam app whose picture the entry shows when `cover` is "": the owner's choice,
  // else the one its title finds (Api::findArt); "" for none.
  std::string steam_art;
  std::string art_choice;  // the owner's, as stored (store::GameFlags::steam_art)
};

// One entry per game that some PC reports: installed when any PC has it installed, the
// size from a PC that has it installed, the largest last-played time and playtime, the
// other fields from the newest report; a kept picture, else Steam's for a Steam game,
// unless the owner chose a Steam app's picture, which is shown in their place.
// The recorded play raises the playtime to its own sum (a launcher that counts time
// counted those sessions too, so the two are never added) and the last-played time to
// its latest end. `reports` are ordered by gid, newest first; the rest by gid.
std::vector<LibraryEntry> mergeLibrary(const std::vector<store::Report>& reports,
                                       const std::vector<store::GameFlags>& flags,
                                       const std::vector<store::CoverInfo>& covers,
                                       const std::vector<store::PlayTotal>& play,
                                       const std::vector<store::CollectionGame>& collections);

// An entry as the lists answer it; the owner's notes and collections only in the owner's
// own list.
common::Json entryJSON(const LibraryEntry& e, bool own);

// Whether the entry wants a picture found by its title: it has none of its own, and the
// owner has neither chosen one nor refused them.
bool wantsFoundArt(const LibraryEntry& e);

// The `cover` the program is told of after a sync: a game whose picture the owner chose
// has one, and is sent none.
std::string syncedCover(const LibraryEntry& e);

// A game of a sync request, checked; the message says what is wrong otherwise.
std::optional<std::string> readSyncedGame(const common::Json& j, common::GameRecord& out);

}  // namespace tk::server

// Pictures for games their launchers give none (EA, Ubisoft, Battle.net, hand-added
// programs...): the Steam app of the same name, found by Steam's store search, shown
// through the Steam picture route; and the owner's own choice among the closest names.
#include "api.h"
#include "common/text.h"

namespace tk::server {
namespace {

constexpr std::size_t kChoices = 8;

const std::string& displayTitle(const LibraryEntry& e) { return e.custom_title.empty() ? e.game.title : e.custom_title; }

}  // namespace

// Collects the entries that want art with their search terms, asks for all the terms in one call,
// then writes each match back through the pointers. Those point into entries, so the vector must
// not grow or be sorted in between.
void Api::findArt(std::int64_t user, std::vector<LibraryEntry>& entries) {
  std::vector<std::pair<LibraryEntry*, std::string>> wanting;
  std::vector<std::string> terms;
  for (auto& e : entries) {
    if (!wantsFoundArt(e)) continue;
    auto term = searchTerm(displayTitle(e));
    if (!term) continue;
    // A copy, because the next line moves the term away.
    terms.push_back(*term);
    wanting.emplace_back(&e, std::move(*term));
  }
  std::ranges::sort(terms);
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  auto found = searches_->matches(user, terms);
  for (auto& [e, term] : wanting)
    if (auto it = found.find(term); it != found.end()) e->steam_art = it->second;
}

void Api::artChoices(Call& call) {
  auto flags = ownGame(call);
  if (!flags) return;
  std::string asked = call.req.get_param_value("q");
  if (!call.req.has_param("q")) {
    // Only a missing q falls back to the game's title; an empty q stays empty.
    auto titles = gameTitles(call.who->user.id);
    asked = titles[flags->gid];
  }
  common::Json items = common::Json::array();
  // Text that yields no term answers an empty list, not an error.
  if (auto term = searchTerm(asked)) {
    auto got = searches_->search(*term);
    if (!got) return common::jsonErr(call.res, 503, "Steam's store can't be reached right now; try again later");
    for (const auto& i : closestItems(*got, *term, kChoices)) items.push_back({{"app_id", i.app_id}, {"name", i.name}});
  }
  common::writeJSON(call.res, 200, {{"items", items}});
}

void Api::putArt(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  constexpr const char* kSend = "send steam_art: a Steam app id, or null for none";
  auto art = body.find("steam_art");
  if (body.size() != 1 || art == body.end()) return common::jsonErr(call.res, 400, kSend);
  // null becomes "-", which can't be mistaken for an app id, those being digits.
  auto id = art->is_null() ? std::optional<std::string>("-") : readAppId(*art);
  if (!id) return common::jsonErr(call.res, 400, kSend);
  auto flags = ownGame(call);
  if (!flags) return;
  // The record is read whole, changed in one field and written back, so the game's other flags are
  // kept.
  flags->steam_art = *id;
  store_->putFlags(call.who->user.id, *flags);
  libraryChanged(call.who->user.id);
  call.res.status = 204;
}

}  // namespace tk::server

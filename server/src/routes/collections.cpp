// The owner's collections: named lists of their games, private to them.
#include <algorithm>

#include "api.h"
#include "common/text.h"

namespace tk::server {
namespace {

constexpr std::int64_t kMostCollections = 200;
constexpr std::size_t kLongestName = 40;
constexpr std::size_t kMostGames = 10000;  // added and removed in one request

}  // namespace

void Api::listCollections(Call& call) {
  auto list = store_->collections(call.who->user.id);
  std::ranges::stable_sort(list, [](const auto& a, const auto& b) { return common::compareNames(a.name, b.name) < 0; });
  common::Json out = common::Json::array();
  for (const auto& c : list) out.push_back({{"id", c.id}, {"name", c.name}, {"games", c.games}});
  call.res.set_header("Cache-Control", "no-store");
  common::writeJSON(call.res, 200, out);
}

std::optional<Api::CollectionName> Api::collectionName(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return std::nullopt;
  auto name = body.find("name");
  std::string text = name != body.end() && name->is_string() ? name->get<std::string>() : "";
  text = std::string(common::trimUnicodeSpace(common::validUTF8(text) == text ? text : ""));
  if (text.empty() || common::codePoints(text) > kLongestName) {
    common::jsonErr(call.res, 400, "a collection's name has 1 to 40 characters");
    return std::nullopt;
  }
  return CollectionName{text, common::unicodeLower(text)};
}

bool Api::collectionNamed(Call& call, store::NameOutcome outcome) {
  using enum store::NameOutcome;
  if (outcome == Taken) common::jsonErr(call.res, 409, "you already have a collection with that name");
  if (outcome == TooMany) common::jsonErr(call.res, 400, "you can have at most 200 collections");
  if (outcome == NotFound) common::jsonErr(call.res, 404, "not found");
  return outcome == Done;
}

void Api::createCollection(Call& call) {
  auto name = collectionName(call);
  if (!name) return;
  std::int64_t id = 0;
  if (!collectionNamed(call, store_->createCollection(call.who->user.id, name->text, name->key, kMostCollections, id)))
    return;
  common::writeJSON(call.res, 200, {{"id", id}});
}

void Api::renameCollection(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  auto name = collectionName(call);
  if (!name || !collectionNamed(call, store_->renameCollection(call.who->user.id, id, name->text, name->key))) return;
  call.res.status = 204;
}

void Api::deleteCollection(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  if (!store_->deleteCollection(call.who->user.id, id)) return common::jsonErr(call.res, 404, "not found");
  libraryChanged(call.who->user.id);
  call.res.status = 204;
}

void Api::changeCollection(Call& call) {
  std::int64_t id = 0;
  common::Json body;
  if (!idSegment(call, 0, id) || !bodyObject(call, body)) return;
  constexpr const char* kSend = "send add and remove, lists of games";
  auto add = body.value("add", common::Json::array()), remove = body.value("remove", common::Json::array());
  if (!add.is_array() || !remove.is_array()) return common::jsonErr(call.res, 400, kSend);
  if (add.size() + remove.size() > kMostGames) return common::jsonErr(call.res, 400, "at most 10000 games at once");
  std::vector<std::string> added, removed;
  // A game leaves a collection whether or not a PC still reports it; only one the
  // library has can come in.
  if (!gidList(call, add, kSend, true, added) || !gidList(call, remove, kSend, false, removed)) return;
  if (!store_->changeCollection(call.who->user.id, id, added, removed)) return common::jsonErr(call.res, 404, "not found");
  libraryChanged(call.who->user.id);
  call.res.status = 204;
}

}  // namespace tk::server

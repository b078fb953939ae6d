// Friends, blocks and share links, and who may see which pictures. Whatever a user may
// not see answers 404 exactly like what doesn't exist, and a block is never revealed.
#include "api.h"

namespace tk::server {
namespace {

bool validToken(const std::string& t) {
  return t.size() >= 10 && t.size() <= 64 &&
         t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") == std::string::npos;
}

void servePicture(Response& res, store::Picture p) {
  res.status = 200;
  // The address names the version, so a picture never changes under it.
  res.set_header("Cache-Control", "private, max-age=31536000, immutable");
  res.set_content(std::move(p.data), p.type);
}

}  // namespace

std::vector<LibraryEntry> Api::visibleLibrary(std::int64_t user) {
  auto all = library(user);
  std::erase_if(all, [](const LibraryEntry& e) { return e.hidden; });
  return all;
}

void Api::listFriends(Call& call) {
  common::Json friends = common::Json::array(), blocked = common::Json::array();
  for (const auto& c : store_->contacts(call.who->user.id)) {
    if (c.state == "blocked") {
      blocked.push_back({{"id", c.id}, {"username", c.username}});
      continue;
    }
    std::size_t games = c.state == "friend" ? visibleLibrary(c.id).size() : 0;
    friends.push_back({{"id", c.id}, {"username", c.username}, {"state", c.state}, {"games", games}});
  }
  common::writeJSON(call.res, 200, {{"friends", friends}, {"blocked", blocked}});
}

void Api::addFriend(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  auto name = body.find("username");
  if (name == body.end() || !name->is_string() || name->get<std::string>().empty())
    return common::jsonErr(call.res, 400, "send a username");
  auto other = store_->userByName(name->get<std::string>());
  if (!other) return common::jsonErr(call.res, 404, "there is no user of that name");
  if (other->id == call.who->user.id) return common::jsonErr(call.res, 400, "you can't add yourself");
  switch (store_->requestFriend(call.who->user.id, other->id, now())) {
    case store::FriendRequestOutcome::YouBlocked:
      return common::jsonErr(call.res, 400, "you blocked this user; unblock them first");
    case store::FriendRequestOutcome::Friends:
      return common::writeJSON(call.res, 200, {{"accepted", true}});
    case store::FriendRequestOutcome::Sent:
      return common::writeJSON(call.res, 200, {{"accepted", false}});
  }
}

void Api::acceptFriend(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  if (!store_->acceptFriend(call.who->user.id, id)) return common::jsonErr(call.res, 404, "no such friend request");
  call.res.status = 204;
}

void Api::removeFriend(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  if (!store_->unfriend(call.who->user.id, id)) return common::jsonErr(call.res, 404, "no such friend");
  call.res.status = 204;
}

void Api::blockUser(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  if (id == call.who->user.id || !store_->userById(id)) return common::jsonErr(call.res, 404, "no such user");
  store_->block(call.who->user.id, id);
  call.res.status = 204;
}

void Api::unblockUser(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  if (!store_->unblock(call.who->user.id, id)) return common::jsonErr(call.res, 404, "no such block");
  call.res.status = 204;
}

void Api::friendLibrary(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  if (!store_->areFriends(call.who->user.id, id)) return common::jsonErr(call.res, 404, "no such friend");
  common::Json games = common::Json::array();
  auto entries = visibleLibrary(id);
  findArt(id, entries);
  for (const auto& e : entries) games.push_back(entryJSON(e, false));
  common::writeJSON(call.res, 200, {{"games", games}});
}

void Api::getCover(Call& call) {
  std::int64_t owner = 0;
  if (!idSegment(call, 0, owner)) return;
  const std::string& gid = call.segments.at(1);
  bool mine = owner == call.who->user.id;
  if (!mine && !store_->areFriends(call.who->user.id, owner)) return common::jsonErr(call.res, 404, "no such picture");
  if (!mine && !inLibrary(owner, gid, true)) return common::jsonErr(call.res, 404, "no such picture");
  auto picture = store_->cover(owner, gid, formFor(call));
  if (!picture) return common::jsonErr(call.res, 404, "no such picture");
  servePicture(call.res, std::move(*picture));
}

void Api::getShare(Call& call) { common::writeJSON(call.res, 200, {{"token", store_->shareToken(call.who->user.id)}}); }

void Api::newShare(Call& call) {
  std::string token = randomToken(24);
  store_->setShareToken(call.who->user.id, token);
  common::writeJSON(call.res, 200, {{"token", token}});
}

void Api::stopShare(Call& call) {
  store_->setShareToken(call.who->user.id, "");
  call.res.status = 204;
}

std::optional<store::User> Api::sharer(Call& call) {
  const std::string& token = call.segments.at(0);
  auto owner = validToken(token) ? store_->userByShareToken(token) : std::nullopt;
  if (!owner) common::jsonErr(call.res, 404, "this link doesn't work any more");
  return owner;
}

void Api::sharedLibrary(Call& call) {
  auto owner = sharer(call);
  if (!owner) return;
  common::Json games = common::Json::array();
  auto entries = visibleLibrary(owner->id);
  findArt(owner->id, entries);
  for (const auto& e : entries) games.push_back(entryJSON(e, false));
  common::writeJSON(call.res, 200, {{"username", owner->username}, {"games", games}});
}

void Api::sharedCover(Call& call) {
  auto owner = sharer(call);
  if (!owner) return;
  const std::string& gid = call.segments.at(1);
  auto picture = inLibrary(owner->id, gid, true) ? store_->cover(owner->id, gid, formFor(call)) : std::nullopt;
  if (!picture) return common::jsonErr(call.res, 404, "no such picture");
  servePicture(call.res, std::move(*picture));
}

}  // namespace tk::server

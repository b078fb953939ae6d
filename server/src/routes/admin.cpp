// Administration: accounts, invite codes and the activity log. An administrator never
// changes or deletes their own account here, so there is always one left.
#include "api.h"
#include "common/text.h"

namespace tk::server {
namespace {

constexpr std::size_t kActivityListed = 500;

// The target of a route on a user: an existing account that is not the caller's.
std::optional<store::User> otherUser(store::Store& store, std::int64_t id, std::int64_t self, Response& res) {
  if (id == self) {
    common::jsonErr(res, 400, "you can't change your own account here");
    return std::nullopt;
  }
  auto user = store.userById(id);
  if (!user) common::jsonErr(res, 404, "no such user");
  return user;
}

}  // namespace

void Api::adminUsers(Call& call) {
  common::Json list = common::Json::array();
  std::map<std::int64_t, std::int64_t> saves;
  for (auto [user, used] : store_->savesUsedByUser()) saves[user] = used;
  for (const auto& u : store_->users())
    list.push_back({{"id", u.id},
                    {"username", u.username},
                    {"role", u.role},
                    {"disabled", u.disabled},
                    {"last_login", u.last_login},
                    {"saves_used", saves.contains(u.id) ? saves[u.id] : 0}});
  common::writeJSON(call.res, 200, list);
}

void Api::adminPatchUser(Call& call) {
  std::int64_t id = 0;
  common::Json body;
  if (!idSegment(call, 0, id) || !bodyObject(call, body)) return;
  auto user = otherUser(*store_, id, call.who->user.id, call.res);
  if (!user) return;
  auto disabled = body.find("disabled");
  auto role = body.find("role");
  bool one = body.size() == 1 && ((disabled != body.end() && disabled->is_boolean()) ||
                                  (role != body.end() && role->is_string() && (*role == "admin" || *role == "user")));
  if (!one) return common::jsonErr(call.res, 400, "send one of disabled (true or false) or role (admin or user)");
  std::string detail;
  if (disabled != body.end()) {
    store_->setDisabled(id, disabled->get<bool>());
    // Its sessions stop working at once, and don't come back when it is enabled again.
    if (disabled->get<bool>()) store_->deleteSessions(id);
    detail = user->username + (disabled->get<bool>() ? " disabled" : " enabled");
  } else {
    store_->setRole(id, role->get<std::string>());
    detail = user->username + " is now " + (*role == "admin" ? "an administrator" : "a user");
  }
  log(call.who->user.username, "account changed", detail);
  call.res.status = 204;
}

void Api::adminResetUser(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  auto user = otherUser(*store_, id, call.who->user.id, call.res);
  if (!user) return;
  std::string password = randomCode(3);
  store_->setPassword(id, hashPassword(password));
  store_->deleteSessions(id);
  log(call.who->user.username, "account changed", "new password for " + user->username);
  common::writeJSON(call.res, 200, {{"password", password}});
}

void Api::adminDeleteUser(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  auto user = otherUser(*store_, id, call.who->user.id, call.res);
  if (!user) return;
  store_->deleteUser(id);
  libraryChanged(id);
  log(call.who->user.username, "account deleted", user->username);
  call.res.status = 204;
}

void Api::adminInvites(Call& call) {
  common::Json list = common::Json::array();
  for (const auto& i : store_->invites(now()))
    list.push_back({{"id", i.id},
                    {"code", i.code},
                    {"note", i.note},
                    {"uses_left", i.uses_left},
                    {"expires_at", i.expires_at}});
  common::writeJSON(call.res, 200, list);
}

void Api::adminCreateInvite(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  std::string note;
  std::int64_t uses = 1, days = 14;
  auto get = [&](const char* name, auto& out) {
    auto it = body.find(name);
    if (it == body.end() || it->is_null()) return true;
    using T = std::decay_t<decltype(out)>;
    if constexpr (std::is_same_v<T, std::string>) {
      if (!it->is_string()) return false;
    } else if (!it->is_number_integer()) {
      return false;
    }
    out = it->get<T>();
    return true;
  };
  if (!get("note", note) || common::validUTF8(note) != note || common::codePoints(note) > 60)
    return common::jsonErr(call.res, 400, "a note has at most 60 characters");
  if (!get("uses", uses) || uses < 1 || uses > 10) return common::jsonErr(call.res, 400, "uses must be 1 to 10");
  if (!get("days", days) || days < 1 || days > 90) return common::jsonErr(call.res, 400, "days must be 1 to 90");
  std::string code;
  do code = randomCode(2);
  while (!store_->createInvite(code, note, uses, now(), now() + days * 24 * 3600));
  log(call.who->user.username, "invite made", code + (note.empty() ? "" : " (" + note + ")"));
  common::writeJSON(call.res, 200, {{"code", code}});
}

void Api::adminDeleteInvite(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  auto code = store_->deleteInvite(id);
  if (!code) return common::jsonErr(call.res, 404, "no such invite");
  log(call.who->user.username, "invite deleted", *code);
  call.res.status = 204;
}

void Api::adminActivity(Call& call) {
  common::Json list = common::Json::array();
  for (const auto& a : store_->activity(kActivityListed))
    list.push_back({{"at", a.at}, {"username", a.username}, {"action", a.action}, {"detail", a.detail}});
  common::writeJSON(call.res, 200, list);
}

}  // namespace tk::server

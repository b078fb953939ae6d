// Accounts and sessions: registering with an invite, signing in and out, the password,
// deleting the account, and the list of one's own sessions.
#include <thread>

#include "api.h"
#include "common/base64.h"
#include "common/crypto.h"
#include "common/text.h"

namespace tk::server {
namespace {

constexpr std::string_view kWrongLogin = "wrong username or password";

// A hash that no password matches, checked when the username is unknown so that a
// failed sign-in takes as long either way.
const std::string& dummyHash() {
  static const std::string hash = hashPassword(common::base64Encode(common::randomBytes(24)));
  return hash;
}

std::string text(const common::Json& body, const char* name) {
  auto it = body.find(name);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> usernameProblem(const std::string& name) {
  bool ok = name.size() >= 3 && name.size() <= 20 &&
            std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  if (!ok) return "a username has 3 to 20 letters or digits (a-z, 0-9)";
  return std::nullopt;
}

std::optional<std::string> passwordProblem(const std::string& password) {
  std::size_t n = common::codePoints(password);
  if (common::validUTF8(password) != password || n < 8 || n > 256) return "a password has 8 to 256 characters";
  return std::nullopt;
}

common::Json userJSON(const store::User& u) { return {{"id", u.id}, {"username", u.username}, {"role", u.role}}; }

// Invite codes are shown in capitals with a dash; people type them as they like.
std::string normaliseInvite(const std::string& code) {
  std::string out;
  for (char c : code) {
    if (c == '-' || c == ' ') continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (out.size() == 10) return out.substr(0, 5) + "-" + out.substr(5);
  return out;
}

}  // namespace

void Api::login(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  std::string name = text(body, "username"), password = text(body, "password");
  std::string key = common::unicodeLower(name), address = clientAddress(call.req);

  auto verdict = throttle_->check(key, address, now());
  if (verdict.refusedFor > 0) {
    call.res.set_header("Retry-After", std::to_string(verdict.refusedFor));
    return common::jsonErr(call.res, 429, "too many failed sign-ins; try again in a few minutes");
  }
  if (verdict.slow) std::this_thread::sleep_for(opt_.slowLogin);

  auto user = name.empty() ? std::nullopt : store_->userByName(name);
  bool matches = verifyPassword(user ? user->password_hash : dummyHash(), password) && user;
  if (!matches) {
    throttle_->failed(key, address, now());
    return common::jsonErr(call.res, 401, kWrongLogin);
  }
  throttle_->succeeded(key);
  if (user->disabled) return common::jsonErr(call.res, 403, "this account is disabled");
  store_->setLastLogin(user->id, now());
  startSession(call, *user);
  log(user->username, "login", "");
  common::writeJSON(call.res, 200, {{"user", userJSON(*user)}});
}

void Api::registerUser(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  std::string invite = normaliseInvite(text(body, "invite")), name = text(body, "username"),
              password = text(body, "password");
  if (auto problem = usernameProblem(name)) return common::jsonErr(call.res, 400, *problem);
  if (auto problem = passwordProblem(password)) return common::jsonErr(call.res, 400, *problem);

  store::User user;
  switch (store_->registerUser(invite, name, hashPassword(password), now(), user)) {
    case store::RegisterOutcome::BadInvite:
      return common::jsonErr(call.res, 400, "this invite code is not valid");
    case store::RegisterOutcome::NameTaken:
      return common::jsonErr(call.res, 409, "this username is taken");
    case store::RegisterOutcome::Created:
      break;
  }
  startSession(call, user);
  log(user.username, "register", user.role == "admin" ? "administrator, invite " + invite : "invite " + invite);
  common::writeJSON(call.res, 200, {{"user", userJSON(user)}});
}

void Api::logout(Call& call) {
  if (auto token = common::cookieValue(call.req, "tk_session"); token && !token->empty())
    store_->deleteSessionByToken(common::sha256(*token));
  expireCookie(call.res);
  call.res.status = 204;
}

void Api::me(Call& call) { common::writeJSON(call.res, 200, {{"user", userJSON(call.who->user)}}); }

void Api::changePassword(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  auto user = withPassword(call, text(body, "current"), "the current password is wrong");
  if (!user) return;
  std::string next = text(body, "new");
  if (auto problem = passwordProblem(next)) return common::jsonErr(call.res, 400, *problem);
  store_->setPassword(user->id, hashPassword(next));
  store_->deleteSessions(user->id, call.who->session_id);
  log(user->username, "password change", "");
  call.res.status = 204;
}

void Api::deleteMe(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  auto user = withPassword(call, text(body, "password"), "the password is wrong");
  if (!user) return;
  store_->deleteUser(user->id);
  libraryChanged(user->id);
  log(user->username, "account deleted", "by its owner");
  expireCookie(call.res);
  call.res.status = 204;
}

void Api::listSessions(Call& call) {
  common::Json list = common::Json::array();
  for (const auto& s : store_->sessions(call.who->user.id, now()))
    list.push_back({{"id", s.id},
                    {"user_agent", s.user_agent},
                    {"created_at", s.created_at},
                    {"current", s.id == call.who->session_id}});
  common::writeJSON(call.res, 200, list);
}

void Api::deleteSession(Call& call) {
  std::int64_t id = 0;
  if (!idSegment(call, 0, id)) return;
  if (!store_->deleteSession(call.who->user.id, id)) return common::jsonErr(call.res, 404, "no such session");
  if (id == call.who->session_id) expireCookie(call.res);
  call.res.status = 204;
}

}  // namespace tk::server

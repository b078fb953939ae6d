/*
 * Carries a request from its header to its answer. admit() marks it as under way, checks its
 * origin, finds its route and its caller; route() then runs the handler or hands over to the
 * website or a release, and handle() compresses the result. A request with a body is admitted in
 * bodyPolicy() and brings that result along to route(), while quick() tries the same path without
 * waiting for the database. open() must build the store before whatever borrows it and start the
 * background threads last. drain() relies on the busy token that each admitted request holds.
 */
#include "api.h"

#include <sodium.h>

#include <algorithm>
#include <semaphore>

#include "common/base64.h"
#include "common/crypto.h"
#include "common/log.h"
#include "common/url.h"
#include "compression.h"
#include "pictures.h"
#include "update/release.h"

namespace tk::server {
namespace {

constexpr std::int64_t kSessionDays = 30;
// 30 * 24 * 3600 = 2,592,000 seconds, used both for the stored expiry and for the cookie's
// Max-Age, so the two run out together.
constexpr std::int64_t kSessionLife = kSessionDays * 24 * 3600;
// A session's expiry moves on with its use, at most once a day, so reads stay reads.
constexpr std::int64_t kSessionTouch = 24 * 3600;
constexpr std::int64_t kFirstInviteDays = 7;
// The addresses outside /api/ whose answers come from the database: each system's release.
std::optional<std::string_view> releaseSystemOf(std::string_view path) {
  if (path == "/download/TarnekLauncher.exe") return update::kWindows;
  if (path == "/download/TarnekLauncher") return update::kLinux;
  return std::nullopt;
}

// The store and the kept sessions are keyed by this digest; the token itself goes only into the
// cookie.
std::string tokenHash(const std::string& token) { return common::sha256(token); }

bool changes(const std::string& method) { return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE"; }

// The origin (scheme, host and port) of a URL given on the command line.
std::string originOf(const std::string& url) {
  // Browsers send Origin without a path, and admit() compares it as text, so a path left on the
  // public URL would refuse each change a page sends. A URL that doesn't parse is kept as given.
  auto u = common::parseURL(url);
  if (!u) return url;
  return u->scheme + "://" + u->host;
}

// Each hash holds 64 MiB for a moment: a few at a time keep a burst of sign-ins from
// taking all of the server's memory.
std::counting_semaphore<4> hashing(4);

// Holds one of the four permits for its scope, so the permit also comes back when hashPassword
// throws.
struct HashingSlot {
  HashingSlot() { hashing.acquire(); }
  ~HashingSlot() { hashing.release(); }
};

}  // namespace

std::string hashPassword(const std::string& password) {
  HashingSlot slot;
  char out[crypto_pwhash_STRBYTES];
  // The result is a null-terminated string that holds its own random salt and costs. Hashing the
  // same password twice therefore gives different texts, which can't be compared directly.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw store::StoreError("password hashing ran out of memory");
  return out;
}

bool verifyPassword(const std::string& hash, const std::string& password) {
  HashingSlot slot;
  // Salt and costs are read from the hash itself, so older hashes still verify after the costs in
  // hashPassword change.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string randomToken(std::size_t bytes) {
  std::string token = common::base64Encode(common::randomBytes(bytes));
  // "+" and "/" have meanings of their own in URLs. With the padding gone too, 32 bytes give 43
  // characters and 12 bytes give 16.
  for (char& c : token) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (token.ends_with('=')) token.pop_back();
  return token;
}

std::string randomCode(int groups) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 letters
  std::string bytes = common::randomBytes(5 * groups), out;
  for (int i = 0; i < 5 * groups; ++i) {
    if (i > 0 && i % 5 == 0) out.push_back('-');
    // 256 is a multiple of the 32 letters, so the remainder favours none of them; another alphabet
    // size could. A byte of 37 gives 37 % 32 = 5, the letter F. Two groups make ten letters and
    // one dash.
    out.push_back(kAlphabet[std::uint8_t(bytes[i]) % kAlphabet.size()]);
  }
  return out;
}

Api::Api(Options opt) : opt_(std::move(opt)) {
  if (!opt_.now)
    opt_.now = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
  // Reduced to its origin before secure_ is read from it; secure_ then decides the cookie's Secure
  // attribute and the Strict-Transport-Security header.
  opt_.publicURL = originOf(opt_.publicURL);
  secure_ = opt_.publicURL.starts_with("https://");
  routes();
}

common::Expected<std::unique_ptr<Api>> Api::open(Options opt) {
  // A negative result is the only failure: libsodium returns 1 when it was started before.
  if (sodium_init() < 0) return common::fail("libsodium could not start");
  std::unique_ptr<Api> api(new Api(std::move(opt)));
  auto at = store::parseLocation(api->opt_.database, api->opt_.data / "tarnek.db");
  if (!at) return common::fail("--database wants sqlite:PATH or a postgresql:// address, not " + api->opt_.database);
  // A bare file name has an empty parent path, so there is no folder to create.
  if (auto folder = std::filesystem::path(at->where).parent_path(); at->engine == store::Dialect::SQLite && !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return common::fail("data folder " + folder.string() + ": " + ec.message());
  }
  try {
    api->store_ = store::Store::open(*at);
    api->throttle_.emplace(*api->store_);
    // The callback keeps a plain pointer: the Api stays at its address when the unique_ptr is
    // moved to the caller, and it owns the searches that call back.
    auto* a = api.get();
    api->searches_ = std::make_unique<ArtSearches>(
        *api->store_,
        ArtSearchSettings{a->opt_.steamStore, a->opt_.storeSearchPace, a->opt_.storeSearchTimeout}, a->opt_.now,
        [a](const std::vector<std::int64_t>& users) {
          for (auto user : users) a->libraryChanged(user);
        });
    if (at->engine == store::Dialect::SQLite) api->adoptReleaseFile();
    api->saveBytes_ = std::make_unique<SaveBytes>(
        *api->store_, at->engine == store::Dialect::SQLite ? api->opt_.data / "saves" : std::filesystem::path());
    api->saveBytes_->clearUnfinished();
  } catch (const std::exception& e) {
    return common::fail(e.what());
  }
  // Set before the threads start, so neither can read it while it is being written. Starting them
  // after the try block also means that a failed open has no thread to stop.
  api->leaseHolder_ = randomToken(12);
  api->savesKeeper_ = std::jthread([a = api.get()](std::stop_token stop) { a->keepSaves(stop); });
  api->converter_ = std::jthread([a = api.get()](std::stop_token stop) { a->convertStoredPictures(stop); });
  return api;
}

void Api::convertStoredPictures(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  while (!stop.stop_requested()) {
    try {
      // Progress is kept in the database alone: each round asks again for up to eight pictures,
      // and the thread ends at the first empty answer.
      auto some = store_->picturesWithoutWebP(8);
      if (some.empty()) return;
      for (const auto& p : some) {
        if (stop.stop_requested()) return;
        auto forms = webpFormsOf(p.data, p.card);
        store_->putWebP(p, forms.full, forms.card);
      }
    } catch (const std::exception& e) {
      // The database is away: try again in a minute.
      common::logLine(std::string("converting stored pictures to WebP: ") + e.what());
      std::unique_lock lock(mu);
      // The predicate is always false, so only the minute running out or a stop request ends the
      // wait; shutting down doesn't have to sit out the minute.
      cv.wait_for(lock, stop, std::chrono::minutes(1), [] { return false; });
    }
  }
}

std::string Api::clientAddress(const Request& req) const {
  auto peer = common::parseIP(req.remote_addr);
  // Addresses are compared parsed, so two spellings of one address match. X-Real-IP is read only
  // from a listed proxy, as any client could send it; one that doesn't parse falls back to the
  // peer's address.
  bool proxied = peer && std::ranges::any_of(opt_.trustedProxies, [&](const std::string& p) { return common::parseIP(p) == peer; });
  std::string forwarded = proxied ? req.get_header_value("X-Real-IP") : "";
  return common::parseIP(forwarded) ? forwarded : req.remote_addr;
}

std::optional<std::string> Api::firstAdminInvite() {
  return store_->firstAdminInvite([] { return randomCode(2); }, now(), now() + kFirstInviteDays * 24 * 3600);
}

std::optional<Api::RouteMatch> Api::matchRoute(const Request& req) const {
  // Placeholders name one segment of the path as it was sent: a game id may hold an
  // encoded "/", which must not split it. Each segment is decoded after the match.
  std::string_view target = req.target.empty() ? std::string_view(req.path) : std::string_view(req.target);
  // The query is cut off before matching; without a "?" find gives npos and substr keeps the whole
  // target.
  auto m = routes_.match(req.method, target.substr(0, target.find('?')));
  if (!m) return std::nullopt;
  for (auto& s : m->segments) s = common::unescapePathSegment(s);
  return m;
}

common::BodyPolicy Api::bodyPolicy(const Request& req, Response& res) {
  auto admitted = admitGuarded(req, res);
  if (!admitted) return {.answered = true};
  // The website's pages take no body; a small one is read and ignored.
  common::BodyPolicy policy{.limit = 64 * 1024};
  if (const auto& m = admitted->match) {
    policy = {.stream = m->handler->stream, .limit = m->handler->maxBody};
    if (auto header = m->handler->header) {
      // The segments are copied, not moved, because route() needs them again once the body is
      // read. The call has no stream and no busy token: the token stays in `admitted`.
      Call call{req, res, m->segments, nullptr, admitted->who, nullptr};
      try {
        if (!(this->*header)(call)) return {.answered = true};
      } catch (const std::exception& e) {
        failed(req, res, e);
        return {.answered = true};
      }
    }
  }
  // Travels with the request to route(), which then neither checks it again nor marks it twice.
  // The busy token inside keeps drain() waiting while the body is still arriving.
  policy.admitted = std::move(*admitted);
  return policy;
}

// The count goes up before draining_ is read, while drain() sets draining_ before it reads the
// count. So either this call sees the drain or the drain sees this request; in the other order one
// could slip between the two.
std::shared_ptr<void> Api::busy() {
  // Counted without a lock, as every request of every loop passes here; the lock only
  // orders the last one's wake-up call with drain()'s wait.
  ++busyCount_;
  auto done = [this](void*) {
    if (--busyCount_ == 0 && draining_) {
      std::scoped_lock lock(busyMu_);
      busyCv_.notify_all();
    }
  };
  if (draining_) {
    // Takes back the count made above, and wakes drain() if this was the last one.
    done(nullptr);
    return nullptr;
  }
  // The pointer is only a token: its deleter lowers the count and doesn't delete the Api.
  return std::shared_ptr<void>(this, done);
}

// Returns once the count is zero or `limit` has passed, even with requests still running, and
// leaves draining_ set.
void Api::drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(busyMu_);
  draining_ = true;
  busyCv_.wait_for(lock, limit, [this] { return busyCount_ == 0; });
}

void Api::handle(const Request& req, Response& res, const common::BodyReader* stream) {
  route(req, res, stream);
  compressAnswer(req, res);
}

bool Api::quick(const Request& req, Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  // The website's files are all in memory; the release comes from the database.
  if (!req.path.starts_with("/api/")) {
    // Left to the pool, since serving a release reads the database.
    if (releaseSystemOf(req.path)) return false;
    handle(req, res, nullptr);
    return true;
  }
  bool wouldWait = false;
  std::optional<Admitted> admitted;
  try {
    admitted = admit(req, res, true, &wouldWait);
  } catch (const std::exception&) {
    // Nothing is answered here: false has the request run again through handle(), which writes the
    // failure if it happens again.
    return false;  // answered as it should be on the pool
  }
  if (!admitted) {
    // Tells "can't say without waiting" from a final refusal. An unknown /api/ path gets its 404
    // right here, while a session that isn't kept goes to the pool.
    if (wouldWait) return false;
    compressAnswer(req, res);
    return true;  // refused without a wait: draining, no such route...
  }
  Call call{req, res, std::move(admitted->match->segments), nullptr, std::move(admitted->who), std::move(admitted->busy)};
  try {
    // `kept` is set, as admit() with keptOnly lets in no route without it. False passes the
    // request on, but an exception is answered here as a failure.
    if (!(this->*admitted->match->handler->kept)(call)) return false;
  } catch (const std::exception& e) {
    failed(req, res, e);
  }
  compressAnswer(req, res);
  return true;
}

// The checks run in a fixed order: draining, method and origin, route, then caller. With keptOnly,
// `wouldWait` must not be null, as it is written through unchecked.
std::optional<Api::Admitted> Api::admit(const Request& req, Response& res, bool keptOnly, bool* wouldWait) {
  common::securityHeaders(res);
  if (secure_) res.set_header("Strict-Transport-Security", "max-age=31536000");
  auto held = busy();
  if (!held) {
    res.set_header("Connection", "close");
    common::jsonErr(res, 503, "the server is restarting; try again in a moment");
    return std::nullopt;
  }
  if (!req.path.starts_with("/api/")) {
    // No match is set, which is how route() knows to serve a release or the website.
    if (req.method == "GET" || req.method == "HEAD") return Admitted{std::move(held)};
    common::textErr(res, 405, "method not allowed");
    return std::nullopt;
  }
  auto refuse = [&](int status, std::string_view message) {
    common::jsonErr(res, status, message);
    return std::nullopt;
  };
  if (changes(req.method)) {
    // A missing Origin passes, as clients other than browsers may send none; X-TK is still
    // required. A page of another site can't add that header without a CORS preflight.
    if (auto o = req.get_header_value("Origin"); !o.empty() && o != opt_.publicURL) return refuse(403, "cross-site request");
    if (req.get_header_value("X-TK") != "1") return refuse(403, "missing X-TK header");
  }
  auto m = matchRoute(req);
  if (!m) return refuse(404, "not found");
  auto waits = [&] {
    *wouldWait = true;
    return std::nullopt;
  };
  if (keptOnly && !m->handler->kept) return waits();
  Admitted admitted{std::move(held), std::move(m)};
  if (auto access = admitted.match->handler->access; access != Access::Anyone) {
    admitted.who = keptOnly ? keptCaller(req) : authenticate(req, res);
    // An unkept session may still be valid in the database, so on the event loop this is a reason
    // to wait and not yet a 401.
    if (!admitted.who && keptOnly) return waits();
    if (!admitted.who) return refuse(401, "sign in first");
    if (access == Access::Admin && admitted.who->user.role != "admin") return refuse(403, "only administrators can do that");
  }
  return admitted;
}

std::optional<Api::Admitted> Api::admitGuarded(const Request& req, Response& res) {
  try {
    return admit(req, res);
  } catch (const std::exception& e) {
    failed(req, res, e);
    return std::nullopt;
  }
}

void Api::failed(const Request& req, Response& res, const std::exception& e) {
  common::logLine(std::string("request failed: ") + req.method + " " + req.path + ": " + e.what());
  // Drops whatever the handler had half written, headers and cookies included, so the security
  // headers have to be set again. The exception's text goes to the log and not to the client.
  res = Response{};
  common::securityHeaders(res);
  auto* db = dynamic_cast<const store::StoreError*>(&e);
  if (db && db->kind == store::StoreError::Unavailable) {
    res.set_header("Retry-After", "5");
    common::jsonErr(res, 503, "the database is unavailable, try again shortly");
  } else if (db && db->kind == store::StoreError::DiskFull) {
    common::jsonErr(res, 503, "the server's disk is full");
  } else {
    common::jsonErr(res, 500, "the server had a problem; try again later");
  }
}

void Api::route(const Request& req, Response& res, const common::BodyReader* stream) {
  // A request with a body was let in by bodyPolicy before the body was read.
  auto* given = std::any_cast<Admitted>(&req.admitted);
  // Copied because the request is const; the copy shares the busy token. Without an admission from
  // bodyPolicy() the checks run here.
  auto admitted = given ? std::optional<Admitted>(*given) : admitGuarded(req, res);
  if (!admitted) return;
  if (!admitted->match) {
    // The token is handed on so that a download which outlives this call still counts as under
    // way.
    if (auto system = releaseSystemOf(req.path)) return serveRelease(*system, res, std::move(admitted->busy));
    return website(req, res);
  }
  Call call{req, res, std::move(admitted->match->segments), stream, std::move(admitted->who), std::move(admitted->busy)};
  try {
    (this->*admitted->match->handler->fn)(call);
  } catch (const std::exception& e) {
    failed(req, res, e);
  }
}

std::optional<store::SessionUser> Api::keptCaller(const Request& req) {
  auto token = common::cookieValue(req, "tk_session");
  auto commits = store_->commitsSoFar();
  if (!token || token->empty() || !commits) return std::nullopt;
  auto who = keptSessions_.find(tokenHash(*token), *commits, now());
  // A session due for its daily touch needs a write, so it is left to authenticate(). None means
  // "not known here", not "signed out".
  if (!who || now() - who->seen_at >= kSessionTouch) return std::nullopt;
  return who;
}

std::optional<store::SessionUser> Api::authenticate(const Request& req, Response& res) {
  auto token = common::cookieValue(req, "tk_session");
  if (!token || token->empty()) return std::nullopt;
  const std::string hash = tokenHash(*token);
  // Read before the lookup: a commit that lands while it runs leaves what it read
  // stale from the start, and the session is looked up again next time.
  const auto commits = store_->commitsSoFar();
  // A kept session counts only for the commit number it was kept under. Without a number the
  // database is asked and nothing is kept.
  auto who = commits ? keptSessions_.find(hash, *commits, now()) : std::nullopt;
  if (!who) {
    who = store_->sessionByToken(hash, now());
    if (who && commits) keptSessions_.keep(hash, *commits, *who);
  }
  // Once 86,400 seconds have passed since the last touch, the stored expiry and the cookie both
  // move to 30 days from now. Renewing just one would let the other end the session early.
  if (who && now() - who->seen_at >= kSessionTouch) {
    store_->touchSession(who->session_id, now(), now() + kSessionLife);
    res.set_header("Set-Cookie", cookie(*token, kSessionLife));
  }
  return who;
}

std::string Api::cookie(const std::string& token, std::int64_t maxAge) const {
  // Secure is left out on a plain http origin, where browsers would generally refuse the cookie
  // and nobody could stay signed in.
  return "tk_session=" + token + "; Path=/; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Lax" +
         (secure_ ? "; Secure" : "");
}

void Api::startSession(Call& call, const store::User& user) {
  std::string token = randomToken(32);
  std::string agent = call.req.get_header_value("User-Agent").substr(0, 300);
  store_->createSession(user.id, tokenHash(token), agent, now(), now() + kSessionLife);
  call.res.set_header("Set-Cookie", cookie(token, kSessionLife));
}

// Max-Age=0 makes the browser drop the cookie; name and path must be those it was set with, which
// is why cookie() builds both.
void Api::expireCookie(Response& res) const { res.set_header("Set-Cookie", cookie("", 0)); }

bool Api::bodyObject(Call& call, common::Json& out) {
  auto j = common::readJSON(call.req, call.req.body.size());
  // Valid JSON that is an array or a bare value is refused too, so handlers can look up keys at
  // once. `out` is left untouched on failure.
  if (!j || !j->is_object()) {
    common::jsonErr(call.res, 400, "the request is not a JSON object");
    return false;
  }
  out = std::move(*j);
  return true;
}

bool Api::idSegment(Call& call, std::size_t i, std::int64_t& out) {
  const std::string& s = call.segments.at(i);
  std::int64_t v = 0;
  // Eighteen digits stay below the 64-bit limit of about 9.2e18, so stoll can't overflow. The
  // digit check shuts out the signs and spaces stoll would accept: "007" gives 7, while "+7", "0"
  // and an empty segment give 404.
  bool ok = !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
  if (ok) v = std::stoll(s);
  if (!ok || v <= 0) {
    common::jsonErr(call.res, 404, "not found");
    return false;
  }
  out = v;
  return true;
}

std::optional<store::User> Api::withPassword(Call& call, const std::string& password, std::string_view wrong) {
  // Read afresh from the store, so the check uses the current hash. call.who must be set, so this
  // is only for routes that need a signed-in user. An account deleted meanwhile gets the same
  // answer as a wrong password.
  auto user = store_->userById(call.who->user.id);
  if (user && verifyPassword(user->password_hash, password)) return user;
  common::jsonErr(call.res, 400, wrong);
  return std::nullopt;
}

void Api::log(const std::string& username, const std::string& action, const std::string& detail) {
  store_->log(now(), username, action, detail);
}

}  // namespace tk::server

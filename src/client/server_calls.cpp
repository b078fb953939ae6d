// The program's own requests to the account server: the library upload with its cover
// pictures, the played report and the release check all go through `call`.
#include <algorithm>
#include <map>
#include <set>

#include "client/app.h"
#include "common/build_settings.h"
#include "common/files.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/url.h"
#include "platform/platform.h"
#include "scan/util.h"

namespace tk::client {

namespace {

// Time and size limits for the requests below. The sizes are powers of two: 32u << 20 is
// 33,554,432 bytes (32 MiB), and 3u << 20 is 3 MiB.
constexpr auto kCallLimit = std::chrono::seconds(30);
constexpr std::size_t kMaxAnswer = 32u << 20;
constexpr std::size_t kMaxErrorBody = 4096;
constexpr std::size_t kMaxIcon = 1u << 20;
constexpr std::size_t kMaxPoster = 3u << 20;
constexpr int kUploadsPerSync = 40;

// What is left of the 30 seconds that every server request may take, within the deadline.
std::chrono::milliseconds timeLeft(Clock::time_point deadline) {
  // A deadline of time_point::max() stands for none and gets the full 30 seconds. Otherwise the
  // rest of the time is cut to 30 seconds and raised to at least 1 ms, so no zero or negative
  // timeout reaches a request: 12 s left gives 12000 ms, five minutes give 30000, a deadline just
  // passed gives 1.
  auto left = deadline == Clock::time_point::max() ? kCallLimit : deadline - Clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::min<Clock::duration>(left, kCallLimit));
  return std::max(ms, std::chrono::milliseconds(1));
}

// The standard reason phrase of a status, for refusals that carry no message.
const char* reasonPhrase(long status) {
  static const std::map<long, const char*> phrases = {
      {300, "Multiple Choices"},   {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"},          {304, "Not Modified"},      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"},       {401, "Unauthorized"},
      {403, "Forbidden"},          {404, "Not Found"},         {405, "Method Not Allowed"},
      {408, "Request Timeout"},    {409, "Conflict"},          {410, "Gone"},
      {413, "Request Entity Too Large"}, {415, "Unsupported Media Type"}, {422, "Unprocessable Entity"},
      {429, "Too Many Requests"},  {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"},        {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  // A status outside the table gives empty text, never null, so `call` can build a std::string
  // from it.
  auto it = phrases.find(status);
  return it == phrases.end() ? "" : it->second;
}

}  // namespace

// Gives the configured server address only when it parses, names a host and uses http or https;
// `call` relies on this before it sends anything.
common::Expected<common::URL> App::serverURL() {
  auto u = common::parseURL(cfg_->get().server_url);
  if (!u || u->hostname.empty() || (u->scheme != "https" && u->scheme != "http")) return common::fail("no server set");
  return *u;
}

// Sends one request and turns the outcome into JSON or an error. A status below 300 gives the
// parsed body, or null for a blank one; any other status becomes an error that carries the
// server's own message where there is one. `path` must start with a slash, since it is appended to
// the bare base address.
common::Expected<common::Json> App::call(Clock::time_point deadline, const std::string& method, const std::string& path,
                                         std::string body, std::string contentType) {
  if (auto u = serverURL(); !u) return std::unexpected(u.error());
  if (Clock::now() >= deadline) return common::fail(method + " " + path + ": deadline passed");
  std::string base = cfg_->get().server_url;
  while (base.ends_with('/')) base.pop_back();
  common::HttpRequest req{.method = method, .url = base + path, .body = std::move(body)};
  req.headers = {{"X-TK", "1"}, {"User-Agent", userAgent()}};
  if (!contentType.empty()) req.headers.emplace_back("Content-Type", contentType);
  if (auto token = cfg_->session(); !token.empty()) req.headers.emplace_back("Cookie", "tk_session=" + token);
  req.timeout = timeLeft(deadline);
  // One byte above the limit, so that an answer of exactly 32 MiB still fits.
  req.maxBody = kMaxAnswer + 1;
  req.followRedirects = true;
  auto res = common::send(req);
  if (!res) return std::unexpected(res.error());
  if (res->status < 300) {
    // A cut answer is refused before parsing, as part of a JSON text can't stand for the whole.
    if (res->truncated) return common::fail("answer too large");
    if (common::trimSpace(res->body).empty()) return common::Json(nullptr);
    // With exceptions turned off, a syntax error gives a discarded value, which has to be checked
    // before use.
    auto json = common::Json::parse(res->body, nullptr, false);
    if (json.is_discarded()) return common::fail("invalid JSON in the server's answer");
    return json;
  }
  std::string message;
  // Only the first 4096 bytes of a refusal are parsed. A longer JSON body is cut, fails to parse
  // and falls through to the status line below.
  auto err = common::Json::parse(res->body.substr(0, kMaxErrorBody), nullptr, false);
  if (err.is_object())
    if (auto it = err.find("error"); it != err.end() && it->is_string()) message = it->get<std::string>();
  // Without a message the status speaks for itself: 503 gives "503 Service Unavailable", and 418,
  // which has no phrase in the table, gives just "418".
  if (message.empty()) {
    std::string phrase = reasonPhrase(res->status);
    message = std::to_string(res->status) + (phrase.empty() ? "" : " " + phrase);
  }
  return common::fail(message);
}

// Builds the address a poster is fetched from, or nothing unless it is https and its host ends
// with one of the poster domains. Size parameters are replaced by our own: a query of
// "?w=300&v=2#a" becomes "?h=900&resize=1&v=2&w=600".
std::optional<std::string> posterRequestURL(const std::string& address) {
  auto u = common::parseURL(address);
  if (!u || u->scheme != "https") return std::nullopt;
  std::string host = common::unicodeLower(u->hostname);
  bool allowed = false;
  for (std::string_view domain : build::posterDomains)
    if (host.size() > domain.size() && host.ends_with(domain)) allowed = true;
  if (!allowed) return std::nullopt;

  // The query with the size we ask for, keys in sorted order.
  std::string path = u->rest;
  if (auto hash = path.find('#'); hash != std::string::npos) path.erase(hash);
  // A multimap sorts by key yet keeps repeated keys, in the order they came.
  std::multimap<std::string, std::string> query;
  if (auto q = path.find('?'); q != std::string::npos) {
    std::string_view rest = std::string_view(path).substr(q + 1);
    while (!rest.empty()) {
      auto amp = rest.find('&');
      std::string_view pair = rest.substr(0, amp);
      rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
      if (pair.empty()) continue;
      auto eq = pair.find('=');
      // A key without "=" is kept with an empty value, so "a" is written back as "a=".
      query.emplace(std::string(pair.substr(0, eq)), eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1)));
    }
    path.erase(q);
  }
  // This erases all copies of each key, so the sizes added next are the only ones.
  for (const char* key : {"h", "resize", "w"}) query.erase(key);
  query.emplace("h", "900");
  query.emplace("resize", "1");
  query.emplace("w", "600");
  std::string url = u->scheme + "://" + u->host + (path.empty() ? "/" : path);
  char sep = '?';
  for (const auto& [k, v] : query) {
    url += sep + k + "=" + v;
    sep = '&';
  }
  return url;
}

// Gives the poster's bytes, or nothing on any failure, which `sync` takes as a game without a
// picture. Only a complete 200 answer below 3 MiB counts.
std::optional<std::string> App::fetchPoster(Clock::time_point deadline, const std::string& address) {
  auto url = posterRequestURL(address);
  if (!url || Clock::now() >= deadline) return std::nullopt;
  auto res = common::send({.method = "GET", .url = *url, .timeout = timeLeft(deadline), .maxBody = kMaxPoster,
                           .followRedirects = true});
  if (!res || res->status != 200 || res->truncated || res->body.size() >= kMaxPoster) return std::nullopt;
  return res->body;
}

// Uploads the scanned library, then sends pictures for games that the answer shows without a
// cover. The returned error concerns the library upload alone; a picture that fails is logged and
// the loop goes on.
std::optional<common::Error> App::sync(Clock::time_point deadline, const scan::Result& result) {
  common::Json body{{"games", common::Json::array()}, {"sources", result.sources}};
  for (const auto& g : result.games) body["games"].push_back(g);
  auto answer = call(deadline, "POST", "/api/library/sync", body.dump(), "application/json");
  if (!answer) return answer.error();
  if (!answer->is_null() && !answer->is_array()) return common::Error{"unexpected answer to the library upload"};

  std::set<std::string> covered;
  if (answer->is_array())
    for (const auto& entry : *answer) {
      if (!entry.is_object()) return common::Error{"unexpected answer to the library upload"};
      // A missing member reads as empty text, so an entry without "cover" counts as uncovered. A
      // member of another type, null included, ends the sync with an error.
      auto gid = entry.value("gid", common::Json("")), cover = entry.value("cover", common::Json(""));
      if (!gid.is_string() || !cover.is_string()) return common::Error{"unexpected answer to the library upload"};
      if (!cover.get<std::string>().empty()) covered.insert(gid.get<std::string>());
    }

  int uploads = 0;
  for (const auto& g : result.games) {
    if (covered.contains(g.gid) || uploads >= kUploadsPerSync) continue;
    std::optional<std::string> picture;
    bool poster = false;
    // The icon file takes precedence. If it can't be read the picture is empty and the game is
    // skipped, without trying its poster.
    if (!g.icon_path.empty()) {
      // One open for the check and the read: the file checked is the file sent.
      picture = common::readOthersFile(common::u8path(g.icon_path), kMaxIcon - 1).value_or("");
    } else if (!g.poster_url.empty()) {
      picture = fetchPoster(deadline, g.poster_url);
      poster = true;
    }
    if (!picture || picture->empty()) continue;
    std::string path = "/api/library/" + common::escapePathSegment(g.gid) + "/icon" + (poster ? "?poster=1" : "");
    if (auto put = call(deadline, "PUT", path, std::move(*picture), "application/octet-stream"); !put)
      common::logLine("icon " + g.gid + ": " + put.error().message);
    // Failed uploads count too, while games without a usable picture don't. With 100 uncovered
    // games that all have pictures, 40 are tried and 60 are left for a later sync.
    ++uploads;
  }
  return std::nullopt;
}

void App::info(const Request&, Response& res) {
  bool busy = scanning();
  common::Json found = common::Json::object();
  std::int64_t at = 0;
  {
    // The lock covers only the copying of the last scan's facts. Before there are any, "found"
    // stays an empty object and "last_scan" is 0.
    std::scoped_lock lock(scanMu_);
    if (lastFacts_) {
      for (const auto& [k, v] : lastFacts_->found) found[k] = v;
      at = lastFacts_->at;
    }
  }
  writeJSON(res, 200,
            common::Json{{"version", Version},
                         {"server_url", cfg_->get().server_url},
                         {"logged_in", !cfg_->session().empty()},
                         {"scanning", busy},
                         {"last_scan", at},
                         {"found", found},
                         {"big_screen", startsBig()}});
}

void App::openURL(const Request& req, Response& res) {
  auto body = readJSON(req);
  std::optional<std::string> url;
  if (!body || !body->is_object() || !readMember(*body, "url", url)) return jsonErr(res, 400, "invalid JSON");
  // An unset url is checked as empty text and refused, so `*url` below is reached only with a
  // value. Other schemes, such as file:, never get to the system's opener.
  auto u = common::parseURL(url.value_or(""));
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->hostname.empty())
    return jsonErr(res, 400, "only web links");
  (void)platform::shellOpen(*url);
  res.status = 204;
}

}  // namespace tk::client

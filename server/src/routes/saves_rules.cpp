// Where each game keeps its saves: the community's save-location manifest, fetched once a
// day by one server of those sharing the database, imported as a whole or not at all, and
// matched to a library's games.
#include <cstdio>
#include <unordered_map>

#include "api.h"
#include "common/crypto.h"
#include "common/encoding.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/http_client.h"
#include "common/log.h"
#include "common/text.h"
#include "saves_manifest.h"

namespace tk::server {
namespace {

constexpr std::int64_t kDay = 24 * 3600;
constexpr std::int64_t kRetry = 3600;           // after a failed fetch
// The request's own timeout is 10 of these 15 minutes, and nothing renews the lease while
// importManifest works, so a longer timeout needs a longer lease.
constexpr std::int64_t kLease = 15 * 60;        // one fetch and import, at most
constexpr std::int64_t kMaxDocument = 256 << 20;  // about 18 MB today
constexpr std::size_t kMostGames = 10'000;
constexpr const char* kBusy = "another server is reading the save-location manifest now";

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

struct Download {
  File file{nullptr, &std::fclose};
  std::string etag;
  bool unchanged = false;  // 304: the kept import stands
};

// The document, from an https address (kept in a temporary file while it arrives, so the
// import reads it as a stream too) or from a file.
common::Expected<Download> fetchDocument(const std::string& where, const std::string& etag) {
  Download d;
  if (!where.starts_with("https://") && !where.starts_with("http://")) {
    d.file.reset(common::openFile(where, "rb"));
    if (!d.file) return common::fail("can't open " + where);
    return d;
  }
  d.file.reset(std::tmpfile());
  if (!d.file) return common::fail("no room for the download");
  common::HttpRequest req{.url = where, .timeout = std::chrono::minutes(10), .followRedirects = true};
  if (!etag.empty()) req.headers.emplace_back("If-None-Match", etag);
  long status = 0;
  std::optional<std::int64_t> length;
  std::int64_t got = 0;
  bool tooLarge = false, unwritten = false;
  common::StreamHandlers h;
  h.onHeaders = [&](long s, const std::string&, const common::Headers& headers) {
    status = s;
    common::HttpResponse head{.headers = headers};
    d.etag = head.header("ETag");
    length = common::parseInt64(head.header("Content-Length"));
  };
  h.onData = [&](std::string_view data) {
    got += static_cast<std::int64_t>(data.size());
    // The assignment sets the flag and its negation gives false, which stops the stream. Both
    // flags are tested before sent below, so the cause is reported and not just a failed download.
    // The piece that crosses the limit is counted but not written.
    if (got > kMaxDocument) return !(tooLarge = true);
    if (std::fwrite(data.data(), 1, data.size(), d.file.get()) != data.size()) return !(unwritten = true);
    return true;
  };
  auto sent = common::stream(req, h);
  if (tooLarge) return common::fail("the manifest is larger than 256 MiB");
  if (unwritten) return common::fail("no room for the download");
  if (!sent) return common::fail("the download failed: " + sent.error().message);
  if (status == 304) {
    d.unchanged = true;
    return d;
  }
  if (status != 200) return common::fail("the download answered " + std::to_string(status));
  // Compared only where the header was there and read as a number: 1000 announced and 900 received
  // is refused, no length at all is accepted.
  if (length && *length != got) return common::fail("the download ended early");
  // Writing left the position at the end, so without this the import would read nothing.
  std::rewind(d.file.get());
  return d;
}

// What a game of the library is found by, in the order the keys are tried.
struct GameKeys {
  std::string steam, gog, lutris, title;
};

// "steam:620" with the prefix "steam:" gives "620"; a gid of another launcher gives an empty
// string, which the lookups take as no such key.
std::string idAfter(const std::string& gid, std::string_view prefix) {
  return gid.starts_with(prefix) ? gid.substr(prefix.size()) : "";
}

}  // namespace

// Takes the lease, fetches, and feeds each entry into an import that counts only once commit is
// reached; a return before that leaves the kept rules in place. The result is an error, busy when
// the lease was not granted, the kept state after a 304, or the new state.
common::Expected<Api::ManifestImported> Api::importManifest() {
  // keepSaves and an admin request can get here at once, and both go by the same leaseHolder_, so
  // the lease alone is not what keeps them apart.
  std::scoped_lock lock(manifestMu_);
  if (!store_->takeManifestLease(leaseHolder_, now(), now() + kLease)) return ManifestImported{.busy = true};
  // Stays 0 until a 304 or a commit. EndLease holds it by reference and hands over the value it
  // has when the call ends, so a failure doesn't pass for a check.
  std::int64_t checked = 0;
  struct EndLease {
    Api& api;
    std::int64_t& checked;
    ~EndLease() {
      try {
        api.store_->endManifestLease(api.leaseHolder_, checked);
      } catch (const std::exception& e) {
        common::logLine(std::string("saves manifest: its lease ends by itself: ") + e.what());
      }
    }
  } end{*this, checked};

  auto kept = store_->manifestState();
  // The ETag is sent only while entries are kept: with none, a 304 would leave nothing to match
  // games by.
  auto doc = fetchDocument(opt_.savesManifest, kept.entries > 0 ? kept.etag : "");
  if (!doc) return std::unexpected(doc.error());
  if (doc->unchanged) {
    checked = now();
    return ManifestImported{.state = kept};
  }

  auto import = store_->beginManifestImport();
  // Held back until the document is read through, since an alias may come before the entry it
  // names.
  std::vector<std::pair<std::string, std::string>> aliases;
  std::int64_t games = 0;
  common::Sha256Stream hash;
  std::FILE* in = doc->file.get();
  auto read = readManifest(
      [&](char* buffer, std::size_t size) {
        std::size_t n = std::fread(buffer, 1, size, in);
        hash.update({buffer, n});
        return n;
      },
      [&](ManifestEntry&& e) {
        if (!e.alias.empty()) {
          aliases.emplace_back(std::move(e.title), std::move(e.alias));
          return;
        }
        ++games;
        std::string title = common::normaliseTitle(e.title);
        auto id = import->addRule({e.title, common::Json(e.cloud).dump(), e.files.dump(), e.registry.dump()});
        for (auto n : e.steam) import->addKey(store::RuleKey::Steam, std::to_string(n), id);
        for (auto n : e.gog) import->addKey(store::RuleKey::Gog, std::to_string(n), id);
        if (!e.lutris.empty()) import->addKey(store::RuleKey::Lutris, e.lutris, id);
        if (!title.empty()) import->addKey(store::RuleKey::Title, title, id);
      });
  if (read) return common::fail(*read);
  // fread also returns 0 on an error, which readManifest can't tell from the end of the document.
  if (std::ferror(in)) return common::fail("the manifest couldn't be read back");
  // Whole-number division: with 5 kept, 2 games pass and 1 is refused. With none or one kept the
  // bound is 0 and nothing is refused.
  if (games < kept.entries / 2)
    return common::fail("the manifest has " + std::to_string(games) + " games, fewer than half of the " +
                        std::to_string(kept.entries) + " kept: refused as damaged");

  // An alias names its entry by title; one of an alias is followed once.
  std::unordered_map<std::string, std::string> aliasOf(aliases.begin(), aliases.end());
  for (const auto& [title, target] : aliases) {
    std::string entry = target;
    // With A naming B and B naming C, A gets a key to entry C. If C is an alias too, or the chain
    // comes back to A, the next line skips it.
    if (auto again = aliasOf.find(entry); again != aliasOf.end()) entry = again->second;
    if (aliasOf.contains(entry)) continue;
    std::string key = common::normaliseTitle(title);
    if (auto id = key.empty() ? 0 : import->ruleTitled(entry)) import->addKey(store::RuleKey::Title, key, id);
  }
  std::string version = doc->etag.empty() ? common::hexEncode(hash.finish()) : doc->etag;
  import->commit(version, now(), games, doc->etag);
  checked = now();
  common::logLine("saves manifest: " + std::to_string(games) + " games imported");
  return ManifestImported{.state = store_->manifestState()};
}

void Api::keepSaves(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::int64_t nextSweep = 0, nextFetch = 0;
  while (!stop.stop_requested()) {
    try {
      // The time moves on only after the sweep returns: one that throws is tried again at the next
      // poll, and the fetch below waits with it.
      if (now() >= nextSweep) {
        sweepSaves();
        nextSweep = now() + 3600;
      }
      if (!opt_.savesManifest.empty() && now() >= nextFetch) {
        auto state = store_->manifestState();
        if (state.checked_at == 0 || now() - state.checked_at >= kDay) {
          auto done = importManifest();
          // Being busy is not an error and sets no delay, so the next poll looks again. A fetch
          // that returns an error waits an hour.
          if (!done) {
            common::logLine("saves manifest: " + done.error().message);
            nextFetch = now() + kRetry;
          }
        }
      }
    } catch (const std::exception& e) {
      // The database is away: the next look tries again.
      common::logLine(std::string("saves: ") + e.what());
    }
    std::unique_lock lock(mu);
    // Nothing notifies cv and the predicate is false, so the wait ends when savesPoll runs out or
    // on a stop request, which wakes it early.
    cv.wait_for(lock, stop, opt_.savesPoll, [] { return false; });
  }
}

// Turns each game into up to four keys, looks up each kind of key in one go for all the games,
// then picks one rule per game and answers in the order asked. A game without a rule still gets a
// row, with empty lists.
void Api::savesRules(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  auto list = body.find("games");
  if (list == body.end() || !list->is_array())
    return common::jsonErr(call.res, 400, "send games: a list of gid, source, title and app_id");
  if (list->size() > kMostGames) return common::jsonErr(call.res, 400, "at most 10000 games at once");
  std::vector<std::string> gids;
  std::vector<GameKeys> keys;
  for (const auto& g : *list) {
    auto text = [&](const char* name) {
      auto* v = g.is_object() ? common::member(g, name) : nullptr;
      return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    std::string gid = text("gid");
    if (gid.empty() || gid.size() > 200 || common::validUTF8(gid) != gid)
      return common::jsonErr(call.res, 400, "a game has no valid gid");
    std::string appId = text("app_id");
    std::string steam = idAfter(gid, "steam:");
    // For a steam: gid, an app_id that was sent goes before the id in the gid: "steam:10" with
    // app_id "20" is looked up as 20. For other gids app_id is ignored.
    keys.push_back({steam.empty() ? "" : appId.empty() ? steam : appId, idAfter(gid, "gog:"), idAfter(gid, "lutris:"),
                    common::normaliseTitle(text("title"))});
    gids.push_back(std::move(gid));
  }

  // Read once, and its gen goes with both lookups, so keys and rules are asked of the same import
  // even if another is committed meanwhile.
  auto state = store_->manifestState();
  // The first entry (in document order) of each key.
  using Kind = store::RuleKey;
  std::map<Kind, std::unordered_map<std::string, std::int64_t>> found;
  for (auto kind : {Kind::Steam, Kind::Gog, Kind::Lutris, Kind::Title}) {
    std::vector<std::string> wanted;
    for (const auto& k : keys) {
      const std::string& key = kind == Kind::Steam ? k.steam : kind == Kind::Gog ? k.gog : kind == Kind::Lutris ? k.lutris : k.title;
      if (!key.empty()) wanted.push_back(key);
    }
    std::ranges::sort(wanted);
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (state.gen == 0 || wanted.empty()) continue;
    for (auto& [key, rule] : store_->ruleIds(state.gen, kind, wanted)) found[kind].emplace(std::move(key), rule);
  }
  std::vector<std::int64_t> chosen;
  for (const auto& k : keys) {
    std::int64_t rule = 0;
    for (auto [kind, key] : {std::pair{Kind::Steam, &k.steam}, {Kind::Gog, &k.gog}, {Kind::Lutris, &k.lutris}, {Kind::Title, &k.title}}) {
      // The first kind that finds a rule wins; a key that finds none falls through, so an unknown
      // Steam id can still match by title.
      if (rule || key->empty()) continue;
      if (auto it = found[kind].find(*key); it != found[kind].end()) rule = it->second;
    }
    // 0 is kept for a game with no rule, so that chosen stays in step with keys and gids.
    chosen.push_back(rule);
  }
  std::vector<std::int64_t> ids;
  for (auto id : chosen)
    if (id) ids.push_back(id);
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::unordered_map<std::int64_t, store::SaveRules> rules;
  if (!ids.empty())
    for (auto& [id, r] : store_->rules(state.gen, ids)) rules.emplace(id, std::move(r));

  common::Json games = common::Json::array();
  for (std::size_t i = 0; i < gids.size(); ++i) {
    auto it = chosen[i] ? rules.find(chosen[i]) : rules.end();
    if (it == rules.end()) {
      games.push_back({{"gid", gids[i]}, {"entry", ""}, {"cloud", common::Json::array()}, {"files", common::Json::array()},
                       {"registry", common::Json::array()}});
      continue;
    }
    const auto& r = it->second;
    games.push_back({{"gid", gids[i]},
                     {"entry", r.title},
                     {"cloud", common::Json::parse(r.cloud)},
                     {"files", common::Json::parse(r.files)},
                     {"registry", common::Json::parse(r.registry)}});
  }
  common::Json answer{{"manifest", {{"version", state.version}, {"updated", state.updated}}}, {"games", std::move(games)}};
  std::string text = answer.dump() + "\n";
  // Worked out before text is moved into the response below. A new manifest version changes it
  // even where the rules of these games stayed the same.
  std::string etag = common::contentTag(state.version + "\n" + text);
  call.res.set_header("ETag", etag);
  call.res.set_header("Cache-Control", "private, no-cache");
  if (common::noneMatchHits(call.req.get_header_value("If-None-Match"), etag)) {
    call.res.status = 304;
    return;
  }
  call.res.status = 200;
  call.res.set_content(std::move(text), "application/json");
}

void Api::adminSavesManifest(Call& call) {
  if (opt_.savesManifest.empty()) return common::jsonErr(call.res, 502, "this server reads no save-location manifest");
  auto done = importManifest();
  if (!done) return common::jsonErr(call.res, 502, done.error().message);
  if (done->busy) return common::jsonErr(call.res, 502, kBusy);
  log(call.who->user.username, "saves manifest read", std::to_string(done->state.entries) + " games");
  common::writeJSON(call.res, 200, {{"entries", done->state.entries}, {"updated", done->state.updated}});
}

void Api::adminSavesManifestState(Call& call) {
  auto state = store_->manifestState();
  common::writeJSON(call.res, 200, {{"entries", state.entries}, {"updated", state.updated}, {"version", state.version}});
}

}  // namespace tk::server

// The library routes: the program's sync after each scan, the owner's reads and flags,
// and the played report.
#include <algorithm>

#include "api.h"
#include "compression.h"
#include "common/log.h"
#include "common/text.h"
#include "library.h"
#include "pictures.h"

namespace tk::server {
namespace {

constexpr std::size_t kMaxGames = 20000;
// A PC whose session has ended keeps counting for this long after its last sync, so
// that signing out or changing the password never empties a library.
constexpr std::int64_t kEndedPCDays = 30;
constexpr std::int64_t kCachedLibrarySeconds = 60;
// The JSON of the libraries a server keeps (their compressed forms add about a fifth):
// 1,000 games take some 300 KiB.
constexpr std::size_t kCachedLibraryBytes = 32 << 20;
constexpr std::size_t kMaxIcon = 1 << 20, kMaxPoster = 3 << 20;
constexpr std::size_t kMaxNotes = 10000;
constexpr std::size_t kMostAtOnce = 10000;  // games of one change to many

}  // namespace

std::vector<LibraryEntry> Api::library(std::int64_t user) {
  return mergeLibrary(store_->reports(user, now(), now() - kEndedPCDays * 86400), store_->flags(user),
                      store_->covers(user), store_->playTotals(user), store_->collectionGames(user));
}

GameTitles Api::gameTitles(std::int64_t user) {
  GameTitles titles;
  // The newest report of a game comes first, and its title is the one the library shows.
  for (auto& r : store_->reports(user, now(), now() - kEndedPCDays * 86400)) titles.emplace(r.game.gid, std::move(r.game.title));
  for (auto& f : store_->flags(user))
    if (auto it = titles.find(f.gid); it != titles.end() && !f.custom_title.empty()) it->second = std::move(f.custom_title);
  return titles;
}

void Api::sync(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  auto games = body.find("games");
  auto sources = body.find("sources");
  if (games == body.end() || !(games->is_array() || games->is_null()) || sources == body.end() || !sources->is_array())
    return common::jsonErr(call.res, 400, "send games and sources");
  if (games->is_array() && games->size() > kMaxGames) return common::jsonErr(call.res, 400, "too many games");
  std::vector<std::string> listed;
  for (const auto& s : *sources) {
    if (!s.is_string() || !common::knownSource(s.get<std::string>())) return common::jsonErr(call.res, 400, "unknown launcher in sources");
    listed.push_back(s.get<std::string>());
  }
  std::vector<common::GameRecord> sent;
  if (games->is_array()) {
    sent.reserve(games->size());
    for (const auto& j : *games) {
      common::GameRecord g;
      if (auto problem = readSyncedGame(j, g)) return common::jsonErr(call.res, 400, *problem);
      // A launcher that is not listed failed its scan: what this PC reported of it stays.
      if (std::ranges::find(listed, g.source) != listed.end()) sent.push_back(std::move(g));
    }
  }
  store_->syncPC(call.who->user.id, call.who->session_id, sent, listed, now(), now() - kEndedPCDays * 86400);
  libraryChanged(call.who->user.id);
  common::Json answer = common::Json::array();
  for (const auto& e : library(call.who->user.id)) answer.push_back({{"gid", e.game.gid}, {"cover", syncedCover(e)}});
  common::writeJSON(call.res, 200, answer);
}

void Api::forgetLibrary(std::int64_t user) {
  if (auto it = libraryCache_.find(user); it != libraryCache_.end()) {
    libraryCacheBytes_ -= it->second->json.size();
    libraryCache_.erase(it);
  }
}

void Api::libraryChanged(std::int64_t user) {
  store_->bumpLibrary(user);
  std::scoped_lock lock(libraryMu_);
  forgetLibrary(user);
}

std::shared_ptr<Api::CachedLibrary> Api::keptLibraryAnswer(std::int64_t user, std::int64_t version) {
  std::scoped_lock lock(libraryMu_);
  if (auto it = libraryCache_.find(user); it != libraryCache_.end() && it->second->version == version &&
                                          now() - it->second->madeAt < kCachedLibrarySeconds)
    return it->second;
  return nullptr;
}

std::shared_ptr<Api::CachedLibrary> Api::cachedLibrary(std::int64_t user, std::int64_t version) {
  if (auto kept = keptLibraryAnswer(user, version)) return kept;
  auto made = std::make_shared<CachedLibrary>();
  made->madeAt = now();
  made->version = version;
  common::Json list = common::Json::array();
  auto entries = library(user);
  findArt(user, entries);
  for (const auto& e : entries) list.push_back(entryJSON(e, true));
  made->json = list.dump() + "\n";
  made->etag = common::contentTag(made->json);
  // Only a shortcut for the next revalidation: a database that takes no writes (a full
  // disk) must not cost the reader the library.
  try {
    store_->keepLibraryTag(user, version, made->etag, made->madeAt);
  } catch (const store::StoreError& e) {
    common::logLine(std::string("library: its tag was not kept: ") + e.what());
  }
  std::scoped_lock lock(libraryMu_);
  forgetLibrary(user);
  while (!libraryCache_.empty() && libraryCacheBytes_ + made->json.size() > kCachedLibraryBytes) {
    auto oldest = std::ranges::min_element(libraryCache_, {}, [](const auto& kept) { return kept.second->madeAt; });
    libraryCacheBytes_ -= oldest->second->json.size();
    libraryCache_.erase(oldest);
  }
  libraryCacheBytes_ += made->json.size();
  libraryCache_[user] = made;
  return made;
}

bool Api::libraryHeld(Call& call, common::Encoding enc) {
  const store::SessionUser& who = *call.who;
  // The browser holds the answer last made at this version, by any server.
  if (now() - who.library_tag_at >= kCachedLibrarySeconds ||
      !common::answerIfHeld(call.req, call.res, {.etag = who.library_tag, .varies = true}, enc))
    return false;
  call.res.set_header("Cache-Control", "private, no-cache");
  return true;
}

void Api::sendLibrary(Call& call, const std::shared_ptr<CachedLibrary>& lib, common::Encoding enc) {
  // The forms go out from the kept answer itself, shared by every request that sends it.
  common::Encoded body{.plain = lib->json, .etag = lib->etag, .varies = true, .owner = lib};
  if (enc == common::Encoding::br) body.br = lib->br;
  if (enc == common::Encoding::gzip) body.gzip = lib->gzip;
  // The browser keeps the answer and asks with its tag each time: an unchanged library
  // comes back as 304 with no body.
  call.res.set_header("Cache-Control", "private, no-cache");
  common::sendEncoded(call.req, call.res, body, "application/json");
}

void Api::getLibrary(Call& call) {
  const store::SessionUser& who = *call.who;
  auto enc = common::acceptedEncoding(call.req, true, true);
  if (libraryHeld(call, enc)) return;
  // The version came with the session, before the library is read: a change made
  // meanwhile leaves a newer version behind, and the answer made now is not taken for it.
  auto lib = cachedLibrary(who.user.id, who.library_version);
  // Each form is compressed once for as long as the answer is kept. Only the form this
  // client gets is touched: another request may be making the other one right now.
  auto make = [&](std::string& form, std::once_flag& once, std::atomic<bool>& ready) {
    std::call_once(once, [&] {
      form = compressAnswerBody(enc, lib->json).value_or("");
      ready = true;
    });
  };
  if (enc == common::Encoding::br) make(lib->br, lib->brMade, lib->brReady);
  if (enc == common::Encoding::gzip) make(lib->gzip, lib->gzipMade, lib->gzipReady);
  sendLibrary(call, lib, enc);
}

bool Api::keptLibrary(Call& call) {
  auto enc = common::acceptedEncoding(call.req, true, true);
  if (libraryHeld(call, enc)) return true;
  auto lib = keptLibraryAnswer(call.who->user.id, call.who->library_version);
  // The form this client takes must have been made already: making it is no work for the loop.
  bool ready = enc == common::Encoding::br ? lib && lib->brReady : enc == common::Encoding::gzip ? lib && lib->gzipReady : !!lib;
  if (!ready) return false;
  sendLibrary(call, lib, enc);
  return true;
}

bool Api::inLibrary(std::int64_t user, const std::string& gid, bool shownOnly) {
  return store_->hasGame(user, gid, now(), now() - kEndedPCDays * 86400, shownOnly);
}

std::optional<store::GameFlags> Api::ownGame(Call& call) {
  const std::string& gid = call.segments.at(0);
  if (!inLibrary(call.who->user.id, gid, false)) {
    common::jsonErr(call.res, 404, "that game is not in your library");
    return std::nullopt;
  }
  return store_->gameFlags(call.who->user.id, gid);
}

std::optional<store::Picture> Api::pictureBody(Call& call) {
  auto info = recognisePicture(call.req.body);
  if (!info) {
    common::jsonErr(call.res, 400, "the picture must be a PNG, JPEG, WebP or GIF file");
    return std::nullopt;
  }
  auto forms = webpFormsOf(call.req.body, true);
  return store::Picture{info->type, call.req.body, std::move(forms.full), std::move(forms.card)};
}

store::PictureForm Api::formFor(Call& call) {
  call.res.set_header("Vary", "Accept");
  if (!acceptsWebP(call.req.get_header_value("Accept"))) return store::PictureForm::stored;
  return call.req.get_param_value("size") == "card" ? store::PictureForm::card : store::PictureForm::webp;
}

void Api::patchGame(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  constexpr const char* kOneOf = "send one of favourite, hidden, title, same_as or notes";
  if (body.size() != 1) return common::jsonErr(call.res, 400, kOneOf);
  auto [name, value] = *body.items().begin();
  if (name == "same_as") return sameAs(call, value);
  bool ok = ((name == "favourite" || name == "hidden") && value.is_boolean()) ||
            ((name == "title" || name == "notes") && value.is_string());
  if (!ok) return common::jsonErr(call.res, 400, kOneOf);
  if (name == "notes") {
    const auto& text = value.get_ref<const std::string&>();
    if (common::validUTF8(text) != text || common::codePoints(text) > kMaxNotes)
      return common::jsonErr(call.res, 400, "notes have at most 10000 characters");
  }
  if (name == "title") {
    std::string t = value.get<std::string>();
    if (common::validUTF8(t) != t || common::codePoints(t) > 120)
      return common::jsonErr(call.res, 400, "a name has at most 120 characters");
  }
  auto flags = ownGame(call);
  if (!flags) return;
  if (name == "favourite") flags->favourite = value.get<bool>();
  if (name == "hidden") flags->hidden = value.get<bool>();
  if (name == "title") flags->custom_title = std::string(common::trimUnicodeSpace(value.get<std::string>()));
  if (name == "notes") flags->notes = value.get<std::string>();
  store_->putFlags(call.who->user.id, *flags);
  libraryChanged(call.who->user.id);
  call.res.status = 204;
}

bool Api::gidList(Call& call, const common::Json& gids, const char* notList, bool inLibraryOnly,
                  std::vector<std::string>& out) {
  std::unordered_set<std::string> have;
  if (inLibraryOnly && !gids.empty()) have = store_->libraryGids(call.who->user.id, now(), now() - kEndedPCDays * 86400);
  out.clear();
  out.reserve(gids.size());
  for (const auto& g : gids) {
    if (!g.is_string()) {
      common::jsonErr(call.res, 400, notList);
      return false;
    }
    if (inLibraryOnly && !have.contains(g.get_ref<const std::string&>())) {
      common::jsonErr(call.res, 400, g.get<std::string>() + " is not in your library");
      return false;
    }
    out.push_back(g.get<std::string>());
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return true;
}

// One flag of many games: all of them, or none when one isn't in the library.
void Api::patchMany(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  constexpr const char* kSend = "send gids and one of favourite or hidden";
  auto gids = body.find("gids");
  auto favourite = body.find("favourite"), hidden = body.find("hidden");
  bool one = (favourite != body.end()) != (hidden != body.end());
  auto flag = favourite != body.end() ? favourite : hidden;
  if (gids == body.end() || !gids->is_array() || body.size() != 2 || !one || !flag->is_boolean())
    return common::jsonErr(call.res, 400, kSend);
  if (gids->size() > kMostAtOnce) return common::jsonErr(call.res, 400, "at most 10000 games at once");
  std::vector<std::string> list;
  if (!gidList(call, *gids, kSend, true, list)) return;
  store_->setFlagOfMany(call.who->user.id, list, favourite != body.end() ? store::ManyFlag::Favourite : store::ManyFlag::Hidden,
                        flag->get<bool>());
  libraryChanged(call.who->user.id);
  call.res.status = 204;
}

// Joins the game to another entry's game ("gid"), keeps it apart ("-"), or leaves it to
// the titles ("").
void Api::sameAs(Call& call, const common::Json& value) {
  auto flags = ownGame(call);
  if (!flags) return;
  constexpr const char* kNotYours = "that game is not in your library";
  if (!value.is_string()) return common::jsonErr(call.res, 400, kNotYours);
  std::string other = value.get<std::string>();
  if (!other.empty() && other != "-" && (other.size() > 200 || !inLibrary(call.who->user.id, other, false)))
    return common::jsonErr(call.res, 400, kNotYours);
  flags->same_as = other;
  store_->putFlags(call.who->user.id, *flags);
  libraryChanged(call.who->user.id);
  call.res.status = 204;
}

void Api::putCover(Call& call) {
  auto flags = ownGame(call);
  if (!flags) return;
  auto picture = pictureBody(call);
  if (!picture) return;
  store_->putCover(call.who->user.id, call.segments.at(0), "own", *picture);
  // The newer choice: a Steam picture chosen before gives way to it.
  if (!flags->steam_art.empty() && flags->steam_art != "-") {
    flags->steam_art.clear();
    store_->putFlags(call.who->user.id, *flags);
  }
  libraryChanged(call.who->user.id);
  call.res.status = 204;
}

void Api::deleteCover(Call& call) {
  if (!ownGame(call)) return;
  store_->deleteCover(call.who->user.id, call.segments.at(0));
  libraryChanged(call.who->user.id);
  call.res.status = 204;
}

// The program's pictures for games without one: the game's icon, or a store poster.
void Api::putIcon(Call& call) {
  if (!ownGame(call)) return;
  bool poster = call.req.get_param_value("poster") == "1";
  if (call.req.body.size() >= (poster ? kMaxPoster : kMaxIcon))
    return common::jsonErr(call.res, 413, poster ? "a poster must be smaller than 3 MiB" : "an icon must be smaller than 1 MiB");
  auto picture = pictureBody(call);
  if (!picture) return;
  if (store_->putCover(call.who->user.id, call.segments.at(0), poster ? "poster" : "icon", *picture))
    libraryChanged(call.who->user.id);
  call.res.status = 204;
}

void Api::played(Call& call) {
  auto flags = ownGame(call);
  if (!flags) return;
  flags->played_at = now();
  store_->putFlags(call.who->user.id, *flags);
  libraryChanged(call.who->user.id);
  call.res.status = 204;
}

}  // namespace tk::server

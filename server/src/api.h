#pragma once
// The account server's HTTP interface: the /api/ routes with their conventions (JSON
// bodies, {"error": ...} failures, sessions by the tk_session cookie, X-TK and Origin
// checks on every change), the release downloads and the website.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <string>
#include <vector>

#include "common/http_reply.h"
#include "common/http_server.h"
#include "common/router.h"
#include "activity.h"
#include "art_searches.h"
#include "kept_sessions.h"
#include "library.h"
#include "saves_bytes.h"
#include "store/store.h"
#include "throttle.h"

namespace tk::server {

using common::Request;
using common::Response;

struct Options {
  std::filesystem::path data;     // the SQLite database, unless `database` names another place
  std::string database;           // "", "sqlite:PATH" or a postgresql:// URI (store::parseLocation)
  std::string publicURL;          // the origin users reach the server at
  std::string releaseKey;         // Base64 Ed25519 public key that releases must verify with
  std::string steamCDN = "https://cdn.cloudflare.steamstatic.com/steam/apps";  // + "/<app id>/..."
  // Steam's store, searched for the pictures of games their launchers give none, at most
  // one search every `storeSearchPace`.
  std::string steamStore = "https://store.steampowered.com";
  std::chrono::milliseconds storeSearchPace{500};
  std::chrono::milliseconds storeSearchTimeout{10000};
  const common::FileTree* web = nullptr;  // the web root: index.html, assets/, home/, icon.svg
  std::function<std::int64_t()> now;      // Unix seconds; the system clock when unset
  // Reverse proxies in front of the server (IP addresses): a request from one of them
  // comes from the address in its X-Real-IP header.
  std::vector<std::string> trustedProxies;
  // How long a sign-in attempt waits once its username or address has failed a few times.
  std::chrono::milliseconds slowLogin{1000};
  // Saves kept in the account: the largest file, each user's space (0: no backups), and
  // how many versions of a game are kept besides the ones marked kept.
  std::int64_t savesMaxFile = std::int64_t(512) << 20;
  std::int64_t savesQuota = std::int64_t(2) << 30;
  std::int64_t savesVersions = 10;
  // Where the save-location manifest is fetched from (an https address or a file); ""
  // fetches none.
  std::string savesManifest;
  // How often the saves' keeping looks at the clock (manifest due, bytes to sweep).
  std::chrono::milliseconds savesPoll{std::chrono::seconds(60)};
};

class Api {
 public:
  static common::Expected<std::unique_ptr<Api>> open(Options opt);

  // When no administrator exists: the one-use invite that makes one, the same for every
  // server sharing the database until it is used or expires. None otherwise.
  std::optional<std::string> firstAdminInvite();

  // What the HTTP server calls for every request, and how it reads each request's body.
  void handle(const Request& req, Response& res, const common::BodyReader* stream);
  // Looks at the header of a request with a body before the body is read: a request that
  // will be refused is answered at once.
  common::BodyPolicy bodyPolicy(const Request& req, Response& res);
  // Answers on the event loop, without waiting on the database, what can be answered so
  // (common::QuickHandler): the website's files, and the routes that answer from what
  // the server keeps for a caller whose session is kept; false otherwise.
  bool quick(const Request& req, Response& res);

  // Stops taking requests (they get 503) and waits, at most `limit`, until the ones under
  // way have finished, downloads included: the HTTP server cuts off whatever still runs
  // when it stops.
  void drain(std::chrono::milliseconds limit);

  // Takes away the bytes of blobs nobody has had for a while, and uploads never named;
  // the saves' keeping does this every hour.
  void sweepSaves();

 private:
  explicit Api(Options opt);

  struct Call {
    const Request& req;
    Response& res;
    std::vector<std::string> segments;  // what stood in the route's placeholders
    const common::BodyReader* stream = nullptr;
    std::optional<store::SessionUser> who;  // the signed-in user, for routes that need one
    std::shared_ptr<void> busy;             // held by answers that outlive the handler
  };
  enum class Access { Anyone, User, Admin };
  struct Route {
    void (Api::*fn)(Call&);
    Access access;
    std::size_t maxBody;
    bool stream = false;
    // For a streamed body: looks at the header before any of the body is read; false
    // (with the refusal written) sends the refusal without reading the body.
    bool (Api::*header)(Call&) = nullptr;
    // Answers from what the server keeps, never waiting, or says it can't (false, the
    // answer untouched): tried on the event loop before `fn` is run on the pool.
    bool (Api::*kept)(Call&) = nullptr;
  };

  void routes();  // the route table (routes/table.cpp)
  using RouteMatch = common::Router<Route>::Match;
  std::optional<RouteMatch> matchRoute(const Request& req) const;
  // What the header alone decides: the request is under way, its route and its caller.
  struct Admitted {
    std::shared_ptr<void> busy;
    std::optional<RouteMatch> match;  // none: the website or the download
    std::optional<store::SessionUser> who;
  };
  // Lets a request in, or answers it (draining, wrong method, cross-site, no such route,
  // not signed in, not allowed) and gives none. With `keptOnly` it lets in only a route
  // with a kept answer and a caller whose session is kept, and otherwise gives none with
  // `wouldWait` set (the answer then holds nothing of worth).
  std::optional<Admitted> admit(const Request& req, Response& res, bool keptOnly = false, bool* wouldWait = nullptr);
  std::optional<Admitted> admitGuarded(const Request& req, Response& res);
  void route(const Request& req, Response& res, const common::BodyReader* stream);
  void failed(const Request& req, Response& res, const std::exception& e);
  void website(const Request& req, Response& res);  // routes/website.cpp
  // Marks a request as under way for as long as the result is held; none when draining.
  std::shared_ptr<void> busy();

  // Sessions and cookies
  std::optional<store::SessionUser> authenticate(const Request& req, Response& res);
  // The caller, when its session is kept and needs no write (its expiry moving on).
  std::optional<store::SessionUser> keptCaller(const Request& req);
  void startSession(Call& call, const store::User& user);
  void expireCookie(Response& res) const;
  std::string cookie(const std::string& token, std::int64_t maxAge) const;

  // The handlers, in routes/ by domain.
  // Accounts (accounts.cpp)
  void login(Call&);
  void registerUser(Call&);
  void logout(Call&);
  void me(Call&);
  void changePassword(Call&);
  void deleteMe(Call&);
  void listSessions(Call&);
  void deleteSession(Call&);
  // Administration (admin.cpp)
  void adminUsers(Call&);
  void adminPatchUser(Call&);
  void adminResetUser(Call&);
  void adminDeleteUser(Call&);
  void adminInvites(Call&);
  void adminCreateInvite(Call&);
  void adminDeleteInvite(Call&);
  void adminActivity(Call&);
  // Appearance (appearance.cpp)
  void getSettings(Call&);
  void putSettings(Call&);
  void getBackground(Call&);
  void putBackground(Call&);
  void deleteBackground(Call&);
  // Library (library.cpp)
  std::vector<LibraryEntry> library(std::int64_t user);
  GameTitles gameTitles(std::int64_t user);  // the library's display titles alone
  bool inLibrary(std::int64_t user, const std::string& gid, bool shownOnly);
  // The flags of a game in the caller's library; none (with a 404 written) for a game that isn't.
  std::optional<store::GameFlags> ownGame(Call& call);
  // The picture of the request's body, recognised; none (with a 400 written) for anything else.
  std::optional<store::Picture> pictureBody(Call& call);
  // The form a picture is answered in: a WebP form when the request's Accept names WebP,
  // the card form when it asks for size=card. Says on the answer that it varies by Accept.
  static store::PictureForm formFor(Call& call);
  void sync(Call&);
  void getLibrary(Call&);
  bool keptLibrary(Call&);  // the library's kept answer, or its 304, when there is one
  // 304 when the caller holds the answer last made at the session's library version.
  bool libraryHeld(Call& call, common::Encoding enc);
  struct CachedLibrary;
  void sendLibrary(Call& call, const std::shared_ptr<CachedLibrary>& lib, common::Encoding enc);
  void patchGame(Call&);
  void sameAs(Call& call, const common::Json& value);
  void patchMany(Call&);
  // The gids of a list that changes many games, sorted, each once; false (with a 400
  // written) when it is not a list of texts (`notList`) or, with `inLibraryOnly`, names
  // a game the library doesn't have.
  bool gidList(Call& call, const common::Json& gids, const char* notList, bool inLibraryOnly,
               std::vector<std::string>& out);
  void played(Call&);
  void putCover(Call&);
  void deleteCover(Call&);
  void putIcon(Call&);
  void getCover(Call&);
  // Pictures found on Steam's store (steam_art.cpp)
  // Gives the entries that have no picture of their own the Steam app their title finds.
  void findArt(std::int64_t user, std::vector<LibraryEntry>& entries);
  void artChoices(Call&);
  void putArt(Call&);
  // Collections (collections.cpp)
  struct CollectionName {
    std::string text, key;  // trimmed; in lower case
  };
  std::optional<CollectionName> collectionName(Call& call);  // of the body; none with a 400 written
  bool collectionNamed(Call& call, store::NameOutcome outcome);  // false with the refusal written
  void listCollections(Call&);
  void createCollection(Call&);
  void renameCollection(Call&);
  void deleteCollection(Call&);
  void changeCollection(Call&);
  // Play (play.cpp)
  void recordPlay(Call&);
  void gameSessions(Call&);
  void getActivity(Call&);
  // Friends, blocks and sharing (social.cpp)
  std::vector<LibraryEntry> visibleLibrary(std::int64_t user);  // without hidden games
  std::optional<store::User> sharer(Call& call);
  void listFriends(Call&);
  void addFriend(Call&);
  void acceptFriend(Call&);
  void removeFriend(Call&);
  void blockUser(Call&);
  void unblockUser(Call&);
  void friendLibrary(Call&);
  void getShare(Call&);
  void newShare(Call&);
  void stopShare(Call&);
  void sharedLibrary(Call&);
  void sharedCover(Call&);
  // Steam's pictures (steam_covers.cpp)
  void steamCover(Call&);
  // Saves kept in the account (saves.cpp)
  void savesMissing(Call&);
  bool saveBlobHeader(Call&);
  void putSaveBlob(Call&);
  void getSaveBlob(Call&);
  void listSaves(Call&);
  void makeSaveVersion(Call&);
  void listSaveVersions(Call&);
  void getSaveVersion(Call&);
  void saveVersionZip(Call&);
  void patchSaveVersion(Call&);
  void deleteSaveVersion(Call&);
  void deleteSavedGame(Call&);
  // The gid and version id of the route; false with a 404 written when they aren't valid.
  bool saveVersionSegments(Call& call, std::int64_t& id);
  bool saveGidSegment(Call& call);
  // Where each game keeps its saves (saves_rules.cpp)
  void savesRules(Call&);
  void adminSavesManifest(Call&);
  void adminSavesManifestState(Call&);
  struct ManifestImported {
    bool busy = false;  // another server holds the lease: nothing was done
    store::ManifestState state;
  };
  // Fetches the manifest (sending the kept import's tag) and imports it, whole or not at all.
  common::Expected<ManifestImported> importManifest();
  // Sweeps the saves' bytes every hour, and fetches the manifest when the day is up.
  void keepSaves(std::stop_token stop);
  // Releases (releases.cpp)
  void info(Call&);
  void update(Call&);
  void download(Call&);
  void publish(Call&);
  void serveRelease(std::string_view system, Response& res, std::shared_ptr<void> busy);
  // A release that an older server kept as a file in the data folder moves into the database.
  void adoptReleaseFile();

  // Helpers shared by the handlers
  std::int64_t now() const { return opt_.now(); }
  // Where the request comes from: the peer, or what a trusted proxy says of its client.
  std::string clientAddress(const Request& req) const;
  // The JSON object of the body; false (with the answer written) when it is not one.
  bool bodyObject(Call& call, common::Json& out);
  // The numeric id in the route's placeholder `i`; false (with a 404 written) otherwise.
  bool idSegment(Call& call, std::size_t i, std::int64_t& out);
  // The caller's account when `password` is its password; none (with a 400 of `wrong`) otherwise.
  std::optional<store::User> withPassword(Call& call, const std::string& password, std::string_view wrong);
  void log(const std::string& username, const std::string& action, const std::string& detail);

  Options opt_;
  bool secure_ = false;
  std::unique_ptr<store::Store> store_;
  common::Router<Route> routes_;
  std::optional<LoginThrottle> throttle_;
  KeptSessions keptSessions_;  // what authenticate() found lately

  // The answers of GET /api/library, kept per user while the library's version in the
  // database is the one they were made from (any server sharing the database changes
  // it with the library), or for a minute at most: a PC that stops counting changes the
  // library without anyone asking.
  // Its entity tag is a digest of the JSON, so it names the same library on every
  // instance and after every expiry; the compressed forms are made when first asked for.
  // The tag is kept beside the version in the database too, so that a browser holding the
  // answer gets 304 from any instance without the library being made again. The answers
  // kept here are bounded by their size, the oldest made leaving first.
  struct CachedLibrary {
    std::int64_t madeAt = 0;
    std::int64_t version = 0;
    std::string json, etag;
    std::once_flag gzipMade, brMade;
    std::string gzip, br;
    std::atomic<bool> gzipReady{false}, brReady{false};  // set once each is made
  };
  std::shared_ptr<CachedLibrary> cachedLibrary(std::int64_t user, std::int64_t version);
  // The answer kept for that version while it counts; none otherwise.
  std::shared_ptr<CachedLibrary> keptLibraryAnswer(std::int64_t user, std::int64_t version);
  void libraryChanged(std::int64_t user);
  void forgetLibrary(std::int64_t user);  // its kept answer; with libraryMu_ held
  std::mutex libraryMu_;
  std::map<std::int64_t, std::shared_ptr<CachedLibrary>> libraryCache_;
  std::size_t libraryCacheBytes_ = 0;  // of the JSON of the answers kept

  std::mutex busyMu_;
  std::condition_variable busyCv_;
  std::atomic<int> busyCount_{0};
  std::atomic<bool> draining_{false};

  // Saves
  std::unique_ptr<SaveBytes> saveBytes_;
  std::mutex manifestMu_;    // one import at a time on this server
  std::string leaseHolder_;  // this server, as the manifest's lease names it

  // Makes the WebP forms of the pictures stored before there were any, a few at a time
  // (each kept at once, so a restart goes on where this one stopped), then ends.
  void convertStoredPictures(std::stop_token stop);
  std::jthread savesKeeper_;
  std::unique_ptr<ArtSearches> searches_;
  std::jthread converter_;  // last: stopped and joined before anything it uses goes
};

// The password hash (argon2id, libsodium's string form) and its check.
std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& hash, const std::string& password);

// `bytes` random bytes as URL-safe Base64 without padding: session and share tokens.
std::string randomToken(std::size_t bytes);

// A text from the unambiguous letters and digits (no I, O, 0 or 1), `groups` groups of
// five joined by "-": invite codes and new passwords.
std::string randomCode(int groups);

}  // namespace tk::server

#pragma once
// Everything the account server keeps, behind one interface: all SQL lives in this
// folder, one file a domain (accounts, invites, pictures, library, collections, play,
// social, releases, throttle, saves, and the migrations), and the same statements run on SQLite and
// on PostgreSQL. With PostgreSQL
// nothing is kept in a server's memory or files, so any number of servers can share
// one database. Failures of the database throw StoreError (store/database.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "common/game_record.h"
#include "store/database.h"

namespace tk::server::store {

struct User {
  std::int64_t id = 0;
  std::string username;
  std::string role;  // "admin" or "user"
  bool disabled = false;
  std::int64_t last_login = 0;
  std::string password_hash;
};

// A valid session and its user, as found by the session token.
struct SessionUser {
  std::int64_t session_id = 0;
  std::int64_t seen_at = 0;
  User user;
  std::int64_t library_version = 0;  // the user's library version (bumpLibrary) as of the lookup
  std::string library_tag;           // the tag of its answer as made at that version, or ""
  std::int64_t library_tag_at = 0;   // when that answer was made
  std::int64_t expires_at = 0;       // the session's
};

struct Session {
  std::int64_t id = 0;
  std::string user_agent;
  std::int64_t created_at = 0;
};

struct Invite {
  std::int64_t id = 0;
  std::string code;
  std::string note;
  std::int64_t uses_left = 0;
  std::int64_t expires_at = 0;
};

struct Activity {
  std::int64_t at = 0;
  std::string username;
  std::string action;
  std::string detail;
};

struct Picture {
  std::string type;  // a Content-Type
  std::string data;
  // Its WebP forms (webpFormsOf): the same picture, and the picture a card's width
  // (covers and Steam's pictures); each empty when there is none better.
  std::string webp, card;
};

// Which form of a picture a reader is given: as it was stored, its WebP form, or its
// card form; each when there is one, else the one before.
enum class PictureForm { stored, webp, card };

// A picture stored without all its WebP forms (before there were such forms), waiting
// for them.
struct PictureWithoutWebP {
  int table = 0;    // which kind of picture: an index the store gives and takes back
  std::string key;  // the row's key in that table
  std::string data;
  bool card = false;  // whether that kind has a card form
};

struct Release {
  std::string system;
  std::string version;
  std::int64_t size = 0;
  std::string notes;
  std::string manifest;
  std::string sig;
  std::int64_t executable = 0;  // the executable's bytes, kept in chunks
};

// A picture of a Steam game as Steam's servers gave it; without a type, Steam had none.
struct SteamPicture {
  Picture picture;
  std::int64_t fetched_at = 0;
};

// What Steam's store search answered for a term (a normalised title): the app whose name
// is that title ("" for none) and the items listed, as JSON (left empty where not read).
struct StoreSearch {
  std::string term;
  std::string app_id;
  std::string items;
  std::int64_t searched_at = 0;
};

// Failed sign-ins counted under one name (a username or a client address).
struct FailureCount {
  std::int64_t failures = 0;
  std::int64_t window_start = 0;
  std::int64_t refused_until = 0;
};

// Where the store keeps everything: a SQLite file, or a PostgreSQL server.
struct Location {
  Dialect engine = Dialect::SQLite;
  std::string where;  // the file, or a libpq connection URI
};

// "sqlite:PATH", or a "postgresql://" (or "postgres://") URI; empty means the SQLite
// file `fallback`. None for anything else.
std::optional<Location> parseLocation(const std::string& url, const std::filesystem::path& fallback);

// A game as one PC last reported it.
struct Report {
  common::GameRecord game;
  std::int64_t synced_at = 0;
};

// What the owner set on a game; kept while no PC reports the game.
struct GameFlags {
  std::string gid;
  bool favourite = false;
  bool hidden = false;
  std::string custom_title;
  std::int64_t played_at = 0;  // the last start reported by the program
  // Another gid: this entry is a copy of that entry's game; "-": of no other; "": as titles match.
  std::string same_as;
  std::string notes;  // the owner's, never shown to anyone else
  // The Steam app whose picture the owner chose for it; "-": none; "": as its title finds.
  std::string steam_art;
};

enum class ManyFlag { Favourite, Hidden };

// A named list of the owner's games.
struct Collection {
  std::int64_t id = 0;
  std::string name;
  std::vector<std::string> games;  // gids, in order
};

// One game in one of the owner's collections.
struct CollectionGame {
  std::string gid;
  std::int64_t collection = 0;
};

enum class NameOutcome { Done, Taken, TooMany, NotFound };

// A game's kept picture, without its bytes. The id changes with every change of the picture.
struct CoverInfo {
  std::string gid;
  std::string kind;  // "own" (the owner's choice), "icon" or "poster" (sent by the program)
  std::int64_t version = 0;
};

// A play session the program watched, in Unix seconds.
struct PlaySession {
  std::string gid;
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const PlaySession&) const = default;
};

// All the recorded play of one game.
struct PlayTotal {
  std::string gid;
  std::int64_t seconds = 0;
  std::int64_t last_end = 0;  // the end of the latest session
};

struct PlayOutcome {
  std::int64_t accepted = 0;  // sessions new to the store
  std::int64_t known = 0;     // sessions it had already
};

// Someone in a user's friends list: state "friend", "incoming", "outgoing" or "blocked".
struct Contact {
  std::int64_t id = 0;
  std::string username;
  std::string state;
};

enum class FriendRequestOutcome { Sent, Friends, YouBlocked };

enum class RegisterOutcome { Created, BadInvite, NameTaken };

// One file of a version of a game's saves: its portable path, its blob, its size and time.
struct SaveFile {
  std::string path;
  std::string sha256;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
};

// One backup of one game's saves from one PC; `files` only where asked for.
struct SaveVersion {
  std::int64_t id = 0;
  std::string gid, pc_id, pc_name;
  std::int64_t made_at = 0, base = 0, size = 0, files_count = 0;
  bool kept = false;
  std::vector<SaveFile> files;
};

// A game with versions: its newest, how many, and the bytes of the distinct blobs they name.
struct SavedGame {
  SaveVersion latest;
  std::int64_t versions = 0;
  std::int64_t size = 0;
};

// Where a blob's bytes are: the content's id (its parts, with PostgreSQL) and its size.
struct SaveContent {
  std::int64_t id = 0;
  std::int64_t size = 0;
};

enum class BlobOutcome { Stored, Had, OverQuota };

struct NewVersion {
  enum Outcome { Made, Same, Missing, WrongSize } outcome = Made;
  SaveVersion version;             // the version made, or the newest when the same
  std::vector<std::string> names;  // the blobs missing, or whose size is not the file's
};

// The rules of one game of the save-location manifest, as the matching answers them:
// compact JSON lists.
struct SaveRules {
  std::string title;
  std::string cloud, files, registry;
};

// What save_manifest says of the current import and of its fetching.
struct ManifestState {
  std::int64_t gen = 0;
  std::string version;
  std::int64_t updated = 0;
  std::int64_t entries = 0;
  std::string etag;
  std::int64_t checked_at = 0;
};

// The kinds of keys an entry of the manifest is found by.
enum class RuleKey { Steam = 1, Gog = 2, Lutris = 3, Title = 4 };

class Store;

// An import of the manifest under way: rules and keys written in batches to a generation
// nobody reads, made the current one by commit() in one transaction.
class ManifestImport {
 public:
  ManifestImport(Store& store, std::int64_t gen) : store_(store), gen_(gen) {}
  ~ManifestImport();
  ManifestImport(const ManifestImport&) = delete;
  ManifestImport& operator=(const ManifestImport&) = delete;

  std::int64_t gen() const { return gen_; }
  // A rule in document order; gives its id.
  std::int64_t addRule(SaveRules rule);
  void addKey(RuleKey kind, std::string key, std::int64_t rule);
  // The id of the rule of that title written so far, else 0.
  std::int64_t ruleTitled(const std::string& title);
  // Makes this import the current one; the previous one's rows go.
  void commit(const std::string& version, std::int64_t updated, std::int64_t entries, const std::string& etag);

 private:
  void flush();
  Store& store_;
  std::int64_t gen_;
  std::int64_t next_ = 1;
  std::int64_t previous_ = 0;
  std::vector<std::pair<std::int64_t, SaveRules>> rules_;
  std::vector<std::tuple<int, std::string, std::int64_t>> keys_;
  bool done_ = false;
};

class Store {
 public:
  // Opens (or makes) the database and brings its schema up to date; of several servers
  // starting at once, one does that and the others wait for it.
  static std::unique_ptr<Store> open(const Location& at);
  Dialect engine() const { return engine_; }

  // Accounts
  std::optional<User> userByName(const std::string& username);
  std::optional<User> userById(std::int64_t id);
  std::vector<User> users();
  // Takes one use of the invite and makes the account, both or neither; an invite made
  // for an administrator makes one.
  RegisterOutcome registerUser(const std::string& code, const std::string& username, const std::string& hash,
                               std::int64_t now, User& made);
  void setLastLogin(std::int64_t user, std::int64_t now);
  void setPassword(std::int64_t user, const std::string& hash);
  bool setDisabled(std::int64_t user, bool disabled);
  bool setRole(std::int64_t user, const std::string& role);
  // The account and everything of it.
  bool deleteUser(std::int64_t user);

  // Sessions: found by the SHA-256 of their token, valid until their expiry.
  std::int64_t createSession(std::int64_t user, const std::string& tokenHash, const std::string& userAgent,
                             std::int64_t now, std::int64_t expires);
  std::optional<SessionUser> sessionByToken(const std::string& tokenHash, std::int64_t now);
  // The transactions this server has committed so far, where it is the database's only
  // writer (SQLite): while the count stands where it stood just before a lookup, what the
  // lookup read stands too. None where other servers write as well (PostgreSQL).
  std::optional<std::uint64_t> commitsSoFar() const {
    return commits_ ? std::optional<std::uint64_t>(commits_->load()) : std::nullopt;
  }
  void touchSession(std::int64_t session, std::int64_t now, std::int64_t expires);
  std::vector<Session> sessions(std::int64_t user, std::int64_t now);
  bool deleteSession(std::int64_t user, std::int64_t session);
  void deleteSessionByToken(const std::string& tokenHash);
  // Every session of the user but `keep` (0 keeps none).
  void deleteSessions(std::int64_t user, std::int64_t keep = 0);

  // Invites
  // False when the code exists already.
  bool createInvite(const std::string& code, const std::string& note, std::int64_t uses, std::int64_t now,
                    std::int64_t expires);
  std::vector<Invite> invites(std::int64_t now);
  // The code of the deleted invite; none when there was no such invite.
  std::optional<std::string> deleteInvite(std::int64_t id);
  // While no administrator exists: the one-use invite that makes one, made once for the
  // database (with a code from `newCode`) and given again until it is used or expires.
  std::optional<std::string> firstAdminInvite(const std::function<std::string()>& newCode, std::int64_t now,
                                              std::int64_t expires);

  // Activity log, newest first.
  void log(std::int64_t at, const std::string& username, const std::string& action, const std::string& detail);
  std::vector<Activity> activity(std::size_t limit);

  // Appearance settings (a JSON text) and background picture
  std::optional<std::string> settings(std::int64_t user);
  void putSettings(std::int64_t user, const std::string& json);
  // Reads give the picture in the form asked for (a background has no card form).
  std::optional<Picture> background(std::int64_t user, PictureForm form);
  void putBackground(std::int64_t user, const Picture& p);
  void deleteBackground(std::int64_t user);

  // Library: each session that syncs is one PC. A sync replaces that PC's games of the
  // listed sources; a PC without a session counts until `keepEndedFrom`.
  void syncPC(std::int64_t user, std::int64_t session, const std::vector<common::GameRecord>& games,
              const std::vector<std::string>& sources, std::int64_t now, std::int64_t keepEndedFrom);
  // What the user's PCs that still count reported, by gid, newest report first.
  std::vector<Report> reports(std::int64_t user, std::int64_t now, std::int64_t keepEndedFrom);
  // Whether a PC that still counts reports the game; with `shownOnly`, also that the owner
  // has not hidden it.
  bool hasGame(std::int64_t user, const std::string& gid, std::int64_t now, std::int64_t keepEndedFrom, bool shownOnly);
  std::vector<GameFlags> flags(std::int64_t user);
  // One game's flags; all unset when the owner set none.
  GameFlags gameFlags(std::int64_t user, const std::string& gid);
  void putFlags(std::int64_t user, const GameFlags& f);
  // The gids a PC that still counts reports.
  std::unordered_set<std::string> libraryGids(std::int64_t user, std::int64_t now, std::int64_t keepEndedFrom);
  // Sets one flag of many games in one transaction: all of them or none.
  void setFlagOfMany(std::int64_t user, const std::vector<std::string>& gids, ManyFlag flag, bool on);
  // The user's library has changed: its version, which each session lookup reads, moves on.
  void bumpLibrary(std::int64_t user);
  // The library's answer made at `version` has `tag`: it counts while the version stands
  // (a server of the version before this one moves the version on without knowing of it).
  void keepLibraryTag(std::int64_t user, std::int64_t version, const std::string& tag, std::int64_t madeAt);

  // Collections: names unique per user by their key (the name in lower case). Kept, with
  // their games, while no PC reports those games.
  std::vector<Collection> collections(std::int64_t user);  // by id
  // Every (game, collection) of the user's, by gid, then collection.
  std::vector<CollectionGame> collectionGames(std::int64_t user);
  // Makes the collection (`made` is its id) unless the name is taken or the user has `most`.
  NameOutcome createCollection(std::int64_t user, const std::string& name, const std::string& key, std::int64_t most,
                               std::int64_t& made);
  NameOutcome renameCollection(std::int64_t user, std::int64_t id, const std::string& name, const std::string& key);
  bool deleteCollection(std::int64_t user, std::int64_t id);
  // Adds and removes games in one transaction; false when the user has no such collection.
  bool changeCollection(std::int64_t user, std::int64_t id, const std::vector<std::string>& add,
                        const std::vector<std::string>& remove);

  // Play sessions: one per (user, gid, start), so a session sent again is
  // known, not counted again. The sums per game are kept as sessions arrive, so that a
  // library read never adds up the sessions themselves.
  PlayOutcome recordPlay(std::int64_t user, const std::vector<PlaySession>& sessions);
  // By gid.
  std::vector<PlayTotal> playTotals(std::int64_t user);
  // The sessions that overlap [from, to), by start.
  std::vector<PlaySession> playSessions(std::int64_t user, std::int64_t from, std::int64_t to);
  // The game's latest sessions, newest first.
  std::vector<PlaySession> gameSessions(std::int64_t user, const std::string& gid, std::size_t limit);

  // Pictures of the user's games, by gid; kept while no PC reports the game.
  std::vector<CoverInfo> covers(std::int64_t user);
  std::optional<Picture> cover(std::int64_t user, const std::string& gid, PictureForm form);
  // False (and nothing changed) when a picture of the program's would replace the owner's own.
  bool putCover(std::int64_t user, const std::string& gid, const std::string& kind, const Picture& p);
  void deleteCover(std::int64_t user, const std::string& gid);

  // Friends and blocks. A request to someone who blocked the sender is kept, visible to
  // the sender only; one that answers the other's request makes them friends.
  FriendRequestOutcome requestFriend(std::int64_t from, std::int64_t to, std::int64_t now);
  bool acceptFriend(std::int64_t user, std::int64_t from);
  // Declines, cancels or ends; false when there was nothing between them.
  bool unfriend(std::int64_t user, std::int64_t other);
  void block(std::int64_t user, std::int64_t other);
  bool unblock(std::int64_t user, std::int64_t other);
  bool areFriends(std::int64_t x, std::int64_t y);
  std::vector<Contact> contacts(std::int64_t user);

  // Share links: "" when sharing is off.
  std::string shareToken(std::int64_t user);
  void setShareToken(std::int64_t user, const std::string& token);
  std::optional<User> userByShareToken(const std::string& token);

  // The published release of each system. Its executable is stored first, chunk by
  // chunk; one that is replaced stays readable for `keepReplaced` seconds for the
  // downloads under way, and an upload never published is dropped after a day.
  std::optional<Release> release(std::string_view system);
  void publish(const Release& r, std::int64_t now, std::int64_t keepReplaced);
  std::int64_t newExecutable(std::int64_t now);
  void putChunk(std::int64_t executable, std::int64_t seq, std::string_view bytes);
  std::optional<std::string> chunk(std::int64_t executable, std::int64_t seq);
  void dropExecutable(std::int64_t executable);
  // A release published by an older server, whose executable is still a file in the
  // data folder: its file name. adoptExecutable takes its stored copy in, as Windows's
  // release (older servers published no other).
  std::optional<std::string> releaseFile();
  void adoptExecutable(std::int64_t executable);

  // Pictures of Steam games, kept for every user.
  std::optional<SteamPicture> steamPicture(const std::string& app, PictureForm form);
  void putSteamPicture(const std::string& app, const Picture& p, std::int64_t now);
  // Covers, backgrounds and Steam pictures stored without all their WebP forms (before
  // there were such forms), at most `most`, and the forms made of one (each empty for
  // none better). Each is kept at once, so the work goes on where it stopped after a
  // restart.
  std::vector<PictureWithoutWebP> picturesWithoutWebP(int most);
  void putWebP(const PictureWithoutWebP& p, const std::string& webp, const std::string& card);

  // Saves. Every user's own: blobs named by their SHA-256, kept once per user, counted
  // against the user's space; versions of a game's saves naming them.
  // Of `names`, those the user has no blob of, in the order given.
  std::vector<std::string> missingBlobs(std::int64_t user, const std::vector<std::string>& names);
  bool hasBlob(std::int64_t user, const std::string& sha256);
  std::int64_t savesUsed(std::int64_t user);
  // Each user's space used, by user id.
  std::vector<std::pair<std::int64_t, std::int64_t>> savesUsedByUser();
  // Bytes of a blob on their way in, as parts (PostgreSQL): a content without a name yet.
  std::int64_t newSaveContent(std::int64_t now);
  void putSavePart(std::int64_t content, std::int64_t seq, std::string_view bytes);
  void dropSaveContent(std::int64_t content);
  // Gives the user the blob of `size` bytes unless that would take them past `quota`
  // (`used` is then what they use). The bytes are the parts of `pending` (when not 0,
  // used only when nobody has the blob yet), or the file at the blob's place: inside the
  // transaction, `settle(true)` when the blob is recorded, `settle(false)` when it is
  // refused and no row names bytes of that name.
  BlobOutcome storeBlob(std::int64_t user, const std::string& sha256, std::int64_t size, std::int64_t quota,
                        std::int64_t now, std::int64_t pending, const std::function<void(bool recorded)>& settle,
                        std::int64_t& used);
  // The blob's bytes when one of the user's versions names it.
  std::optional<SaveContent> namedBlob(std::int64_t user, const std::string& sha256);
  std::optional<SaveContent> saveContent(const std::string& sha256);
  std::optional<std::string> savePart(std::int64_t content, std::int64_t seq);
  // Makes the version in one transaction, then removes the versions of its game beyond
  // the newest `keepNewest` that are not kept, and the blobs no version names any more.
  NewVersion makeVersion(std::int64_t user, SaveVersion v, std::int64_t keepNewest);
  std::vector<SavedGame> savedGames(std::int64_t user);
  std::vector<SaveVersion> saveVersions(std::int64_t user, const std::string& gid);
  std::optional<SaveVersion> saveVersion(std::int64_t user, const std::string& gid, std::int64_t id, bool files);
  std::optional<SaveVersion> keepVersion(std::int64_t user, const std::string& gid, std::int64_t id, bool kept);
  // Versions (one, or all of the game: id 0) and the blobs no version names any more.
  bool deleteVersions(std::int64_t user, const std::string& gid, std::int64_t id);
  // Bytes nobody has any more, and blobs never named since `unnamedBefore`. Bytes
  // orphaned before `orphanedBefore` go (`remove` takes a file's away inside the
  // transaction), the others are marked orphaned at `now`. Gives how many went.
  std::int64_t sweepSaveContents(std::int64_t now, std::int64_t orphanedBefore, std::int64_t unnamedBefore,
                                 const std::function<void(const std::string& sha256)>& remove);

  // The save-location manifest: its current import and the lease of fetching it.
  ManifestState manifestState();
  // Takes the lease for `holder` until `until` when nobody else holds it at `now`.
  bool takeManifestLease(const std::string& holder, std::int64_t now, std::int64_t until);
  void endManifestLease(const std::string& holder, std::int64_t checkedAt);
  std::unique_ptr<ManifestImport> beginManifestImport();
  // The rules of generation `gen` found by each of the keys of one kind: (key, rule id),
  // in document order when several entries share a key.
  std::vector<std::pair<std::string, std::int64_t>> ruleIds(std::int64_t gen, RuleKey kind,
                                                            const std::vector<std::string>& keys);
  std::vector<std::pair<std::int64_t, SaveRules>> rules(std::int64_t gen, const std::vector<std::int64_t>& ids);
  // Steam's store searches, by term, kept for every user.
  std::vector<StoreSearch> storeSearchMatches(const std::vector<std::string>& terms);  // without their items
  std::optional<StoreSearch> storeSearch(const std::string& term);
  void putStoreSearch(const StoreSearch& s);

  // Failed sign-ins, by name.
  FailureCount failures(const std::string& name);
  // One more failure, counted from a new window when the last one has passed.
  std::int64_t countFailure(const std::string& name, std::int64_t now, std::int64_t window);
  void refuse(const std::string& name, std::int64_t now, std::int64_t until);
  void forgetFailures(const std::string& name);
  void pruneFailures(std::int64_t now, std::int64_t window);

 private:
  friend class ManifestImport;
  // Holds the user's saves still for the rest of the transaction.
  void lockSaves(Connection& c, std::int64_t user);
  Store(Pool::Opener open, Dialect engine, std::shared_ptr<CommitCount> commits)
      : pool_(std::move(open), 8), engine_(engine), commits_(std::move(commits)) {}
  void migrate();

  Pool pool_;
  Dialect engine_;
  std::shared_ptr<CommitCount> commits_;  // SQLite's only
};

}  // namespace tk::server::store

// Every route of the account server: method, path, handler, who may call it and the
// largest body it takes. The handlers are in this folder, one file per domain.
#include "api.h"

namespace tk::server {
namespace {

// Byte units for the limits below: 32 * kMiB is 33,554,432.
constexpr std::size_t kKiB = 1024, kMiB = 1024 * 1024;

}  // namespace

// Each add ties a method and a path to a member function, the access it needs and its body limit
// in bytes. A name in braces fills the next place in call.segments: for
// /api/shared/{token}/covers/{gid}, sharedCover finds the token at 0 and the gid at 1, so
// reordering the braces means changing the handler.
void Api::routes() {
  auto& r = routes_;
  const auto anyone = Access::Anyone, user = Access::User, admin = Access::Admin;
  // 65,536 bytes, for requests that carry a few fields or nothing; the GET routes give 0.
  const std::size_t small = 64 * kKiB;
  r.add("POST", "/api/login", {&Api::login, anyone, small});
  r.add("POST", "/api/register", {&Api::registerUser, anyone, small});
  r.add("POST", "/api/logout", {&Api::logout, anyone, small});
  r.add("GET", "/api/me", {&Api::me, user, 0});
  r.add("POST", "/api/me/password", {&Api::changePassword, user, small});
  r.add("DELETE", "/api/me", {&Api::deleteMe, user, small});
  r.add("GET", "/api/sessions", {&Api::listSessions, user, 0});
  r.add("DELETE", "/api/sessions/{id}", {&Api::deleteSession, user, small});

  r.add("GET", "/api/settings", {&Api::getSettings, user, 0});
  r.add("PUT", "/api/settings", {&Api::putSettings, user, 16 * kKiB});
  r.add("GET", "/api/background", {&Api::getBackground, user, 0});
  // One handler serves both paths: here there is a segment, on the line above none, so
  // getBackground can't count on it.
  r.add("GET", "/api/background/{id}", {&Api::getBackground, user, 0});
  r.add("PUT", "/api/background", {&Api::putBackground, user, 8 * kMiB});
  r.add("DELETE", "/api/background", {&Api::deleteBackground, user, small});

  r.add("POST", "/api/library/sync", {&Api::sync, user, 16 * kMiB});
  // The false is written out only to reach the member after it, a second function named beside the
  // handler.
  r.add("GET", "/api/library", {&Api::getLibrary, user, 0, false, &Api::keptLibrary});
  r.add("PATCH", "/api/library", {&Api::patchMany, user, 2 * kMiB});
  r.add("PATCH", "/api/library/{gid}", {&Api::patchGame, user, small});
  r.add("POST", "/api/library/{gid}/played", {&Api::played, user, small});
  r.add("PUT", "/api/library/{gid}/cover", {&Api::putCover, user, 5 * kMiB});
  r.add("DELETE", "/api/library/{gid}/cover", {&Api::deleteCover, user, small});
  r.add("PUT", "/api/library/{gid}/icon", {&Api::putIcon, user, 3 * kMiB});
  // {id} is the owner of the picture, who need not be the caller. Access::User says nothing of
  // friendship, so getCover checks that itself.
  r.add("GET", "/api/covers/{id}/{gid}", {&Api::getCover, user, 0});
  r.add("GET", "/api/library/{gid}/art", {&Api::artChoices, user, 0});
  r.add("PUT", "/api/library/{gid}/art", {&Api::putArt, user, small});
  r.add("GET", "/api/collections", {&Api::listCollections, user, 0});
  r.add("POST", "/api/collections", {&Api::createCollection, user, small});
  r.add("PATCH", "/api/collections/{id}", {&Api::renameCollection, user, small});
  r.add("DELETE", "/api/collections/{id}", {&Api::deleteCollection, user, small});
  r.add("POST", "/api/collections/{id}/games", {&Api::changeCollection, user, 2 * kMiB});
  r.add("GET", "/api/library/{gid}/sessions", {&Api::gameSessions, user, 0});
  r.add("POST", "/api/play", {&Api::recordPlay, user, 512 * kKiB});
  r.add("GET", "/api/activity", {&Api::getActivity, user, 0});

  r.add("GET", "/api/friends", {&Api::listFriends, user, 0});
  r.add("POST", "/api/friends", {&Api::addFriend, user, small});
  r.add("POST", "/api/friends/{id}/accept", {&Api::acceptFriend, user, small});
  r.add("DELETE", "/api/friends/{id}", {&Api::removeFriend, user, small});
  r.add("POST", "/api/friends/{id}/block", {&Api::blockUser, user, small});
  // {id} is the blocked user's id, the one listFriends gives in its blocked list, not the id of a
  // block.
  r.add("DELETE", "/api/blocks/{id}", {&Api::unblockUser, user, small});
  r.add("GET", "/api/friends/{id}/library", {&Api::friendLibrary, user, 0});
  r.add("GET", "/api/share", {&Api::getShare, user, 0});
  r.add("POST", "/api/share", {&Api::newShare, user, small});
  r.add("DELETE", "/api/share", {&Api::stopShare, user, small});
  // Open to callers who aren't logged in: the token in the path decides instead, and sharer finds
  // its owner. The two handlers for shared links must not rely on call.who.
  r.add("GET", "/api/shared/{token}", {&Api::sharedLibrary, anyone, 0});
  r.add("GET", "/api/shared/{token}/covers/{gid}", {&Api::sharedCover, anyone, 0});
  r.add("GET", "/api/steam-cover/{app}", {&Api::steamCover, anyone, 0});

  // 4 MiB for the 10,000 games savesRules takes at most comes to about 419 bytes a game, so
  // raising one limit means looking at the other.
  r.add("POST", "/api/saves/rules", {&Api::savesRules, user, 4 * kMiB});
  r.add("POST", "/api/saves/blobs/missing", {&Api::savesMissing, user, 2 * kMiB});
  // This route and POST /api/admin/update have a limit of 0 with the flag after it true, where the
  // other writing routes name a size. Change the two values together.
  r.add("PUT", "/api/saves/blobs/{sha256}", {&Api::putSaveBlob, user, 0, true, &Api::saveBlobHeader});
  r.add("GET", "/api/saves/blobs/{sha256}", {&Api::getSaveBlob, user, 0});
  r.add("GET", "/api/saves", {&Api::listSaves, user, 0});
  r.add("DELETE", "/api/saves/{gid}", {&Api::deleteSavedGame, user, small});
  r.add("POST", "/api/saves/{gid}/versions", {&Api::makeSaveVersion, user, 32 * kMiB});
  r.add("GET", "/api/saves/{gid}/versions", {&Api::listSaveVersions, user, 0});
  r.add("GET", "/api/saves/{gid}/versions/{id}", {&Api::getSaveVersion, user, 0});
  r.add("PATCH", "/api/saves/{gid}/versions/{id}", {&Api::patchSaveVersion, user, small});
  r.add("DELETE", "/api/saves/{gid}/versions/{id}", {&Api::deleteSaveVersion, user, small});
  r.add("GET", "/api/saves/{gid}/versions/{id}/zip", {&Api::saveVersionZip, user, 0});

  r.add("GET", "/api/info", {&Api::info, anyone, 0});
  r.add("GET", "/api/update", {&Api::update, anyone, 0});
  r.add("GET", "/api/update/download", {&Api::download, anyone, 0});
  r.add("POST", "/api/admin/update", {&Api::publish, admin, 0, true});

  r.add("GET", "/api/admin/users", {&Api::adminUsers, admin, 0});
  r.add("PATCH", "/api/admin/users/{id}", {&Api::adminPatchUser, admin, small});
  r.add("POST", "/api/admin/users/{id}/reset", {&Api::adminResetUser, admin, small});
  r.add("DELETE", "/api/admin/users/{id}", {&Api::adminDeleteUser, admin, small});
  r.add("GET", "/api/admin/invites", {&Api::adminInvites, admin, 0});
  r.add("POST", "/api/admin/invites", {&Api::adminCreateInvite, admin, small});
  r.add("DELETE", "/api/admin/invites/{id}", {&Api::adminDeleteInvite, admin, small});
  r.add("GET", "/api/admin/activity", {&Api::adminActivity, admin, 0});
  r.add("GET", "/api/admin/saves-manifest", {&Api::adminSavesManifestState, admin, 0});
  // Fetches and imports before it answers, so the request lasts as long as both do, and the
  // download's timeout alone is 10 minutes. The GET above only reads the state kept in the store.
  r.add("POST", "/api/admin/saves-manifest", {&Api::adminSavesManifest, admin, small});
}

}  // namespace tk::server

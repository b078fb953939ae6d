// Pictures, friends, blocks and share links between real users, and who can see what.
#include <future>

#include "pictures_samples.h"
#include "server_fixture.h"

namespace tk::server::testing {
namespace {

Json steamGame(const std::string& id, const std::string& title) {
  return {{"gid", "steam:" + id}, {"source", "steam"}, {"title", title}, {"app_id", id}, {"installed", true}};
}

void syncGames(User& u, const Json& games) {
  auto r = u.post("/api/library/sync", {{"games", games}, {"sources", {"steam", "custom"}}});
  ASSERT_EQ(r.status, 200) << r.body;
}

std::map<std::string, Json> byGid(const Json& list) {
  std::map<std::string, Json> out;
  for (const auto& e : list) out[e["gid"]] = e;
  return out;
}

std::int64_t idOf(User& u) { return u.get("/api/me").json()["user"]["id"]; }

struct Friends : ::testing::Test {
  TestServer s;
  Community c{s};
  User ann = c.add("ann"), bob = c.add("bob"), eve = c.add("eve");
  std::int64_t annId = idOf(ann), bobId = idOf(bob), eveId = idOf(eve);

  void befriend(User& a, User& b, const std::string& bName) {
    ASSERT_EQ(a.post("/api/friends", {{"username", bName}}).json()["accepted"], false);
    auto aId = idOf(a);
    ASSERT_EQ(b.post("/api/friends/" + std::to_string(aId) + "/accept").status / 100, 2);
  }

  std::map<std::string, Json> list(User& u) {
    std::map<std::string, Json> out;
    Json answer = u.get("/api/friends").json();
    for (const auto& f : answer["friends"]) out[f["username"]] = f;
    return out;
  }
};

TEST_F(Friends, RequestsAcceptAndEnd) {
  EXPECT_EQ(ann.post("/api/friends", {{"username", "ann"}}).status, 400);
  EXPECT_EQ(ann.post("/api/friends", {{"username", "nobody"}}).status, 404);
  EXPECT_EQ(ann.post("/api/friends", {{"username", "BOB"}}).json()["accepted"], false);
  EXPECT_EQ(list(ann)["bob"]["state"], "outgoing");
  EXPECT_EQ(list(bob)["ann"]["state"], "incoming");
  EXPECT_EQ(list(bob)["ann"]["id"], annId);
  EXPECT_EQ(ann.post("/api/friends/" + std::to_string(bobId) + "/accept").status, 404) << "only the receiver accepts";
  EXPECT_EQ(bob.post("/api/friends/" + std::to_string(annId) + "/accept").status / 100, 2);
  EXPECT_EQ(list(ann)["bob"]["state"], "friend");
  EXPECT_EQ(list(bob)["ann"]["state"], "friend");

  // Declining: eve asks bob, bob says no.
  eve.post("/api/friends", {{"username", "bob"}});
  EXPECT_EQ(bob.del("/api/friends/" + std::to_string(eveId)).status / 100, 2);
  EXPECT_FALSE(list(eve).contains("bob"));
  // Ending a friendship.
  EXPECT_EQ(ann.del("/api/friends/" + std::to_string(bobId)).status / 100, 2);
  EXPECT_TRUE(list(bob).empty());
  EXPECT_EQ(ann.del("/api/friends/" + std::to_string(bobId)).status, 404);
}

TEST_F(Friends, CrossingRequestsMakeFriends) {
  EXPECT_EQ(ann.post("/api/friends", {{"username", "bob"}}).json()["accepted"], false);
  EXPECT_EQ(bob.post("/api/friends", {{"username", "ann"}}).json()["accepted"], true);
  EXPECT_EQ(list(ann)["bob"]["state"], "friend");
  EXPECT_EQ(list(bob).size(), 1u);

  // The same when eve's request is still being made by another server: ann's waits for it.
  auto other = s.db.connect();
  store::Transaction elsewhere(*other, store::Transaction::Exclusive);
  other->prepare("INSERT INTO friend_requests (from_id, to_id, silent, created_at) VALUES (?1, ?2, 0, 1)")
      .bind(eveId, annId)
      .run();
  auto answer = std::async(std::launch::async, [&] { return ann.post("/api/friends", {{"username", "eve"}}); });
  EXPECT_TRUE(s.db.untilSomeoneWaits());
  elsewhere.commit();
  EXPECT_EQ(answer.get().json()["accepted"], true);
  EXPECT_EQ(list(eve)["ann"]["state"], "friend");
}

TEST_F(Friends, GamesCountAndFriendLibraryLeaveOutHiddenGames) {
  syncGames(bob, {steamGame("10", "Half-Life"), steamGame("20", "Portal"), steamGame("30", "Secret")});
  bob.patch("/api/library/steam:30", {{"hidden", true}});
  std::string lib = "/api/friends/" + std::to_string(bobId) + "/library";
  EXPECT_EQ(ann.get(lib).status, 404) << "not friends yet";
  befriend(ann, bob, "bob");
  EXPECT_EQ(list(ann)["bob"]["games"], 2);
  auto games = byGid(ann.get(lib).json()["games"]);
  EXPECT_EQ(games.size(), 2u);
  EXPECT_FALSE(games.contains("steam:30"));
  EXPECT_EQ(games["steam:10"].size(), 19u) << "whole library entries";
}

TEST_F(Friends, BlockingIsSilent) {
  befriend(ann, bob, "bob");
  ASSERT_EQ(bob.post("/api/friends/" + std::to_string(annId) + "/block").status / 100, 2);
  EXPECT_FALSE(list(ann).contains("bob")) << "the friendship ended";
  auto blocked = bob.get("/api/friends").json()["blocked"];
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0], (Json{{"id", annId}, {"username", "ann"}}));

  // Ann's request looks sent to her, and never reaches bob.
  auto again = ann.post("/api/friends", {{"username", "bob"}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json()["accepted"], false);
  EXPECT_EQ(list(ann)["bob"]["state"], "outgoing");
  EXPECT_TRUE(list(bob).empty());
  EXPECT_EQ(bob.post("/api/friends/" + std::to_string(annId) + "/accept").status, 404);
  EXPECT_EQ(ann.get("/api/friends/" + std::to_string(bobId) + "/library").status, 404);

  // Bob can't befriend someone he blocked until he unblocks them.
  EXPECT_EQ(bob.post("/api/friends", {{"username", "ann"}}).status, 400);
  EXPECT_EQ(bob.del("/api/blocks/" + std::to_string(annId)).status / 100, 2);
  EXPECT_EQ(bob.del("/api/blocks/" + std::to_string(annId)).status, 404);
  EXPECT_EQ(bob.post("/api/friends", {{"username", "ann"}}).json()["accepted"], false);
}

TEST_F(Friends, PicturesPrecedenceAndVersions) {
  syncGames(ann, {steamGame("10", "Half-Life"), {{"gid", "custom:x"}, {"source", "custom"}, {"title", "Tool"}}});
  std::string png = samples::png(64, 64), jpeg = samples::jpeg(600, 900);
  auto entry = [&](const std::string& gid) { return byGid(ann.get("/api/library").json())[gid]; };
  EXPECT_EQ(entry("steam:10")["cover"], "steam:10");
  EXPECT_EQ(entry("custom:x")["cover"], "");

  // The program's icon, then a poster that replaces it.
  EXPECT_EQ(ann.putBytes("/api/library/custom:x/icon", png).status / 100, 2);
  auto icon = entry("custom:x");
  EXPECT_TRUE(icon["cover"].get<std::string>().starts_with("img:"));
  EXPECT_EQ(icon["cover_icon"], true);
  EXPECT_EQ(ann.putBytes("/api/library/custom:x/icon?poster=1", jpeg).status / 100, 2);
  auto poster = entry("custom:x");
  EXPECT_NE(poster["cover"], icon["cover"]);
  EXPECT_EQ(poster["cover_icon"], false);

  // The owner's own picture wins, and the program can't replace it.
  EXPECT_EQ(ann.putBytes("/api/library/custom:x/cover", png).status / 100, 2);
  auto own = entry("custom:x");
  EXPECT_NE(own["cover"], poster["cover"]);
  EXPECT_EQ(own["cover_icon"], false);
  EXPECT_EQ(ann.putBytes("/api/library/custom:x/icon", jpeg).status / 100, 2);
  EXPECT_EQ(entry("custom:x")["cover"], own["cover"]);
  std::string v = own["cover"].get<std::string>().substr(4);
  auto got = ann.get("/api/covers/" + std::to_string(annId) + "/custom:x?v=" + v);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, png);
  EXPECT_EQ(got.header("Content-Type"), "image/png");

  // DELETE goes back to the default, and a new picture gets a new version.
  EXPECT_EQ(ann.del("/api/library/custom:x/cover").status / 100, 2);
  EXPECT_EQ(entry("custom:x")["cover"], "");
  ann.putBytes("/api/library/steam:10/cover", jpeg);
  EXPECT_TRUE(entry("steam:10")["cover"].get<std::string>().starts_with("img:"));
  ann.del("/api/library/steam:10/cover");
  EXPECT_EQ(entry("steam:10")["cover"], "steam:10");

  // Refusals: not a picture, too large, not in the library.
  EXPECT_EQ(ann.putBytes("/api/library/steam:10/cover", "<svg/>").status, 400);
  EXPECT_EQ(ann.putBytes("/api/library/steam:10/icon", png + std::string(1 << 20, '\0')).status, 413);
  EXPECT_EQ(ann.putBytes("/api/library/steam:10/icon?poster=1", png + std::string(3 << 20, '\0')).status, 413);
  EXPECT_EQ(ann.putBytes("/api/library/steam:10/cover", png + std::string(5 << 20, '\0')).status, 413);
  EXPECT_EQ(ann.putBytes("/api/library/steam:99/cover", png).status, 404);
}

TEST_F(Friends, WhoSeesWhat) {
  syncGames(ann, {steamGame("10", "Shown"), steamGame("20", "Hidden")});
  ann.patch("/api/library/steam:20", {{"hidden", true}});
  ann.putBytes("/api/library/steam:10/cover", samples::png(8, 8));
  ann.putBytes("/api/library/steam:20/cover", samples::png(9, 9));
  befriend(ann, bob, "bob");
  User blocked = c.add("mallory");
  befriend(ann, blocked, "mallory");
  ann.post("/api/friends/" + std::to_string(idOf(blocked)) + "/block");
  User anonymous(s);
  std::string token = ann.post("/api/share").json()["token"];

  std::string a = std::to_string(annId);
  struct Route {
    std::string path;
    int anonymous, owner, friend_, stranger, blocked;
  } routes[] = {
      {"/api/covers/" + a + "/steam:10", 401, 200, 200, 404, 404},
      {"/api/covers/" + a + "/steam:20", 401, 200, 404, 404, 404},  // hidden from friends
      {"/api/covers/" + a + "/steam:99", 401, 404, 404, 404, 404},
      {"/api/friends/" + a + "/library", 401, 404, 200, 404, 404},
      {"/api/shared/" + token, 200, 200, 200, 200, 200},
      {"/api/shared/" + token + "/covers/steam:10", 200, 200, 200, 200, 200},
      {"/api/shared/" + token + "/covers/steam:20", 404, 404, 404, 404, 404},
      {"/api/shared/" + token + "x/covers/steam:10", 404, 404, 404, 404, 404},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(anonymous.get(r.path).status, r.anonymous);
    EXPECT_EQ(ann.get(r.path).status, r.owner);
    EXPECT_EQ(bob.get(r.path).status, r.friend_);
    EXPECT_EQ(eve.get(r.path).status, r.stranger);
    EXPECT_EQ(blocked.get(r.path).status, r.blocked);
  }
}

TEST_F(Friends, ShareLinks) {
  syncGames(ann, {steamGame("10", "Shown"), steamGame("20", "Hidden")});
  ann.patch("/api/library/steam:20", {{"hidden", true}});
  EXPECT_EQ(ann.get("/api/share").json(), (Json{{"token", ""}}));
  std::string first = ann.post("/api/share").json()["token"];
  EXPECT_GE(first.size(), 22u);
  EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"), std::string::npos);
  EXPECT_EQ(ann.get("/api/share").json()["token"], first);

  User visitor(s);
  auto shared = visitor.get("/api/shared/" + first);
  ASSERT_EQ(shared.status, 200);
  EXPECT_EQ(shared.json()["username"], "ann");
  auto games = byGid(shared.json()["games"]);
  EXPECT_EQ(games.size(), 1u);
  EXPECT_TRUE(games.contains("steam:10"));

  std::string second = ann.post("/api/share").json()["token"];
  EXPECT_NE(second, first);
  auto old = visitor.get("/api/shared/" + first);
  EXPECT_EQ(old.status, 404);
  EXPECT_EQ(old.error(), "this link doesn't work any more");
  EXPECT_EQ(visitor.get("/api/shared/" + second).status, 200);
  EXPECT_EQ(ann.del("/api/share").status / 100, 2);
  EXPECT_EQ(visitor.get("/api/shared/" + second).status, 404);
  EXPECT_EQ(ann.get("/api/share").json()["token"], "");
  EXPECT_EQ(visitor.get("/api/shared/short").error(), "this link doesn't work any more");
}

TEST_F(Friends, DeletingAnAccountTakesItsFriendshipsAndLinks) {
  befriend(ann, bob, "bob");
  std::string token = bob.post("/api/share").json()["token"];
  bob.del("/api/me", {{"password", kPassword}});
  EXPECT_TRUE(list(ann).empty());
  EXPECT_EQ(User(s).get("/api/shared/" + token).status, 404);
}

}  // namespace
}  // namespace tk::server::testing

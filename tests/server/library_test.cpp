// The library across PCs: sync merging, the owner's flags and the played report.
#include "pictures_samples.h"
#include "server_fixture.h"
#include "support/encodings.h"

namespace tk::server::testing {
namespace {

Json game(const std::string& gid, const std::string& source, const std::string& title, bool installed,
          std::int64_t size = 0, std::int64_t lastPlayed = 0, std::int64_t playtime = 0) {
  std::string appId = gid.substr(gid.find(':') + 1);
  return {{"gid", gid},       {"source", source},        {"title", title},         {"app_id", appId},
          {"installed", installed}, {"size_bytes", size}, {"last_played", lastPlayed}, {"playtime_min", playtime},
          {"detail", ""}};
}

Json sync(User& pc, const Json& games, const Json& sources) {
  // (A braced list of one game makes that game, not a list.)
  Json list = games.is_object() ? Json::array({games}) : games;
  auto r = pc.post("/api/library/sync", {{"games", list}, {"sources", sources}});
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// The library as a map from gid to entry.
std::map<std::string, Json> library(User& u) {
  std::map<std::string, Json> out;
  auto r = u.get("/api/library");
  EXPECT_EQ(r.status, 200) << r.body;
  for (const auto& e : r.json()) out[e["gid"]] = e;
  return out;
}

// One account on two PCs, each PC its own session.
struct TwoPCs {
  TestServer s;
  Community c{s};
  User desktop = c.add("gamer");
  User laptop{s};
  TwoPCs() { laptop.post("/api/login", {{"username", "gamer"}, {"password", kPassword}}); }
};

TEST(Library, PCsAreMergedGameByGame) {
  TwoPCs t;
  sync(t.desktop, {game("steam:10", "steam", "Half-Life", true, 5000, 100, 60), game("steam:20", "steam", "Portal", false)},
       {"steam", "custom"});
  t.s.clock += 10;
  auto answer = sync(t.laptop,
                     {game("steam:10", "steam", "Half-Life (laptop)", false, 0, 900, 30),
                      game("steam:30", "steam", "Dota 2", true, 7000), game("epic:x", "epic", "Fortnite", true, 1)},
                     {"steam", "epic", "custom"});
  EXPECT_EQ(answer.size(), 4u);
  for (const auto& a : answer) {
    EXPECT_EQ(a.size(), 2u);
    std::string gid = a["gid"];
    EXPECT_EQ(a["cover"], gid.starts_with("steam:") ? "steam:" + gid.substr(6) : "") << gid;
  }

  auto lib = library(t.desktop);
  ASSERT_EQ(lib.size(), 4u);
  const Json& hl = lib["steam:10"];
  EXPECT_EQ(hl["title"], "Half-Life (laptop)") << "the newest report names it";
  EXPECT_EQ(hl["installed"], true) << "installed on one PC";
  EXPECT_EQ(hl["size_bytes"], 5000) << "the size from the PC that has it";
  EXPECT_EQ(hl["last_played"], 900);
  EXPECT_EQ(hl["playtime_min"], 60);
  for (const char* key : {"favourite", "hidden", "custom_title", "cover", "cover_icon", "detail", "app_id", "source"})
    EXPECT_TRUE(hl.contains(key)) << key;
  EXPECT_EQ(hl["custom_title"], "");
  EXPECT_EQ(hl["cover"], "steam:10");
  EXPECT_EQ(lib["steam:20"]["installed"], false);
}

TEST(Library, UnlistedSourceKeepsWhatThatPCReported) {
  TwoPCs t;
  sync(t.desktop, {game("steam:10", "steam", "Half-Life", true), game("epic:a", "epic", "Alan Wake", true)},
       {"steam", "epic", "custom"});
  // Epic failed this time: its games are not sent and not listed.
  sync(t.desktop, {game("steam:10", "steam", "Half-Life", true), game("epic:b", "epic", "ignored", true)},
       {"steam", "custom"});
  auto lib = library(t.desktop);
  EXPECT_TRUE(lib.contains("epic:a"));
  EXPECT_FALSE(lib.contains("epic:b")) << "games of an unlisted launcher are not taken";
  // Listed again and without the game: now it is gone.
  sync(t.desktop, {game("steam:10", "steam", "Half-Life", true)}, {"steam", "epic", "custom"});
  EXPECT_FALSE(library(t.desktop).contains("epic:a"));
}

// A sync mostly repeats the last one; what it changes, adds and drops is all that moves.
TEST(Library, ASyncTakesWhatChangedAddedAndLeftAmongManyGames) {
  TwoPCs t;
  Json games = Json::array();
  for (int i = 0; i < 250; ++i) games.push_back(game("steam:" + std::to_string(i), "steam", "Game " + std::to_string(i), true, 1000, 0, i));
  games.push_back(game("epic:kept", "epic", "Kept", true));
  sync(t.desktop, games, {"steam", "epic", "custom"});

  Json next = Json::array();
  for (int i = 0; i < 250; i += 2) next.push_back(games[i]);  // 125 left, over more than one statement's worth
  next[0]["title"] = "Game 0, renamed";
  next[1]["installed"] = false;
  next[2]["playtime_min"] = 999;
  next[3]["source"] = "custom";  // the same gid, now added by hand
  next.push_back(game("steam:9999", "steam", "New", false));
  sync(t.desktop, next, {"steam", "custom"});  // Epic's scan failed this time

  auto lib = library(t.desktop);
  EXPECT_EQ(lib.size(), 125u + 1 + 1);
  EXPECT_FALSE(lib.contains("steam:1"));
  EXPECT_FALSE(lib.contains("steam:249"));
  EXPECT_TRUE(lib.contains("epic:kept"));
  EXPECT_EQ(lib["steam:0"]["title"], "Game 0, renamed");
  EXPECT_EQ(lib["steam:2"]["installed"], false);
  EXPECT_EQ(lib["steam:4"]["playtime_min"], 999);
  EXPECT_EQ(lib["steam:6"]["source"], "custom");
  EXPECT_EQ(lib["steam:8"]["title"], "Game 8");
  EXPECT_EQ(lib["steam:9999"]["title"], "New");
}

TEST(Library, APCSignedOutCountsForThirtyDays) {
  TwoPCs t;
  sync(t.laptop, {game("steam:30", "steam", "Dota 2", true)}, {"steam", "custom"});
  sync(t.desktop, {game("steam:10", "steam", "Half-Life", true)}, {"steam", "custom"});
  t.laptop.post("/api/logout");
  EXPECT_TRUE(library(t.desktop).contains("steam:30"));
  t.desktop.post("/api/me/password", {{"current", kPassword}, {"new", "a new password"}});
  EXPECT_TRUE(library(t.desktop).contains("steam:30"));
  t.s.clock += 20 * 86400;
  t.desktop.get("/api/me");  // keeps the desktop's session alive
  t.s.clock += 11 * 86400;
  auto lib = library(t.desktop);
  EXPECT_FALSE(lib.contains("steam:30"));
  EXPECT_TRUE(lib.contains("steam:10")) << "a PC with a live session counts however old its sync";
}

TEST(Library, AGameThatLeavesComesBackWithItsFlags) {
  TwoPCs t;
  sync(t.desktop, {game("steam:10", "steam", "Half-Life", true)}, {"steam", "custom"});
  EXPECT_EQ(t.desktop.patch("/api/library/steam:10", {{"favourite", true}}).status / 100, 2);
  EXPECT_EQ(t.desktop.patch("/api/library/steam%3A10", {{"title", "  HL1  "}}).status / 100, 2);
  sync(t.desktop, Json::array(), {"steam", "custom"});
  EXPECT_TRUE(library(t.desktop).empty());
  EXPECT_EQ(t.desktop.patch("/api/library/steam:10", {{"hidden", true}}).status, 404);
  sync(t.desktop, {game("steam:10", "steam", "Half-Life", true)}, {"steam", "custom"});
  auto e = library(t.desktop)["steam:10"];
  EXPECT_EQ(e["favourite"], true);
  EXPECT_EQ(e["custom_title"], "HL1");
  EXPECT_EQ(e["hidden"], false);
}

TEST(Library, FlagRefusalsAndPlayed) {
  TwoPCs t;
  sync(t.desktop, {game("steam:10", "steam", "Half-Life", true, 0, 50)}, {"steam", "custom"});
  std::string path = "/api/library/steam:10";
  for (const char* body : {R"({})", R"({"favourite":true,"hidden":true})", R"({"favourite":"yes"})", R"({"title":5})",
                           R"({"cover":"x"})"})
    EXPECT_EQ(t.desktop.send("PATCH", path, body, "application/json").status, 400) << body;
  EXPECT_EQ(t.desktop.patch(path, {{"title", std::string(121, 'x')}}).status, 400);
  EXPECT_EQ(t.desktop.patch(path, {{"title", std::string(120, 'x')}}).status / 100, 2);
  EXPECT_EQ(t.desktop.patch(path, {{"title", ""}}).status / 100, 2);
  EXPECT_EQ(library(t.desktop)["steam:10"]["custom_title"], "");
  EXPECT_EQ(t.desktop.patch("/api/library/steam:99", {{"hidden", true}}).status, 404);

  t.s.clock += 1000;
  EXPECT_EQ(t.desktop.send("POST", "/api/library/steam:10/played", "", "").status / 100, 2);
  EXPECT_EQ(library(t.desktop)["steam:10"]["last_played"], t.s.clock.load());
  EXPECT_EQ(t.desktop.send("POST", "/api/library/steam:99/played", "", "").status, 404);

  // Another user's library is theirs alone.
  User other = t.c.add("other");
  EXPECT_TRUE(library(other).empty());
  EXPECT_EQ(other.patch(path, {{"hidden", true}}).status, 404);
  EXPECT_EQ(User(t.s).get("/api/library").status, 401);
}

TEST(Library, SameAsJoinsAnotherGameKeepsApartOrFollowsTheTitles) {
  TwoPCs t;
  sync(t.desktop, {game("steam:1", "steam", "DOOM", true), game("epic:d", "epic", "DOOM", false)}, {"steam", "epic"});
  sync(t.laptop, game("custom:m", "custom", "Mine", true), {"custom"});
  User other = t.c.add("other");
  sync(other, game("epic:z", "epic", "Theirs", true), {"epic"});
  const std::string path = "/api/library/steam:1";
  EXPECT_EQ(library(t.desktop)["steam:1"]["same_as"], "") << "present before any word";
  // What was sent; what the entry then says (unchanged after a refusal).
  struct Case {
    Json value;
    int status;
    const char* stored;
  } cases[] = {
      {"custom:m", 204, "custom:m"},  // reported by the other PC
      {"-", 204, "-"},
      {"epic:z", 400, "-"},  // someone else's
      {"steam:404", 400, "-"},
      {5, 400, "-"},
      {nullptr, 400, "-"},
      {"epic:d", 204, "epic:d"},
      {"", 204, ""},
  };
  for (const auto& c : cases) {
    auto r = t.desktop.patch(path, {{"same_as", c.value}});
    EXPECT_EQ(r.status, c.status) << c.value;
    if (c.status == 400) {
      EXPECT_EQ(r.error(), "that game is not in your library") << c.value;
    }
    EXPECT_EQ(library(t.desktop)["steam:1"]["same_as"], c.stored) << c.value;
  }
  EXPECT_EQ(t.desktop.patch("/api/library/steam:404", {{"same_as", "epic:d"}}).status, 404);

  // A copy of a game that has left the library reads as matched by title again.
  ASSERT_EQ(t.desktop.patch(path, {{"same_as", "epic:d"}}).status, 204);
  sync(t.desktop, game("steam:1", "steam", "DOOM", true), {"steam", "epic"});
  EXPECT_EQ(library(t.desktop)["steam:1"]["same_as"], "");
  sync(t.desktop, {game("steam:1", "steam", "DOOM", true), game("epic:d", "epic", "DOOM", false)}, {"steam", "epic"});
  EXPECT_EQ(library(t.desktop)["steam:1"]["same_as"], "epic:d") << "kept while the other game was away";
}

TEST(Library, OneFlagOfManyGamesChangesAllOrNone) {
  TwoPCs t;
  Json games = Json::array();
  for (int i = 0; i < 250; ++i) games.push_back(game("steam:" + std::to_string(i), "steam", "G" + std::to_string(i), true));
  sync(t.desktop, games, {"steam"});
  Json gids = Json::array();
  for (int i = 0; i < 240; ++i) gids.push_back("steam:" + std::to_string(i));
  gids.push_back("steam:3");  // named twice: once is enough

  struct Case {
    Json body;
    const char* error;
  } refused[] = {
      {{{"gids", {"steam:1", "steam:404"}}, {"hidden", true}}, "steam:404 is not in your library"},
      {{{"gids", {"steam:1"}}, {"hidden", true}, {"favourite", true}}, "send gids and one of favourite or hidden"},
      {{{"gids", {"steam:1"}}}, "send gids and one of favourite or hidden"},
      {{{"gids", {"steam:1"}}, {"hidden", "yes"}}, "send gids and one of favourite or hidden"},
      {{{"gids", {1}}, {"hidden", true}}, "send gids and one of favourite or hidden"},
      {{{"gids", "steam:1"}, {"hidden", true}}, "send gids and one of favourite or hidden"},
  };
  for (const auto& [body, error] : refused) {
    auto r = t.desktop.patch("/api/library", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(r.error(), error) << body;
  }
  Json tooMany = Json::array();
  for (int i = 0; i < 10001; ++i) tooMany.push_back("steam:1");
  EXPECT_EQ(t.desktop.patch("/api/library", {{"gids", tooMany}, {"hidden", true}}).status, 400);
  for (const auto& [gid, e] : library(t.desktop)) EXPECT_FALSE(e["hidden"].get<bool>()) << gid << ": nothing changed";

  ASSERT_EQ(t.desktop.patch("/api/library/steam:5", {{"title", "Kept"}}).status, 204);
  auto r = t.desktop.patch("/api/library", {{"gids", gids}, {"hidden", true}});
  ASSERT_EQ(r.status, 204) << r.body;
  ASSERT_EQ(t.desktop.patch("/api/library", {{"gids", {"steam:1", "steam:245"}}, {"favourite", true}}).status, 204);
  auto lib = library(t.desktop);
  for (int i = 0; i < 250; ++i) {
    const auto& e = lib["steam:" + std::to_string(i)];
    EXPECT_EQ(e["hidden"], i < 240) << i;
    EXPECT_EQ(e["favourite"], i == 1 || i == 245) << i;
  }
  EXPECT_EQ(lib["steam:5"]["custom_title"], "Kept") << "the other flags stay";
}

TEST(Library, NotesAreTheOwnersAlone) {
  TwoPCs t;
  sync(t.desktop, game("steam:10", "steam", "Half-Life", true), {"steam"});
  std::string notes = "Crowbar run; chapter 3 ★";
  ASSERT_EQ(t.desktop.patch("/api/library/steam:10", {{"notes", notes}}).status, 204);
  EXPECT_EQ(library(t.desktop)["steam:10"]["notes"], notes);
  EXPECT_EQ(t.desktop.patch("/api/library/steam:10", {{"notes", std::string(10001, 'n')}}).status, 400);
  EXPECT_EQ(t.desktop.patch("/api/library/steam:10", {{"notes", 5}}).status, 400);
  EXPECT_EQ(t.desktop.patch("/api/library/steam:10", {{"notes", std::string(10000, 'n')}}).status, 204);

  User friendOf = t.c.add("friend");
  friendOf.post("/api/friends", {{"username", "gamer"}});
  auto friendId = friendOf.get("/api/me").json()["user"]["id"].get<std::int64_t>();
  auto ownerId = t.desktop.get("/api/me").json()["user"]["id"].get<std::int64_t>();
  ASSERT_EQ(t.desktop.post("/api/friends/" + std::to_string(friendId) + "/accept").status / 100, 2);
  std::string token = t.desktop.post("/api/share").json()["token"];
  auto seen = friendOf.get("/api/friends/" + std::to_string(ownerId) + "/library").json()["games"];
  auto shared = User(t.s).get("/api/shared/" + token).json()["games"];
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(seen[0]["notes"], "");
  EXPECT_EQ(shared[0]["notes"], "");
}

TEST(Library, AGameIdIsOnePathSegmentEncodedOrNot) {
  TwoPCs t;
  sync(t.desktop, {game("custom:a/b c%", "custom", "Slashed", true), game("steam:10", "steam", "Half-Life", true)},
       {"steam", "custom"});
  // The page encodes every reserved character; the program leaves ":" as it is.
  EXPECT_EQ(t.desktop.patch("/api/library/custom%3Aa%2Fb%20c%25", {{"favourite", true}}).status, 204);
  EXPECT_EQ(t.desktop.patch("/api/library/steam%3A10", {{"hidden", true}}).status, 204);
  EXPECT_EQ(t.desktop.patch("/api/library/steam:10", {{"favourite", true}}).status, 204);
  EXPECT_EQ(t.desktop.patch("/api/library/custom:a/b%20c%25", {{"hidden", true}}).status, 404) << "a raw / splits the path";
  auto lib = library(t.desktop);
  EXPECT_TRUE(lib["custom:a/b c%"]["favourite"]);
  EXPECT_FALSE(lib["custom:a/b c%"]["hidden"]);
  EXPECT_TRUE(lib["steam:10"]["hidden"]);
  EXPECT_TRUE(lib["steam:10"]["favourite"]);
}

TEST(Library, AnswerComesCompressedAndIsRevalidatedByItsTag) {
  TestServer s;
  Community c{s};
  User pc = c.add("gamer");
  Json games = Json::array();
  for (int i = 1; i <= 40; ++i) games.push_back(game("steam:" + std::to_string(i), "steam", "Game " + std::to_string(i), true));
  sync(pc, games, {"steam", "custom"});
  // As a browser asks, without decompressing on the way.
  auto fetch = [&](const common::Headers& h) {
    common::Headers all = h;
    all.emplace_back("Cookie", "tk_session=" + pc.session);
    return common::send({"GET", s.origin() + "/api/library", all, {}, std::chrono::seconds(10)}).value();
  };
  auto plain = fetch({});
  EXPECT_EQ(plain.header("Cache-Control"), "private, no-cache");
  EXPECT_EQ(Json::parse(plain.body).size(), 40u);
  test::expectEncodings(fetch, plain.body);

  auto tag = [&] { return fetch({{"Accept-Encoding", "br"}}).header("ETag"); };
  const std::string first = tag();
  s.clock += 3600;  // the kept answer has expired and is made again
  EXPECT_EQ(tag(), first);
  sync(pc, games, {"steam", "custom"});
  EXPECT_EQ(tag(), first) << "the same games again change nothing";

  games.push_back(game("steam:99", "steam", "New Game", true));
  struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"a flag", [&] { EXPECT_EQ(pc.patch("/api/library/steam:1", {{"favourite", true}}).status, 204); }},
      {"a rename", [&] { EXPECT_EQ(pc.patch("/api/library/steam:2", {{"title", "Mine"}}).status, 204); }},
      {"a sync with a new game", [&] { sync(pc, games, {"steam", "custom"}); }},
      {"a cover", [&] { EXPECT_EQ(pc.putBytes("/api/library/steam:3/cover", samples::png(60, 90)).status, 204); }},
      {"the cover removed", [&] { EXPECT_EQ(pc.del("/api/library/steam:3/cover").status, 204); }},
  };
  for (const auto& change : changes) {
    std::string before = tag();
    change.make();
    EXPECT_NE(tag(), before) << change.what;
    EXPECT_EQ(fetch({{"Accept-Encoding", "br"}, {"If-None-Match", before}}).status, 200) << change.what;
  }
}

TEST(Library, AGameReportedTwiceInOneSyncCountsOnceAsLastReported) {
  TwoPCs t;
  Json games = Json::array();
  for (int i = 0; i < 249; ++i) games.push_back(game("steam:" + std::to_string(i), "steam", "Game " + std::to_string(i), true));
  games.push_back(game("steam:3", "steam", "Game three, renamed", false));
  sync(t.desktop, games, {"steam"});
  auto lib = library(t.desktop);
  EXPECT_EQ(lib.size(), 249u);
  EXPECT_EQ(lib["steam:3"]["title"], "Game three, renamed");
  EXPECT_EQ(lib["steam:248"]["title"], "Game 248");
}

TEST(Library, SyncRefusesWhatItCantTake) {
  TwoPCs t;
  struct Case {
    const char* name;
    Json body;
  } cases[] = {
      {"no sources", {{"games", Json::array()}}},
      {"unknown source listed", {{"games", Json::array()}, {"sources", {"steam", "newstore"}}}},
      {"unknown source of a game", {{"games", Json::array({game("newstore:1", "newstore", "x", true)})}, {"sources", {"steam"}}}},
      {"game without gid", {{"games", Json::array({{{"source", "steam"}}})}, {"sources", {"steam"}}}},
      {"number as text",
       {{"games", Json::array({{{"gid", "steam:1"}, {"source", "steam"}, {"size_bytes", "12"}}})}, {"sources", {"steam"}}}},
      {"title too long",
       {{"games", Json::array({game("steam:1", "steam", std::string(601, 't'), true)})}, {"sources", {"steam"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(t.desktop.post("/api/library/sync", c.body).status, 400) << c.name;
  Json many = Json::array();
  for (int i = 0; i <= 20000; ++i) many.push_back({{"gid", "steam:" + std::to_string(i)}, {"source", "steam"}});
  EXPECT_EQ(t.desktop.post("/api/library/sync", {{"games", many}, {"sources", {"steam"}}}).status, 400);
  many.erase(many.begin());
  EXPECT_EQ(t.desktop.post("/api/library/sync", {{"games", many}, {"sources", {"steam"}}}).status, 200);
  EXPECT_EQ(library(t.desktop).size(), 20000u);
  // A null list (a scan that found nothing) clears the listed sources.
  EXPECT_EQ(t.desktop.post("/api/library/sync", {{"games", nullptr}, {"sources", {"steam", "custom"}}}).json(), Json::array());
}

}  // namespace
}  // namespace tk::server::testing

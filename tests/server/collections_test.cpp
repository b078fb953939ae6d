// The owner's collections: their names, their games, and who may see them.
#include "server_fixture.h"

namespace tk::server::testing {
namespace {

// An owner with a synced library of `games` Steam games, steam:0 and on.
struct Owner {
  TestServer s;
  Community c{s};
  User me = c.add("gamer");
  explicit Owner(int games = 3) {
    Json list = Json::array();
    for (int i = 0; i < games; ++i)
      list.push_back({{"gid", "steam:" + std::to_string(i)}, {"source", "steam"}, {"title", "G" + std::to_string(i)}});
    EXPECT_EQ(me.post("/api/library/sync", {{"games", list}, {"sources", {"steam"}}}).status, 200);
  }
  std::int64_t make(const std::string& name) {
    auto r = me.post("/api/collections", {{"name", name}});
    EXPECT_EQ(r.status, 200) << name << ": " << r.body;
    return r.json().value("id", std::int64_t{0});
  }
  std::string path(std::int64_t id, const std::string& rest = "") { return "/api/collections/" + std::to_string(id) + rest; }
  // name -> games
  std::map<std::string, Json> collections() {
    std::map<std::string, Json> out;
    for (const auto& c : me.get("/api/collections").json()) out[c["name"]] = c["games"];
    return out;
  }
  std::map<std::string, Json> entries(User& who, const std::string& path = "/api/library") {
    std::map<std::string, Json> out;
    auto got = who.get(path).json();
    for (const auto& e : got.is_array() ? got : got["games"]) out[e["gid"]] = e["collections"];
    return out;
  }
};

TEST(Collections, NamesAreTrimmedShortAndUniqueIgnoringCase) {
  Owner o;
  std::int64_t coop = o.make(" Co-op ");
  std::int64_t other = o.make(std::string(40, 'x'));
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\u00e9";
  o.make(accents);  // 40 characters, 80 bytes
  const std::string tooLong = "a collection's name has 1 to 40 characters";
  const std::string taken = "you already have a collection with that name";
  struct Case {
    Json body;
    int status;
    std::string error;
  } refused[] = {
      {{{"name", "co-op"}}, 409, taken},
      {{{"name", "CO-OP  "}}, 409, taken},
      {{{"name", ""}}, 400, tooLong},
      {{{"name", " \t "}}, 400, tooLong},
      {{{"name", std::string(41, 'y')}}, 400, tooLong},
      {{{"name", 5}}, 400, tooLong},
      {Json::object(), 400, tooLong},
  };
  for (const auto& [body, status, error] : refused) {
    auto made = o.me.post("/api/collections", body);
    EXPECT_EQ(made.status, status) << body;
    EXPECT_EQ(made.error(), error) << body;
    auto renamed = o.me.patch(o.path(other), body);
    EXPECT_EQ(renamed.status, status) << "rename to " << body;
    EXPECT_EQ(renamed.error(), error) << "rename to " << body;
  }
  EXPECT_EQ(o.collections().size(), 3u) << "nothing was made or renamed";
  EXPECT_TRUE(o.collections().contains("Co-op"));

  // A collection may take another case of its own name.
  EXPECT_EQ(o.me.patch(o.path(coop), {{"name", "CO-OP"}}).status, 204);
  EXPECT_TRUE(o.collections().contains("CO-OP"));
  EXPECT_EQ(o.me.patch(o.path(999), {{"name", "Nowhere"}}).status, 404);
}

// The page's "Name" order: accents and case only break ties, runs of digits by value.
TEST(Collections, ListedInTheLibrarysNameOrder) {
  struct Case {
    std::vector<std::string> made, listed;
  } cases[] = {
      {{"Pack 10", "pack 2", "Zed", "alpha"}, {"alpha", "pack 2", "Pack 10", "Zed"}},
      {{"Zen", "\u00c9clair", "eclairs", "Apple"}, {"Apple", "\u00c9clair", "eclairs", "Zen"}},
      {{"\u00e9t\u00e9", "ete", "Et\u00e9 2"}, {"ete", "\u00e9t\u00e9", "Et\u00e9 2"}},
      {{"\u00d6l 9", "ol 10", "Ol 08"}, {"Ol 08", "\u00d6l 9", "ol 10"}},
      {{"\uff12 Fast", "10 Slow", "1 Go"}, {"1 Go", "\uff12 Fast", "10 Slow"}},
  };
  for (const auto& [made, listed] : cases) {
    Owner o(0);
    for (const auto& name : made) o.make(name);
    std::vector<std::string> names;
    for (const auto& c : o.me.get("/api/collections").json()) names.push_back(c["name"]);
    EXPECT_EQ(names, listed);
  }
}

TEST(Collections, AtMostTwoHundred) {
  Owner o(0);
  for (int i = 0; i < 200; ++i) o.make("C" + std::to_string(i));
  auto r = o.me.post("/api/collections", {{"name", "One more"}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.error(), "you can have at most 200 collections");
  EXPECT_EQ(o.me.post("/api/collections", {{"name", "c5"}}).status, 409) << "a taken name says so first";
}

TEST(Collections, GamesComeAndGoAllOrNothing) {
  Owner o;
  std::int64_t coop = o.make("Co-op"), later = o.make("Later");
  auto r = o.me.post(o.path(coop, "/games"), {{"add", {"steam:0", "steam:1", "steam:1"}}, {"remove", {"steam:7"}}});
  ASSERT_EQ(r.status, 204) << r.body;
  ASSERT_EQ(o.me.post(o.path(later, "/games"), {{"add", {"steam:1"}}}).status, 204);
  EXPECT_EQ(o.collections()["Co-op"], Json({"steam:0", "steam:1"}));
  auto entries = o.entries(o.me);
  EXPECT_EQ(entries["steam:0"], Json({coop}));
  EXPECT_EQ(entries["steam:1"], Json({coop, later}));
  EXPECT_EQ(entries["steam:2"], Json::array());

  struct Case {
    Json body;
    std::string error;
  } refused[] = {
      {{{"add", {"steam:2", "steam:404"}}, {"remove", {"steam:0"}}}, "steam:404 is not in your library"},
      {{{"add", "steam:2"}}, "send add and remove, lists of games"},
      {{{"remove", {2}}}, "send add and remove, lists of games"},
  };
  for (const auto& [body, error] : refused) {
    auto refusal = o.me.post(o.path(coop, "/games"), body);
    EXPECT_EQ(refusal.status, 400) << body;
    EXPECT_EQ(refusal.error(), error) << body;
  }
  Json tooMany = Json::array();
  for (int i = 0; i < 10001; ++i) tooMany.push_back("steam:0");
  EXPECT_EQ(o.me.post(o.path(coop, "/games"), {{"remove", tooMany}}).status, 400);
  EXPECT_EQ(o.collections()["Co-op"], Json({"steam:0", "steam:1"})) << "nothing changed";

  ASSERT_EQ(o.me.post(o.path(coop, "/games"), {{"remove", {"steam:0"}}}).status, 204);
  ASSERT_EQ(o.me.del(o.path(later)).status, 204);
  EXPECT_EQ(o.me.del(o.path(later)).status, 404);
  entries = o.entries(o.me);
  EXPECT_EQ(entries.size(), 3u) << "deleting a collection leaves its games";
  EXPECT_EQ(entries["steam:0"], Json::array());
  EXPECT_EQ(entries["steam:1"], Json({coop}));
}

TEST(Collections, AreTheOwnersAlone) {
  Owner o;
  std::int64_t coop = o.make("Co-op");
  ASSERT_EQ(o.me.post(o.path(coop, "/games"), {{"add", {"steam:0"}}}).status, 204);

  User other = o.c.add("other");
  EXPECT_EQ(other.get("/api/collections").json(), Json::array());
  EXPECT_EQ(other.patch(o.path(coop), {{"name", "Mine"}}).status, 404);
  EXPECT_EQ(other.post(o.path(coop, "/games"), {{"remove", {"steam:0"}}}).status, 404);
  EXPECT_EQ(other.del(o.path(coop)).status, 404);
  EXPECT_EQ(User(o.s).get("/api/collections").status, 401);
  EXPECT_EQ(o.collections()["Co-op"], Json({"steam:0"})) << "untouched";

  // A friend's and a shared list never say which collections hold a game.
  other.post("/api/friends", {{"username", "gamer"}});
  auto otherId = other.get("/api/me").json()["user"]["id"].get<std::int64_t>();
  auto ownerId = o.me.get("/api/me").json()["user"]["id"].get<std::int64_t>();
  ASSERT_EQ(o.me.post("/api/friends/" + std::to_string(otherId) + "/accept").status / 100, 2);
  std::string token = o.me.post("/api/share").json()["token"];
  auto seen = o.entries(other, "/api/friends/" + std::to_string(ownerId) + "/library");
  auto shared = o.entries(other, "/api/shared/" + token);
  ASSERT_EQ(seen.size(), 3u);
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(seen["steam:0"], Json::array());
  EXPECT_EQ(shared["steam:0"], Json::array());
}

}  // namespace
}  // namespace tk::server::testing

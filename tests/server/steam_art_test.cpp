// Pictures found on Steam's store for games their launchers give none: searched by the
// game's title at a stand-in store (a small real server counting what it is asked),
// kept for every user, chosen among by the owner; and the pure readers of the store's answer.
#include <latch>
#include <mutex>

#include "pictures_samples.h"
#include "server_fixture.h"
#include "common/text.h"
#include "store_search.h"

namespace tk::server::testing {
namespace {

// Answers the store search as the test sets it, per term; unknown terms find no items.
struct StandInStore {
  struct Answer {
    int status = 200;
    std::string body = R"({"total":0,"items":[]})";
    bool stall = false;  // answers only once the test lets it
  };
  httplib::Server svr;
  int port = svr.bind_to_any_port("127.0.0.1");
  std::mutex mu;
  std::map<std::string, Answer> answers;
  std::map<std::string, int> asked;  // by term
  std::latch released{1};
  std::jthread serving;

  StandInStore() {
    svr.Get("/api/storesearch/", [this](const httplib::Request& req, httplib::Response& res) {
      std::string term = req.get_param_value("term");
      Answer a;
      {
        std::scoped_lock lock(mu);
        ++asked[term];
        if (auto it = answers.find(term); it != answers.end()) a = it->second;
      }
      EXPECT_EQ(req.get_param_value("l"), "english");
      EXPECT_EQ(req.get_param_value("cc"), "US");
      if (a.stall) released.wait();
      res.status = a.status;
      res.set_content(a.body, "application/json");
    });
    serving = std::jthread([this] { svr.listen_after_bind(); });
    test::eventually([this] { return svr.is_running(); }, std::chrono::seconds(5));
  }
  ~StandInStore() {
    released.count_down();
    svr.stop();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  void answer(const std::string& term, Answer a) {
    std::scoped_lock lock(mu);
    answers[term] = std::move(a);
  }
  // Items as the store lists them: [id, name] pairs.
  void items(const std::string& term, const std::vector<std::pair<Json, std::string>>& list) {
    Json items = Json::array();
    for (const auto& [id, name] : list) items.push_back({{"type", "app"}, {"id", id}, {"name", name}});
    answer(term, {.body = Json{{"total", list.size()}, {"items", items}}.dump()});
  }
  int count(const std::string& term) {
    std::scoped_lock lock(mu);
    return asked[term];
  }
  int total() {
    std::scoped_lock lock(mu);
    int n = 0;
    for (const auto& [term, k] : asked) n += k;
    return n;
  }
};

Json game(const std::string& gid, const std::string& source, const std::string& title) {
  return {{"gid", gid},          {"source", source},   {"title", title},         {"app_id", gid.substr(gid.find(':') + 1)},
          {"installed", true},   {"size_bytes", 0},    {"last_played", 0},       {"playtime_min", 0},
          {"detail", ""}};
}

Json sync(User& pc, const Json& games) {
  // (A braced list of one game makes that game, not a list.)
  Json list = games.is_object() ? Json::array({games}) : games;
  auto r = pc.post("/api/library/sync", {{"games", list}, {"sources", {"steam", "ea", "ubisoft", "battlenet", "custom"}}});
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

std::map<std::string, Json> entries(const Json& list) {
  std::map<std::string, Json> out;
  for (const auto& e : list) out[e["gid"]] = e;
  return out;
}

std::map<std::string, Json> library(User& u) {
  auto r = u.get("/api/library");
  EXPECT_EQ(r.status, 200) << r.body;
  return entries(r.json());
}

// Waits for the entry's steam_art to be `want`.
void artBecomes(User& u, const std::string& gid, const std::string& want) {
  std::string last;
  bool got = test::eventually(
      [&] {
        last = library(u)[gid].value("steam_art", "?");
        return last == want;
      },
      std::chrono::seconds(10));
  EXPECT_TRUE(got) << gid << ": steam_art " << last << ", not " << want;
}

struct WithStore {
  StandInStore store;
  TestServer s{[this](Options& o) {
    o.steamStore = store.url();
    o.storeSearchPace = std::chrono::milliseconds(0);
    o.storeSearchTimeout = std::chrono::milliseconds(1500);
  }};
  Community c{s};
};

TEST(SteamArt, FoundByTitleOnceForEveryUser) {
  WithStore t;
  t.store.items("battlefield 2042", {{1517290, "Battlefield™ 2042"}, {"2", "Battlefield 2042 Year 1 Pass"}});
  t.store.items("hades", {{1145360, "Hades"}});
  t.store.items("anno 1800", {{916440, "Anno 1800"}});
  User ann = t.c.add("ann");
  sync(ann, {game("ea:bf", "ea", "Battlefield™ 2042"), game("custom:h", "custom", "hades"),
             game("steam:440", "steam", "Team Fortress 2"), game("ubisoft:anno", "ubisoft", "Anno 1800")});
  // A game with a picture of its own is never searched for.
  ASSERT_EQ(ann.putBytes("/api/library/ubisoft:anno/cover", samples::artworkJPEG(60, 90)).status, 204);
  artBecomes(ann, "ea:bf", "1517290");
  artBecomes(ann, "custom:h", "1145360");
  auto lib = library(ann);
  EXPECT_EQ(lib["ea:bf"]["cover"], "");
  EXPECT_EQ(lib["steam:440"]["steam_art"], "");
  EXPECT_EQ(lib["steam:440"]["cover"], "steam:440");
  EXPECT_EQ(lib["ubisoft:anno"]["steam_art"], "");
  EXPECT_EQ(t.store.count("team fortress 2"), 0);
  EXPECT_EQ(t.store.count("anno 1800"), 0);

  // Another user's game of the same title is not searched again; it is in every list
  // that shows the entries: the friend's view and the shared page.
  User bob = t.c.add("bob");
  sync(bob, {game("battlenet:x", "battlenet", "BATTLEFIELD 2042")});
  artBecomes(bob, "battlenet:x", "1517290");
  EXPECT_EQ(t.store.count("battlefield 2042"), 1);
  ann.post("/api/friends", {{"username", "bob"}});
  bob.post("/api/friends/" + std::to_string(t.c.idOf("ann")) + "/accept");
  auto seen = entries(ann.get("/api/friends/" + std::to_string(t.c.idOf("bob")) + "/library").json()["games"]);
  EXPECT_EQ(seen["battlenet:x"]["steam_art"], "1517290");
  std::string token = bob.post("/api/share").json()["token"];
  auto shared = entries(User(t.s).get("/api/shared/" + token).json()["games"]);
  EXPECT_EQ(shared["battlenet:x"]["steam_art"], "1517290");

  // A find is kept for 30 days, a title that finds nothing for a day.
  t.store.items("the lost vikings", {{"99", "The Lost Vikings 2"}});
  sync(ann, {game("ea:bf", "ea", "Battlefield™ 2042"), game("custom:h", "custom", "hades"),
             game("battlenet:v", "battlenet", "The Lost Vikings")});
  auto askedOnce = [&](const char* term, int times) {
    return test::eventually(
        [&]() -> bool {
          library(ann);
          return t.store.count(term) == times;
        },
        std::chrono::seconds(10));
  };
  ASSERT_TRUE(askedOnce("the lost vikings", 1));
  // (Searches are made in turn: once a later one has found its app, that one is kept.)
  t.store.items("celeste", {{504230, "Celeste"}});
  sync(ann, {game("ea:bf", "ea", "Battlefield™ 2042"), game("custom:h", "custom", "hades"),
             game("battlenet:v", "battlenet", "The Lost Vikings"), game("custom:c", "custom", "Celeste")});
  artBecomes(ann, "custom:c", "504230");
  t.s.clock += 2 * 86400;
  ASSERT_TRUE(askedOnce("the lost vikings", 2));
  EXPECT_EQ(library(ann)["battlenet:v"]["steam_art"], "");
  EXPECT_EQ(t.store.count("battlefield 2042"), 1);
  t.s.clock += 29 * 86400;
  ASSERT_TRUE(askedOnce("battlefield 2042", 2));
  // While it is asked again, the find still serves.
  EXPECT_EQ(library(ann)["ea:bf"]["steam_art"], "1517290");
}

TEST(SteamArt, BadTitlesAndBadAnswersFindNothing) {
  WithStore t;
  const std::string big(5 << 20, 'x');
  struct Case {
    const char* title;
    const char* term;  // as searched; "" when it never is
    StandInStore::Answer answer;
  } cases[] = {
      {"", "", {}},
      {"!!! ??? ...", "", {}},
      {"™®©", "", {}},
      {nullptr, "", {}},  // 300 characters
      {"Not JSON", "not json", {.body = "<html>Steam is busy</html>"}},
      {"Empty Answer", "empty answer", {.body = ""}},
      {"Huge Answer", "huge answer", {.body = R"({"items":[{"id":1,"name":"Huge Answer"}],"pad":")" + big + "\"}"}},
      {"Letters For Id", "letters for id", {.body = R"({"items":[{"id":"12a","name":"Letters For Id"},{"id":-4,"name":"Letters For Id"},{"id":1.5,"name":"Letters For Id"}]})"}},
      {"Items Not A List", "items not a list", {.body = R"({"items":{"id":5,"name":"Items Not A List"}})"}},
      {"Deep", "deep", {.body = std::string(200000, '[') + std::string(200000, ']')}},
      {"Сталкер", "сталкер", {.body = R"({"items":[{"id":7,"name":"S.T.A.L.K.E.R."}]})"}},
  };
  Json games = Json::array();
  std::string longTitle(300, 'a');
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (*cases[i].term) t.store.answer(cases[i].term, cases[i].answer);
    games.push_back(game("custom:" + std::to_string(i), "custom", cases[i].title ? cases[i].title : longTitle));
  }
  // Another script is searched like any title, and found when the store has that name.
  // (Its sound marks go with the others: ジ is シ.)
  t.store.items(common::normaliseTitle("ファイナルファンタジーXIV"), {{39210, "ＦＩＮＡＬ ＦＡＮＴＡＳＹ XIV"}, {39211, "ファイナルファンタジーXIV"}});
  games.push_back(game("custom:ff", "custom", "ファイナルファンタジーXIV"));
  User ann = t.c.add("ann");
  sync(ann, games);
  artBecomes(ann, "custom:ff", "39211");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    if (*c.term) EXPECT_TRUE(test::eventually([&] { return t.store.count(c.term) == 1; }, std::chrono::seconds(10))) << c.term;
  }
  auto lib = library(ann);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(lib["custom:" + std::to_string(i)]["steam_art"], "") << (cases[i].title ? cases[i].title : "300 characters");
  EXPECT_EQ(t.store.total(), 8);  // the searchable terms, and each once
}

TEST(SteamArt, AStoreThatIsDownIsLeftAloneForAnHour) {
  WithStore t;
  User ann = t.c.add("ann");
  t.store.answer("hades", {.stall = true});
  sync(ann, {game("custom:h", "custom", "Hades")});
  // The library is read at once while the search waits on the store...
  ASSERT_TRUE(test::eventually(
      [&] {
        library(ann);
        return t.store.count("hades") >= 1;
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(library(ann)["custom:h"]["steam_art"], "");
  // ... which does not answer in time: nothing more is asked of it for an hour, neither for
  // a library nor by a person choosing, who is told why.
  ASSERT_TRUE(test::eventually([&] { return ann.get("/api/library/custom:h/art").status == 503; }, std::chrono::seconds(10)));
  t.store.items("hades", {{1145360, "Hades"}});
  t.store.items("celeste", {{504230, "Celeste"}});
  sync(ann, {game("custom:h", "custom", "Hades"), game("custom:c", "custom", "Celeste")});
  auto choose = ann.get("/api/library/custom:c/art");
  EXPECT_EQ(choose.status, 503) << choose.body;
  EXPECT_EQ(choose.error(), "Steam's store can't be reached right now; try again later");
  EXPECT_EQ(library(ann)["custom:c"]["steam_art"], "");
  t.s.clock += 3599;
  EXPECT_EQ(library(ann)["custom:c"]["steam_art"], "");
  EXPECT_EQ(ann.get("/api/library/custom:c/art").status, 503);
  EXPECT_EQ(t.store.count("celeste"), 0);
  // (A library read is answered from what was made in the minute before.)
  t.s.clock += 61;
  artBecomes(ann, "custom:c", "504230");
  artBecomes(ann, "custom:h", "1145360");

  // A store that answers with a failure counts as down too: the searches queued with it
  // wait for the hour.
  t.store.answer("portal 3", {.status = 500});
  sync(ann, {game("custom:p", "custom", "Portal 3"), game("custom:q", "custom", "Quake")});
  ASSERT_TRUE(test::eventually(
      [&] {
        library(ann);
        return t.store.count("portal 3") == 1;
      },
      std::chrono::seconds(10)));
  t.s.clock += 1800;
  EXPECT_EQ(ann.get("/api/library/custom:q/art").status, 503);
  library(ann);
  EXPECT_EQ(t.store.count("quake"), 0);

  // A person choosing while the store is down is shown what it said last, however old.
  t.s.clock += 16 * 86400;
  library(ann);
  t.s.clock += 16 * 86400;
  t.store.answer("celeste", {.status = 503});
  auto kept = ann.get("/api/library/custom:q/art?q=Celeste");
  EXPECT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(kept.json()["items"], (Json::array({{{"app_id", "504230"}, {"name", "Celeste"}}})));
}

TEST(SteamArt, TheOwnerChoosesAmongTheClosestNames) {
  WithStore t;
  std::vector<std::pair<Json, std::string>> list;
  for (int i = 1; i <= 9; ++i) list.push_back({100 + i, "Anno Extra " + std::to_string(i)});
  list.push_back({916440, "Anno® 1800"});
  list.push_back({"33250", "Anno 1800 Soundtrack"});
  list.push_back({"abc", "Anno 1800"});
  t.store.items("anno 1800", list);
  t.store.items("anno 2070", {{48240, "Anno 2070"}});
  User ann = t.c.add("ann");
  sync(ann, {game("ubisoft:anno", "ubisoft", "Anno 1800")});
  artBecomes(ann, "ubisoft:anno", "916440");

  auto choices = ann.get("/api/library/ubisoft:anno/art");
  ASSERT_EQ(choices.status, 200) << choices.body;
  auto items = choices.json()["items"];
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0], (Json{{"app_id", "916440"}, {"name", "Anno® 1800"}}));
  EXPECT_EQ(items[1]["app_id"], "33250");
  // The game's title was searched once, for the library and for the choice alike.
  EXPECT_EQ(t.store.count("anno 1800"), 1);
  auto other = ann.get("/api/library/ubisoft:anno/art?q=Anno%202070");
  EXPECT_EQ(other.json()["items"], (Json::array({{{"app_id", "48240"}, {"name", "Anno 2070"}}})));
  EXPECT_EQ(ann.get("/api/library/ubisoft:anno/art?q=%3F%3F").json()["items"], Json::array());

  // The choice takes the place of the game's picture from the program, which the program
  // is then not asked for; none goes back to that picture, and finds none either.
  ASSERT_EQ(ann.putBytes("/api/library/ubisoft:anno/icon", samples::artworkJPEG(64, 64)).status, 204);
  EXPECT_EQ(library(ann)["ubisoft:anno"]["steam_art"], "");
  ASSERT_EQ(ann.put("/api/library/ubisoft:anno/art", {{"steam_art", "48240"}}).status, 204);
  auto e = library(ann)["ubisoft:anno"];
  EXPECT_EQ(e["steam_art"], "48240");
  EXPECT_EQ(e["cover"], "");
  EXPECT_EQ(e["cover_icon"], false);
  EXPECT_EQ(entries(sync(ann, {game("ubisoft:anno", "ubisoft", "Anno 1800")}))["ubisoft:anno"]["cover"], "steam:48240");
  ASSERT_EQ(ann.put("/api/library/ubisoft:anno/art", {{"steam_art", nullptr}}).status, 204);
  e = library(ann)["ubisoft:anno"];
  EXPECT_EQ(e["steam_art"], "");
  EXPECT_TRUE(e["cover"].get<std::string>().starts_with("img:"));
  ASSERT_EQ(ann.del("/api/library/ubisoft:anno/cover").status, 204);
  EXPECT_EQ(library(ann)["ubisoft:anno"]["steam_art"], "");
  EXPECT_EQ(library(ann)["ubisoft:anno"]["cover"], "");

  // A number does as well as a text; a cover the owner uploads later wins over the choice.
  ASSERT_EQ(ann.put("/api/library/ubisoft:anno/art", {{"steam_art", 33250}}).status, 204);
  EXPECT_EQ(library(ann)["ubisoft:anno"]["steam_art"], "33250");
  ASSERT_EQ(ann.putBytes("/api/library/ubisoft:anno/cover", samples::artworkJPEG(60, 90)).status, 204);
  e = library(ann)["ubisoft:anno"];
  EXPECT_EQ(e["steam_art"], "");
  EXPECT_TRUE(e["cover"].get<std::string>().starts_with("img:"));

  for (const Json& bad : {Json{{"steam_art", "12a"}}, Json{{"steam_art", -5}}, Json{{"steam_art", "0"}},
                          Json{{"steam_art", "12345678901"}}, Json::object(), Json{{"steam_art", "1"}, {"x", 1}},
                          Json{{"steam_art", true}}})
    EXPECT_EQ(ann.put("/api/library/ubisoft:anno/art", bad).status, 400) << bad.dump();
  EXPECT_EQ(ann.put("/api/library/ea:nope/art", {{"steam_art", "1"}}).status, 404);
  EXPECT_EQ(ann.get("/api/library/ea:nope/art").status, 404);
  User nobody(t.s);
  EXPECT_EQ(nobody.get("/api/library/ubisoft:anno/art").status, 401);
}

TEST(StoreSearch, ReadsTheAnswerAndRanksNames) {
  auto read = readStoreSearch(
      R"({"total":4,"items":[{"type":"app","id":620,"name":"Portal 2","tiny_image":"x"},{"id":"400","name":"Portal"},)"
      R"({"id":"07","name":" "},{"id":0,"name":"Zero"},{"name":"No id"},{"id":5},"junk",{"id":1e3,"name":"Float"}]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (std::vector<StoreItem>{{"620", "Portal 2"}, {"400", "Portal"}}));
  for (const char* bad : {"", "null", "[]", "{}", R"({"items":null})", "{\"items\":[", "\xff\xfe"})
    EXPECT_FALSE(readStoreSearch(bad)) << bad;
  EXPECT_EQ(itemsOf(itemsText(*read)), *read);
  EXPECT_EQ(itemsOf("not json"), std::vector<StoreItem>{});

  EXPECT_EQ(matchOf(*read, "portal"), "400");
  EXPECT_EQ(matchOf(*read, "portal 3"), "");
  std::vector<StoreItem> names{{"1", "Doom Eternal"}, {"2", "Doom 64"}, {"3", "Final Doom"}, {"4", "DOOM"},
                               {"5", "Quake"}, {"6", "Doom II"}};
  auto ranked = closestItems(names, "doom", 4);
  std::vector<std::string> ids;
  for (const auto& i : ranked) ids.push_back(i.app_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "1", "2", "3"}));

  EXPECT_EQ(searchTerm("The Witcher® 3: Wild Hunt"), "the witcher 3 wild hunt");
  EXPECT_FALSE(searchTerm("...!"));
  EXPECT_FALSE(searchTerm(std::string(101, 'a')));
  EXPECT_EQ(storeSearchURL("http://127.0.0.1:5/", "half life 2"),
            "http://127.0.0.1:5/api/storesearch/?term=half%20life%202&l=english&cc=US");
}

TEST(StoreSearch, PacerGivesOneTurnPerGap) {
  using namespace std::chrono_literals;
  Pacer pacer(500ms);
  Pacer::Clock::time_point t0{std::chrono::seconds(1000)};
  struct Step {
    Pacer::Clock::duration at, turn;
  } steps[] = {{0ms, 0ms}, {0ms, 500ms}, {100ms, 1000ms}, {2000ms, 2000ms}, {2100ms, 2500ms}, {5000ms, 5000ms}};
  for (const auto& s : steps)
    EXPECT_EQ(pacer.take(t0 + s.at) - t0, s.turn) << std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count();
}

}  // namespace
}  // namespace tk::server::testing

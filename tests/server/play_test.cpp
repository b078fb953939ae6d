// Play sessions: the program's reports, the library's figures that follow them, and
// the owner's activity by calendar day.
#include "server_fixture.h"

namespace tk::server::testing {
namespace {

constexpr std::int64_t kMidnight = 1773100800;  // 2026-03-10 00:00 UTC
constexpr std::int64_t kHour = 3600, kDaySeconds = 86400;

Json session(const std::string& gid, std::int64_t start, std::int64_t end) {
  return {{"gid", gid}, {"start", start}, {"end", end}};
}

// Returns the reply unchecked, since some callers expect a refusal.
Reply play(User& u, Json sessions) { return u.post("/api/play", {{"sessions", std::move(sessions)}}); }

Json game(const std::string& gid, const std::string& source, const std::string& title, std::int64_t lastPlayed,
          std::int64_t playtime) {
  return {{"gid", gid},          {"source", source},        {"title", title},         {"app_id", ""},
          {"installed", true},   {"size_bytes", 1},         {"last_played", lastPlayed}, {"playtime_min", playtime},
          {"detail", ""}};
}

// Lets the checks look a game up without relying on the list's order. If a gid came twice, the
// later entry would win.
std::map<std::string, Json> byGid(const Json& list) {
  std::map<std::string, Json> out;
  for (const auto& e : list) out[e["gid"]] = e;
  return out;
}

// Members are built in the order written: the server, the community on it, then ann as its user.
// Each test gets its own set.
struct Play : ::testing::Test {
  TestServer s;
  Community c{s};
  User ann = c.add("ann");
  // The clock stands at 20:00 UTC on the 10th, after the fixed sessions used below, so none of
  // those is refused for lying in the future.
  Play() { s.clock = kMidnight + 20 * kHour; }
};

// Each case breaks one rule, some by little: the gid has 201 characters, the long session lasts
// 89940 s against the day's 86400, and the early one starts 301 s ahead where 300 is the limit.
TEST_F(Play, AFaultyRequestIsRefusedWholeAndChangesNothing) {
  const std::int64_t now = s.clock;
  std::string longGid(201, 'g');
  struct Case {
    const char* what;
    Json sessions;
  } cases[] = {
      {"not a list", Json::object()},
      {"an empty gid", {session("", now - 600, now - 60)}},
      {"a gid that is no text", {{{"gid", 5}, {"start", now - 600}, {"end", now - 60}}}},
      {"a gid longer than the sync allows", {session(longGid, now - 600, now - 60)}},
      {"the end before the start", {session("epic:a", now - 60, now - 600)}},
      {"longer than 24 hours", {session("epic:a", now - 90000, now - 60)}},
      {"more than 5 minutes ahead", {session("epic:a", now + 301, now + 900)}},
      {"times that are no integers", {{{"gid", "epic:a"}, {"start", "soon"}, {"end", now}}}},
      {"too many", Json::array()},
  };
  cases[std::size(cases) - 1].sessions = Json::array();
  // Fills the last case, so "too many" has to stay last in the table. The sessions are 90 s long
  // and start 100 s apart, so each is fine alone and only their number, 1001, is wrong.
  for (int i = 0; i < 1001; ++i) cases[std::size(cases) - 1].sessions.push_back(session("epic:a", i * 100, i * 100 + 90));
  for (auto& [what, sessions] : cases) {
    // A good session beside the faulty one goes nowhere either.
    Json list = sessions.is_array() ? sessions : Json(sessions);
    // The oversized list gets no extra session, so its length stays its only fault; the case that
    // is no list can't take one.
    if (list.is_array() && list.size() < 1000) list.push_back(session("epic:good", now - 7200, now - 3600));
    auto r = play(ann, list);
    EXPECT_EQ(r.status, 400) << what;
    EXPECT_FALSE(r.error().empty()) << what;
  }
  EXPECT_EQ(ann.post("/api/play", {{"sessions", "none"}}).status, 400);
  // The good session here is the very one sent beside the faulty ones. Had any refused request
  // stored it, the answer would say 1 known instead of 2 accepted.
  auto r = play(ann, {session("epic:good", now - 7200, now - 3600), session("epic:a", now + 200, now + 260)});
  ASSERT_EQ(r.status, 200) << r.body << " (a start within 5 minutes of the server's clock is fine)";
  EXPECT_EQ(r.json(), (Json{{"accepted", 2}, {"known", 0}}));
  EXPECT_EQ(User(s).post("/api/play", {{"sessions", Json::array()}}).status, 401);
}

TEST_F(Play, ASessionSentAgainOrByAnotherPCCountsOnce) {
  // A second login to ann's account, standing for her other PC.
  User laptop(s);
  laptop.post("/api/login", {{"username", "ann"}, {"password", kPassword}});
  auto start = kMidnight + kHour;
  auto first = play(ann, {session("epic:a", start, start + 3000), session("custom:x", start, start + 600)});
  EXPECT_EQ(first.json(), (Json{{"accepted", 2}, {"known", 0}}));
  // The queue went out again after a lost answer, and the laptop had the same session.
  EXPECT_EQ(play(ann, {session("epic:a", start, start + 3000)}).json(), (Json{{"accepted", 0}, {"known", 1}}));
  // One request may mix both: the first session is known already and the second, with a new start,
  // is accepted.
  EXPECT_EQ(play(laptop, {session("epic:a", start, start + 3000), session("epic:a", start + 4000, start + 4600)}).json(),
            (Json{{"accepted", 1}, {"known", 1}}));

  // The game is synced only after its sessions were reported. They are kept by gid and count as
  // soon as the library has the game.
  ann.post("/api/library/sync", {{"games", {game("epic:a", "epic", "Alan Wake", 0, 0)}}, {"sources", {"epic"}}});
  auto lib = byGid(ann.get("/api/library").json());
  EXPECT_EQ(lib["epic:a"]["tracked_min"], 60) << "3000 s + 600 s";
  EXPECT_EQ(lib["epic:a"]["playtime_min"], 60);
  // The end of the latest session, as the launcher itself reported 0.
  EXPECT_EQ(lib["epic:a"]["last_played"], start + 4600);

  auto recent = ann.get("/api/library/epic:a/sessions");
  ASSERT_EQ(recent.status, 200) << recent.body;
  // The latest session comes first.
  EXPECT_EQ(recent.json()["sessions"],
            (Json{{{"start", start + 4000}, {"end", start + 4600}}, {{"start", start}, {"end", start + 3000}}}));
  // Its session was accepted above, but no sync has named the game, so it has no page to show.
  EXPECT_EQ(ann.get("/api/library/custom:x/sessions").status, 404) << "a game no PC reports";
}

// Minutes and last start are compared separately. For prism:4 the recorded 59 minutes beat the
// launcher's 10 and the session's end is later; for steam:1 the launcher wins both. custom:3 has
// neither and stays at zero.
TEST_F(Play, TheLibraryShowsTheLargerOfTheLaunchersFigureAndTheRecordedOne) {
  auto start = kMidnight;
  // Each game: the launcher's minutes and last start, the recorded minutes; what shows.
  struct Case {
    const char* gid;
    const char* source;
    std::int64_t launcherMin, launcherLast, trackedMin;
    std::int64_t playtime, lastPlayed;
  } cases[] = {
      {"steam:1", "steam", 600, start + 9 * kHour, 30, 600, start + 9 * kHour},
      {"epic:2", "epic", 0, 0, 95, 95, start + 95 * 60 + 59},
      {"custom:3", "custom", 0, 0, 0, 0, 0},
      {"prism:4", "prism", 10, start - kHour, 59, 59, start + 59 * 60 + 59},
  };
  Json games = Json::array(), sessions = Json::array();
  for (const auto& k : cases) {
    games.push_back(game(k.gid, k.source, k.gid, k.launcherLast, k.launcherMin));
    // The extra 59 seconds show that part minutes are dropped: 95 * 60 + 59 = 5759 s still counts
    // as 95. A game with 0 recorded minutes gets no session at all.
    if (k.trackedMin) sessions.push_back(session(k.gid, start, start + k.trackedMin * 60 + 59));
  }
  ann.post("/api/library/sync", {{"games", games}, {"sources", {"steam", "epic", "custom", "prism"}}});
  // Read before the sessions are sent, for its ETag. If reporting play left that tag valid, the
  // conditional request below would get a 304 and old figures.
  auto before = ann.get("/api/library");
  ASSERT_EQ(play(ann, sessions).status, 200);
  auto after = ann.get("/api/library", {{"If-None-Match", before.header("ETag")}});
  ASSERT_EQ(after.status, 200) << "new sessions change the kept answer";

  User bob = c.add("bob");
  auto bobId = bob.get("/api/me").json()["user"]["id"].get<std::int64_t>();
  auto annId = ann.get("/api/me").json()["user"]["id"].get<std::int64_t>();
  bob.post("/api/friends", {{"username", "ann"}});
  // The request came from bob, so ann accepts it under his id; only then can he read her library.
  ASSERT_EQ(ann.post("/api/friends/" + std::to_string(bobId) + "/accept").status / 100, 2);
  std::string token = ann.post("/api/share").json()["token"];
  // The owner's, a friend's and the shared list say the same.
  for (const auto& [view, list] : {std::pair{"own", after.json()},
                                   std::pair{"friend", bob.get("/api/friends/" + std::to_string(annId) + "/library").json()["games"]},
                                   std::pair{"shared", User(s).get("/api/shared/" + token).json()["games"]}}) {
    auto lib = byGid(list);
    for (const auto& k : cases) {
      EXPECT_EQ(lib[k.gid]["tracked_min"], k.trackedMin) << view << " " << k.gid;
      EXPECT_EQ(lib[k.gid]["playtime_min"], k.playtime) << view << " " << k.gid;
      EXPECT_EQ(lib[k.gid]["last_played"], k.lastPlayed) << view << " " << k.gid;
    }
  }
}

TEST_F(Play, ActivityGivesMinutesToTheDaysOfThePagesTimeZone) {
  ann.post("/api/library/sync", {{"games", {game("epic:a", "epic", "Alan Wake", 0, 0), game("custom:b", "custom", "Braid", 0, 0)}},
                                 {"sources", {"epic", "custom"}}});
  // Renames the game for display after the sync, so the activity has two titles to choose from.
  ann.patch("/api/library/custom:b", {{"title", "Braid (GOG)"}});
  // 23:00 to 01:00 UTC across the night of the 9th; 10:00 to 10:30 UTC on the 10th; a
  // session of a game no PC reports any more at 18:00 on the 10th.
  ASSERT_EQ(play(ann, {session("epic:a", kMidnight - kHour, kMidnight + kHour),
                       session("custom:b", kMidnight + 10 * kHour, kMidnight + 10 * kHour + 1800),
                       session("gone:c", kMidnight + 18 * kHour, kMidnight + 18 * kHour + 600)})
                .status,
            200);
  // from and to are in Unix seconds, and offset is the page's minutes east of UTC.
  auto activity = [&](std::int64_t from, std::int64_t to, int offset) {
    auto r = ann.get("/api/activity?from=" + std::to_string(from) + "&to=" + std::to_string(to) +
                     "&offset=" + std::to_string(offset));
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
  };
  // Keeps the order of the reply, so the comparisons below also check that days come oldest first.
  auto days = [](const Json& a) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& d : a["days"]) out.emplace_back(d["day"], d["minutes"]);
    return out;
  };
  using Days = std::vector<std::pair<std::string, std::int64_t>>;

  // UTC: the night's session is split at midnight.
  auto utc = activity(kMidnight - kDaySeconds, kMidnight + kDaySeconds, 0);
  // The 9th gets the hour before midnight; the 10th gets the hour after it, the 30 minutes and the
  // 10.
  EXPECT_EQ(days(utc), (Days{{"2026-03-09", 60}, {"2026-03-10", 60 + 30 + 10}}));
  EXPECT_EQ(utc["total_min"], 160);
  // The split is one of minutes only: the night's session touches two days and still counts once.
  EXPECT_EQ(utc["sessions"], 3);
  ASSERT_EQ(utc["games"].size(), 3u);
  // Games are expected with the most minutes first: 120, 30, then 10.
  EXPECT_EQ(utc["games"][0], (Json{{"gid", "epic:a"}, {"title", "Alan Wake"}, {"minutes", 120}, {"sessions", 1}}));
  EXPECT_EQ(utc["games"][1]["title"], "Braid (GOG)") << "the display title";
  EXPECT_EQ(utc["games"][2]["title"], "") << "a game no longer in the library";
  ASSERT_EQ(utc["recent"].size(), 3u);
  EXPECT_EQ(utc["recent"][0]["gid"], "gone:c") << "newest first";
  EXPECT_EQ(utc["recent"][2], (Json{{"gid", "epic:a"}, {"title", "Alan Wake"}, {"start", kMidnight - kHour}, {"end", kMidnight + kHour}}));

  // Two hours east (local midnight is 22:00 UTC): the whole night falls on the 10th, and
  // a range of the local 10th cuts nothing but what lies outside it.
  auto east = activity(kMidnight - 2 * kHour, kMidnight + 22 * kHour, 120);
  // The local 10th holds all three sessions: 120 + 30 + 10. The night's one runs from 01:00 to
  // 03:00 local time.
  EXPECT_EQ(days(east), (Days{{"2026-03-10", 160}}));
  EXPECT_EQ(east["recent"][2]["start"], kMidnight - kHour);
  // Five hours west (local midnight is 05:00 UTC): everything lies on the 9th.
  auto west = activity(kMidnight + 5 * kHour - kDaySeconds, kMidnight + 5 * kHour, -300);
  EXPECT_EQ(days(west), (Days{{"2026-03-09", 120}}));
  EXPECT_EQ(west["total_min"], 120) << "cut to the range";
  EXPECT_EQ(west["sessions"], 1);

  auto none = activity(kMidnight + 2 * kDaySeconds, kMidnight + 4 * kDaySeconds, 0);
  // Days without play are listed with 0, so a page gets an entry for each day of its range.
  EXPECT_EQ(days(none), (Days{{"2026-03-12", 0}, {"2026-03-13", 0}}));
  EXPECT_EQ(none["total_min"], 0);
  EXPECT_EQ(none["games"], Json::array());

  // In turn: an empty range, one second over 400 days (400 * 86400 = 34560000), offsets one minute
  // past 14 hours (840) either way, a missing from, and one that is no number.
  for (const char* bad : {"from=10&to=10&offset=0", "from=0&to=34560001&offset=0", "from=0&to=100&offset=841",
                          "from=0&to=100&offset=-841", "to=100&offset=0", "from=x&to=100&offset=0"})
    EXPECT_EQ(ann.get(std::string("/api/activity?") + bad).status, 400) << bad;
  // The limit itself is allowed.
  EXPECT_EQ(ann.get("/api/activity?from=0&to=34560000&offset=0").status, 200) << "400 days";
}

}  // namespace
}  // namespace tk::server::testing

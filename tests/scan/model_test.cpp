#include "scan/model.h"

#include <gtest/gtest.h>

namespace tk::scan {
namespace {

using common::Json;

TEST(ScanJSON, WritesEveryKeyAndReadsBack) {
  Result r;
  r.at = 1700000000;
  Game g{{.gid = "steam:440", .source = "steam", .title = "Team Fortress 2", .app_id = "440", .installed = true,
          .size_bytes = 123, .last_played = 5, .playtime_min = 6, .detail = ""}};
  g.launch = Launch{"url", "steam://rungameid/440", {}, {}};
  g.folder = "/games/tf2";
  r.games.push_back(g);
  r.sources = {"steam"};
  r.found = {{"steam", true}, {"epic", false}};
  EXPECT_EQ(Json(r).dump(),
            R"({"games":[{"gid":"steam:440","source":"steam","title":"Team Fortress 2","app_id":"440","installed":true,)"
            R"("size_bytes":123,"last_played":5,"playtime_min":6,"detail":""}],"sources":["steam"],"errors":{},)"
            R"("found":{"epic":false,"steam":true},"at":1700000000})");
  EXPECT_EQ(Json(Result{}).dump(), R"({"games":[],"sources":[],"errors":{},"found":{},"at":0})");

  auto back = resultFromJSON(Json(r));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->games.size(), 1u);
  EXPECT_EQ(back->games[0].title, "Team Fortress 2");
  EXPECT_FALSE(back->games[0].launch) << "start instructions never come from JSON";
  EXPECT_EQ(back->games[0].folder, "");
  EXPECT_EQ(back->found, r.found);
  EXPECT_EQ(back->at, r.at);
}

TEST(ScanJSON, LaunchLeavesOutEmptyArgsAndDir) {
  EXPECT_EQ(Json(Launch{"url", "steam://install/1", {}, {}}).dump(), R"({"kind":"url","target":"steam://install/1"})");
  EXPECT_EQ(Json(Launch{"exe", "/p", {"-l", "x"}, "/d"}).dump(),
            R"({"kind":"exe","target":"/p","args":["-l","x"],"dir":"/d"})");
}

TEST(ScanJSON, RefusesWrongTypes) {
  for (const char* bad : {R"([])", R"({"games":{}})", R"({"games":[{"gid":5}]})", R"({"at":"now"})",
                          R"({"found":{"steam":"yes"}})"})
    EXPECT_FALSE(resultFromJSON(Json::parse(bad))) << bad;
  EXPECT_TRUE(resultFromJSON(Json::parse(R"({"games":null,"future":1})")));
}

}  // namespace
}  // namespace tk::scan

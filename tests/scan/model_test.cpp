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

// The packed form carries every member of every game, the ones scan.json leaves out
// included, and a packing that was cut or lengthened is refused rather than read wrong.
TEST(PackedGames, GiveBackEveryMemberAndRefuseDamage) {
  Game full{{.gid = "gog:1207658924", .source = "gog", .title = std::string(300, 'T') + std::string(" \xc3\xa9\0x", 5),
             .app_id = "1207658924", .installed = true, .size_bytes = -1, .last_played = INT64_MAX,
             .playtime_min = 90, .detail = "DLC"}};
  full.launch = Launch{"exe", "C:\\Games\\Witcher\\witcher.exe", {"-a", "", "b c"}, "C:\\Games", "/home/me/.wine",
                       "com.example.App"};
  full.install = Launch{"url", "goggalaxy://openGameView/1207658924", {}, {}};
  full.folder = "/home/me/.wine/drive_c/Games/Witcher";
  full.icon_path = "/icons/w.ico";
  full.poster_url = "https://images.example/w.jpg";
  Game bare;
  Game onlyInstall{{.gid = "steam:440", .source = "steam"}};
  onlyInstall.install = Launch{"url", "steam://install/440", {}, {}};
  for (const auto& games : {std::vector<Game>{}, std::vector<Game>{full}, std::vector<Game>{bare, onlyInstall, full}}) {
    auto packed = packGames(games);
    auto back = unpackGames(packed);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, games);
  }

  auto packed = packGames({full, onlyInstall});
  for (std::size_t cut : {std::size_t(0), std::size_t(1), packed.size() / 2, packed.size() - 1})
    EXPECT_FALSE(unpackGames(std::string_view(packed).substr(0, cut))) << "cut to " << cut;
  EXPECT_FALSE(unpackGames(packed + '\0'));
  EXPECT_FALSE(unpackGames("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01")) << "a count beyond any length";
}

}  // namespace
}  // namespace tk::scan

// The game record as both programs write and read it: the program's scan.json and sync,
// the server's reports.
#include "common/game_record.h"

#include <gtest/gtest.h>

namespace tk::common {
namespace {

TEST(GameRecord, WritesEveryMemberInOrderAndReadsBack) {
  GameRecord g{.gid = "steam:440", .source = "steam", .title = "Team Fortress 2", .app_id = "440",
               .installed = true, .size_bytes = 123, .last_played = 5, .playtime_min = 6, .detail = "d"};
  EXPECT_EQ(Json(g).dump(),
            R"({"gid":"steam:440","source":"steam","title":"Team Fortress 2","app_id":"440","installed":true,)"
            R"("size_bytes":123,"last_played":5,"playtime_min":6,"detail":"d"})");
  GameRecord back;
  EXPECT_EQ(readGameRecord(Json(g), back), std::nullopt);
  EXPECT_EQ(back, g);
}

TEST(GameRecord, AbsentMembersAreZeroAndAWrongTypeIsNamed) {
  struct Case {
    const char* json;
    std::optional<std::string_view> wrong;
  } cases[] = {
      {R"({"gid":"a","title":null,"future":[1]})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", "game"},
      {R"("steam:1")", "game"},
      {R"({"gid":5})", "gid"},
      {R"({"gid":"a","source":["steam"]})", "source"},
      {R"({"gid":"a","installed":1})", "installed"},
      {R"({"gid":"a","size_bytes":1.5})", "size_bytes"},
      {R"({"gid":"a","playtime_min":"6"})", "playtime_min"},
      {R"({"gid":"a","detail":{}})", "detail"},
  };
  for (const auto& [json, wrong] : cases) {
    GameRecord g;
    EXPECT_EQ(readGameRecord(Json::parse(json), g), wrong) << json;
    if (!wrong) {
      EXPECT_EQ(g.installed, false) << json;
    }
  }
}

TEST(GameRecord, KnownSourcesAreTheScannersAndHandAdded) {
  for (auto key : kScannerKeys) EXPECT_TRUE(knownSource(key)) << key;
  EXPECT_TRUE(knownSource("custom"));
  for (const char* other : {"", "Steam", "gog ", "customs"}) EXPECT_FALSE(knownSource(other)) << other;
}

}  // namespace
}  // namespace tk::common

// Battle.net's product.db, written field by field by the tests' own encoder.
#include <gtest/gtest.h>

#include "scan/proto_writer.h"
#include "scan/scan.h"

namespace tk::scan {
namespace {

using testing::ProtoWriter;

// One ProductInstall: uid, code, install path, and its installed and playable flags.
ProtoWriter install(std::string_view uid, std::string_view code, std::string_view folder, bool installed = true,
                    bool playable = true) {
  ProtoWriter base;
  base.varint(1, installed).varint(2, playable);
  ProtoWriter state;
  state.message(1, base);
  ProtoWriter settings;
  settings.bytes(1, folder).bytes(2, "enUS");
  ProtoWriter m;
  m.bytes(1, uid).bytes(2, code).message(3, settings).message(4, state);
  return m;
}

TEST(Battlenet, InstalledAndPlayableGamesWithoutTheClient) {
  ProtoWriter db;
  db.message(1, install("agent", "agent", R"(C:\ProgramData\Battle.net\Agent)"))
      .message(1, install("battle.net", "bna", R"(C:\Program Files (x86)\Battle.net)"))
      .message(1, install("prometheus", "Pro", R"(C:\Program Files (x86)\Overwatch)"))
      .message(1, install("fenris", "Fen", R"(D:\Games\Diablo IV)", true, false))    // not playable yet
      .message(1, install("s2", "S2", R"(C:\Program Files (x86)\StarCraft II)", false))  // uninstalled
      .message(1, install("wlby", "WLBY", "D:/Games/Crash Bandicoot 4/"))
      .varint(2, 7)
      .message(3, ProtoWriter().bytes(1, "unrelated"));
  EXPECT_EQ(battlenetInstalls(db.str()),
            (std::vector<BattlenetInstall>{{"prometheus", "Pro", R"(C:\Program Files (x86)\Overwatch)"},
                                           {"wlby", "WLBY", "D:/Games/Crash Bandicoot 4/"}}));
}

TEST(Battlenet, DamagedFilesGiveTheEntriesBeforeTheDamage) {
  const std::string good = ProtoWriter().message(1, install("prometheus", "Pro", R"(C:\Overwatch)")).str();
  const std::string next = ProtoWriter().message(1, install("hero", "Hero", R"(C:\Heroes)")).str();
  EXPECT_EQ(battlenetInstalls(good + next.substr(0, next.size() - 3)).size(), 1u) << "cut short";
  EXPECT_EQ(battlenetInstalls(good + "\xFF\xFF").size(), 1u) << "garbage after it";
  EXPECT_TRUE(battlenetInstalls("").empty());
  EXPECT_TRUE(battlenetInstalls("{\"json\": true}").empty());
  // An entry whose inner messages are text, not messages, is no game.
  EXPECT_TRUE(battlenetInstalls(ProtoWriter().message(1, ProtoWriter().bytes(1, "x").bytes(2, "y").bytes(3, "z")).str()).empty());
}

TEST(Battlenet, TitlesByCodeElseByFolder) {
  struct Case {
    const char* code;
    const char* folder;
    const char* title;
  } cases[] = {
      {"Pro", R"(C:\Program Files (x86)\Overwatch)", "Overwatch"},
      {"wtcg", R"(C:\Hearthstone)", "Hearthstone"},
      {"OSI", R"(C:\D2R)", "Diablo II: Resurrected"},
      {"VIPR", R"(C:\BO4)", "Call of Duty: Black Ops 4"},
      {"NEWGAME", R"(D:\Games\A New Game\)", "A New Game"},
      {"NEWGAME", "/games/wine/A New Game", "A New Game"},
      {"", "", ""},
  };
  for (const auto& [code, folder, title] : cases) EXPECT_EQ(battlenetTitle(code, folder), title) << code << " " << folder;
}

TEST(Battlenet, LastPlayedFromTheClientsConfig) {
  // The client keys its games by uid; some configs have the lower-cased product code too.
  const char* config = R"({"Client": {}, "Games": {"prometheus": {"LastPlayed": "1700000000"},
                           "destiny2": {"LastPlayed": "1710000000"}, "w3": {"LastPlayed": "1600000000"},
                           "s2": {"LastPlayed": "1500000000"}, "s2_old": {"LastPlayed": "1400000000"},
                           "fenris": {"LastPlayed": 5}, "heroes": {"LastPlayed": "soon"}, "hs_beta": "x"}})";
  struct Case {
    const char *uid, *code;
    std::int64_t at;
  } cases[] = {{"prometheus", "Pro", 1700000000}, {"destiny2", "DST2", 1710000000}, {"warcraft3", "W3", 1600000000},
               {"s2_old", "S2", 1500000000},      {"fenris", "Fen", 0},             {"heroes", "Hero", 0},
               {"hs_beta", "WTCG", 0},            {"overwatch", "OW", 0},           {"", "", 0}};
  for (const auto& [uid, code, at] : cases) EXPECT_EQ(battlenetLastPlayed(config, uid, code), at) << uid << " " << code;
  EXPECT_EQ(battlenetLastPlayed("not json", "prometheus", "Pro"), 0);
  EXPECT_EQ(battlenetLastPlayed(R"({"Games": []})", "prometheus", "Pro"), 0);
}

}  // namespace
}  // namespace tk::scan

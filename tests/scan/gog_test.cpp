#include <gtest/gtest.h>

#include "scan/scan.h"

namespace tk::scan {
namespace {

TEST(Gog, InfoFilesGiveThePrimaryPlayTaskAndMarkAddOns) {
  struct Case {
    const char* what;
    const char* text;
    std::optional<GogInfo> info;
  } cases[] = {
      {"a game", R"({"gameId": "1207658924", "rootGameId": "1207658924", "name": "Unreal Tournament 2004",
          "playTasks": [{"category": "document", "type": "FileTask", "path": "Manual.pdf"},
                        {"isPrimary": true, "type": "FileTask", "path": "System\\UT2004.exe", "arguments": "-windowed",
                         "workingDir": "System", "name": "UT2004"},
                        {"isPrimary": true, "type": "FileTask", "path": "Other.exe"}]})",
       GogInfo{"Unreal Tournament 2004", false, "System\\UT2004.exe", "-windowed", "System"}},
      {"no root named", R"({"gameId": "1", "name": "Solo", "playTasks": [{"isPrimary": true, "type": "FileTask", "path": "solo.exe"}]})",
       GogInfo{"Solo", false, "solo.exe", "", ""}},
      {"an add-on", R"({"gameId": "2", "rootGameId": "1", "name": "Solo: More",
          "playTasks": [{"isPrimary": true, "type": "FileTask", "path": "solo.exe"}]})",
       GogInfo{"Solo: More", true, "solo.exe", "", ""}},
      {"no primary task", R"({"gameId": "3", "rootGameId": "3", "name": "Extras", "playTasks": [{"type": "FileTask", "path": "x.exe"}]})",
       GogInfo{"Extras", true, "", "", ""}},
      {"a primary address, not a file", R"({"gameId": "4", "name": "Web", "playTasks": [{"isPrimary": true, "type": "URLTask", "link": "https://x"}]})",
       GogInfo{"Web", true, "", "", ""}},
      {"a task of the wrong shape is skipped", R"({"gameId": "5", "name": "Odd", "playTasks": [{"isPrimary": "yes", "type": "FileTask", "path": "a.exe"},
          {"isPrimary": true, "type": "FileTask", "path": "b.exe"}]})",
       GogInfo{"Odd", false, "b.exe", "", ""}},
      {"a number for an id", R"({"gameId": 6, "name": "Six"})", std::nullopt},
      {"not JSON", "goggame", std::nullopt},
      {"cut short", R"({"gameId": "7", "name": "Sev)", std::nullopt},
      {"a list", "[]", std::nullopt},
  };
  for (const auto& [what, text, info] : cases) EXPECT_EQ(gogInfo(text), info) << what;
}

}  // namespace
}  // namespace tk::scan

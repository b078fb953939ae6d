// Hand-added games, through HTTP on a real App.
#include <gtest/gtest.h>

#include <fstream>

#include "app_fixture.h"

namespace tk::client {
namespace {

using common::Json;
using test::AppServer;
namespace fs = std::filesystem;

// Only spaces separate, so a tab stays inside its argument. Quotes group text and vanish, even in
// mid-word, a backslash is an ordinary character, and an unclosed quote runs to the end. An empty
// pair standing alone yields no argument: a "" b gives two, not three.
TEST(SplitArgs, Table) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"-a -b", {"-a", "-b"}},
      {"-a   -b ", {"-a", "-b"}},
      {R"(--path "C:\Program Files\Game" -x)", {"--path", R"(C:\Program Files\Game)", "-x"}},
      {R"(ab""cd)", {"abcd"}},
      {R"(a "" b)", {"a", "b"}},
      {"a\tb c", {"a\tb", "c"}},
      {R"(-x "open to the end)", {"-x", "open to the end"}},
      {R"(say="hi there" é)", {"say=hi there", "é"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitArgs(c.in), c.want) << c.in;
}

TEST(AddCustom, ChecksInOrder) {
  AppServer s;
  auto exe = s.fixture.home / "Game.EXE";
  auto bat = s.fixture.home / "tool.bat";
  // The files are empty: adding a game depends on the path's form and on the file existing, not on
  // what it holds.
  std::ofstream(exe) << "";
  std::ofstream(bat) << "";
  const std::string name = "give it a name (max 120 characters)", pick = "pick an .exe, shortcut (.lnk) or .url file";
  std::string u120, u121;
  // "é" takes two bytes in UTF-8, so 120 of them make 240 bytes. That this title is accepted shows
  // the limit counts characters, and the spaces around it in the last case don't count either.
  for (int i = 0; i < 120; ++i) u120 += "é";
  u121 = u120 + "é";
  struct Case {
    Json body;
    int status;
    std::string error;
  } cases[] = {
      {Json{{"title", "   "}, {"path", exe.string()}}, 400, name},
      {Json{{"title", u121}, {"path", exe.string()}}, 400, name},
      {Json{{"title", "Game"}, {"path", "game.exe"}}, 400, pick},
      {Json{{"title", "Game"}, {"path", bat.string()}}, 400, pick},
      {Json{{"title", "Game"}, {"path", (s.fixture.home / "none.exe").string()}}, 400, "that file doesn't exist"},
      {Json{{"title", "Game"}, {"path", exe.string()}, {"args", std::string(501, 'a')}}, 400, "arguments are too long"},
      {Json{{"title", 5}}, 400, "invalid JSON"},
      {Json{{"title", "  " + u120 + " "}, {"path", exe.string()}, {"args", std::string(500, 'a')}}, 200, ""},
  };
  // Only the last case is accepted, so finding a single custom game afterwards also shows that no
  // refused request left anything behind.
  for (const auto& c : cases) {
    auto [status, body] = s.json("POST", "/local/custom", c.body.dump());
    EXPECT_EQ(status, c.status) << c.body.dump().substr(0, 80);
    if (c.status != 200) {
      EXPECT_EQ(body["error"], c.error) << c.body.dump().substr(0, 80);
    }
  }
  auto custom = s.app->cfg().get().custom;
  ASSERT_EQ(custom.size(), 1u);
  EXPECT_EQ(custom[0].title, u120) << "trimmed";
  auto game = s.app->find(custom[0].gid);
  ASSERT_TRUE(game) << "the scan after the addition put it in the library";
  EXPECT_EQ(game->launch->kind, "exe") << "an upper-case .EXE is a program";
  EXPECT_TRUE(game->installed);
  EXPECT_EQ(game->folder, s.fixture.home.path().string());
}

TEST(AddCustom, SameFileTwiceRemovalAndAFileThatGoes) {
  AppServer s;
  auto lnk = s.fixture.home / "Game.lnk";
  std::ofstream(lnk) << "";
  // The keys are written in another case on purpose: they are matched whatever their case.
  std::string body = Json{{"Title", "Game"}, {"PATH", lnk.string()}}.dump();
  auto [s1, a] = s.json("POST", "/local/custom", body);
  auto [s2, b] = s.json("POST", "/local/custom", body);
  ASSERT_EQ(s1, 200);
  ASSERT_EQ(s2, 200);
  EXPECT_NE(a["gid"], b["gid"]);
  EXPECT_TRUE(std::string(a["gid"]).starts_with("custom:"));
  // "custom:" is 7 characters, followed by an id of 16.
  EXPECT_EQ(std::string(a["gid"]).size(), 7u + 16u);
  EXPECT_EQ(s.app->find(a["gid"])->launch->kind, "shell");

  fs::remove(lnk);
  auto before = s.app->lastScan();
  auto removed = s.window("DELETE", "/local/custom/custom:nothing");
  EXPECT_EQ(removed.body, "{\"ok\":true}\n");
  EXPECT_NE(s.app->lastScan(), before) << "a scan runs after a removal, even of an unknown game";
  EXPECT_FALSE(s.app->find(a["gid"])->installed) << "the file is gone";

  // The gid segment is percent-decoded.
  std::string gid = a["gid"];
  // replace changes gid itself, turning custom:… into custom%3A…, so the checks below go back to
  // a["gid"] for the real id.
  auto res = s.window("DELETE", "/local/custom/" + gid.replace(gid.find(':'), 1, "%3A"));
  EXPECT_EQ(res.status, 200);
  EXPECT_FALSE(s.app->find(a["gid"]));
  EXPECT_TRUE(s.app->find(b["gid"]));
}

TEST(PickCustom, Answers) {
  AppServer s;
  // Must come before the stub is written, as it covers the picker program being absent.
  EXPECT_EQ(s.window("POST", "/local/custom/pick").body, "{\"error\":\"couldn't open the file picker\"}\n")
      << "no zenity";
  auto zenity = s.fixture.home / "bin" / "zenity";
  // The stub prints the path with a line break, which must not reach the answer. The title is the
  // file name without its last extension only, so My Game.v2.exe becomes My Game.v2.
  std::ofstream(zenity) << "#!/bin/sh\necho '/games/My Game.v2.exe'\n";
  fs::permissions(zenity, fs::perms::owner_all);
  EXPECT_EQ(s.window("POST", "/local/custom/pick").body, "{\"path\":\"/games/My Game.v2.exe\",\"title\":\"My Game.v2\"}\n");
  // Rewriting the file keeps its execute permission. A picker that exits with 1 and prints nothing
  // gives an empty path and title, not an error.
  std::ofstream(zenity, std::ios::trunc) << "#!/bin/sh\nexit 1\n";
  EXPECT_EQ(s.window("POST", "/local/custom/pick").body, "{\"path\":\"\",\"title\":\"\"}\n");
}

}  // namespace
}  // namespace tk::client

#include "common/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace tk::common {
namespace {

TEST(CleanSlashPath, ResolvesLexically) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"/", "/"},
      {"", "."},
      {"/a/b/", "/a/b"},
      {"//a///b", "/a/b"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/../../etc/passwd", "/etc/passwd"},  // never above the root
      {"/a/b/../../..", "/"},
      {"a/../../b", "../b"},
      {"/assets/", "/assets"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanSlashPath(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tk::common

namespace tk::common {
namespace {

TEST(WinPaths, CleanAndJoinWithBackslashes) {
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {winClean("C:/Program Files (x86)/Steam"), "C:\\Program Files (x86)\\Steam"},
      {winClean("c:\\a\\.\\b\\..\\c\\"), "c:\\a\\c"},
      {winClean("C:\\..\\x"), "C:\\x"},
      {winClean("\\\\server\\share\\games\\..\\x"), "\\\\server\\share\\x"},
      {winClean("relative\\\\dir"), "relative\\dir"},
      {winJoin({"C:\\ProgramData", "Epic", "EpicGamesLauncher", "Data"}), "C:\\ProgramData\\Epic\\EpicGamesLauncher\\Data"},
      {winJoin({"", "Tarnek Launcher"}), "Tarnek Launcher"},  // empty first part: relative
      {winJoin({"C:\\Users\\me\\", "", "curseforge"}), "C:\\Users\\me\\curseforge"},
      {winJoin({"", ""}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Names of every script reach the file system and come back from a listing unchanged
// (the Windows suite runs the same through UTF-16).
TEST(TextPaths, NamesOfAnyScriptGoThereAndBack) {
  test::TempDir dir;
  for (std::string name : {"Jeux Vidéo", "ゲーム", "Игры", "plain"}) {
    std::filesystem::path made = u8path(pathText(dir.path()) + "/" + name);
    ASSERT_TRUE(std::filesystem::create_directory(made)) << name;
    EXPECT_EQ(pathText(made.filename()), name);
  }
  std::vector<std::string> listed;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) listed.push_back(pathText(e.path().filename()));
  std::ranges::sort(listed);
  EXPECT_EQ(listed, (std::vector<std::string>{"Jeux Vidéo", "plain", "Игры", "ゲーム"}));
}

}  // namespace
}  // namespace tk::common

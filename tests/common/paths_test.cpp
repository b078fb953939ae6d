#include "common/paths.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tk::common

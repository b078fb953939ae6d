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

#include "common/filetree.h"

#include <gtest/gtest.h>

namespace tk::common {
namespace {

const EmbeddedFile kFiles[] = {
    {"dist/index.html", "<html>"},
    {"dist/assets/app.js", "js"},
    {"distant/x", "not below dist"},
};

TEST(FileTree, SubTreeHoldsOnlyItsFolder) {
  FileTree all(kFiles);
  auto dist = all.sub("dist");
  ASSERT_TRUE(dist);
  EXPECT_EQ(dist->file("index.html"), "<html>");
  EXPECT_EQ(dist->file("assets/app.js"), "js");
  EXPECT_FALSE(dist->file("x"));
  EXPECT_FALSE(dist->file("assets"));  // a folder is not a file
  EXPECT_TRUE(dist->isFolder("assets"));
  EXPECT_FALSE(dist->isFolder("index.html"));
  EXPECT_FALSE(all.sub("nothing"));
}

}  // namespace
}  // namespace tk::common

#include "common/filetree.h"

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "dist.h"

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

TEST(FileTree, ValidatorIsTheOneGivenElseMadeFromTheBytes) {
  const EmbeddedFile files[] = {{"given", "bytes", {}, {}, "\"kept\""}, {"made", "bytes"}};
  FileTree tree(files);
  EXPECT_EQ(tree.find("given")->etag, "\"kept\"");
  EXPECT_EQ(tree.find("made")->etag, contentTag("bytes"));
  // The built-in files come with theirs, made when the program was built from the very
  // bytes that are served.
  for (const char* name : {"dist/index.html", "dist/icon.svg", "dist/home/index.html"}) {
    const TreeFile* f = tk::Dist().find(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->etag, contentTag(f->data)) << name;
  }
}

}  // namespace
}  // namespace tk::common

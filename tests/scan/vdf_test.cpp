#include "scan/vdf.h"

#include <gtest/gtest.h>

namespace tk::scan {
namespace {

std::vector<std::string> keys(const KV& node) {
  std::vector<std::string> out;
  for (const auto& e : *node.children) out.push_back(e.key);
  return out;
}

TEST(VDF, DuplicateKeysKeepFirstPlaceAndLastValue) {
  KV root = ParseVDF(R"("a" "1" "b" "x" "A" "2")");
  EXPECT_EQ(Str(root.get("a")), "2");
  EXPECT_EQ(Str(root.get("A")), "2");
  EXPECT_EQ(keys(root), (std::vector<std::string>{"a", "b"}));
}

TEST(VDF, TokensCommentsAndEscapes) {
  struct Case {
    std::string text, key, want;
  } cases[] = {
      {"\xEF\xBB\xBF\"k\" \"v\"", "k", "v"},
      {"// note\n\"k\" \"v\" // trailing\n", "k", "v"},
      {R"("k" "https://example.com/x")", "k", "https://example.com/x"},
      {"k http://bare//x", "k", "http://bare//x"},
      {R"("k" "a\nb\tc\\d\"e\rf")", "k", "a\nb\tc\\d\"erf"},
      {R"("k" "unterminated value)", "k", "unterminated value"},
      {"\"k\" \"ends in backslash\\", "k", "ends in backslash\\"},
      {"k\xEF\xBB\xBFv w", "k\xEF\xBB\xBFv", "w"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(ParseVDF(c.text).get(c.key)), c.want) << c.text;
}

TEST(VDF, TruncatedAndMalformedDocuments) {
  EXPECT_TRUE(ParseVDF("").children->empty());
  EXPECT_TRUE(ParseVDF(R"("only")").children->empty());
  KV open = ParseVDF(R"("k" {)");
  ASSERT_TRUE(open.get("k"));
  ASSERT_TRUE(open.get("k")->children);
  EXPECT_TRUE(open.get("k")->children->empty());
  KV cut = ParseVDF(R"("a" { "x" "1" "y" )");
  EXPECT_EQ(Str(cut.get({"a", "x"})), "1");
  EXPECT_FALSE(cut.get({"a", "y"}));
  KV stray = ParseVDF(R"("a" "1" } "b" "2")");
  EXPECT_EQ(Str(stray.get("a")), "1");
  EXPECT_FALSE(stray.get("b"));
}

TEST(VDF, LargeBlocksFindTheirKeys) {
  std::string text = "\"apps\" {";
  for (int i = 0; i < 100; ++i) text += " \"K" + std::to_string(i) + "\" \"" + std::to_string(i) + "\"";
  text += " \"k7\" \"again\" }";
  KV root = ParseVDF(text);
  const KV* apps = root.get("apps");
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->children->size(), 100u);
  EXPECT_EQ(Str(apps->get("k99")), "99");
  EXPECT_EQ(Str(apps->get("K7")), "again");
  EXPECT_EQ((*apps->children)[7].key, "K7");
  EXPECT_FALSE(apps->get("k100"));
}

TEST(VDF, GetWalksPaths) {
  KV root = ParseVDF(R"("outer" { "inner" "v" })");
  EXPECT_EQ(Str(root.get({"outer", "inner"})), "v");
  EXPECT_FALSE(root.get({"outer", "inner", "more"}));
  EXPECT_FALSE(root.get({"missing", "x"}));
  EXPECT_EQ(Str(Get(nullptr, {"x"})), "");
  EXPECT_EQ(root.get({}), &root);
}

TEST(VDF, DeepNestingIsFlattenedAtTheLimit) {
  std::string text;
  for (int i = 0; i < 65; ++i) text += "\"k" + std::to_string(i) + "\" { ";
  text += "\"leaf\" \"v\" ";
  for (int i = 0; i < 65; ++i) text += "} ";
  KV root = ParseVDF(text);
  const KV* node = &root;
  for (int i = 0; i < 63; ++i) node = node->get("k" + std::to_string(i));
  ASSERT_TRUE(node);
  // k63 would open at depth 64: it stays empty and its content lands beside it.
  ASSERT_TRUE(node->get("k63"));
  EXPECT_TRUE(node->get("k63")->children->empty());
  EXPECT_TRUE(node->get("k64"));
  EXPECT_EQ(Str(node->get("leaf")), "v");
  EXPECT_EQ(keys(*node), (std::vector<std::string>{"k63", "k64", "leaf"}));
  // A very deep document doesn't exhaust the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "\"k\" { ";
  EXPECT_TRUE(ParseVDF(deep).get("k"));
}

}  // namespace
}  // namespace tk::scan

/*
 * Feeds short documents to ParseVDF and checks the nodes that come back. Doc owns the parsed
 * result, lookups start at its root by key or by path, and Str and keys turn nodes into values to
 * compare. Broken input is expected to give a partial tree or an empty node, not a failure.
 */
#include "scan/vdf.h"

#include <gtest/gtest.h>

namespace tk::scan {
namespace {

// Copies the keys, in pair order, into strings of its own, so the result doesn't depend on the
// document.
std::vector<std::string> keys(KV node) {
  std::vector<std::string> out;
  for (const auto& p : node.pairs()) out.emplace_back(p.key);
  return out;
}

// Parses and keeps the document alive for the nodes taken from it.
struct Doc {
  std::unique_ptr<VDFDocument> doc;
  explicit Doc(std::string text) : doc(ParseVDF(std::move(text))) {}
  KV get(std::initializer_list<std::string_view> path) const { return doc->root().get(path); }
  KV get(std::string_view key) const { return doc->root().get(key); }
  KV root() const { return doc->root(); }
};

TEST(VDF, DuplicateKeysKeepFirstPlaceAndLastValue) {
  Doc d(R"("a" "1" "b" "x" "A" "2")");
  EXPECT_EQ(Str(d.get("a")), "2");
  EXPECT_EQ(Str(d.get("A")), "2");
  EXPECT_EQ(keys(d.root()), (std::vector<std::string>{"a", "b"}));
  // Letter case beyond ASCII counts too, in small blocks and in large ones.
  std::string large = "\"\xC3\x84pfel\" \"1\"";
  for (int i = 0; i < 20; ++i) large += " \"k" + std::to_string(i) + "\" \"x\"";
  for (const std::string& text : {std::string("\"\xC3\x84pfel\" \"1\" \"b\" \"x\""), large}) {
    Doc u(text + " \"\xC3\xA4PFEL\" \"2\"");
    EXPECT_EQ(Str(u.get("\xC3\xA4pfel")), "2") << text;
    EXPECT_EQ(keys(u.root()).front(), "\xC3\x84pfel");
    // The repeated key adds no pair: Äpfel with k0 to k19 makes 21, Äpfel with b makes 2.
    EXPECT_EQ(keys(u.root()).size(), text == large ? 21u : 2u);
  }
}

// A byte order mark is skipped at the start but kept inside a token, and // within a token is
// text, not a comment. The unknown escape \r loses its backslash, while a lone backslash at the
// end of the text stays.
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
  for (const auto& c : cases) EXPECT_EQ(Str(Doc(c.text).get(c.key)), c.want) << c.text;
}

// A key with no value is dropped, an unclosed block keeps the pairs read so far, and a stray
// closing brace at the top level ends the parse, so b isn't found.
TEST(VDF, TruncatedAndMalformedDocuments) {
  EXPECT_TRUE(Doc("").root().pairs().empty());
  EXPECT_TRUE(Doc(R"("only")").root().pairs().empty());
  Doc open(R"("k" {)");
  ASSERT_TRUE(open.get("k"));
  EXPECT_TRUE(open.get("k").isBlock());
  EXPECT_TRUE(open.get("k").pairs().empty());
  Doc cut(R"("a" { "x" "1" "y" )");
  EXPECT_EQ(Str(cut.get({"a", "x"})), "1");
  EXPECT_FALSE(cut.get({"a", "y"}));
  Doc stray(R"("a" "1" } "b" "2")");
  EXPECT_EQ(Str(stray.get("a")), "1");
  EXPECT_FALSE(stray.get("b"));
}

TEST(VDF, LargeBlocksFindTheirKeys) {
  std::string text = "\"apps\" {";
  for (int i = 0; i < 100; ++i) text += " \"K" + std::to_string(i) + "\" \"" + std::to_string(i) + "\"";
  // Replaces the value of K7 in place: the count stays 100, and index 7 keeps the first spelling.
  text += " \"k7\" \"again\" }";
  Doc d(text);
  KV apps = d.get("apps");
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps.pairs().size(), 100u);
  EXPECT_EQ(Str(apps.get("k99")), "99");
  EXPECT_EQ(Str(apps.get("K7")), "again");
  EXPECT_EQ(apps.pairs()[7].key, "K7");
  EXPECT_EQ(Str(apps.pairs()[7].node), "again");
  EXPECT_FALSE(apps.get("k100"));
}

TEST(VDF, GetWalksPaths) {
  Doc d(R"("outer" { "inner" "v" })");
  EXPECT_EQ(Str(d.get({"outer", "inner"})), "v");
  EXPECT_FALSE(d.get({"outer", "inner", "more"}));
  EXPECT_FALSE(d.get({"missing", "x"}));
  EXPECT_EQ(Str(KV().get("x")), "");
  // An empty path gives back the node itself.
  EXPECT_TRUE(d.root().get({}).isBlock());
}

TEST(VDF, DeepNestingIsFlattenedAtTheLimit) {
  std::string text;
  for (int i = 0; i < 65; ++i) text += "\"k" + std::to_string(i) + "\" { ";
  text += "\"leaf\" \"v\" ";
  for (int i = 0; i < 65; ++i) text += "} ";
  Doc d(text);
  KV node = d.root();
  // Steps through k0 to k62, ending at depth 63, the deepest level that still holds content. k64
  // meets the same limit there, so leaf lands beside both k63 and k64.
  for (int i = 0; i < 63; ++i) node = node.get("k" + std::to_string(i));
  ASSERT_TRUE(node);
  // k63 would open at depth 64: it stays empty and its content lands beside it.
  ASSERT_TRUE(node.get("k63").isBlock());
  EXPECT_TRUE(node.get("k63").pairs().empty());
  EXPECT_TRUE(node.get("k64"));
  EXPECT_EQ(Str(node.get("leaf")), "v");
  EXPECT_EQ(keys(node), (std::vector<std::string>{"k63", "k64", "leaf"}));
  // A very deep document doesn't exhaust the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "\"k\" { ";
  EXPECT_TRUE(Doc(deep).get("k"));
}

}  // namespace
}  // namespace tk::scan

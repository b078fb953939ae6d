// Titles normalised as they are compared across stores, manifests and the library.
#include <gtest/gtest.h>

#include "common/text.h"

namespace tk::common {
namespace {

TEST(NormaliseTitle, TitlesFromDifferentPlacesMeet) {
  struct Case {
    const char* title;
    const char* want;
  } cases[] = {
      {"The Witcher® 3: Wild Hunt", "the witcher 3 wild hunt"},
      {"Battlefield™ 2042", "battlefield 2042"},  // not "battlefieldtm 2042"
      {"Tom Clancy's Rainbow Six® Siege", "tom clancy s rainbow six siege"},
      {"  Pokémon   Légendes ", "pokemon legendes"},
      {"ÆON — Flux", "æon flux"},
      {"Ｆｕｌｌ－ｗｉｄｔｈ ２", "full width 2"},  // compatibility forms
      {"Ⅻ Kingdoms", "xii kingdoms"},
      {"©2004 Half-Life²", "2004 half life2"},
      {"ファイナルファンタジーXIV", "ファイナルファンタシーxiv"},  // a sound mark is a mark
      {"ΣΠΑΡΤΗ", "σπαρτη"},
      {"S.T.A.L.K.E.R.: Shadow of Chernobyl", "s t a l k e r shadow of chernobyl"},
      {"!!! ??? ...", ""},
      {"™®©", ""},
      {"", ""},
      {"bad \xff byte", "bad byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliseTitle(c.title), c.want) << c.title;
  std::string longTitle(300, 'A');
  EXPECT_EQ(normaliseTitle(longTitle), std::string(300, 'a'));
}

}  // namespace
}  // namespace tk::common

// The language items' rules: current items do nothing, the charset each
// leaves on either system, the tree font size steps and the hint language.
#include "client/shell/language_switch.h"

#include <gtest/gtest.h>

namespace zym {
namespace {

// Checks the rules behind a language change as plain tables: whether a choice acts, which charset
// it leaves, and which font sizes, line heights and hint language follow. The functions get their
// inputs as arguments, so no case depends on an earlier one.
TEST(LanguageSwitch, ChoiceTable) {
  struct Case {
    const char* what;
    int current, wanted;
    uint16_t system;
    uint8_t charset;
    bool act;
    uint8_t wantCharset;
  };
  const Case cases[] = {
      {"simplified on an English system", 0, 1, 1033, 1, true, 134},
      {"traditional on an English system", 0, 2, 1033, 1, true, 134},
      {"simplified on a 2052 system keeps the charset", 0, 1, 2052, 1, true, 1},
      {"English resets to 1", 1, 0, 2052, 134, true, 1},
      {"custom resets to 1", 1, 3, 1033, 134, true, 1},
      {"current item does nothing", 1, 1, 1033, 7, false, 7},
      {"out of range does nothing", 0, 4, 1033, 1, false, 1},
  };
  for (const Case& c : cases) {
    const LanguageChoice got = ChooseLanguage(c.current, c.wanted, c.system, c.charset);
    EXPECT_EQ(got.act, c.act) << c.what;
    // The charset is checked for refused choices too: it must come back as it went in, such as 7
    // for the current item.
    EXPECT_EQ(got.charset, c.wantCharset) << c.what;
  }
}

// Charset 134 lifts 9 to 10 and charset 1 brings 9 or 10 down to 8. Sizes 11 and 12 stay, so a
// size outside the small steps survives a language change.
TEST(LanguageSwitch, TreeFontSizeSteps) {
  EXPECT_EQ(TreeFontSizeForCharset(134, 9), 10);
  EXPECT_EQ(TreeFontSizeForCharset(1, 10), 8);
  EXPECT_EQ(TreeFontSizeForCharset(134, 12), 12);
  EXPECT_EQ(TreeFontSizeForCharset(1, 12), 12);
  EXPECT_EQ(TreeFontSizeForCharset(1, 11), 11);
  EXPECT_EQ(TreeFontSizeForCharset(1, 9), 8);
}

TEST(LanguageSwitch, HeightsAndHints) {
  EXPECT_EQ(AreaFontHeight(134, true), 15);
  EXPECT_EQ(AreaFontHeight(1, true), 17);
  EXPECT_EQ(AreaFontHeight(134, false), 12);
  EXPECT_EQ(AreaFontHeight(1, false), 14);
  EXPECT_EQ(ReadoutFontHeight(134), 12);
  EXPECT_EQ(ReadoutFontHeight(1), 14);
  EXPECT_EQ(LegendLineHeightFor(true), 20);
  EXPECT_EQ(LegendLineHeightFor(false), 16);
  EXPECT_TRUE(HintsInCurrentLanguage(2052));
  EXPECT_FALSE(HintsInCurrentLanguage(1028));
}

}  // namespace
}  // namespace zym

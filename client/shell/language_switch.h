// The rules of the interface-language items without a window: whether an
// item acts, the charset it leaves, the tree font size a charset gives and
// which language the tool-button hints use.
#pragma once

#include <cstdint>

namespace zym {

inline constexpr uint8_t kCharsetDefault = 1;
inline constexpr uint8_t kCharsetGb2312 = 134;

struct LanguageChoice {
  bool act = false;  // an item that is already current rebuilds nothing
  uint8_t charset = kCharsetDefault;
};
// `wanted` 0 English, 1 simplified, 2 traditional Chinese, 3 custom. The
// Chinese items leave the charset alone on a simplified-Chinese system.
LanguageChoice ChooseLanguage(int current, int wanted, uint16_t systemLangId, uint8_t charset);

// CharsetSwitch step 1: 134 lifts sizes below 10 to 10; any other charset
// lowers sizes up to 10 to 8; larger sizes stay.
uint8_t TreeFontSizeForCharset(uint8_t charset, uint8_t size);

// Hints follow the current language only on a simplified-Chinese system.
inline bool HintsInCurrentLanguage(uint16_t systemLangId) { return systemLangId == 2052; }

// Legend (variable-name) font in the large size.
extern uint8_t BigNameFont;

// Font heights of CharsetSwitch step 3 and the legend pitch.
int AreaFontHeight(uint8_t charset, bool bigNames);
int ReadoutFontHeight(uint8_t charset);
inline uint8_t LegendLineHeightFor(bool bigNames) { return bigNames ? 20 : 16; }

}  // namespace zym

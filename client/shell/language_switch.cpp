/*
 * Maps a language choice or charset to the charset, font sizes and heights that go with it,
 * without touching a window.
 */
#include "client/shell/language_switch.h"

namespace zym {

uint8_t BigNameFont = 0;

LanguageChoice ChooseLanguage(int current, int wanted, uint16_t systemLangId, uint8_t charset) {
  LanguageChoice out;
  out.charset = charset;
  if (wanted < 0 || wanted > 3 || wanted == current) return out;
  out.act = true;
  if (wanted == 1 || wanted == 2) {
    // On system language 2052 the caller's charset passes through, whatever it was.
    if (systemLangId != 2052) out.charset = kCharsetGb2312;
  } else {
    out.charset = kCharsetDefault;
  }
  return out;
}

uint8_t TreeFontSizeForCharset(uint8_t charset, uint8_t size) {
  if (charset == kCharsetGb2312) return size < 10 ? 10 : size;
  // The two mappings are not inverse: 9 becomes 10 under GB2312 and then 8 under another charset.
  return size <= 10 ? 8 : size;
}

int AreaFontHeight(uint8_t charset, bool bigNames) {
  const bool gb = charset == kCharsetGb2312;
  return bigNames ? (gb ? 15 : 17) : (gb ? 12 : 14);
}

int ReadoutFontHeight(uint8_t charset) { return charset == kCharsetGb2312 ? 12 : 14; }

}  // namespace zym

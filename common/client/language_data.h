// The built-in texts compiled from language_texts.txt (see gen_language_texts.py).
#pragma once

#include "common/client/language_texts.h"

namespace zym::langdata {

// Per built-in language (0 English, 1 simplified, 2 traditional Chinese), every
// text in record order as GBK bytes; nullptr where a row has no built-in text.
extern const char* const kBuiltinTexts[3][kLangTextCount];

}  // namespace zym::langdata

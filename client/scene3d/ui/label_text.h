// The Label texts the 3-D and oil-film windows show.
#pragma once

#include <QString>

#include "client/controls/ui/ui_text.h"
#include "common/client/language_texts.h"

namespace zym::scene3d_text {

// A Label text of the current language (`rule`: by the system language), the
// English text when the tables are empty.
inline QString Label(int i, const char* english, bool rule = false) {
  const TLangStr& lang = rule ? SystemRuleLangStr() : CurrentLangStr();
  if (i >= 0 && i < static_cast<int>(lang.Label.size()) && !lang.Label[i].empty()) return UiText(lang.Label[i]);
  return QString::fromUtf8(english);
}

}  // namespace zym::scene3d_text

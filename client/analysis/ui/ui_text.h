// Interface texts (bytes in the interface code page) for widgets.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <string>

#include "platform/codepage.h"

namespace zym {

inline QString UiText(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }

// The analysis windows' font: size 9 in the default character set (1), else 10.
inline void SetAnalysisFont(QWidget* w, int charset) {
  QFont f = w->font();
  f.setPointSize(charset == 1 ? 9 : 10);
  w->setFont(f);
}

}  // namespace zym

// Texts cross into the widgets here: stored texts are bytes in the interface
// code page, the widgets hold Unicode. A "\r" line break of the language
// texts becomes "\n".
#pragma once

#include <QString>
#include <string>

#include "platform/codepage.h"

namespace zym {

inline QString UiText(const std::string& ansi) {
  QString s = QString::fromStdString(platform::AnsiToUtf8(ansi));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

inline std::string AnsiText(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }

}  // namespace zym

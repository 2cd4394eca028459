// Texts cross into the widgets here: stored texts are bytes in the interface
// code page, the widgets hold Unicode. A "\r" line break of the language
// texts becomes "\n".
#pragma once

#include <QString>
#include <string>

#include "platform/codepage.h"

namespace zym {

// Bytes in the interface code page as Unicode; plain ASCII needs no conversion.
inline QString AnsiToQString(const std::string& ansi) {
  for (const char c : ansi)
    if (static_cast<unsigned char>(c) >= 0x80) return QString::fromStdString(platform::AnsiToUtf8(ansi));
  return QString::fromLatin1(ansi.data(), static_cast<qsizetype>(ansi.size()));
}

inline QString UiText(const std::string& ansi) {
  QString s = AnsiToQString(ansi);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

inline std::string AnsiText(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }

}  // namespace zym

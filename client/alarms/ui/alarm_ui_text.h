// Texts cross into the alarm window's widgets here: the grid and the language
// tables hold bytes in the interface code page.
#pragma once

#include <QString>
#include <string>

#include "platform/codepage.h"

namespace zym {

inline QString AlarmUiText(const std::string& ansi) {
  return QString::fromStdString(platform::AnsiToUtf8(ansi));
}

}  // namespace zym

#include "client/trend/duration_text.h"

#include <string>

#include "common/convert.h"

namespace zym {

double DurationToMs(std::string_view text) {
  std::string s = Trim(text);
  if (s.empty()) return 0;
  bool negative = false;
  if (s.front() == '-') {
    negative = true;
    std::erase(s, '-');
  }
  std::string dayPart;
  std::string timePart = s;
  // A blank separates the day count from the time; with two blanks the time
  // field is empty and only the days count.
  if (GetField(s, 1, " ") != s) {
    dayPart = GetField(s, 1, " ");
    timePart = GetField(s, 2, " ");
  }
  const std::string hours = GetField(timePart, 1, ":");
  const std::string minutes = GetField(timePart, 2, ":");
  const std::string secondsPart = GetField(timePart, 3, ":");
  const std::string seconds = GetField(secondsPart, 1, ".");
  const std::string millis = GetField(secondsPart, 2, ".");
  double ms = static_cast<double>(StrToFloatSafe(dayPart)) * 86400000.0 +
              static_cast<double>(StrToFloatSafe(hours)) * 3600000.0 +
              static_cast<double>(StrToFloatSafe(minutes)) * 60000.0 +
              static_cast<double>(StrToFloatSafe(seconds)) * 1000.0 +
              static_cast<double>(StrToFloatSafe(millis));
  return negative ? -ms : ms;
}

}  // namespace zym

/*
 * Turns day-based times into label texts. Multi-day styles get whole seconds behind a date or a
 * day count; the others go through TimeOfDay, which takes its digits from MicrosOfDay. The
 * overloads without a style argument build one from the shared data span and switch, so their
 * caller must hold WorkspaceMutex.
 */
#include "client/trend/time_labels.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "client/model/trend_tables.h"
#include "common/datetime.h"

namespace zym {

bool MicrosecondsShown = false;

namespace {

constexpr double kMicrosPerDay = 86400000000.0;

// Microseconds of the fraction of a day, rounded so that a time stored as
// 09:05:03.007 does not read .006 after the binary fraction.
int64_t MicrosOfDay(double days) {
  // Infinity minus infinity is NaN, so infinite and NaN input both end as 0 on the next line. fabs
  // drops the sign: 0.25 and -0.25 both give 21600000000 microseconds.
  double f = std::fabs(days - std::trunc(days));
  if (!std::isfinite(f)) f = 0;
  int64_t us = static_cast<int64_t>(std::nearbyint(f * kMicrosPerDay));
  // A fraction just below 1 can round up to a full day; the cap holds it at 23:59:59.999999
  // instead of wrapping to 00:00:00.
  if (us >= static_cast<int64_t>(kMicrosPerDay)) us = static_cast<int64_t>(kMicrosPerDay) - 1;
  return us;
}

std::string ZeroBlanks(std::string s) {
  for (char& c : s)
    if (c == ' ') c = '0';
  return s;
}

// "%2d:%2d:%2d.%3d" with blanks as "0", then microseconds or the framing blanks.
std::string TimeOfDay(double days, bool micro) {
  const int64_t us = MicrosOfDay(days);
  const int64_t ms = us / 1000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%2d:%2d:%2d.%3d", static_cast<int>(ms / 3600000 % 24),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  std::string s = buf;
  if (micro) {
    std::snprintf(buf, sizeof buf, "%3d", static_cast<int>(us % 1000));
    return ZeroBlanks(s + buf);
  }
  // The framing blanks are added after ZeroBlanks, which would turn them into zeros.
  return "  " + ZeroBlanks(s) + "  ";
}

std::string DateText(TDateTime t) {
  DateTimeParts p;
  // A time that does not decode still gives a text of the usual width.
  if (!DecodeDateTime(t, p)) return "0000-00-00";
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

std::string DateAndSeconds(TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return "0000-00-00 00:00:00";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return buf;
}

}  // namespace

std::string TimeLabelText(TDateTime t, TimeTextStyle style) {
  if (style.multiDay) return DateAndSeconds(t);
  return TimeOfDay(t, style.microseconds);
}

std::string DurationText(TDateTime a, TDateTime b, TimeTextStyle style) {
  const double d = a - b;
  if (!style.multiDay) return TimeOfDay(d, style.microseconds);
  const double days = std::isfinite(d) ? std::trunc(d) : 0;
  const int64_t s = MicrosOfDay(d) / 1000000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f %2d:%2d:%2d", days, static_cast<int>(s / 3600 % 24),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  std::string out = buf;
  // 1.25 days prints as "1  6: 0: 0"; cutting after the first blank keeps that separator and gives
  // "1 06:00:00".
  const std::size_t blank = out.find(' ');
  return out.substr(0, blank + 1) + ZeroBlanks(out.substr(blank + 1));
}

std::string DateTimeLabelText(TDateTime t, TimeTextStyle style) {
  if (style.multiDay) return DateAndSeconds(t);
  if (style.microseconds) return DateText(t) + " " + TimeOfDay(t, true);
  // The two leading blanks move in front of the date, the trailing two stay.
  const std::string time = TimeOfDay(t, false);  // "  hh:mm:ss.zzz  "
  return "  " + DateText(t) + " " + time.substr(2);
}

TimeTextStyle CurrentTimeTextStyle() {
  // A span of exactly one day still shows times of day.
  return {DataEnd - DataStart > 1.0, MicrosecondsShown};
}
std::string TimeLabelText(TDateTime t) { return TimeLabelText(t, CurrentTimeTextStyle()); }
std::string DurationText(TDateTime a, TDateTime b) { return DurationText(a, b, CurrentTimeTextStyle()); }
std::string DateTimeLabelText(TDateTime t) { return DateTimeLabelText(t, CurrentTimeTextStyle()); }

}  // namespace zym

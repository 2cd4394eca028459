#include "common/datetime.h"

#include <cmath>
#include <cstdlib>

namespace zym {

namespace {

// 0001-01-01 and the day after 9999-12-31, in days from 1899-12-30.
constexpr int64_t kMinDay = DaysFromCivil(1, 1, 1);
constexpr int64_t kEndDay = DaysFromCivil(9999, 12, 31) + 1;

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  const int64_t z = days - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Splits a date-time into whole days and milliseconds of the day the way the
// stored values have always been read: the whole value rounded to the
// millisecond (ties to even), the day truncated toward zero, the time of day
// taken from the magnitude.
bool SplitDateTime(TDateTime t, int64_t& days, int64_t& msOfDay) {
  if (!std::isfinite(t)) return false;
  const long double scaled = static_cast<long double>(t) * MSecsPerDay;
  // Keeps the rounding below in range; the date check follows.
  if (std::fabs(scaled) > 1e15L) return false;
  const int64_t total = static_cast<int64_t>(std::nearbyint(scaled));
  days = total / MSecsPerDay;
  msOfDay = std::llabs(total) % MSecsPerDay;
  return days >= kMinDay && days < kEndDay;
}

}  // namespace

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& t) {
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12) return false;
  if (p.day < 1 || p.day > DaysInMonth(p.year, p.month)) return false;
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 ||
      p.second > 59 || p.msec < 0 || p.msec > 999)
    return false;
  const int64_t days = DaysFromCivil(p.year, p.month, p.day);
  const int64_t ms = ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.msec;
  // The time of day is rounded to a double on its own before it joins the
  // date, as the stored values were made.
  const double time = static_cast<double>(static_cast<long double>(ms) / MSecsPerDay);
  t = days >= 0 ? static_cast<double>(days + static_cast<long double>(time))
                : static_cast<double>(days - static_cast<long double>(time));
  return true;
}

bool DecodeDateTime(TDateTime t, DateTimeParts& p) {
  int64_t days = 0, ms = 0;
  if (!SplitDateTime(t, days, ms)) return false;
  CivilFromDays(days, p.year, p.month, p.day);
  p.msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  p.second = static_cast<int>(ms % 60);
  ms /= 60;
  p.minute = static_cast<int>(ms % 60);
  p.hour = static_cast<int>(ms / 60);
  return true;
}

int DayOfWeek(TDateTime t) {
  int64_t days = 0, ms = 0;
  if (!SplitDateTime(t, days, ms)) return 0;
  // 1899-12-30 was a Saturday (7).
  return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

}  // namespace zym

// Date-times as stored in records and files: days since 1899-12-30 in a
// double, the time of day as the fraction. Negative values count the days
// backwards but keep the time of day positive (-1.25 is 1899-12-29 06:00).
#pragma once

#include <cstdint>

#include "common/types.h"

namespace zym {

// Milliseconds in a day.
constexpr int64_t MSecsPerDay = 86400000;

// Broken-down date and time of day.
struct DateTimeParts {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int msec = 0;
};

constexpr bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr int DaysInMonth(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (month == 2 && IsLeapYear(year)) ? 29 : days[month - 1];
}

// Days from 1899-12-30 to the given proleptic Gregorian date (no checks).
constexpr int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569;  // 25569: 1899-12-30 to 1970-01-01
}

// The date-time of a date and time of day; false (and t untouched) when the
// parts do not form a valid date in years 1..9999 and time of day.
bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& t);

// The parts of a date-time, rounded to the millisecond. False for values
// outside 0001-01-01 .. 9999-12-31 and for NaN and infinities.
bool DecodeDateTime(TDateTime t, DateTimeParts& p);

// Day of the week of a date-time: 1 = Sunday .. 7 = Saturday; 0 when the
// value cannot be decoded.
int DayOfWeek(TDateTime t);

}  // namespace zym

/*
 * Converts between date text, wall-clock milliseconds and UTC stamps. Text is read into wall-clock
 * milliseconds and then shifted by the fixed offset; a stamp takes the opposite way through
 * WallMsText. Only LocalWallClockMs uses the machine's own time zone.
 */
#include "client/shell/time_converter.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "common/convert.h"
#include "common/datetime.h"

namespace zym {

namespace {

// 1970-01-01 as a day number from 1899-12-30.
constexpr int64_t kUnixDay = DaysFromCivil(1970, 1, 1);

// Rounds down where "/" rounds towards zero: -1 by 1000 gives -1, not 0. This needs a positive
// remainder to follow for times before 1970.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

std::optional<int64_t> LocalTextToStampMs(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t from = 0;
  // Runs one step past the end so that the last field is stored too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ' || text[i] == '.' || text[i] == ':' || text[i] == '-') {
      fields.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  }
  int64_t v[7] = {0, 0, 0, 0, 0, 0, 0};
  // Fields are whole numbers, so ".5" means 5 ms, not 500; fields after the seventh are ignored.
  for (std::size_t i = 0; i < 7 && i < fields.size(); ++i) v[i] = fields[i].empty() ? 0 : StrToInt64Safe(fields[i]);
  const int64_t y = v[0], mo = v[1], d = v[2], h = v[3], mi = v[4], s = v[5], ms = v[6];
  // The month is checked before DaysInMonth is called with it.
  if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(static_cast<int>(y), static_cast<int>(mo)))
    return std::nullopt;
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return std::nullopt;
  const int64_t day = DaysFromCivil(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d)) - kUnixDay;
  const int64_t wall = day * MSecsPerDay + ((h * 60 + mi) * 60 + s) * 1000 + ms;
  return WallMsToStampMs(wall);
}

std::string WallMsText(int64_t wallMs) {
  const int64_t day = FloorDiv(wallMs, MSecsPerDay);
  // Within 0 to 86399999 even for negative input, thanks to the floor.
  const int64_t rest = wallMs - day * MSecsPerDay;
  DateTimeParts p;
  if (!DecodeDateTime(static_cast<double>(day + kUnixDay), p)) return {};
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day,
                static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
  return buf;
}

std::string StampNsToLocalText(int64_t ns) {
  // -1 ns becomes -1 ms and shows as 1970-01-01 07:59:59.999.
  const int64_t ms = FloorDiv(ns, 1000000);
  return WallMsText(ms + kConverterOffsetMs);
}

int64_t LocalWallClockMs() {
  const auto now = std::chrono::system_clock::now();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t t = static_cast<std::time_t>(FloorDiv(ms, 1000));
  std::tm tm {};
  // Without a local time the UTC milliseconds are returned.
  if (!localtime_r(&t, &tm)) return ms;
  const int64_t day = DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) - kUnixDay;
  return day * MSecsPerDay + ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000LL + (ms - FloorDiv(ms, 1000) * 1000);
}

}  // namespace zym

// Picking recorded data files by time: the date-range picker over the
// long-term archive and the time-range picker over the day folders of the
// data folder. Dates are whole days and times whole minutes, both counted
// from 1899-12-30 (DaysFromCivil).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zym {

struct TServerSettings;

// Longest spans of the three levels, in days.
inline constexpr int kSecondLevelDays = 92;
inline constexpr int kTenSecondLevelDays = 365;
inline constexpr int kSixtySecondLevelDays = 1095;
// Longest span of the time-range picker, in minutes.
inline constexpr int64_t kMaxTimeRangeMinutes = 360;

struct LevelChecks {
  bool second = false, tenSecond = false, sixtySecond = false;
  bool operator==(const LevelChecks&) const = default;
};

// Days of a range, both ends included.
inline int64_t RangeDays(int64_t startDay, int64_t endDay) { return endDay - startDay + 1; }
// The levels a span of `days` allows.
LevelChecks LevelsForDays(int64_t days);

// The long-term folder: the settings' "LTADir", else their data path when it
// is empty or names no existing folder; mapped to this system's paths.
std::string LongTermFolder(const TServerSettings& settings);
// The data folder (the settings' data path), mapped.
std::string DataFolder(const TServerSettings& settings);

// The day of a file name "yyyymmdd..." (characters 1-8); nothing when they
// are no date.
std::optional<int64_t> NameDay(std::string_view name);
// The minute of a file name "yyyymmdd?hhnn..." (characters 1-8, 10-13);
// nothing when they are no date and time.
std::optional<int64_t> NameMinute(std::string_view name);

// One folder a date-range search scans, with the lowest day it takes.
struct RangeFolder {
  std::string folder;
  int64_t lowerDay = 0;
};
// The folders of the first checked level (second, 10-second, 60-second) for
// the range; empty with no level checked.
std::vector<RangeFolder> DateRangeFolders(const std::string& longTermFolder, const LevelChecks& levels,
                                          int64_t startDay, int64_t endDay);

// The date-range search: nothing (nullopt) when the start lies after the end
// or no level is checked; else the ".dat" files (full paths) whose name day
// lies between the lower bound and the end, a folder's files before its
// sub-folders, each in name order. Links to folders are not followed.
std::optional<std::vector<std::string>> DateRangeSearch(const std::string& longTermFolder,
                                                        const LevelChecks& levels, int64_t startDay,
                                                        int64_t endDay);

// True when the time-range picker's OK is accepted.
inline bool TimeRangeAccepted(int64_t startMinute, int64_t endMinute) {
  return endMinute >= startMinute && endMinute - startMinute <= kMaxTimeRangeMinutes;
}
// The day folder "yyyy-mm-dd" of a day below the data folder.
std::string DayFolder(const std::string& dataFolder, int64_t day);
// The time-range search: nullopt unless accepted; else the ".dat" files of
// the start's day folder (and the end's when it differs; no sub-folders)
// whose name time lies between start and end, both included.
std::optional<std::vector<std::string>> TimeRangeSearch(const std::string& dataFolder, int64_t startMinute,
                                                        int64_t endMinute);

// "yyyy-mm-dd" of a day number.
std::string DayText(int64_t day);
// The day number of a date; nullopt when it is no date.
std::optional<int64_t> DayOf(int year, int month, int day);

}  // namespace zym

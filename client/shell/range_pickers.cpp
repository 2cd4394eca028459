/*
 * Finds recorded ".dat" files by the date or time in their names, not by their time stamps on
 * disk. The date search chooses the folders of one level and walks each tree; the time search
 * looks directly into one or two day folders. Both convert names to day or minute numbers and
 * compare them with inclusive bounds. A refused range gives nullopt, while a valid range without
 * matches gives an empty list, and callers can tell the two apart.
 */
#include "client/shell/range_pickers.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "client/shell/file_search.h"
#include "common/datetime.h"
#include "common/settings.h"
#include "platform/paths.h"

namespace zym {

namespace {

bool IsDir(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a failed lookup count as no folder instead of throwing.
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Stops at one character, so a root such as "/" survives.
std::string WithoutTrailingSeparator(std::string s) {
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

std::optional<int> Digits(std::string_view s, std::size_t from, std::size_t count) {
  // The length test keeps short names from being read past their end. Signs and blanks are refused
  // too, as only the characters 0 to 9 pass.
  if (s.size() < from + count) return std::nullopt;
  int v = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Looks at the last four characters only, so names ending in ".len.dat" qualify as well.
bool IsDataName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".dat";
}

void CollectDays(const std::string& folder, int64_t lower, int64_t upper, bool recurse,
                 std::vector<std::string>& out) {
  const std::vector<FolderEntry> entries = ReadFolderSorted(folder);
  for (const FolderEntry& e : entries) {
    if (!e.file || !IsDataName(e.name)) continue;
    const auto day = NameDay(e.name);
    if (day && *day >= lower && *day <= upper) out.push_back(JoinFolder(folder, e.name));
  }
  if (!recurse) return;
  for (const FolderEntry& e : entries)
    if (e.folder) CollectDays(JoinFolder(folder, e.name), lower, upper, true, out);
}

int YearOf(int64_t day) {
  DateTimeParts p;
  return DecodeDateTime(static_cast<double>(day), p) ? p.year : 0;
}

}  // namespace

// The levels are nested: 100 days rules out the second level but allows the other two, and 1096
// days allows none.
LevelChecks LevelsForDays(int64_t days) {
  return {days <= kSecondLevelDays, days <= kTenSecondLevelDays, days <= kSixtySecondLevelDays};
}

std::string LongTermFolder(const TServerSettings& settings) {
  const std::string lta = platform::MapWindowsPath(WithoutTrailingSeparator(settings.LTADir));
  if (!settings.LTADir.empty() && IsDir(lta)) return lta;
  return DataFolder(settings);
}

std::string DataFolder(const TServerSettings& settings) {
  return platform::MapWindowsPath(WithoutTrailingSeparator(settings.Path));
}

std::optional<int64_t> DayOf(int year, int month, int day) {
  // The month is tested before DaysInMonth is called, so that function only sees 1 to 12.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return std::nullopt;
  return DaysFromCivil(year, month, day);
}

std::optional<int64_t> NameDay(std::string_view name) {
  const auto y = Digits(name, 0, 4), m = Digits(name, 4, 2), d = Digits(name, 6, 2);
  if (!y || !m || !d) return std::nullopt;
  return DayOf(*y, *m, *d);
}

std::optional<int64_t> NameMinute(std::string_view name) {
  const auto day = NameDay(name);
  // Index 8 is skipped and may hold any character: "20240305_1407.dat" reads 14 and 07, which adds
  // 847 minutes to the day's start.
  const auto h = Digits(name, 9, 2), n = Digits(name, 11, 2);
  if (!day || !h || !n || *h > 23 || *n > 59) return std::nullopt;
  return *day * 1440 + *h * 60 + *n;
}

std::string DayText(int64_t day) {
  DateTimeParts p;
  if (!DecodeDateTime(static_cast<double>(day), p)) return {};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

std::vector<RangeFolder> DateRangeFolders(const std::string& lta, const LevelChecks& levels, int64_t startDay,
                                          int64_t endDay) {
  std::vector<RangeFolder> out;
  const int y1 = YearOf(startDay), y2 = YearOf(endDay);
  DateTimeParts p;
  DecodeDateTime(static_cast<double>(startDay), p);
  // The coarser levels take files from the first of the start's month: a range starting on 17
  // March also accepts names dated 1 March.
  const int64_t monthStart = DaysFromCivil(p.year, p.month, 1);
  if (levels.second) {
    out.push_back({lta + "/1s/" + std::to_string(y1), startDay});
    // Two year folders are enough while the levels come from LevelsForDays, because 365 days or
    // fewer touch at most two calendar years. A longer limit would need the years between as well.
    if (y2 != y1) out.push_back({lta + "/1s/" + std::to_string(y2), startDay});
  } else if (levels.tenSecond) {
    out.push_back({lta + "/10s/" + std::to_string(y1), monthStart});
    if (y2 != y1) out.push_back({lta + "/10s/" + std::to_string(y2), startDay});
  } else if (levels.sixtySecond) {
    // This level has no year in its path; the recursive walk covers whatever sub-folders lie
    // below.
    out.push_back({lta + "/60s", monthStart});
  }
  return out;
}

std::optional<std::vector<std::string>> DateRangeSearch(const std::string& lta, const LevelChecks& levels,
                                                        int64_t startDay, int64_t endDay) {
  if (startDay > endDay) return std::nullopt;
  const std::vector<RangeFolder> folders = DateRangeFolders(lta, levels, startDay, endDay);
  if (folders.empty()) return std::nullopt;
  std::vector<std::string> files;
  for (const RangeFolder& f : folders) CollectDays(f.folder, f.lowerDay, endDay, true, files);
  return files;
}

std::string DayFolder(const std::string& dataFolder, int64_t day) { return JoinFolder(dataFolder, DayText(day)); }

std::optional<std::vector<std::string>> TimeRangeSearch(const std::string& dataFolder, int64_t startMinute,
                                                        int64_t endMinute) {
  if (!TimeRangeAccepted(startMinute, endMinute)) return std::nullopt;
  std::vector<std::string> files;
  // Rounds down for negative minutes too: minute -1 belongs to day -1, where plain division would
  // give day 0.
  const auto floorDay = [](int64_t minute) { return minute >= 0 ? minute / 1440 : -((-minute + 1439) / 1440); };
  const int64_t d1 = floorDay(startMinute), d2 = floorDay(endMinute);
  std::vector<int64_t> days{d1};
  // The accepted span of at most 360 minutes crosses no more than one midnight, so the start's and
  // end's days cover it: 23:00 to 01:00 reads two folders.
  if (d2 != d1) days.push_back(d2);
  for (int64_t day : days) {
    const std::string folder = DayFolder(dataFolder, day);
    for (const FolderEntry& e : ReadFolderSorted(folder)) {
      if (!e.file || !IsDataName(e.name)) continue;
      const auto m = NameMinute(e.name);
      // The date in the name counts here, not the folder's, so a file whose name carries another
      // day is judged by that day.
      if (m && *m >= startMinute && *m <= endMinute) files.push_back(JoinFolder(folder, e.name));
    }
  }
  return files;
}

}  // namespace zym

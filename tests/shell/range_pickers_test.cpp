// The range pickers' rules: the levels a span allows, the folders and lower
// bounds of a date range, the name times, and both searches over small trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/shell/range_pickers.h"
#include "common/datetime.h"
#include "common/settings.h"
#include "tests/support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Checks the way from a span of dates or times to a list of files. The length of the span decides
// the levels, the levels and dates decide the folders with a lower bound for each, and the names
// of the files give the day or minute compared with the range. Day and Minute turn calendar dates
// into the day and minute numbers these functions take. The first tests check the rules alone, and
// RangeTree runs the searches over real files.
int64_t Day(int y, int m, int d) { return DaysFromCivil(y, m, d); }
// 1440 minutes make a day, so the numbers run on over midnight: 23:30 and 00:30 the next day
// differ by 60.
int64_t Minute(int y, int m, int d, int h, int n) { return Day(y, m, d) * 1440 + h * 60 + n; }

TEST(RangeLevels, SpanDecidesTheLevels) {
  struct Case {
    int64_t days;
    LevelChecks levels;
  };
  // The pairs sit on both sides of each limit: 92 and 93, 365 and 366, 1095 and 1096 days. A
  // longer span loses the finer levels first and ends with none.
  for (const Case& c : {Case{1, {true, true, true}}, Case{92, {true, true, true}}, Case{93, {false, true, true}},
                        Case{365, {false, true, true}}, Case{366, {false, false, true}},
                        Case{1095, {false, false, true}}, Case{1096, {false, false, false}}})
    EXPECT_EQ(LevelsForDays(c.days), c.levels) << c.days;
  // Both end days count: 31 + 29 + 31 = 91 days apart, plus 1, which is the longest span that
  // keeps the second level.
  EXPECT_EQ(RangeDays(Day(2024, 1, 1), Day(2024, 4, 1)), 92);  // leap February
}

TEST(RangeNames, DatesAndTimesOfNames) {
  struct Case {
    const char* name;
    std::optional<int64_t> day, minute;
  };
  // The day needs eight digits that form a real date, and the minute needs a valid time as well.
  // 2400 is no time of day, so that name keeps its day and has no minute.
  const std::vector<Case> cases = {
      {"20240229_0130_x.dat", Day(2024, 2, 29), Minute(2024, 2, 29, 1, 30)},
      {"20230229_0130.dat", std::nullopt, std::nullopt},  // no leap year
      {"20241301.dat", std::nullopt, std::nullopt},
      {"2024010.dat", std::nullopt, std::nullopt},
      {"abcd0101_0000.dat", std::nullopt, std::nullopt},
      {"20240101.dat", Day(2024, 1, 1), std::nullopt},  // a date without a time
      {"20240101_2400.dat", Day(2024, 1, 1), std::nullopt},
      {"20240101_2359.dat", Day(2024, 1, 1), Minute(2024, 1, 1, 23, 59)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameDay(c.name), c.day) << c.name;
    EXPECT_EQ(NameMinute(c.name), c.minute) << c.name;
  }
}

TEST(RangeFolders, LevelsYearsAndLowerBounds) {
  const std::string lta = "/lta";
  struct Case {
    const char* what;
    LevelChecks levels;
    int64_t start, end;
    std::vector<std::pair<std::string, int64_t>> expected;
  };
  // The finest level allowed is the one searched. The two coarser ones move the lower bound to the
  // first of the start month, but at the 10-second level only for the first year's folder: 2023
  // gets November 1, while 2024 keeps November 20, which lies before all its dates anyway. The
  // 60-second level has one folder for all years.
  const std::vector<Case> cases = {
      {"second level", {true, true, true}, Day(2024, 3, 10), Day(2024, 4, 1), {{"/lta/1s/2024", Day(2024, 3, 10)}}},
      {"second level over New Year",
       {true, true, true},
       Day(2023, 12, 20),
       Day(2024, 1, 5),
       {{"/lta/1s/2023", Day(2023, 12, 20)}, {"/lta/1s/2024", Day(2023, 12, 20)}}},
      {"10-second level from the month's first day",
       {false, true, true},
       Day(2023, 11, 20),
       Day(2024, 3, 1),
       {{"/lta/10s/2023", Day(2023, 11, 1)}, {"/lta/10s/2024", Day(2023, 11, 20)}}},
      {"60-second level", {false, false, true}, Day(2022, 5, 9), Day(2024, 5, 1), {{"/lta/60s", Day(2022, 5, 1)}}},
      {"no level", {}, Day(2024, 1, 1), Day(2024, 1, 2), {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, int64_t>> got;
    for (const RangeFolder& f : DateRangeFolders(lta, c.levels, c.start, c.end)) got.emplace_back(f.folder, f.lowerDay);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

class RangeTree : public ::testing::Test {
 protected:
  void SetUp() override { root_ = testing_support::MakeTempDir("zym-range-").string(); }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void File(const std::string& rel) {
    const fs::path p = fs::path(root_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  std::vector<std::string> Rel(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    // As in a path "/tmp/r/1s/a.dat" with root "/tmp/r", the extra 1 drops the separator.
    for (const auto& p : paths) out.push_back(p.substr(root_.size() + 1));
    return out;
  }
  std::string root_;
};

TEST_F(RangeTree, DateRangeFilesBeforeSubFoldersInNameOrder) {
  File("1s/2023/20231231_a.dat");
  File("1s/2023/12/20231230_b.dat");
  File("1s/2023/20231229_c.dat");  // before the start
  File("1s/2023/Zz.dat");          // no date
  File("1s/2023/20231231_d.txt");
  File("1s/2024/01/20240101_e.DAT");
  File("1s/2024/20240102_f.dat");
  File("1s/2024/20240103_g.dat");  // after the end
  File("1s/2024/20240101_b.dat");
  // December 30 to January 2 is 4 days with both ends, so the second level is searched in two year
  // folders.
  const auto files = DateRangeSearch(root_, LevelsForDays(4), Day(2023, 12, 30), Day(2024, 1, 2));
  ASSERT_TRUE(files);
  // Within a year folder the files come before the sub-folders, so January 2 stands ahead of the
  // January 1 file in 01. The .DAT ending counts as a data file.
  EXPECT_EQ(Rel(*files), (std::vector<std::string>{"1s/2023/20231231_a.dat", "1s/2023/12/20231230_b.dat",
                                                   "1s/2024/20240101_b.dat", "1s/2024/20240102_f.dat",
                                                   "1s/2024/01/20240101_e.DAT"}));
  // A refused range returns no list at all, which callers can tell from a list without files.
  EXPECT_FALSE(DateRangeSearch(root_, LevelsForDays(4), Day(2024, 1, 3), Day(2024, 1, 2)));  // inverted
  EXPECT_FALSE(DateRangeSearch(root_, {}, Day(2024, 1, 1), Day(2024, 1, 2)));               // no level
}

TEST_F(RangeTree, NinetyThreeDaysSearchTheTenSecondLevelFromTheMonthStart) {
  File("1s/2024/20240301.dat");
  File("10s/2024/20240301.dat");
  File("10s/2024/20240315.dat");
  File("10s/2024/20240229.dat");
  // 92 days later makes 93 with both ends, one too many for the second level, so the file under 1s
  // is not found.
  const int64_t start = Day(2024, 3, 15), end = start + 92;
  const auto files = DateRangeSearch(root_, LevelsForDays(RangeDays(start, end)), start, end);
  ASSERT_TRUE(files);
  // March 1 is found though the range starts on the 15th, because the lower bound is the month's
  // first day. February 29 falls before it.
  EXPECT_EQ(Rel(*files), (std::vector<std::string>{"10s/2024/20240301.dat", "10s/2024/20240315.dat"}));
}

TEST_F(RangeTree, TimeRangeOverMidnightAndItsLimits) {
  File("2024-01-01/20240101_2330.dat");
  File("2024-01-01/20240101_2329.dat");
  File("2024-01-01/sub/20240101_2340.dat");  // no sub-folders
  File("2024-01-02/20240102_0015.dat");
  File("2024-01-02/20240102_0031.dat");
  File("2024-01-02/nodate.dat");
  // The range includes its start minute, so 23:30 is found and 23:29 is not. It touches two day
  // folders, and 00:31 lies one minute past the end.
  const int64_t start = Minute(2024, 1, 1, 23, 30), end = Minute(2024, 1, 2, 0, 30);
  const auto files = TimeRangeSearch(root_, start, end);
  ASSERT_TRUE(files);
  EXPECT_EQ(Rel(*files),
            (std::vector<std::string>{"2024-01-01/20240101_2330.dat", "2024-01-02/20240102_0015.dat"}));
  struct Case {
    int64_t start, end;
    bool accepted;
  };
  // 360 minutes is the longest range and a single minute is allowed. The accepted ranges name days
  // without a folder here, so a missing folder gives an empty list and not a refusal.
  for (const Case& c : {Case{0, 360, true}, Case{0, 361, false}, Case{10, 9, false}, Case{10, 10, true}})
    EXPECT_EQ(TimeRangeSearch(root_, c.start, c.end).has_value(), c.accepted) << c.start << ".." << c.end;
}

TEST_F(RangeTree, LongTermFolderFallsBackToTheDataPath) {
  TServerSettings s;
  // The separator at the end must be gone from the result.
  s.Path = root_ + "/data/";
  s.LTADir = "";
  EXPECT_EQ(LongTermFolder(s), root_ + "/data");
  s.LTADir = root_ + "/missing";
  EXPECT_EQ(LongTermFolder(s), root_ + "/data");
  // The folder must exist before the last call: the setting alone is not enough, as "missing"
  // showed.
  fs::create_directories(root_ + "/lta");
  s.LTADir = root_ + "/lta";
  EXPECT_EQ(LongTermFolder(s), root_ + "/lta");
}

}  // namespace
}  // namespace zym

// The csv and text imports: the date reader and the text loader, each of the
// five layouts over small texts, the written files read back through the
// readers, and the commands with their stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "client/datafiles/connection_time_stamps.h"
#include "client/datafiles/job_progress.h"
#include "client/dialogs/dialog_values.h"
#include "client/imports/csv_imports.h"
#include "client/trend/curve_exports.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/scramble.h"
#include "common/settings.h"
#include "imports/import_fixture.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

using testing::kClock;
namespace ic = import_course;

// An empty signal's extremes in the index: the maximum keeps its start far below zero and the
// minimum its start far above, so the minimum lies above the maximum. EachLayoutReadsBack expects
// this pair for the signal whose values it clears. The tests compare bit patterns, so the stored
// bytes themselves are checked.
constexpr uint32_t kMaxBits = 0xFF7FC99E;  // -3.4e38f: no sample lowered it
constexpr uint32_t kMinBits = 0x7F7FC99E;  // +3.4e38f

// Copies the four bytes of the float unchanged, so 1.0f gives 0x3F800000. A memcpy is the defined
// way to do this; reading a float through a uint32_t pointer would break the aliasing rules.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(CsvDates, DateTimeFromFileNameTable) {
  // The clock is pinned because DateTimeFromFileName answers a text it cannot read with the import
  // clock. With a running clock the expected value of those rows could not be written down.
  ic::SetImportClock([] { return kClock; });
  struct Case {
    const char* text;
    TDateTime want;
  };
  // The rows pin down the choices of the reader. A fraction is cut, not rounded: .1239 gives 123
  // ms. On the 12-hour clock 12:00 PM stays 12 and 12:30 AM becomes 0:30. Blanks around the text
  // are ignored and missing seconds are 0. One field out of range, such as hour 25, makes the
  // whole text unreadable and gives the clock, not a partly read date.
  const Case cases[] = {
      {"2023-05-06 07:08:09.123", EncodeTDateTime(2023, 5, 6, 7, 8, 9, 123)},
      {"05/06/23 07:08:09", EncodeTDateTime(2023, 5, 6, 7, 8, 9, 0)},  // month/day/year
      {"2023/05/06", EncodeTDateTime(2023, 5, 6, 0, 0, 0, 0)},         // four digits first: year
      // The seconds' fraction is decimal.
      {"2023-05-06 07:08:30.5", EncodeTDateTime(2023, 5, 6, 7, 8, 30, 500)},
      {"2023-05-06 07:08:30.12", EncodeTDateTime(2023, 5, 6, 7, 8, 30, 120)},
      {"2023-05-06 07:08:30.1239", EncodeTDateTime(2023, 5, 6, 7, 8, 30, 123)},
      {"2023-05-06 01:00:00 PM", EncodeTDateTime(2023, 5, 6, 13, 0, 0, 0)},
      {"2023-05-06 12:00:00 PM", EncodeTDateTime(2023, 5, 6, 12, 0, 0, 0)},
      {"2023-05-06 12:30:00 AM", EncodeTDateTime(2023, 5, 6, 0, 30, 0, 0)},
      {"  2023.5.6 7:8  ", EncodeTDateTime(2023, 5, 6, 7, 8, 0, 0)},
      {"23-05-06", EncodeTDateTime(2023, 5, 6, 0, 0, 0, 0)},
      {"2023-13-06 07:08:09", kClock},  // month 13
      {"2023-05-06 25:00:00", kClock},
      {"", kClock},
      {"abc", kClock},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ic::DateTimeFromFileName(c.text), c.want) << c.text;
  // The clock was set for the whole process, so it is taken out again before other tests run.
  ic::SetImportClock(nullptr);
}

// The row times of the realtime import: the forms exports write, each read
// to its own stamp, and texts that hold no time, which are no row (never the
// import's own clock).
TEST(CsvDates, RowTimeTable) {
  // ReadRowTime must not fall back to the clock as DateTimeFromFileName does. With the clock
  // pinned to kClock, such a fallback would show up as a value different from kNone.
  ic::SetImportClock([] { return kClock; });
  // Zoned times become local ones: a zone eight hours east of UTC.
  const char* savedZone = std::getenv("TZ");
  // The text is copied before setenv runs, because the pointer getenv returned may no longer be
  // valid once the variable is changed.
  const std::string zone = savedZone ? savedZone : "";
  ::setenv("TZ", "CST-8", 1);
  ::tzset();
  // This value has two uses: it fills t before each call and it marks the rows that must be
  // refused. No case expects a real stamp of -1, so the two meanings cannot be confused.
  constexpr TDateTime kNone = -1;
  struct Case {
    const char* text;
    TDateTime want;
  };
  // Zoned rows are worked out through UTC and then moved to the zone set above, eight hours ahead.
  // 02:33:07-0030 is 03:03:07 UTC and so 11:03:07 local; 23:00:00+01 is 22:00 UTC and so 06:00 on
  // the next day. A serial day's fraction is the time of day: 0.3771875 of 86,400 seconds is
  // 32,589 seconds, or 09:03:09.
  const Case cases[] = {
      {"2024-01-05 09:03:07.250", EncodeTDateTime(2024, 1, 5, 9, 3, 7, 250)},
      {" 2024-01-05 09:03:07 ", EncodeTDateTime(2024, 1, 5, 9, 3, 7, 0)},
      // ISO 8601 with "T", fraction and zone optional.
      {"2024-01-05T09:03:07", EncodeTDateTime(2024, 1, 5, 9, 3, 7, 0)},
      {"2024-01-05T09:03:07.5", EncodeTDateTime(2024, 1, 5, 9, 3, 7, 500)},
      {"2024-01-05T09:03:07.123456", EncodeTDateTime(2024, 1, 5, 9, 3, 7, 123)},
      {"2024-01-05T09:03", EncodeTDateTime(2024, 1, 5, 9, 3, 0, 0)},
      {"2024-01-05T01:03:07Z", EncodeTDateTime(2024, 1, 5, 9, 3, 7, 0)},
      {"2024-01-05T09:03:07.250+08:00", EncodeTDateTime(2024, 1, 5, 9, 3, 7, 250)},
      {"2024-01-05T02:33:07-0030", EncodeTDateTime(2024, 1, 5, 11, 3, 7, 0)},
      {"2024-01-05T23:00:00+01", EncodeTDateTime(2024, 1, 6, 6, 0, 0, 0)},
      {"2024-01-05", EncodeTDateTime(2024, 1, 5, 0, 0, 0, 0)},
      // Day first with dots (or dashes) and a four-digit year.
      {"05.01.2024 09:03:07", EncodeTDateTime(2024, 1, 5, 9, 3, 7, 0)},
      {"31.12.2023 23:59:59.999", EncodeTDateTime(2023, 12, 31, 23, 59, 59, 999)},
      {"5.1.2024 9:03", EncodeTDateTime(2024, 1, 5, 9, 3, 0, 0)},
      {"31-01-2024 00:00:01", EncodeTDateTime(2024, 1, 31, 0, 0, 1, 0)},
      // Month first with slashes, one-digit fields, 12-hour clock.
      {"1/5/2024 9:03:07 AM", EncodeTDateTime(2024, 1, 5, 9, 3, 7, 0)},
      {"1/5/2024 9:03:07 PM", EncodeTDateTime(2024, 1, 5, 21, 3, 7, 0)},
      {"12/31/2023 12:00:00 AM", EncodeTDateTime(2023, 12, 31, 0, 0, 0, 0)},
      {"12/31/2023 12:30:00 pm", EncodeTDateTime(2023, 12, 31, 12, 30, 0, 0)},
      {"1/5/24 13:00", EncodeTDateTime(2024, 1, 5, 13, 0, 0, 0)},
      {"05/06/23 07:08:09", EncodeTDateTime(2023, 5, 6, 7, 8, 9, 0)},
      // Spreadsheet serial days (1899-12-30 is day 0).
      {"45296", EncodeTDateTime(2024, 1, 5, 0, 0, 0, 0)},
      {"45296.375", EncodeTDateTime(2024, 1, 5, 9, 0, 0, 0)},
      {"45296.37718750", EncodeTDateTime(2024, 1, 5, 9, 3, 9, 0)},
      // Two-digit years count from 2000, year first unless slashes.
      {"2023.5.6 7:8", EncodeTDateTime(2023, 5, 6, 7, 8, 0, 0)},
      {"23-05-06", EncodeTDateTime(2023, 5, 6, 0, 0, 0, 0)},
      // No date: no row.
      {"End of export", kNone},
      {"09:03:09", kNone},
      {"2023-05-06-07-08-09", kNone},
      {"", kNone},
      {"   ", kNone},
      {"Total", kNone},
      {"2024-13-05 09:03:07", kNone},
      {"2024-01-05 24:00:00", kNone},
      {"2024-02-30", kNone},
      {"31.02.2024", kNone},
      {"13/5/2024", kNone},
      {"2024-01-05T09:03:07+25:00", kNone},
      {"12", kNone},  // a serial day before 1900-03-01
      {"-45296", kNone},
  };
  for (const Case& c : cases) {
    // Starting from kNone also checks that a refused text leaves the caller's value alone: the
    // comparison with c.want below holds for refused rows only if t still is -1.
    TDateTime t = kNone;
    const bool read = ic::ReadRowTime(c.text, t);
    EXPECT_EQ(read, c.want != kNone) << c.text;
    // A TDateTime counts days, and a day has 86,400,000 ms, so the tolerance is half a
    // millisecond. That is fine enough to tell neighbouring milliseconds apart.
    EXPECT_NEAR(t, c.want, 0.5 / 86400000.0) << c.text;
  }
  // A TZ that was not set must be removed, not set to an empty text: an empty TZ means UTC, while
  // a missing one means the system's zone. The tzset after it makes the C library take up the
  // change.
  if (savedZone)
    ::setenv("TZ", zone.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  ic::SetImportClock(nullptr);
}

TEST(CsvDates, LoadTextFileTable) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    // The UTF-16 cases hold zero bytes, so their strings are built with an explicit length; a
    // plain literal would end at the first zero.
    std::string bytes;
    char fromA, toA, fromB, toB;
    std::string want;
  };
  // The expected text is converted by the same platform function, so the case holds whatever code
  // page is in use, as long as the reader turns U+4E2D into the same bytes.
  const std::string chinese = platform::Utf8ToAnsi("中");  // U+4E2D
  // Traces of the replacements: in "semi" the semicolons become commas first and the quotes then
  // become blanks, so t;"a";b ends as t, a ,b. In "chain" xy becomes yy by the first pair and zz
  // by the second. A file of a single byte reads as empty, whatever the pairs are.
  const Case cases[] = {
      {"utf16", std::string("\xFF\xFE\x41\x00\x42\x00", 6), 0, 0, 0, 0, "AB"},
      {"utf16cn", std::string("\xFF\xFE\x2D\x4E", 4), 0, 0, 0, 0, chinese},
      {"one", "A", ';', ',', 0, 0, ""},
      {"two", "AB", 0, 0, 0, 0, "AB"},
      {"semi", "t;\"a\";b", ';', ',', '"', ' ', "t, a ,b"},
      // The second pair runs over the first one's result.
      {"chain", "xy", 'x', 'y', 'y', 'z', "zz"},
      // A pair with a zero character replaces nothing.
      {"zero", "x;y", ';', 0, 'x', 'q', "q;y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ic::LoadTextFile(dir.Write(c.name, c.bytes), c.fromA, c.toA, c.fromB, c.toB), c.want) << c.name;
  // A missing file reads as an empty text, not as an error of its own. The column and row builders
  // answer an empty text with kShort and CsvLack::kText, so a missing file ends in the same
  // message as an empty one.
  EXPECT_EQ(ic::LoadTextFile(dir.path() + "/missing", ';', ',', 0, 0), "");
}

TEST(CsvLayouts, ColumnImport) {
  CsvImportFile f;
  // Names lose the blanks around them, and the header alone sets the number of signals, here 3.
  // The row "1,2" is one cell short and is filled up, so all signals keep the same number of rows.
  // Vars and values are counted from 1.
  ASSERT_EQ(BuildColumnImport("a, b ,c\r\n1,2\r\n4,5,6\r\n\r\n", "in", 12.5, kClock, f), InputCheck::kOk);
  const TConnection& c = f.connection;
  EXPECT_EQ(c.Port, 1000);
  EXPECT_EQ(c.CH, 3);
  EXPECT_EQ(c.Kind, 25);
  EXPECT_EQ(c.TBase, 12.5);
  EXPECT_EQ(c.Note.str(), "in");
  // This layout has no time column: the start is the clock value handed in, the period is the one
  // handed in, and times stays empty. Filled times are what make a file one with a realtime clock.
  EXPECT_EQ(f.start, kClock);
  EXPECT_TRUE(f.times.empty());
  EXPECT_EQ(c.Vars[2].Name.str(), "b");
  EXPECT_EQ(c.Vars[3].Type.str(), "REAL");
  EXPECT_EQ(c.Vars[3].Gain, 1.0f);
  // A missing cell is 0; the trailing blank line is no row.
  EXPECT_EQ(f.values[3], (std::vector<float>{0, 6}));
  EXPECT_EQ(f.values[1], (std::vector<float>{1, 4}));
  // From here on the same f is used again and again, so lack must be set by the call just made and
  // not be left from the one before.
  EXPECT_EQ(BuildColumnImport("", "in", 10, kClock, f), InputCheck::kShort);
  EXPECT_EQ(f.lack, CsvLack::kText);
  EXPECT_EQ(BuildColumnImport("\r\n\n", "in", 10, kClock, f), InputCheck::kShort);
  // Names without rows would be a file without samples.
  EXPECT_EQ(BuildColumnImport("a,b\r\n", "in", 10, kClock, f), InputCheck::kShort);
  EXPECT_EQ(f.lack, CsvLack::kColumnRows);
  // 30,000 commas separate 30,001 columns, one more than an import takes. The next case has 29,999
  // commas and so exactly 30,000 columns; it also gets a row, because names alone would be
  // answered with kShort.
  EXPECT_EQ(BuildColumnImport(std::string(30000, ','), "in", 10, kClock, f), InputCheck::kRefused);
  EXPECT_EQ(BuildColumnImport(std::string(29999, ',') + "\n1", "in", 10, kClock, f), InputCheck::kOk);
  // Rows times columns above the bound are refused before allocation.
  EXPECT_EQ(BuildColumnImport("a,b\n1\n2\n3\n", "in", 10, kClock, f, 23), InputCheck::kRefused);
}

TEST(CsvLayouts, RealtimeImportLaysRowsOutAtTheMeanInterval) {
  struct Case {
    const char* name;
    std::string text;
    double period;
    InputCheck check;
  };
  // In "jumping" the rows stand at 0, 25, 26 and 30 ms; 30 ms over 3 intervals is a period of 10,
  // and the rows are laid out at 0, 10, 20 and 30. The period of the two kShort cases is not
  // looked at.
  const Case cases[] = {
      {"two rows 10 ms apart", "t,a\n2024-01-01 00:00:00.000,1\n2024-01-01 00:00:00.010,2\n", 10, InputCheck::kOk},
      {"trailing blank lines", "t,a\n2024-01-01 00:00:00,1\n2024-01-01 00:00:01,2\n\n\r\n", 1000, InputCheck::kOk},
      // Row times that jump: equal steps of the mean (30 ms over 3 intervals).
      {"jumping", "t,a\n2024-01-01 00:00:00.000,1\n2024-01-01 00:00:00.025,2\n2024-01-01 00:00:00.026,3\n"
                  "2024-01-01 00:00:00.030,4\n",
       10, InputCheck::kOk},
      // Equal or falling times keep the period given.
      {"equal", "t,a\n2024-01-01 00:00:00,1\n2024-01-01 00:00:00,2\n", 7, InputCheck::kOk},
      {"falling", "t,a\n2024-01-02 00:00:00,1\n2024-01-01 00:00:00,2\n", 7, InputCheck::kOk},
      {"two lines", "t,a\n2024-01-01 00:00:00,1\n", 0, InputCheck::kShort},
      {"two lines and blanks", "t,a\n2024-01-01 00:00:00,1\n\n\n", 0, InputCheck::kShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    // The 7 handed in is the period to fall back on. No case has a true mean of 7 ms, so a result
    // of 7 shows that the fallback was taken.
    ASSERT_EQ(BuildRealtimeImport(c.text, "in", 7, f), c.check);
    if (c.check != InputCheck::kOk) continue;
    EXPECT_NEAR(f.connection.TBase, c.period, 1e-6);
    // The flag must be set exactly when the fallback period is used, since the command relies on
    // it to write its log line about times that do not rise.
    EXPECT_EQ(f.timesDoNotRise, c.period == 7);
    EXPECT_EQ(f.connection.Note.str(), "in_realtime");
    ASSERT_EQ(f.times.size(), f.values[1].size());
    EXPECT_EQ(f.start, f.times[0]);
    // Each stamp is compared with its laid-out place, r periods after the first, and not with the
    // time in the text. For "equal" and "falling" this means steps of 7 ms even though the file's
    // own times stand still or go back.
    for (std::size_t r = 1; r < f.times.size(); ++r)
      EXPECT_NEAR((f.times[r] - f.times[0]) * 86400000.0, double(r) * c.period, 1e-3) << r;
    EXPECT_EQ(f.values[1][1], 2.0f);
  }
  // Semicolons and quotes as LoadTextFile leaves them import like commas;
  // a trailing comma of the header adds a signal without a name.
  CsvImportFile f;
  // The header has four fields: the time, a, b and an empty one. The time column is no signal, so
  // CH is 3, and the rows' fourth cells, 3 and 6, go to the signal without a name.
  ASSERT_EQ(BuildRealtimeImport("t, a , b ,\n2024-01-01 00:00:00, 1 , 2 ,3\n2024-01-01 00:00:01,4,5,6\n", "in", 7, f),
            InputCheck::kOk);
  EXPECT_EQ(f.connection.CH, 3);
  EXPECT_EQ(f.connection.Vars[1].Name.str(), "a");
  EXPECT_EQ(f.connection.Vars[3].Name.str(), "");
  EXPECT_EQ(f.values[3], (std::vector<float>{3, 6}));
}

// Exports of other systems: their time forms give the rows' own stamps and
// period; a row without a readable time ends the rows taken, and the period
// comes from the rows before it.
TEST(CsvLayouts, RealtimeImportReadsExportTimesAndStopsAtARowWithout) {
  struct Case {
    const char* name;
    std::string text;
    TDateTime first;
    double period;
    std::size_t rows;
    int64_t unreadableLine;  // 0: every row read
  };
  const TDateTime jan5 = EncodeTDateTime(2024, 1, 5, 9, 3, 7, 0);
  const Case cases[] = {
      {"iso", "t,a\n2024-01-05T09:03:07.000,1\n2024-01-05T09:03:07.010,2\n2024-01-05T09:03:07.020,3\n", jan5, 10, 3,
       0},
      {"day first", "t,a\n05.01.2024 09:03:07,1\n05.01.2024 09:03:08,2\n05.01.2024 09:03:09,3\n", jan5, 1000, 3, 0},
      {"month first", "t,a\n1/5/2024 9:03:07 AM,1\n1/5/2024 9:03:17 AM,2\n1/5/2024 9:03:27 AM,3\n", jan5, 10000, 3, 0},
      {"serial days", "t,a\n45296.25,1\n45296.5,2\n45296.75,3\n", EncodeTDateTime(2024, 1, 5, 6, 0, 0, 0),
       6 * 3600000.0, 3, 0},
      {"footer", "t,a\n2024-01-05 09:03:07.000,1\n2024-01-05 09:03:07.010,2\n2024-01-05 09:03:07.020,3\nEnd of export,\n",
       jan5, 10, 3, 5},
      // A blank line is no row: the footer behind it ends the rows.
      {"footer after blank", "t,a\n2024-01-05 09:03:07.000,1\n2024-01-05 09:03:07.010,2\n\nEnd of export,\n", jan5, 10, 2,
       5},
      {"unknown form midway", "t,a\n2024-01-05 09:03:07,1\n2024-01-05 09:03:08,2\n09:03:09,3\n2024-01-05 09:03:10,4\n",
       jan5, 1000, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    ASSERT_EQ(BuildRealtimeImport(c.text, "in", 7, f), InputCheck::kOk);
    EXPECT_NEAR(f.start, c.first, 0.5 / 86400000.0);
    EXPECT_NEAR(f.connection.TBase, c.period, 1e-6);
    EXPECT_FALSE(f.periodNotKept);
    ASSERT_EQ(f.times.size(), c.rows);
    EXPECT_NEAR((f.times.back() - c.first) * 86400000.0, double(c.rows - 1) * c.period, 1e-3);
    // The cases number their values 1, 2, 3, so the last value kept equals the number of rows.
    // This catches a footer stored as one more row as well as a row lost at the end.
    EXPECT_EQ(f.values[1][c.rows - 1], float(c.rows));
    EXPECT_EQ(f.unreadableLine, c.unreadableLine);
    if (c.unreadableLine == 5) {
      EXPECT_EQ(f.unreadableText, "End of export,");
    }
  }
  // Fewer than two rows before the first unreadable one: nothing to import,
  // and the line is named.
  CsvImportFile f;
  // One readable row stands before "Total,9" and one after it. The later one does not count, so
  // the two rows an interval needs are not reached.
  ASSERT_EQ(BuildRealtimeImport("t,a\n2024-01-05 09:03:07,1\nTotal,9\n2024-01-05 09:03:08,2\n", "in", 7, f),
            InputCheck::kShort);
  EXPECT_EQ(f.lack, CsvLack::kRealtimeRows);
  EXPECT_EQ(f.unreadableLine, 3);
  EXPECT_EQ(f.unreadableText, "Total,9");
  // Times without a value column give no samples either.
  ASSERT_EQ(BuildRealtimeImport("t\n2024-01-05 09:03:07\n2024-01-05 09:03:08\n", "in", 7, f), InputCheck::kShort);
  EXPECT_EQ(f.lack, CsvLack::kRealtimeRows);
  // The build before left 3 here. Every time of this text can be read, so the number must be back
  // at 0; otherwise the message would name a line of another file.
  EXPECT_EQ(f.unreadableLine, 0);
  // Rows a year apart make a file, but no period a later import should use.
  ASSERT_EQ(BuildRealtimeImport("t,a\n2023-01-05 00:00:00,1\n2024-01-05 00:00:00,2\n", "in", 7, f), InputCheck::kOk);
  // Both stamps are kept as read, and the file gets the long period of 365 days. The flag checked
  // next tells the command not to hand that period on to later imports.
  EXPECT_NEAR(f.connection.TBase, 365 * 86400000.0, 1e-3);
  EXPECT_TRUE(f.periodNotKept);
}

TEST(CsvLayouts, RealtimeImportKeepsTheFirstRowsOfALongInput) {
  std::string text = "t,a\n2024-01-01 00:00:00,0\n";
  // Reserving room for all the rows at once saves the repeated copying of a text of over 20 MB. A
  // row here has 22 characters, so 24 each is enough.
  text.reserve(24 * 1080003 + 64);
  // With the row already in the text this makes 1,080,000 rows, exactly the number the import
  // keeps. The three rows added after the loop are beyond it and carry other values, so keeping
  // one of them would show in the last value.
  for (int r = 1; r < 1080000; ++r) text += "2024-01-01 00:00:00,7\n";
  text += "2024-01-01 00:00:00,8\n2024-01-01 00:00:00,9\n2024-01-01 00:00:01,9\n";
  CsvImportFile f;
  ASSERT_EQ(BuildRealtimeImport(text, "in", 7, f), InputCheck::kOk);
  ASSERT_EQ(f.values[1].size(), 1080000u);
  EXPECT_EQ(f.times.size(), 1080000u);
  EXPECT_EQ(f.values[1].back(), 7.0f);
  EXPECT_EQ(f.droppedRows, 3);
  // 1,080,003 rows have 1,080,002 intervals, and the last row is 1000 ms after the first. All the
  // kept rows have the same time: if the dropped ones were not counted, the times would not rise
  // and the period would be the 7 handed in.
  EXPECT_NEAR(f.connection.TBase, 1000.0 / 1080002, 1e-9);  // over all lines
}

// Row r of a realtime import lies exactly r periods after the first row: a
// sum of rounded steps would be 194 ms early by the last of 1,080,000 rows of
// 10 ms.
TEST(CsvLayouts, RealtimeImportTimesDoNotDriftOverTheLongestInput) {
  std::string text = "t,a\n2024-01-01 00:00:00.000,0\n";
  text.reserve(28 * kMaxRealtimeRows + 64);
  char row[40];
  // The loop ends one row early, since the last row is written separately after it. Together with
  // the first row that makes kMaxRealtimeRows.
  for (int64_t r = 1; r + 1 < kMaxRealtimeRows; ++r) {
    // Each row a little off its 10 ms grid, as a logger's clock is.
    const int64_t ms = r * 10 + (r % 3 == 0 ? 1 : 0);
    // The offset is split into hours, minutes, seconds and milliseconds. Row 6000 has the offset
    // 60,001 ms, because 6000 is divisible by 3, and is written as 00:01:00.001.
    std::snprintf(row, sizeof row, "2024-01-01 %02d:%02d:%02d.%03d,7\n", int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000));
    text += row;
  }
  // The last row stands on the grid without the extra millisecond. The mean is therefore
  // 10,799,990 ms over 1,079,999 intervals, exactly 10, which is what lets the period be compared
  // without a tolerance.
  text += "2024-01-01 02:59:59.990,9\n";  // row 1,079,999: 10,799,990 ms on
  CsvImportFile f;
  ASSERT_EQ(BuildRealtimeImport(text, "in", 7, f), InputCheck::kOk);
  ASSERT_EQ(f.times.size(), std::size_t(kMaxRealtimeRows));
  EXPECT_EQ(f.connection.TBase, 10.0);
  const TDateTime first = EncodeTDateTime(2024, 1, 1, 0, 0, 0, 0);
  EXPECT_EQ(f.times[0], first);
  // Rows at the start, in the middle and at the end are checked, as a drift grows with the row
  // number. A double near day 45,292 moves in steps of about 0.0006 ms, so 0.002 ms leaves room
  // for the rounding of a single product but not for a sum of rounded steps.
  for (int64_t r : {int64_t{1}, int64_t{100000}, kMaxRealtimeRows - 1})
    EXPECT_NEAR((f.times[std::size_t(r)] - first) * 86400000.0, double(r) * 10.0, 0.002) << r;
  EXPECT_NEAR((f.times.back() - EncodeTDateTime(2024, 1, 1, 2, 59, 59, 990)) * 86400000.0, 0, 0.002);
}

// A curve export as the export writes it: a name with a comma, a text
// column of 10 and one of 60, a bit column.
const char kExport[] =
    "Start time:2024-02-03 04:05:06.000\r\n"
    "  End time:2024-02-03 04:05:06.020\r\n"
    "\r\n"
    "\r\n"
    ",\"p,q\",t10,t60,b,\r\n"
    ",note a,,,nb,\r\n"
    ",bar,,,,\r\n"
    ",10.000ms,10.000ms,10.000ms,10.000ms,\r\n"
    ",REAL,CHAR,CHAR,BIT,\r\n"
    ",4,10,60,1,\r\n"
    ",,,,,\r\n"
    "2024-02-03 04:05:06.000,1.5,hello,\"x,\"\"y\",0,\r\n"
    "2024-02-03 04:05:06.010,-2,0123456789ABC,,2,\r\n"
    "2024-02-03 04:05:06.020,3,,,1,\r\n";

TEST(CsvLayouts, ReimportOfACurveExport) {
  CsvImportFile f;
  ASSERT_EQ(BuildExportReimport(kExport, "ex", kClock, f), InputCheck::kOk);
  const TConnection& c = f.connection;
  EXPECT_EQ(c.CH, 4);
  EXPECT_EQ(c.TBase, 10.0);
  EXPECT_EQ(c.Note.str(), "ex_realtime");
  EXPECT_EQ(c.Vars[1].Name.str(), "p,q");
  EXPECT_EQ(c.Vars[1].Note.str(), "note a");
  EXPECT_EQ(c.Vars[1].Unit.str(), "bar");
  struct Want {
    uint8_t code, isBit, isString;
    int16_t len;
  };
  // The text column of 60 is stored with a length of 48, while the one of 10 keeps its length. A
  // text longer than the stored length is cut to it.
  const Want want[] = {{5, 0, 0, 4}, {7, 0, 1, 10}, {7, 0, 1, 48}, {9, 1, 0, 1}};
  for (int j = 1; j <= 4; ++j) {
    const TVar& v = c.Vars[std::size_t(j)];
    EXPECT_EQ(v.TypeCode, want[j - 1].code) << j;
    EXPECT_EQ(v.IsBit, want[j - 1].isBit) << j;
    EXPECT_EQ(v.IsString, want[j - 1].isString) << j;
    EXPECT_EQ(v.Len, want[j - 1].len) << j;
  }
  EXPECT_EQ(f.values[1], (std::vector<float>{1.5f, -2, 3}));
  // The bit column holds 0, 2 and 1 in the text; any value other than 0 is stored as 1.
  EXPECT_EQ(f.values[4], (std::vector<float>{0, 1, 1}));
  // The texts of a signal lie one after another without separators, each filled up with blanks or
  // cut to the signal's length: "hello" plus 5 blanks, then the first 10 characters of
  // 0123456789ABC, then 10 blanks for the empty cell. Row r starts at r times the length, so a
  // text of another width would shift all that follow.
  EXPECT_EQ(f.texts[2], "hello     0123456789          ");
  // The doubled quote in the file is one quote in the value, so x,"y has 4 characters and 44
  // blanks fill it up to 48. The two empty cells after it add 96 blanks.
  EXPECT_EQ(f.texts[3], "x,\"y" + std::string(44, ' ') + std::string(96, ' '));
  ASSERT_EQ(f.times.size(), 3u);
  EXPECT_DOUBLE_EQ(f.times[2], EncodeTDateTime(2024, 2, 3, 4, 5, 6, 20));
  EXPECT_EQ(f.start, f.times[0]);

  // Ten lines or fewer stop; eleven give no rows.
  std::string_view text(kExport);
  std::size_t cut = 0;
  // Each pass puts cut just behind the next line feed, so after ten passes the part before cut is
  // exactly ten lines, line ends included.
  for (int i = 0; i < 10; ++i) cut = text.find('\n', cut) + 1;
  EXPECT_EQ(BuildExportReimport(text.substr(0, cut), "ex", kClock, f), InputCheck::kShort);
  EXPECT_EQ(f.lack, CsvLack::kExportHeader);
  // Eleven give no rows, a file without samples; so does a line 5 without
  // a signal.
  cut = text.find('\n', cut) + 1;
  EXPECT_EQ(BuildExportReimport(text.substr(0, cut), "ex", kClock, f), InputCheck::kShort);
  EXPECT_EQ(f.lack, CsvLack::kExportRows);
  std::string noSignal(kExport);
  const std::string names = ",\"p,q\",t10,t60,b,";
  noSignal.replace(noSignal.find(names), names.size(), "");
  EXPECT_EQ(BuildExportReimport(noSignal, "ex", kClock, f), InputCheck::kShort);
  EXPECT_EQ(f.lack, CsvLack::kExportSignals);
}

// Spreadsheets quote names with commas and write a UTF-8 byte-order mark:
// each quoted field is one signal with its values under it, and the names
// come without the mark, in the interface code page.
TEST(CsvLayouts, ColumnImportHonoursQuotesAndTheByteOrderMark) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> names;
    std::vector<std::vector<float>> values;
  };
  // A hex escape in C++ takes in every hex digit that follows it. The names behind the byte-order
  // mark therefore begin with a T, a quote or another escape; a name such as "a" directly after
  // \xBF would change the byte itself.
  const Case cases[] = {
      {"quoted names", "\"Temp, zone 1\",\"Press\"\r\n20.5,1.25\r\n21,1.5\r\n", {"Temp, zone 1", "Press"},
       {{20.5f, 21}, {1.25f, 1.5f}}},
      {"quoted values", "a,\"b\"\n\"1.5\",2\n3,\" 4 \"\n", {"a", "b"}, {{1.5f, 3}, {2, 4}}},
      {"doubled quote", "\"say \"\"hi\"\"\",x\n1,2\n", {"say \"hi\"", "x"}, {{1}, {2}}},
      {"mark", "\xEF\xBB\xBFTemp,Press\n1,2\n", {"Temp", "Press"}, {{1}, {2}}},
      {"mark and quotes", "\xEF\xBB\xBF\"Temp, zone 1\",\"Press\"\n1,2\n", {"Temp, zone 1", "Press"}, {{1}, {2}}},
      {"mark and Chinese", "\xEF\xBB\xBF\xE6\xB8\xA9\xE5\xBA\xA6,b\n1,2\n",
       {platform::Utf8ToAnsi("\xE6\xB8\xA9\xE5\xBA\xA6"), "b"}, {{1}, {2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    ASSERT_EQ(BuildColumnImport(c.text, "in", 10, kClock, f), InputCheck::kOk);
    ASSERT_EQ(f.connection.CH, static_cast<int16_t>(c.names.size()));
    // The signals are counted from 1, the lists of the table from 0. A comma inside quotes that
    // split its field would raise CH, which is why the count is asserted before this loop.
    for (std::size_t j = 1; j <= c.names.size(); ++j) {
      EXPECT_EQ(f.connection.Vars[j].Name.str(), c.names[j - 1]) << j;
      EXPECT_EQ(f.values[j], c.values[j - 1]) << j;
    }
  }
}

TEST(CsvLayouts, QuotedFieldsAndLines) {
  // Blanks outside the quotes are dropped, a comma inside them belongs to the field, and two
  // quotes in a row stand for one. The text therefore has the three fields a, b,"c and d.
  EXPECT_EQ(QuotedCsvFields("a, \"b,\"\"c\" ,d"), (std::vector<std::string>{"a", "b,\"c", "d"}));
  EXPECT_EQ(QuotedCsvFields(""), (std::vector<std::string>{""}));
  // The splitter accepts a quote that is never closed and takes the rest as the field. Telling the
  // user about it is left to the import, as RefusalsNameTheCauseAndTheLine shows.
  EXPECT_EQ(QuotedCsvFields("\"open"), (std::vector<std::string>{"open"}));
  // A line break inside quotes does not end the line, so the first line keeps its \r\n within the
  // field. Empty lines at the end are dropped. The views point into the text given, which must
  // live as long as they are used; here it is a literal.
  EXPECT_EQ(QuotedCsvLines("a,\"x\r\ny\"\r\nb\n\n"), (std::vector<std::string_view>{"a,\"x\r\ny\"", "b"}));
}

TEST(CsvLayouts, CommaFiles) {
  struct Case {
    const char* bytes;
    std::vector<float> want;
  };
  // A value counts once a comma, a tab or a line break ends it. The 3 at the end of the second
  // case has nothing behind it and is not taken, as if the file were still being written. Each
  // file becomes one signal, and the signals may differ in length.
  const Case cases[] = {
      {"1\r\n2\r\n3\r\n", {1, 2, 3}},
      {"1\r\n2\r\n3", {1, 2}},
      {"1\t2,3,", {1, 2, 3}},
      {"1\n\n2\n", {1, 2}},  // a line without a value is no sample
      {"1,,2,", {1, 0, 2}},     // an empty value between two is one (told)
      {"", {}},
  };
  std::vector<CommaFileInput> files;
  // The number in the name is the list's size before the file is added, so the files are s0, s1
  // and so on. The signal names checked below are these file names without folder and extension.
  for (const Case& c : cases) files.push_back({"/d/run7/s" + std::to_string(files.size()) + ".txt", c.bytes});
  CsvImportFile f;
  ASSERT_EQ(BuildCommaFilesImport(files, "/d/run7.dat", 10, kClock, f), InputCheck::kOk);
  ASSERT_EQ(f.connection.CH, static_cast<int16_t>(std::size(cases)));
  EXPECT_EQ(f.connection.Note.str(), "/d/run7.dat");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(f.values[i + 1], cases[i].want) << i;
    EXPECT_EQ(f.connection.Vars[i + 1].Name.str(), "s" + std::to_string(i));
  }
  // Ten commas end ten values; at 4 bytes each that is 40, one above the bound of 39.
  const std::vector<CommaFileInput> big = {{"/d/a.txt", std::string(10, ',')}};
  EXPECT_EQ(BuildCommaFilesImport(big, "n", 10, kClock, f, 39), InputCheck::kRefused);
  // Files that give no value at all would make a file without samples.
  const std::vector<CommaFileInput> none = {{"/d/a.txt", ""}, {"/d/b.txt", "17"}};
  EXPECT_EQ(BuildCommaFilesImport(none, "n", 10, kClock, f), InputCheck::kShort);
  EXPECT_EQ(f.lack, CsvLack::kCommaValues);
}

TEST(CsvLayouts, TargetNames) {
  // The target is the folder's name with .dat, placed beside the folder. A folder already ending
  // in .dat, in capitals or not, gets no second ending. A backslash separates folders too. An
  // empty result means that there is no folder to name the file after; /e/C: does have one, since
  // the drive-like part stands below another folder.
  const std::pair<const char*, const char*> comma[] = {
      {"/d/run7/a.txt", "/d/run7.dat"},
      {"/d/x.DAT/a.txt", "/d/x.DAT"},
      {"/a.txt", ""},      // the root
      {"a.txt", ""},       // no folder
      {"C:\\a.txt", ""},   // a bare drive
      {"/e/C:\\a.txt", "/e/C:.dat"},
  };
  for (const auto& [in, want] : comma) EXPECT_EQ(CommaFilesTarget(in), want) << in;
  // The ending is looked for in the last part of the path only: the dot in the folder x.y must
  // stay, and a file without an ending simply gets one.
  EXPECT_EQ(RowImportTarget("/d/x.y/rows.csv"), "/d/x.y/rows.dat");
  EXPECT_EQ(RowImportTarget("/d/x.y/rows"), "/d/x.y/rows.dat");
  EXPECT_EQ(CsvTargetName("/d/in.csv", "_realtime.dat"), "/d/in_realtime.dat");
}

TEST(CsvLayouts, RowImport) {
  const std::string text =
      "header,line\n"
      " n1,note,u,ca,na,cb,nb,cc,nc,id,2024-01-01 00:00:00,0.01,5,1,2,3,\n"
      "n2,,,,,,,,,,2024-01-02 00:00:00,0.02,2,4,5,6,7,\r\n"
      "n3,no count\n"
      "n4,,,,,,,,,,,,-3,1,\n"
      "n5 without a line end,,,,,,,,,,,,1,1,";
  CsvImportFile f;
  // Each line below the header is one signal: ten fields of names and descriptions, then the start
  // time as field 11, the period in seconds as field 12, the sample count as field 13 and the
  // values from field 14 on.
  ASSERT_EQ(BuildRowImport(text, "rows", 10, f), InputCheck::kOk);
  const TConnection& c = f.connection;
  EXPECT_EQ(c.Port, 2000);
  ASSERT_EQ(c.CH, 5);  // the last line counts without its line end
  // The file has one period and one start for all signals, taken from the last line that gives
  // them. Here that is n2 with 0.02 s and January 2; the empty fields of the later lines do not
  // reset them.
  EXPECT_NEAR(c.TBase, 20, 1e-12);  // the last period field, in ms
  EXPECT_DOUBLE_EQ(f.start, EncodeTDateTime(2024, 1, 2, 0, 0, 0, 0));
  EXPECT_EQ(c.Vars[1].Name.str(), " n1");  // fields stay untrimmed
  EXPECT_EQ(c.Vars[1].NameC.str(), "nc");
  EXPECT_EQ(c.Vars[1].id.str(), "id");
  // The count field decides the length, not the values present. The first signal asks for 5 and
  // gives 3, so two zeros are added; the second asks for 2 and gives 4, so the last two are
  // ignored.
  EXPECT_EQ(f.values[1], (std::vector<float>{1, 2, 3, 0, 0}));
  EXPECT_EQ(f.values[2], (std::vector<float>{4, 5}));
  EXPECT_TRUE(f.values[3].empty());
  EXPECT_TRUE(f.values[4].empty());  // a negative count is 0
  EXPECT_EQ(c.Vars[5].Name.str(), "n5 without a line end");
  EXPECT_EQ(f.values[5], (std::vector<float>{1}));
  int32_t stored = 0;
  // The count of the line is also kept inside the signal's record, as four bytes at offset 339.
  // The offset is not a multiple of 4, so the bytes are copied out and not read through an int32_t
  // pointer. A change to the layout of TVar that moves the field makes this check fail.
  std::memcpy(&stored, reinterpret_cast<const uint8_t*>(&c.Vars[1]) + 339, 4);
  EXPECT_EQ(stored, 5);

  ASSERT_EQ(BuildRowImport("h\nn,,,,,,,,,,,0.01,1,\n", "rows", 10, f), InputCheck::kOk);
  EXPECT_DOUBLE_EQ(f.connection.TBase, 10.0);
  EXPECT_EQ(f.start, 0);
  // A period of 0 cannot be used, so the one handed in, 7, takes its place and periodIgnored
  // records that. A line that gives no start time leaves start at 0, as the case before shows.
  ASSERT_EQ(BuildRowImport("h\nn,,,,,,,,,,,0,1,\n", "rows", 7, f), InputCheck::kOk);
  EXPECT_EQ(f.connection.TBase, 7);
  EXPECT_TRUE(f.periodIgnored);
  EXPECT_EQ(BuildRowImport("", "rows", 10, f), InputCheck::kShort);
  EXPECT_EQ(f.lack, CsvLack::kText);
  // Signal lines without a sample count, or none at all: no samples.
  for (const char* empty : {"h\n", "h\nn,note\nm,,,,,,,,,,,0.01,0,\n", "h\nn,,,,,,,,,,,,-3,1,\n"}) {
    EXPECT_EQ(BuildRowImport(empty, "rows", 10, f), InputCheck::kShort) << empty;
    EXPECT_EQ(f.lack, CsvLack::kRowSamples) << empty;
  }
  // The limit for one signal is 268,435,456 samples, which is 2 to the 28th; this asks for one
  // more. The count alone is enough to refuse the file, before memory for the values is needed.
  EXPECT_EQ(BuildRowImport("h\nn,,,,,,,,,,,,268435457,\n", "rows", 10, f), InputCheck::kRefused);
  // A count far beyond the limit is refused before it is scaled (it overflowed).
  EXPECT_EQ(BuildRowImport("h\nn,,,,,,,,,,,,5666666666666666666,\n", "rows", 10, f), InputCheck::kRefused);
  // The bound holds for all signals together: each needs 12 bytes, which would fit, but the two
  // make 24 against 23.
  EXPECT_EQ(BuildRowImport("h\nn,,,,,,,,,,,,3,\nm,,,,,,,,,,,,3,\n", "rows", 10, f, 23), InputCheck::kRefused);
}

// ---- Written files through the readers ----

struct IndexEntry {
  int32_t port;
  uint8_t type;
  uint16_t channel;
  uint32_t minBits, maxBits;
};

// Reads the index straight from the file's bytes, without the program's own reader, so a mistake
// shared by writer and reader would still be seen. The last four bytes give the index's length and
// the index lies directly before them. A text too short, or a length that does not fit, gives an
// empty list, which the tests' size checks then report.
std::vector<IndexEntry> ReadIndex(const std::string& bytes) {
  std::vector<IndexEntry> out;
  if (bytes.size() < 4) return out;
  uint32_t length;
  std::memcpy(&length, bytes.data() + bytes.size() - 4, 4);
  if (length > bytes.size() - 4) return out;
  std::string index = bytes.substr(bytes.size() - 4 - length, length);
  // The index is stored scrambled. The call works in place, on the copy taken above, so the
  // caller's bytes stay as they were.
  ScrambleBuffer(index.data(), static_cast<int32_t>(index.size()));
  // An entry takes 25 bytes, and a type byte of 10 ends the list early. The test on p + 25 comes
  // first, so a short rest at the end is never read as an entry.
  for (std::size_t p = 0; p + 25 <= index.size() && static_cast<uint8_t>(index[p + 6]) != 10; p += 25) {
    IndexEntry e;
    // The fields are not aligned within an entry, so each is copied out byte by byte from its
    // offset.
    std::memcpy(&e.port, index.data() + p + 2, 4);
    e.type = static_cast<uint8_t>(index[p + 6]);
    std::memcpy(&e.channel, index.data() + p + 7, 2);
    std::memcpy(&e.minBits, index.data() + p + 17, 4);
    std::memcpy(&e.maxBits, index.data() + p + 21, 4);
    out.push_back(e);
  }
  return out;
}

class CsvFiles : public testing::ImportTest {
 protected:
  bool Open(const std::string& path) { return OpenDataFiles(0, path, false, true); }
};

TEST_F(CsvFiles, EachLayoutReadsBack) {
  CsvImportFile f;
  ASSERT_EQ(BuildColumnImport("a,b\n1,2\n3\n", "in", 10, kClock, f), InputCheck::kOk);
  // Clearing the second signal after the build gives a file whose signals differ in length, which
  // the column layout itself does not produce. The writer must then store the start values of the
  // extremes for it, and the reader must return no samples for it.
  f.values[2].clear();  // an empty signal
  std::string error;
  ASSERT_TRUE(WriteCsvImportFile(f, Path("col.dat"), error)) << error;
  // The index is checked in the raw file before the program opens it. Entry 0 is signal 1, whose
  // values 1 and 3 are its minimum and maximum.
  const std::vector<IndexEntry> index = ReadIndex(ReadFile(Path("col.dat")));
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[1].minBits, kMinBits);
  EXPECT_EQ(index[1].maxBits, kMaxBits);
  EXPECT_EQ(index[0].minBits, Bits(1));
  EXPECT_EQ(index[0].maxBits, Bits(3));
  ASSERT_TRUE(Open(Path("col.dat")));
  EXPECT_EQ(ReadBack(0, 1000, 1, 10), (std::vector<float>{1, 3}));
  EXPECT_TRUE(ReadBack(0, 1000, 2, 10).empty());
  // Each layout is read from slot 0 of the opened files, so the file has to be closed before the
  // next one is opened.
  CloseDataFiles();

  // The line asks for 3 samples and gives one, so 9, 0, 0 must come back. The period of 0.5 s
  // turns up as 500 ms both in the read call and in Clk.
  ASSERT_EQ(BuildRowImport("h\nn,,,,,,,,,,2024-01-01,0.5,3,9,\n", "rows", 10, f), InputCheck::kOk);
  ASSERT_TRUE(WriteCsvImportFile(f, Path("rows.dat"), error)) << error;
  ASSERT_TRUE(Open(Path("rows.dat")));
  EXPECT_EQ(ReadBack(0, 2000, 1, 500), (std::vector<float>{9, 0, 0}));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(OpenedDataFiles[0].Frames, 3);
    EXPECT_EQ(OpenedDataFiles[0].Clk, 500);
    EXPECT_EQ(OpenedDataFiles[0].StartTime, EncodeTDateTime(2024, 1, 1, 0, 0, 0, 0));
  }
  CloseDataFiles();

  ASSERT_EQ(BuildRealtimeImport("t,a\n2024-01-01 00:00:00,1\n2024-01-01 00:00:00.010,2\n", "rt", 7, f),
            InputCheck::kOk);
  ASSERT_TRUE(WriteCsvImportFile(f, Path("rt.dat"), error)) << error;
  ASSERT_TRUE(Open(Path("rt.dat")));
  // The stamps of the rows are loaded by a call of their own after the file is open; the checks on
  // ConnectionStamps below depend on it.
  LoadConnectionTimeStamps();
  EXPECT_EQ(ReadBack(0, 1000, 1, 10), (std::vector<float>{1, 2}));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(OpenedDataFiles[0].RealtimeClock, 1);
    ASSERT_EQ(ConnectionStamps[0].size(), 2u);
    EXPECT_DOUBLE_EQ(ConnectionStamps[0][0], EncodeTDateTime(2024, 1, 1, 0, 0, 0, 0));
    EXPECT_NEAR((ConnectionStamps[0][1] - ConnectionStamps[0][0]) * 86400000.0, 10, 1e-3);
  }
  CloseDataFiles();

  ASSERT_EQ(BuildExportReimport(kExport, "ex", kClock, f), InputCheck::kOk);
  ASSERT_TRUE(WriteCsvImportFile(f, Path("ex.dat"), error)) << error;
  const std::vector<IndexEntry> exIndex = ReadIndex(ReadFile(Path("ex.dat")));
  ASSERT_EQ(exIndex.size(), 4u);
  EXPECT_EQ(exIndex[1].type, 7);
  EXPECT_EQ(exIndex[1].minBits, 0u);  // texts and bits store 0 and 0
  EXPECT_EQ(exIndex[3].type, 9);
  EXPECT_EQ(exIndex[3].maxBits, 0u);
  EXPECT_EQ(exIndex[0].maxBits, Bits(3));
  ASSERT_TRUE(Open(Path("ex.dat")));
  LoadConnectionTimeStamps();
  EXPECT_EQ(ReadBack(0, 1000, 1, 10), (std::vector<float>{1.5f, -2, 3}));
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(ConnectionStamps[0].size(), 3u);
    EXPECT_DOUBLE_EQ(ConnectionStamps[0][1], EncodeTDateTime(2024, 2, 3, 4, 5, 6, 10));
    const TConnection& conn = OpenedDataFiles[0].FileConnections.at(1);
    EXPECT_EQ(conn.Vars.at(1).Name.str(), "p,q");
    EXPECT_EQ(conn.Vars.at(3).Len, 48);
  }
  // The text column read back: fixed-width values of the stored width.
  {
    MutexLock lock(WorkspaceMutex);
    // Display signal 1 is made to exist and then emptied, so the count and the texts checked
    // afterwards can only come from the read that follows.
    GrowSignalArrays(1);
    DisplaySignals[1].Count = 0;
    DisplaySignals[1].StartTime = kNoStartTime;
  }
  sReadCompressed(0, 0, 1000, 2, kClassText, 10, 0, 1, 10, 1, 0);
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(DisplaySignals[1].Count, 3);
    // Sample 1 is the second row, whose text was cut to the column's 10 characters when the export
    // was imported. Trim takes off blanks that fill up shorter texts.
    EXPECT_EQ(Trim(Texts[1][1].str()), "0123456789");
  }
}

// ---- The commands ----

class CsvCommands : public testing::ImportTest {
 protected:
  // The program's global state is set to values that a successful import changes: monitoring on,
  // playback running, a prefix, a suffix and a port in the settings. ExpectOpenedAfterImport and
  // the naming checks would prove nothing if these already stood at their final values.
  void SetUp() override {
    ImportTest::SetUp();
    {
      MutexLock lock(WorkspaceMutex);
      CsvTimeBase = 10;
    }
    MonitoringOn = 1;
    PlaybackStopped = 0;
    CurvesBusy = 0;
    ServerSettings.Prefix = "P";
    ServerSettings.Suffix = "S";
    ServerSettings.Tesk_Filename.CoilId[0].Port = 3;
  }
  // The settings are globals that outlive the fixture, so they are cleared here before the base
  // class takes down the rest.
  void TearDown() override {
    CurvesBusy = 0;
    ServerSettings.Prefix.clear();
    ServerSettings.Suffix.clear();
    ImportTest::TearDown();
  }
  // Files of the folder other than the inputs and targets the test expects.
  std::vector<std::string> Leftovers(const std::vector<std::string>& known) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      // Folders and log files are passed over, as a run may create them properly. What remains
      // would be, for instance, a temporary file of a write that was broken off.
      if (std::find(known.begin(), known.end(), name) == known.end() && name.find(".log") == std::string::npos &&
          e.is_regular_file())
        out.push_back(name);
    }
    return out;
  }
  // Checks the state all imports share once their file is open: one file under the expected name,
  // monitoring and the realtime clock off, playback stopped, and no start time left on a display
  // signal. It locks WorkspaceMutex itself, so the tests call it without holding the lock. A
  // failed ASSERT leaves just this function, and the calling test goes on.
  void ExpectOpenedAfterImport(const std::string& target) {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(OpenedDataFileCount, 1);
    EXPECT_EQ(OpenedDataFiles[0].FileName.str(), target);
    EXPECT_EQ(ConfigMode, 2);
    EXPECT_EQ(MonitoringOn.load(), 0);
    EXPECT_EQ(PlaybackStopped.load(), -1);
    EXPECT_FALSE(RealtimeClockOn);
    for (int i = 1; i <= 32; ++i)
      if (const TDisplaySignal* d = FindDisplaySignal(i)) {
        EXPECT_EQ(d->StartTime, kNoStartTime) << i;
      }
  }
};

TEST_F(CsvCommands, EachCommandImportsAndOpens) {
  struct Case {
    void (*run)(WindowHandle);
    const char* input;
    std::string text;
    const char* target;
    const char* title;
    int32_t port;
    bool clearsNaming;
  };
  // The last column tells whether the command empties the prefix. The realtime import leaves it
  // alone; the other three clear it. The target's ending differs too: imports with times of their
  // own write _realtime.dat.
  const Case cases[] = {
      {OpenExcelcsvfile1Click, "col.csv", "a,b\n1,2\n", "col.dat", "Open Excel(csv) file", 1000, true},
      {OpenExcelcsvfilewithrealtime1Click, "rt.csv", "t;\"a\"\n2024-01-01 00:00:00;1\n2024-01-01 00:00:01;2\n",
       "rt_realtime.dat", "Open Excel(csv) file with realtime clock", 1000, false},
      {OpenExcelcsvfileofexportedbyZym1Click, "ex.csv", kExport, "ex_realtime.dat",
       "Open Excel(csv) file exported by Zym", 1000, true},
      {OpenExcelrowcsv1Click, "rows.csv", "h\nn,,,,,,,,,,,0.02,2,1,2,\n", "rows.dat", "Open row Excel(csv) file",
       2000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The import of the pass before may have emptied the names, so they are filled again;
    // otherwise clearsNaming could not be told from a leftover.
    ServerSettings.Prefix = "P";
    ServerSettings.Suffix = "S";
    {
      MutexLock lock(WorkspaceMutex);
      // Switched on so that the check after the import sees it being switched off.
      RealtimeClockOn = true;
    }
    requests.clear();
    answers = {dir_.Write(c.input, c.text)};
    c.run(0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, c.title);
    EXPECT_EQ(requests[0].filter, "(*.csv)|*.csv");
    EXPECT_FALSE(requests[0].multiple);
    ExpectOpenedAfterImport(Path(c.target));
    EXPECT_EQ(CurrentConnectionConfig()->Connections.at(1).Port, c.port);
    EXPECT_EQ(ServerSettings.Prefix.empty(), c.clearsNaming);
    // The next pass expects exactly one opened file again, so this one must be closed first.
    CloseDataFiles();
  }
  EXPECT_EQ(ServerSettings.Suffix, "");  // the row import came last
  EXPECT_EQ(ServerSettings.Tesk_Filename.CoilId[0].Port, 0);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_DOUBLE_EQ(CsvTimeBase, 20);  // the row import's period
  }
  EXPECT_TRUE(boxes_.boxes.empty());

  // The comma files: several at once, the folder as target.
  std::filesystem::create_directory(Path("run7"));
  const std::string a = dir_.Write("run7/a.txt", "1\r\n2\r\n"), b = dir_.Write("run7/b.txt", "5,6,7,");
  // The fixture's answers serve one file per dialog. This command takes several at once, so the
  // dialog is replaced by one that returns both files and still records the request.
  SetFileDialogService([&](const FileDialogRequest& r) {
    requests.push_back(r);
    return FileDialogAnswer{{a, b}, 1};
  });
  requests.clear();
  Opencommaseparateddatafiles1Click(0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].multiple);
  EXPECT_EQ(requests[0].filter, "(*.txt)|*.txt");
  EXPECT_EQ(requests[0].title, "Open multi comma separated .txt files");
  ExpectOpenedAfterImport(Path("run7.dat"));
  // The second file became signal 2 with all of its three values, though the first file has only
  // two.
  EXPECT_EQ(ReadBack(0, 1000, 2, 10), (std::vector<float>{5, 6, 7}));
}

TEST_F(CsvCommands, RealtimeImportAndReimportLeaveNoConnectionsAndSetThePeriod) {
  int opened = 0;
  // The opener is replaced by one that opens nothing and looks at the state at the very moment the
  // file would be opened: by then the connections published below must be gone. The counter shows
  // that the check really ran.
  import_course::SetImportedFileOpener([&](WindowHandle, const std::string&) {
    ++opened;
    EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 0);
    return true;
  });
  ConnectionConfig config;
  config.ConnectionCount = 1;
  // Connections are counted from 1, so one connection needs two elements.
  config.Connections.resize(2);
  PublishConnectionConfig(config);
  answers = {dir_.Write("rt.csv", "t,a\n2024-01-01 00:00:00,1\n2024-01-01 00:00:00.040,2\n")};
  OpenExcelcsvfilewithrealtime1Click(0);
  EXPECT_EQ(opened, 1);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR(CsvTimeBase, 40, 1e-6);
  }
  // A column import after it inherits the period.
  answers = {dir_.Write("c.csv", "a\n1\n")};
  OpenExcelcsvfile1Click(0);
  // The replaced opener did not open the file, so the test does it, to see the period that was
  // written. It is the 40 ms of the realtime import before, although the column file itself says
  // nothing about time.
  ASSERT_TRUE(OpenDataFiles(0, Path("c.dat"), false, true));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR(OpenedDataFiles[0].Clk, 40, 1e-6);
    EXPECT_EQ(OpenedDataFiles[0].StartTime, kClock);
  }
  CloseDataFiles();

  // Published again, since the earlier imports removed the connections and the check for none
  // would otherwise pass by itself.
  PublishConnectionConfig(config);
  answers = {dir_.Write("ex.csv", kExport)};
  OpenExcelcsvfileofexportedbyZym1Click(0);
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(ServerSettings.Suffix, "ex_realtime");

  // Falling times keep the period and say so in the log.
  answers = {dir_.Write("fall.csv", "t,a\n2024-01-02 00:00:00,1\n2024-01-01 00:00:00,2\n")};
  OpenExcelcsvfilewithrealtime1Click(0);
  {
    MutexLock lock(WorkspaceMutex);
    // Still the 40 ms of the first import. The falling times gave no period, and the re-import
    // before them did not change it either, though its rows are 10 ms apart.
    EXPECT_NEAR(CsvTimeBase, 40, 1e-6);
  }
  EXPECT_NE(Log().find("fall.csv: the row times do not rise"), std::string::npos);
}

TEST_F(CsvCommands, StopsLeaveTheTargetAsItWas) {
  const std::string old = "old bytes";
  struct Case {
    const char* name;
    void (*run)(WindowHandle);
    std::string input, text, target;
    bool busy;
    bool yes;
    std::string box;  // "" none; else the expected text's end
  };
  // The count is one above the limit of 268,435,456 for a signal, so the import is refused after
  // the file was read.
  const std::string bigRow = "h\nn,,,,,,,,,,,,268435457,\n";
  // A curve export of 101 curves, each with its one sample on a row of its
  // own: 101 sets of moments.
  std::string manyClocks = "Start time:2024-02-03 04:05:06.000\r\n  End time:2024-02-03 04:05:07.000\r\n\r\n\r\n";
  for (const char* head : {"c", "", "", "10.000ms", "REAL", "4", ""}) {
    manyClocks += ",";
    for (int j = 0; j <= kMaxConnections; ++j) manyClocks += (*head == 'c' ? "c" + std::to_string(j) : head) + ",";
    manyClocks += "\r\n";
  }
  for (int r = 0; r <= kMaxConnections; ++r) {
    char time[40];
    // The rows are 10 ms apart: row 0 is at 06.000, row 99 at 06.990 and row 100 at 07.000, where
    // r / 100 carries over into the seconds.
    std::snprintf(time, sizeof time, "2024-02-03 04:05:%02d.%03d,", 6 + r / 100, r % 100 * 10);
    manyClocks += time;
    // Row r has a value in column r and empty cells elsewhere. No two curves share a moment, so
    // each would need a connection of its own: 101 against the 100 a file holds.
    for (int j = 0; j <= kMaxConnections; ++j) manyClocks += (j == r ? "1.5" : "") + std::string(",");
    manyClocks += "\r\n";
  }
  const Case cases[] = {
      {"busy", OpenExcelcsvfile1Click, "a.csv", "a\n1\n", "a.dat", true, true, ""},
      // A short input names the file and what it lacks.
      {"short realtime", OpenExcelcsvfilewithrealtime1Click, "r.csv", "t,a\n2024-01-01,1\n", "r_realtime.dat", false,
       true, "\r\rA header line and at least two rows of time and values are needed!"},
      {"short re-import", OpenExcelcsvfileofexportedbyZym1Click, "e.csv", "1\n2\n3\n", "e_realtime.dat", false, true,
       "\r\rThe 11 header lines of a curve export are missing!"},
      {"empty row input", OpenExcelrowcsv1Click, "w.csv", "", "w.dat", false, true,
       "\r\rThe file is empty or cannot be read!"},
      {"empty column input", OpenExcelcsvfile1Click, "a.csv", "\r\n", "a.dat", false, true,
       "\r\rThe file is empty or cannot be read!"},
      // A refusal names its cause and line.
      {"refused count", OpenExcelrowcsv1Click, "w.csv", bigRow, "w.dat", false, true,
       "\r\rLine 2 asks for 268435457 samples; a signal takes at most 268435456."},
      // Inputs that would write a file without samples.
      {"names only", OpenExcelcsvfile1Click, "a.csv", "Temp,Press\r\n", "a.dat", false, true,
       "\r\rThere are no rows of values under the line of names!"},
      {"one row before a footer", OpenExcelcsvfilewithrealtime1Click, "r.csv",
       "t,a\n2024-01-01 00:00:00,1\nEnd of export,\n2024-01-01 00:00:01,2\n", "r_realtime.dat", false, true,
       "\r\rLine whose time cannot be read: 3\rEnd of export,\r"
       "A header line and at least two rows of time and values are needed!"},
      {"export without rows", OpenExcelcsvfileofexportedbyZym1Click, "e.csv",
       std::string(kExport).substr(0, std::string(kExport).find("2024-02-03 04:05:06.000,")), "e_realtime.dat", false,
       true, "\r\rNo rows of values follow the 11 header lines!"},
      {"row input without counts", OpenExcelrowcsv1Click, "w.csv", "h\nn,note\n", "w.dat", false, true,
       "\r\rNo signal line gives a sample count above 0 (field 13)!"},
      {"an export of more clocks than connections", OpenExcelcsvfileofexportedbyZym1Click, "e.csv", manyClocks,
       "e_realtime.dat", false, true,
       "\r\rLine 5 names curves whose values stand at more different sets of moments than a data file holds "
       "connections (100), one for each set. Export fewer curves at a time. Nothing was imported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.boxes.clear();
    // The target exists before each run, and every case answers the question with yes. The old
    // bytes are thus kept by the stop itself and not by a refusal to overwrite.
    const std::string target = dir_.Write(c.target, old);
    const std::string input = dir_.Write(c.input, c.text);
    CurvesBusy = c.busy ? -1 : 0;
    // Set again in each pass, because it holds this pass's target and case by reference. The
    // checks inside run only if the command gets as far as asking; a command that stops earlier
    // never calls it.
    import_course::SetQuestionService([&](const MessageBoxRequest& r) {
      EXPECT_EQ(r.text, target + "\r\n\r\nThe file already exists, Do you want to overwrite it?");
      EXPECT_EQ(r.icon, MessageIcon::Question);
      return c.yes;
    });
    answers = {input};
    c.run(0);
    CurvesBusy = 0;
    EXPECT_EQ(ReadFile(target), old);
    if (c.box.empty()) {
      EXPECT_TRUE(boxes_.boxes.empty());
    } else {
      ASSERT_EQ(boxes_.boxes.size(), 1u);
      // The expected texts in the table begin with \r\r, the empty line that separates the file's
      // name from the message.
      EXPECT_EQ(boxes_.boxes[0].text, input + c.box);
      EXPECT_EQ(boxes_.boxes[0].caption, "System information");
      EXPECT_EQ(boxes_.boxes[0].icon, MessageIcon::Information);
    }
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(OpenedDataFileCount, 0);
  }
  // All cases write into one folder, so a single look at the end finds what any of them left. The
  // list names the inputs and targets of the whole table.
  EXPECT_EQ(Leftovers({"a.csv", "a.dat", "r.csv", "r_realtime.dat", "e.csv", "e_realtime.dat", "w.csv", "w.dat"}),
            std::vector<std::string>{});
}

// A footer under the rows: the user is told which file and line, the rows
// before it open at their own period, and that period is the one a later
// import inherits; a period of a year is not.
TEST_F(CsvCommands, RealtimeImportNamesTheRowItCannotReadAndKeepsOnlyASanePeriod) {
  const std::string input =
      dir_.Write("plant.csv", "Time,Temp\r\n2024-01-05T09:03:07.000,1\r\n2024-01-05T09:03:07.020,2\r\n"
                              "2024-01-05T09:03:07.040,3\r\nEnd of export,\r\n");
  answers = {input};
  OpenExcelcsvfilewithrealtime1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, input +
                                      "\r\rLine whose time cannot be read: 5\rEnd of export,\r"
                                      "Only the rows before it are imported.");
  ExpectOpenedAfterImport(Path("plant_realtime.dat"));
  LoadConnectionTimeStamps();
  EXPECT_EQ(ReadBack(0, 1000, 1, 20), (std::vector<float>{1, 2, 3}));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR(CsvTimeBase, 20, 1e-6);
    EXPECT_DOUBLE_EQ(OpenedDataFiles[0].StartTime, EncodeTDateTime(2024, 1, 5, 9, 3, 7, 0));
    ASSERT_EQ(ConnectionStamps[0].size(), 3u);
    EXPECT_NEAR((ConnectionStamps[0][2] - ConnectionStamps[0][0]) * 86400000.0, 40, 1e-3);
  }
  EXPECT_NE(Log().find("plant.csv: line 5 holds no readable time; 3 rows taken"), std::string::npos);
  CloseDataFiles();

  boxes_.boxes.clear();
  answers = {dir_.Write("yearly.csv", "t,a\n2023-01-05 00:00:00,1\n2024-01-05 00:00:00,2\n")};
  OpenExcelcsvfilewithrealtime1Click(0);
  // A period of a year is no reason to interrupt the user: the file opens without a box and only
  // the log mentions it. CsvTimeBase keeps the 20 ms of the import before.
  EXPECT_TRUE(boxes_.boxes.empty());
  ExpectOpenedAfterImport(Path("yearly_realtime.dat"));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR(CsvTimeBase, 20, 1e-6);
  }
  EXPECT_NE(Log().find("yearly.csv: the mean row interval of 31536000000.000 ms is not kept"), std::string::npos);
}

// A refused input names its cause and its place (the line; of the comma
// files, the file concerned), and nothing is written or opened.
TEST_F(CsvCommands, RefusalsNameTheCauseAndTheLine) {
  // The time column and 30,001 signals make 30,002 columns. The message counts all columns of the
  // line, while the limit is on the signals.
  std::string wideHeader = "t";
  for (int i = 0; i < 30001; ++i) wideHeader += ",a";
  // Doubling builds the text in a few steps, and the resize cuts it to exactly 62,914,560 bytes.
  // Half of them are semicolons, so the line has 31,457,280 separators and 31,457,281 columns, the
  // number the message must give.
  std::string sixtyMegabytes = "a;";
  while (sixtyMegabytes.size() < (60u << 20)) sixtyMegabytes += sixtyMegabytes;
  sixtyMegabytes.resize(60u << 20);
  const std::string mark = "writes its decimals with another mark than the lines before it. "
                           "Save the file with one decimal mark (\",\" or \".\").";
  struct Case {
    const char* name;
    void (*run)(WindowHandle);
    std::string text;
    std::string box;  // after the file's name and an empty line
  };
  // Many of these texts can be read in two ways, and the import refuses instead of choosing. In "a
  // mark that may group" every value has three digits behind its dot, so 1.013 could be a little
  // over one or a thousand and thirteen. In "a row wider than its header" a decimal comma between
  // comma-separated fields would split one number into two and move the rest under other names.
  const Case cases[] = {
      {"30,001 columns", OpenExcelcsvfile1Click, std::string(30000, ',') + "\n1\n",
       "Line 1 holds 30001 columns; an import takes at most 30000 signals."},
      {"30,001 signals beside the time", OpenExcelcsvfilewithrealtime1Click,
       wideHeader + "\n2024-01-01 00:00:00,1\n2024-01-01 00:00:01,2\n",
       "Line 1 holds 30002 columns; an import takes at most 30000 signals."},
      {"a 60 MB line", OpenExcelcsvfile1Click, sixtyMegabytes + "\n1\n",
       "Line 1 holds 31457281 columns; an import takes at most 30000 signals."},
      {"both decimal marks", OpenExcelcsvfile1Click, "a;b\r\n1,5;2\r\n2.5;1\r\n", "Line 3: \"2.5\" " + mark},
      {"separator unclear", OpenExcelcsvfilewithrealtime1Click, "t;a,b\r\nx;y,z\r\nx;y,z\r\n",
       "Line 1: it cannot be told whether commas or semicolons separate the fields."},
      {"a mark that may group, semicolons", OpenExcelcsvfile1Click,
       "Druck;Temp\r\n1.013;21.500\r\n1.250;22.250\r\n2.125;23.125\r\n",
       "Line 2, column 1: \"1.013\" may be a decimal or a group of thousands, and no cell of the file tells which. "
       "Save the file with its decimals written out (for example 1,5 or 1500). Nothing was imported."},
      {"groups two ways", OpenExcelcsvfile1Click, "A;B\r\n1 234,5;2\r\n1.234,5;3\r\n",
       "Line 3, column 1: \"1.234,5\" groups its thousands with another mark than the cells before it. Save the file "
       "with one way of grouping (or none). Nothing was imported."},
      {"a quote never closed", OpenExcelcsvfile1Click, "A;\"B\r\n1;2\r\n",
       "Line 1, column 2: the quote that opens this field is never closed, so the rest of the file would be one "
       "field. Nothing was imported."},
      {"a row wider than its header", OpenExcelcsvfilewithrealtime1Click,
       "Time,A,B\r\n2024-03-05 08:00:00,1,5,3\r\n2024-03-05 08:00:01,2,4\r\n",
       "Line 2 holds 4 fields, more than the 3 of its header (line 1): its values would stand under other names. "
       "Nothing was imported."},
      {"a sep= line that does not fit", OpenExcelcsvfile1Click, "sep=,\r\nA;B\r\n21;1\r\n",
       "Line 1, \"sep=,\", names a separator that does not split the header in line 2, which the file separates "
       "otherwise. Delete that line or name the separator the file uses. Nothing was imported."},
      {"digits behind a character no grammar knows", OpenExcelcsvfile1Click, "A;B\r\n2;1\r\n5/8;2\r\n",
       "Line 3, column 1: \"5/8\" is no number as this file writes its numbers (decimal mark \",\"). Nothing was "
       "imported."},
      {"a logger's lines above its header", OpenExcelcsvfilewithrealtime1Click,
       "Logger XY-12\r\nSerial 4711\r\nZeit;Temp\r\n05.03.2024 08:00:00;21,5\r\n05.03.2024 08:00:01;22\r\n",
       "Line 1, \"Logger XY-12\", is no header of a time column and value columns: the rows of times and values have "
       "their header in line 3. Delete the lines above that header and import the file again. Nothing was imported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.boxes.clear();
    // The same name is used in each pass, so the input is overwritten. Since in.csv is then the
    // only file allowed, a target written by any case would show up as a leftover.
    const std::string input = dir_.Write("in.csv", c.text);
    answers = {input};
    c.run(0);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, input + "\r\r" + c.box);
    EXPECT_EQ(Leftovers({"in.csv"}), std::vector<std::string>{});
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(OpenedDataFileCount, 0);
  }
  EXPECT_NE(Log().find("in.csv: Line 1 holds 30001 columns"), std::string::npos);

  // Of several comma files, the one whose values leave the mark unclear.
  boxes_.boxes.clear();
  std::filesystem::create_directory(Path("run9"));
  const std::string a = dir_.Write("run9/a.txt", "1\n2\n"), b = dir_.Write("run9/b.txt", "1,5\n2.5\n");
  SetFileDialogService([&](const FileDialogRequest&) { return FileDialogAnswer{{a, b}, 1}; });
  Opencommaseparateddatafiles1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, b + "\r\rLine 2: \"2.5\" " + mark);
  EXPECT_FALSE(std::filesystem::exists(Path("run9.dat")));

  // A German file of one value a line whose commas nothing decides.
  boxes_.boxes.clear();
  // Each value has three digits behind its comma, so 1,013 can be a decimal, a thousand and
  // thirteen, or the two values 1 and 013. One value with another number of digits would have
  // helped to decide.
  const std::string c = dir_.Write("run9/c.txt", "1,013\r\n2,500\r\n1,250\r\n");
  SetFileDialogService([&](const FileDialogRequest&) { return FileDialogAnswer{{a, c}, 1}; });
  Opencommaseparateddatafiles1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text,
            c + "\r\rLine 1, column 1: \"1,013\" may be one number or several values separated by commas, and no "
                "cell of the file tells which. Save the file with one value a line and its decimals written out (for "
                "example 1,5 or 1500). Nothing was imported.");
  EXPECT_FALSE(std::filesystem::exists(Path("run9.dat")));
}

// What an import that goes through must tell before its file opens: the
// names whose code page could not be told, the empty cells stored as 0 and
// the values a recording stores farther from the file's than their digits
// round, each with the place of the first; of several comma files, the
// file it stands in. The log says so too.
TEST_F(CsvCommands, NamesOfAnUntoldCodePageEmptyCellsAndRoundedValuesAreTold) {
  // Capitals of Windows-1251, which GBK reads as common characters too.
  const std::string name = "\xC4\xC0\xC2\xCB\xC5\xCD\xC8\xC5";
  // The rows are chosen so that each notice has one cause. 2147483647 lies between floats and is
  // stored as 2147483648, the nearest one. The cell beside it is empty. The line ";;" has no value
  // at all, so it is no row and its cells are not counted as empty ones.
  const std::string input = dir_.Write("mix.csv", name + ";Temp\r\n2147483647;\r\n1;2\r\n;;\r\n");
  answers = {input};
  OpenExcelcsvfile1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text,
            input +
                "\r\rThe code page of these names could not be told from the file; they were read as GBK. Save the "
                "file as Unicode text to be sure of them:\rLine 1, column 1: " +
                name +
                "\r\r1 empty cells are stored as 0; the first is in line 2, column 2."
                "\r\r1 values are stored farther from the file's than the rounding of their digits (recordings "
                "store numbers of about 7 digits); the first, line 2, column 1: \"2147483647\" is stored as "
                "2147483648.");
  ExpectOpenedAfterImport(Path("mix.dat"));
  // Two samples and not three: the empty cell became 0, and the line of separators added nothing.
  EXPECT_EQ(ReadBack(0, 1000, 2, 10), (std::vector<float>{0, 2}));
  const std::string log = Log();
  EXPECT_NE(log.find("mix.csv: 1 empty cells stored as 0, the first at line 2, column 2"), std::string::npos) << log;
  EXPECT_NE(log.find("mix.csv: the code page of 1 names could not be told; read as GBK"), std::string::npos) << log;

  // Of several comma files, the one the first empty cell stands in.
  boxes_.boxes.clear();
  std::filesystem::create_directory(Path("run8"));
  const std::string a = dir_.Write("run8/a.txt", "1\n2\n"), b = dir_.Write("run8/b.txt", "1,,2,");
  SetFileDialogService([&](const FileDialogRequest&) { return FileDialogAnswer{{a, b}, 1}; });
  Opencommaseparateddatafiles1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // The box is headed by the first file chosen, and the notice itself names the file in which the
  // empty value stands.
  EXPECT_EQ(boxes_.boxes[0].text, a + "\r\r" + b + ": 1 empty cells are stored as 0; the first is in line 1, column 2.");
}

// Names that fall together once stored in their near spelling: the one box
// before the file opens lists the names changed and then every signal that
// now carries one name with another, by its place; the log says so too.
TEST_F(CsvCommands, NamesThatFallTogetherAreToldWithTheirPlaces) {
  // The bytes D6 and C4 are the capital O and A with two dots in Windows-1252. They are stored as
  // Oe and Ae, so the first name becomes the same as the second, while the third is changed but
  // stays unique. The two lists in the box therefore differ.
  const std::string input = dir_.Write("oel.csv", "\xD6l 1;Oel 1;\xC4l 1\r\n1;2;3\r\n");
  answers = {input};
  OpenExcelcsvfile1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, input +
                                      "\r\rThese names hold letters that recordings cannot store; they are stored as:"
                                      "\rLine 1, column 1: Oel 1\rLine 1, column 3: Ael 1"
                                      "\r\rThese signals now carry one name: their names differ only in letters that "
                                      "recordings cannot store. Only their places tell them apart:"
                                      "\rLine 1, column 1: Oel 1\rLine 1, column 2: Oel 1");
  ExpectOpenedAfterImport(Path("oel.dat"));
  EXPECT_NE(Log().find("oel.csv: 2 signals now carry the name Oel 1"), std::string::npos);
}

// A European spreadsheet's realtime csv with an hour's gap and more rows than
// the import keeps: the rows open at their own period, and one box names the
// row that parts from its laid-out time with the size of the jump, and the
// rows left out.
TEST_F(CsvCommands, RealtimeImportTellsOfAJumpAndOfTheRowsBeyondTheCap) {
  std::string text = "Zeit;Wert\r\n";
  text.reserve(40 * std::size_t(kMaxRealtimeRows + 2));
  char row[64];
  // Two rows more than the import keeps, so the box must report both the jump and the rows left
  // out.
  const int64_t rows = kMaxRealtimeRows + 2;
  for (int64_t r = 0; r < rows; ++r) {
    // 10-ms rows from 08:00:00; from row 500 on an hour later.
    const int64_t ms = r * 10 + (r >= 500 ? 3600000 : 0);
    // The offset is counted from 08:00:00, hence the 8 added to the hours. The value is written
    // with a decimal comma, as the milliseconds are: row 7 holds 7,5, read back as 7.5.
    std::snprintf(row, sizeof row, "05.03.2024 %02d:%02d:%02d,%03d;%d,5\r\n", int(8 + ms / 3600000),
                  int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000), int(r % 10));
    text += row;
  }
  const std::string input = dir_.Write("gap.csv", text);
  answers = {input};
  OpenExcelcsvfilewithrealtime1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text,
            input +
                "\r\rLine 502 holds the time 2024-03-05 09:00:05.000, but the rows are laid out at equal steps of "
                "10.000 ms, which puts it at 2024-03-05 08:00:05.000 (+01:00:00.000). From this line on the times "
                "shown differ from the file's."
                "\r\r2 rows beyond the first 1080000 were left out.");
  ExpectOpenedAfterImport(Path("gap_realtime.dat"));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR(CsvTimeBase, 10, 1e-9);
    EXPECT_EQ(OpenedDataFiles[0].Frames, kMaxRealtimeRows);
  }
  const std::vector<float> values = ReadBack(0, 1000, 1, 10);
  ASSERT_EQ(values.size(), std::size_t(kMaxRealtimeRows));
  // The rows on both sides of the jump are checked: the gap must neither drop a row nor put in
  // values, so row 499 holds 9.5 and row 500 holds 0.5.
  for (int64_t r : {int64_t{0}, int64_t{499}, int64_t{500}, kMaxRealtimeRows - 1})
    EXPECT_EQ(values[std::size_t(r)], float(r % 10) + 0.5f) << r;
  const std::string log = Log();
  EXPECT_NE(log.find("gap.csv: line 502 holds 2024-03-05 09:00:05.000, laid out at 2024-03-05 08:00:05.000"),
            std::string::npos);
  EXPECT_NE(log.find("gap.csv: 2 rows beyond 1080000 dropped"), std::string::npos);
}

// An import whose file is never written hands no period on: the next column
// import keeps the one before.
TEST_F(CsvCommands, APeriodFromAFailedImportNeverReachesTheNext) {
  const std::string input = dir_.Write("rt.csv", "t,a\n2024-01-01 00:00:00,1\n2024-01-01 00:00:00.040,2\n");
  // Makes the first atomic write fail. The text itself is good and gives a period of 40 ms, so
  // what is tested is that this period is handed on only after the file has been written. The
  // setting is for the whole process and is reset to 0 right after the command.
  platform::FailAtomicWriteAt(1);
  answers = {input};
  OpenExcelcsvfilewithrealtime1Click(0);
  platform::FailAtomicWriteAt(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, Path("rt_realtime.dat") + "\r\rCannot create file!");
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(CsvTimeBase, 10);
  }
  answers = {dir_.Write("c.csv", "a\n1\n")};
  OpenExcelcsvfile1Click(0);
  ExpectOpenedAfterImport(Path("c.dat"));
  MutexLock lock(WorkspaceMutex);
  // The column import takes its period from CsvTimeBase, still the 10 ms set in SetUp and not the
  // 40 of the import that failed.
  EXPECT_EQ(OpenedDataFiles[0].Clk, 10);
}

// Comma files that hold no value: every chosen file is named and nothing is
// written.
TEST_F(CsvCommands, CommaFilesWithoutValuesWriteNothing) {
  std::filesystem::create_directory(Path("run8"));
  // One file is empty and the other has a number that nothing ends, so neither gives a sample.
  // Both paths are listed in the box, one a line, because no single file is the cause.
  const std::string a = dir_.Write("run8/a.txt", ""), b = dir_.Write("run8/b.txt", "42");
  SetFileDialogService([&](const FileDialogRequest&) { return FileDialogAnswer{{a, b}, 1}; });
  Opencommaseparateddatafiles1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, a + "\r" + b + "\r\rNo value ended by a comma, a tab or a line break!");
  EXPECT_FALSE(std::filesystem::exists(Path("run8.dat")));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(OpenedDataFileCount, 0);
}

TEST_F(CsvCommands, NoOpensTheExistingFileUnchanged) {
  CsvImportFile f;
  // The existing file holds the value 5 while the text to import holds 1 and 2. The values read
  // back at the end thus tell which of the two was opened.
  ASSERT_EQ(BuildColumnImport("x\n5\n", "x", 10, kClock, f), InputCheck::kOk);
  std::string error;
  ASSERT_TRUE(WriteCsvImportFile(f, Path("a.dat"), error));
  const std::string before = ReadFile(Path("a.dat"));
  import_course::SetQuestionService([](const MessageBoxRequest&) { return false; });
  answers = {dir_.Write("a.csv", "a\n1\n2\n")};
  OpenExcelcsvfile1Click(0);
  EXPECT_EQ(ReadFile(Path("a.dat")), before);
  ExpectOpenedAfterImport(Path("a.dat"));
  EXPECT_EQ(ReadBack(0, 1000, 1, 10), (std::vector<float>{5}));
  CloseDataFiles();

  // The realtime import leaves the clock mode as it was after "No".
  ASSERT_TRUE(WriteCsvImportFile(f, Path("r_realtime.dat"), error));
  {
    MutexLock lock(WorkspaceMutex);
    // A realtime import that goes through switches this off, as ExpectOpenedAfterImport checks.
    // After "No" nothing was imported, so the mode must still be on when the old file opens.
    RealtimeClockOn = true;
  }
  answers = {dir_.Write("r.csv", "t,a\n2024-01-01,1\n2024-01-02,2\n")};
  OpenExcelcsvfilewithrealtime1Click(0);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(OpenedDataFileCount, 1);
  EXPECT_TRUE(RealtimeClockOn);
}

TEST_F(CsvCommands, UncreatableTargetsShowTheBox) {
  // A folder where the file should go: the write fails and nothing stays.
  std::filesystem::create_directory(Path("d.dat"));
  // The question is answered with yes, so the command goes on to the write, which cannot replace a
  // folder by a file.
  import_course::SetQuestionService([](const MessageBoxRequest&) { return true; });
  answers = {dir_.Write("d.csv", "a\n1\n")};
  OpenExcelcsvfile1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, Path("d.dat") + "\r\rCannot create file!");
  EXPECT_TRUE(std::filesystem::is_directory(Path("d.dat")));
  EXPECT_EQ(Leftovers({"d.csv"}), std::vector<std::string>{});

  // Comma files chosen in a root folder would land in the current directory.
  boxes_.boxes.clear();
  SetFileDialogService([](const FileDialogRequest&) { return FileDialogAnswer{{"/a.txt"}, 1}; });
  Opencommaseparateddatafiles1Click(0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // CommaFilesTarget gives an empty name for a file in the root. Just ".dat" would be left as a
  // relative path, so the command stops with this box.
  EXPECT_EQ(boxes_.boxes[0].text, ".dat\r\rCannot create file!");
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(OpenedDataFileCount, 0);
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

// A progress dialog that cancels at once.
class CancelAtOnce : public ProgressService {
 public:
  // Every call returns a new dialog whose Update answers false, the sign for the running job to
  // stop. The total and the position handed to it are ignored.
  std::unique_ptr<ProgressDialog> Open(const std::string&) override {
    struct Cancel : ProgressDialog {
      bool Update(int64_t, int64_t) override { return false; }
    };
    return std::make_unique<Cancel>();
  }
};

TEST_F(CsvCommands, FailedOrCancelledWritesLeaveTheTargetAsItWas) {
  const std::string target = dir_.Write("a.dat", std::string("old"));
  import_course::SetQuestionService([](const MessageBoxRequest&) { return true; });
  const std::string input = dir_.Write("a.csv", "a,b\n1,2\n");
  struct Case {
    const char* what;
    int failWrite;
    bool cancel;
    bool box;
  };
  // Declared outside the loop because the progress service is registered by pointer and has to
  // live for the whole run of a command.
  CancelAtOnce cancel;
  // Failing at the first write leaves nothing written yet, failing at the third breaks off a file
  // already begun. A cancel is the user's own wish and shows no box, but the target must be just
  // as untouched.
  for (const Case& c : {Case{"full disk", 1, false, true}, Case{"full disk later", 3, false, true},
                        Case{"cancelled", 0, true, false}}) {
    SCOPED_TRACE(c.what);
    boxes_.boxes.clear();
    platform::FailAtomicWriteAt(c.failWrite);
    if (c.cancel) SetProgressService(&cancel, std::chrono::milliseconds(0));
    answers = {input};
    OpenExcelcsvfile1Click(0);
    // Both hooks are taken out right after the command, before any check, so that they cannot act
    // on the next pass or on another test.
    SetProgressService(nullptr);
    platform::FailAtomicWriteAt(0);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(boxes_.boxes.size(), c.box ? 1u : 0u);
    if (c.box && !boxes_.boxes.empty()) {
      EXPECT_EQ(boxes_.boxes[0].text, target + "\r\rCannot create file!");
    }
    // The new content must not have been left beside the target in a temporary file either.
    EXPECT_EQ(Leftovers({"a.dat", "a.csv"}), std::vector<std::string>{});
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(OpenedDataFileCount, 0);
  }
}

// The curve export of a small workspace read back by the re-import: names
// (one with a comma), notes, units, types, periods and values at the
// precision the export wrote them.
class CsvRoundTrip : public testing::TrendWorkspace {};

TEST_F(CsvRoundTrip, ExportedCurvesComeBack) {
  const TDateTime t0 = EncodeTDateTime(2024, 1, 2, 10, 0, 0, 0);
  {
    MutexLock lock(WorkspaceMutex);
    // The values have an exact form in a float and at most three decimals, the number set below.
    // The text of the export therefore loses nothing, and the values read back can be compared for
    // equality.
    TAreaCurve& level = Put(1, 1, 1, {1.5f, 2.25f, -3.125f}, 1000.0);
    level.Name = "level";
    level.Note = "tank \"B\"";
    level.Unit = "m3";
    level.Decimals = 3;
    Put(1, 2, 2, {0, 1, 1}, 1000.0, kClassBool).Name = "valve";
    TAreaCurve& text = Put(1, 3, 3, {0, 0, 0}, 1000.0, kClassText);
    text.Name = "a,b";
    // The export writes this length into its header and the re-import takes it from there, so it
    // comes back as Len 6 and as the width of each stored text.
    text.StrLen = 6;
    // Texts is counted like Samples, so it is given the same size before signal 3 gets its three
    // texts. The third one stays empty and must come back as blanks.
    Texts.resize(Samples.size());
    Texts[3].resize(3);
    Texts[3][0] = "ab";
    Texts[3][1] = "c,d";
    for (int s = 1; s <= 3; ++s) DisplaySignals[s].StartTime = t0;
    DataStart = t0;
    // Three samples 1000 ms apart span two seconds, written as a fraction of a day.
    DataEnd = t0 + 2.0 / 86400;
    ViewStart = t0;
    ViewEnd = t0 + 2.0 / 86400;
  }
  testing::TempDir dir;
  ExportEveryN.store(1);
  // The name is given without an ending; the export adds .csv, as the read below shows.
  ASSERT_EQ(ExportCurvesCsv(0, dir.path() + "/out", false, t0, t0 + 2.0 / 86400, 0, 0), ExportResult::kWritten);
  std::string text;
  ASSERT_TRUE(ic::ReadWholeFile(dir.path() + "/out.csv", text, 1 << 20));
  CsvImportFile f;
  // The clock value handed in is 0, so a start near t0 can only come from the time column of the
  // rows.
  ASSERT_EQ(BuildExportReimport(text, "out", 0, f), InputCheck::kOk) << text;
  const TConnection& c = f.connection;
  ASSERT_EQ(c.CH, 3) << text;
  EXPECT_EQ(c.TBase, 1000.0);
  EXPECT_EQ(c.Vars[1].Name.str(), "level");
  // The quotes inside the note have to be doubled on the way out and made single again on the way
  // in; the name a,b tests the same for a comma.
  EXPECT_EQ(c.Vars[1].Note.str(), "tank \"B\"");
  EXPECT_EQ(c.Vars[1].Unit.str(), "m3");
  EXPECT_EQ(c.Vars[1].TypeCode, 5);
  EXPECT_EQ(c.Vars[2].TypeCode, 9);
  EXPECT_EQ(c.Vars[3].Name.str(), "a,b");
  EXPECT_EQ(c.Vars[3].TypeCode, 7);
  EXPECT_EQ(c.Vars[3].Len, 6);
  EXPECT_EQ(f.values[1], (std::vector<float>{1.5f, 2.25f, -3.125f}));
  EXPECT_EQ(f.values[2], (std::vector<float>{0, 1, 1}));
  // Three texts of 6 characters: ab with 4 blanks, c,d with 3, and 6 blanks for the empty one, 18
  // characters in all.
  EXPECT_EQ(f.texts[3], "ab    c,d         ");
  ASSERT_EQ(f.times.size(), 3u);
  EXPECT_NEAR((f.times[2] - t0) * 86400000.0, 2000, 1e-3);
  EXPECT_NEAR(f.start, t0, 1e-9);
}

}  // namespace
}  // namespace zym

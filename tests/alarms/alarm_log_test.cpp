/*
 * Takes alarm events from the grid into hour files on disk and back into history rows, checking
 * the exact bytes and the rows at each end. Check raises and clears events in grid_,
 * AlarmLogQueueRows puts grid rows into a shared queue, and AlarmLogFlush appends them to the file
 * of their hour. A clear whose row has left the grid goes another way, straight into the file
 * without a flush. The reading half scans such files section by section and hands the rows over in
 * batches.
 */
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "alarm_fixture.h"
#include "common/log.h"

namespace zym::alarm_test {
namespace {

namespace fs = std::filesystem;

// Joins the batches into one list. The reader's own return value goes out through count, so a test
// can compare it with the rows that really arrived.
std::vector<AlarmGrid::Row> LoadHistory(const std::vector<std::string>& paths, int* count = nullptr) {
  std::vector<AlarmGrid::Row> rows;
  const int n = ReadAlarmHistory(
      paths, [&](std::vector<AlarmGrid::Row> batch) { rows.insert(rows.end(), batch.begin(), batch.end()); }, {}, 0);
  if (count) *count = n;
  return rows;
}

// The stream closes on return, so the bytes are on disk before a reader opens the file. Binary
// mode keeps the CR LF pairs as given.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

class AlarmLog : public AlarmFixture {
 protected:
  // The day is fixed because At() counts from 10:15:30.250 on 2024-03-05; times from 2669.75 s on
  // belong to hour "11".
  fs::path HourFile(const char* hour = "10") const {
    return dir_ / "msAlarm" / "2024-03-05" / (std::string("2024-03-05_") + hour + "_msAlarm.ini");
  }
};

TEST_F(AlarmLog, FlushAppendsFourLinesPerSectionToTheHourFile) {
  Check(1, 0, 50);
  Check(1, 1, 90);   // HH at 10:15:31.250
  Check(1, 3, 50);   // cleared after 2 s
  Check(1, 4, 70);   // HI at 10:15:34.250, active
  // Row 0 is the heading and row 3 the empty last row, so 1 to 2 are the two events.
  AlarmLogQueueRows(grid_, 1, 2, kAlarmLogName);
  EXPECT_TRUE(AlarmQueueHasSections());
  AlarmLogFlush();
  EXPECT_FALSE(AlarmQueueHasSections());
  // The section name joins signal, date, time and level. Info starts at grid column 1, leaving out
  // the row number, and the duration has a line of its own: raised at 1 s, cleared at 3 s, hence 2
  // s.
  const std::string hh = "[7.1,2024-03-05,10:15:31.250,HH]\r\n"
                         "Info=7.1,2024-03-05,10:15:31.250,Temp,note of Temp,Alarm,HH,CPU 1,FN1,90,80,60,-60,-80,,\r\n"
                         "Duration=00:00:02.000\r\n"
                         "\r\n";
  // An event still active has an empty Duration, but the key is written all the same.
  const std::string hi = "[7.1,2024-03-05,10:15:34.250,HI]\r\n"
                         "Info=7.1,2024-03-05,10:15:34.250,Temp,note of Temp,Warning,HI,CPU 1,FN1,70,80,60,-60,-80,,\r\n"
                         "Duration=\r\n"
                         "\r\n";
  EXPECT_EQ(ReadAll(HourFile()), hh + hi);
  // A second flush with nothing queued leaves the file alone; the next appends.
  AlarmLogFlush();
  // Queueing a row that was already written adds its section a second time; the flush does not
  // look for duplicates.
  AlarmLogQueueRows(grid_, 1, 1, kAlarmLogName);
  AlarmLogFlush();
  EXPECT_EQ(ReadAll(HourFile()), hh + hi + hh);
}

TEST_F(AlarmLog, AClearAfterItsRowLeftWritesTheDurationIntoTheStartHourFile) {
  Check(1, 0, 50);
  Check(1, 1, 90);
  grid_.EraseRows(1, 1);  // as a trim would
  Check(1, 3600, 50);     // an hour later: the key goes into the 10 o'clock file
  // The row was erased before it was queued, so the section has no Info line. The duration is 3600
  // - 1 = 3599 s, and the event's start, not the clear at 11:15, picks the file.
  EXPECT_EQ(ReadAll(HourFile()), "[7.1,2024-03-05,10:15:31.250,HH]\r\nDuration=00:59:59.000\r\n");
  EXPECT_FALSE(fs::exists(HourFile("11")));
  // Once flushed, a later key goes into the section that is there.
  AlarmQueueReset();
  // 3700 s after 10:15:30.250 is 11:17:10.250, so this event starts in the 11 o'clock file.
  Check(1, 3700, 90);
  AlarmLogQueueRows(grid_, 1, 1, kAlarmLogName);
  AlarmLogFlush();
  grid_.EraseRows(1, 1);
  Check(1, 3710, 50);
  const std::string text = ReadAll(HourFile("11"));
  EXPECT_NE(text.find("[7.1,2024-03-05,11:17:10.250,HH]\r\nInfo="), std::string::npos) << text;
  EXPECT_NE(text.find("Duration=00:00:10.000\r\n"), std::string::npos) << text;
  // The empty Duration line from the flush must be replaced; a second key beside it would leave
  // this text in the file.
  EXPECT_EQ(text.find("Duration=\r\n"), std::string::npos) << text;
}

TEST_F(AlarmLog, WriteKeyNeedsASectionAValueAndATime) {
  AlarmLogWriteKey(kAlarmLogName, "", "Duration", "x", At(0));
  AlarmLogWriteKey(kAlarmLogName, "s", "Duration", "", At(0));
  AlarmLogWriteKey(kAlarmLogName, "s", "Duration", "x", 0);
  // A name with a path step in it would land beside the test's folder, which is why the parent is
  // checked too.
  AlarmLogWriteKey("../up", "s", "Duration", "x", At(0));
  EXPECT_FALSE(fs::exists(dir_ / "msAlarm"));
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "up"));
}

TEST_F(AlarmLog, AFolderThatCannotBeMadeIsLoggedAndTheQueueEmptied) {
  // A plain file of the same name makes creating the folder fail whatever rights the test runs
  // with.
  WriteFile(dir_ / "msAlarm", "a file where the folder belongs");
  Check(1, 0, 50);
  Check(1, 1, 90);
  AlarmLogQueueRows(grid_, 1, 1, kAlarmLogName);
  AlarmLogFlush();
  EXPECT_FALSE(AlarmQueueHasSections());
  FlushLog();
  const std::string log = ReadAll(LogFilePath(LogTime::Now()));
  const std::string want = ", Alarm, 1000, The \"" + (dir_ / "msAlarm").string() + "\" directory is not created successfully!";
  EXPECT_NE(log.find(want), std::string::npos) << log;
  // The day folder below cannot be made either, but just the outer path is reported.
  EXPECT_EQ(log.find("2024-03-05\" directory"), std::string::npos) << "one line per path";
}

TEST_F(AlarmLog, CommasAndLineBreaksInTextsRoundTrip) {
  ConnectionConfig c = *config_;
  c.Connections[1].Vars[1].Name = "Temp, left\rroll";
  c.Connections[1].Vars[1].Note = "a,b\nc";
  config_ = PublishConnectionConfig(c);
  Check(1, 0, 50);
  Check(1, 1, 90);
  AlarmLogQueueRows(grid_, 1, 1, kAlarmLogName);
  AlarmLogFlush();
  const std::string text = ReadAll(HourFile());
  // A comma separates the fields, so one inside a text is stored as a backtick and turned back on
  // reading. A line break becomes a space and stays one.
  EXPECT_NE(text.find("Info=7.1,2024-03-05,10:15:31.250,Temp` left roll,a`b c,Alarm,"), std::string::npos) << text;
  const auto rows = LoadHistory({HourFile().string()});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][4], "Temp, left roll");
  EXPECT_EQ(rows[0][5], "a,b c");
  EXPECT_EQ(rows[0][6], "Alarm");
  // The low limit still in column 14 shows that the commas in the texts shifted no field.
  EXPECT_EQ(rows[0][14], "-80");
}

TEST_F(AlarmLog, ClosingWritesTheRowsStillInTheGrid) {
  Check(1, 0, 50);
  Check(1, 1, 90);
  Check(1, 2, 50);
  Check(1, 3, 70);
  AlarmLogCloseGrid(&grid_, kAlarmLogName);
  const auto rows = LoadHistory({HourFile().string()});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][7], "HH");
  EXPECT_EQ(rows[0][16], "00:00:01.000");
  EXPECT_EQ(rows[1][7], "HI");
  EXPECT_EQ(rows[1][16], "");
  // An empty grid writes nothing.
  AlarmGrid empty;
  // With the earlier file gone, any write by the next two calls would show as a new file.
  fs::remove(HourFile());
  AlarmLogCloseGrid(&empty, kAlarmLogName);
  AlarmLogCloseGrid(nullptr, kAlarmLogName);
  EXPECT_FALSE(fs::exists(HourFile()));
}

TEST_F(AlarmLog, PathsAreMadeOnlyFromDateAndHourTexts) {
  // The hour is taken from the front of the time text, "10:15:31.250" giving 10. Texts that do not
  // fit give an empty path.
  EXPECT_EQ(AlarmLogFilePath("msAlarm", "2024-03-05", "10:15:31.250"),
            ProgramDir + "/msAlarm/2024-03-05/2024-03-05_10_msAlarm.ini");
  EXPECT_EQ(AlarmLogFilePath("msAlarm", "../../etc/x", "10"), "");
  EXPECT_EQ(AlarmLogFilePath("msAlarm", "2024-03-05", "/x"), "");
  EXPECT_EQ(AlarmLogFilePath("a/b", "2024-03-05", "10"), "");
  EXPECT_EQ(AlarmLogFilePath("..", "2024-03-05", "10"), "");
}

struct ScanCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> infos;  // column 4 of each row
  std::vector<std::string> durations;
};

class AlarmHistoryScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(AlarmHistoryScan, RowsPerSection) {
  const ScanCase& k = GetParam();
  std::vector<std::string> infos, durations;
  ScanAlarmLog(k.bytes, [&](std::string_view info, std::string_view duration) {
    // Info fills the row from column 1, so its fourth field, such as "One", lands in column 4.
    const AlarmGrid::Row row = AlarmHistoryRow(static_cast<int>(infos.size()) + 1, info, duration);
    infos.push_back(row[4]);
    durations.push_back(row[16]);
    return true;
  });
  EXPECT_EQ(infos, k.infos);
  EXPECT_EQ(durations, k.durations);
}

const std::string kSec1 = "[1.1,2024-03-05,10:00:00.000,HH]\r\nInfo=1.1,d,t,One,n\r\nDuration=00:00:01.000\r\n\r\n";
const std::string kSec2 = "[1.2,2024-03-05,10:00:01.000,LO]\r\nInfo=1.2,d,t,Two,n\r\nDuration=\r\n\r\n";

// A leading empty line counts as a section of its own and gives a blank row, yet a file of just
// those two bytes gives none. The garbage case passes its length of 5 because the text holds a
// zero byte, which would otherwise end it after two.
INSTANTIATE_TEST_SUITE_P(
    Files, AlarmHistoryScan,
    ::testing::Values(ScanCase{"two_sections", kSec1 + kSec2, {"One", "Two"}, {"00:00:01.000", ""}},
                      ScanCase{"leading_empty_line", "\r\n" + kSec1 + kSec2, {"", "One", "Two"}, {"", "00:00:01.000", ""}},
                      ScanCase{"no_final_line_end", kSec1 + "[x]\r\nInfo=a,b,c,Three", {"One", "Three"}, {"00:00:01.000", ""}},
                      ScanCase{"duration_key_only", "[x]\r\nDuration=00:00:02.000\r\n", {""}, {"00:00:02.000"}},
                      ScanCase{"two_bytes", "\r\n", {}, {}},
                      ScanCase{"garbage", std::string("\r\n\0\xff[", 5), {""}, {""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlarmLog, HistoryReadsFilesInOrderAndSkipsTinyOnes) {
  WriteFile(dir_ / "a.ini", kSec1 + kSec2);
  WriteFile(dir_ / "tiny.ini", "[]");
  WriteFile(dir_ / "b.ini", kSec2);
  int count = 0;
  const auto rows = LoadHistory({(dir_ / "a.ini").string(), (dir_ / "tiny.ini").string(),
                                 (dir_ / "missing.ini").string(), (dir_ / "b.ini").string()},
                                &count);
  // Row numbers run on across files: a.ini gives 1 and 2, b.ini gives 3, and the tiny and missing
  // files use up none.
  ASSERT_EQ(count, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[2][0], "3");
  EXPECT_EQ(rows[2][4], "Two");
}

TEST_F(AlarmLog, HistoryStopsAtTwentyThousandRows) {
  std::string big;
  // Fifty sections too many put the limit inside the first file, so more.ini must add nothing.
  for (int i = 0; i < kAlarmHistoryMaxRows + 50; ++i) big += kSec2;
  WriteFile(dir_ / "big.ini", big);
  WriteFile(dir_ / "more.ini", kSec1);
  int batches = 0;
  const int count = ReadAlarmHistory({(dir_ / "big.ini").string(), (dir_ / "more.ini").string()},
                                     [&](std::vector<AlarmGrid::Row> b) {
                                       EXPECT_LE(b.size(), static_cast<std::size_t>(kAlarmHistoryBatch));
                                       ++batches;
                                     },
                                     {}, 0);
  EXPECT_EQ(count, kAlarmHistoryMaxRows);
  // As no batch exceeds kAlarmHistoryBatch, this number of batches means each one was full.
  EXPECT_EQ(batches, kAlarmHistoryMaxRows / kAlarmHistoryBatch);
}

TEST(AlarmHistoryGrid, BeginAppendEnd) {
  AlarmGrid grid;
  grid.SetRowCount(5);
  grid.SetCell(3, 4, "old");
  AlarmHistoryBegin(grid);
  EXPECT_EQ(grid.RowCount(), 1);
  // Ending with no rows loaded adds one empty row below the heading, and the old cell text must
  // not return in it.
  AlarmHistoryEnd(grid, 0);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(1, 4), "");
  AlarmHistoryBegin(grid);
  AlarmHistoryAppend(grid, {AlarmHistoryRow(1, "a,b,c,N1", ""), AlarmHistoryRow(2, "a,b,c,N2", "")});
  AlarmHistoryEnd(grid, 2);
  EXPECT_EQ(grid.RowCount(), 3);  // no empty row after a loaded history
  EXPECT_EQ(grid.Cell(2, 4), "N2");
  // The last loaded row ends up selected.
  EXPECT_EQ(grid.CurrentRow(), 2);
}

}  // namespace
}  // namespace zym::alarm_test

#include <cmath>
#include <limits>
#include <vector>

#include "alarm_fixture.h"
#include "common/convert.h"

namespace zym::alarm_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Sample {
  double seconds;
  float value;
};
struct EdgeCase {
  const char* name;
  Limits limits;
  std::vector<Sample> samples;
  std::vector<std::string> activeAfter;  // after each sample
  std::string raised;                    // levels in grid order at the end
};

class AlarmEdgeTable : public AlarmFixture, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(AlarmEdgeTable, RaisesAndClears) {
  const EdgeCase& k = GetParam();
  UseLimits(k.limits);
  ASSERT_EQ(k.samples.size(), k.activeAfter.size());
  for (std::size_t i = 0; i < k.samples.size(); ++i) {
    Check(1, k.samples[i].seconds, k.samples[i].value);
    EXPECT_EQ(Active(), k.activeAfter[i]) << "after sample " << i;
  }
  EXPECT_EQ(Raised(), k.raised);
}

// The same samples drawn on a curve slot of the signal: one check after the
// other, and as one run the way the renderer hands over a curve's samples.
// The check passes over a sample that acts on no limit without the edge
// test; the events must be those of the edge test on every sample.
TEST_P(AlarmEdgeTable, RaisesAndClearsThroughTheCurveSlot) {
  const EdgeCase& k = GetParam();
  UseLimits(k.limits);
  MutexLock lock(WorkspaceMutex);
  AreaCurves[1][1].Port = 7;
  AreaCurves[1][1].Channel = 1;
  for (std::size_t i = 0; i < k.samples.size(); ++i) {
    AlarmCheck(1, 1, kAlarmLogName, &grid_, At(k.samples[i].seconds), k.samples[i].value);
    EXPECT_EQ(Active(), k.activeAfter[i]) << "after sample " << i;
  }
  EXPECT_EQ(Raised(), k.raised);
  AreaCurves[1] = {};
}

TEST_P(AlarmEdgeTable, RaisesAndClearsAsOneRun) {
  const EdgeCase& k = GetParam();
  UseLimits(k.limits);
  std::vector<TDateTime> times;
  std::vector<float> values;
  for (const Sample& sample : k.samples) {
    times.push_back(At(sample.seconds));
    values.push_back(sample.value);
  }
  MutexLock lock(WorkspaceMutex);
  AreaCurves[1][1].Port = 7;
  AreaCurves[1][1].Channel = 1;
  AlarmCheckRun(1, 1, kAlarmLogName, &grid_, times, values);
  EXPECT_EQ(Active(), k.activeAfter.back());
  EXPECT_EQ(Raised(), k.raised);
  AreaCurves[1] = {};
}

const Limits kHigh{80, 60, -60, -80};

INSTANTIATE_TEST_SUITE_P(
    Samples, AlarmEdgeTable,
    ::testing::Values(
        EdgeCase{"up_and_down", kHigh, {{0, 50}, {1, 70}, {2, 90}, {3, 70}, {4, 50}}, {"", "HI", "HH HI", "HI", ""}, "HI HH"},
        EdgeCase{"jump_skips_hi", kHigh, {{0, 50}, {1, 90}, {2, 50}}, {"", "HH", ""}, "HH"},
        EdgeCase{"first_above_hh", {10, 5, -100, -200}, {{0, 12}}, {"HH"}, "HH"},
        EdgeCase{"first_below_ll", {100, 50, -1, -5}, {{0, -10}}, {"LL"}, "LL"},
        // The first sample is not compared with 0: a low limit above 0 raises.
        EdgeCase{"first_below_lo_above_zero", {100, 50, 5, -5}, {{0, 3}}, {"LO"}, "LO"},
        EdgeCase{"first_inside", {100, 50, 5, -5}, {{0, 20}, {1, 3}}, {"", "LO"}, "LO"},
        // A limit equal to the value raises.
        EdgeCase{"equal_limits", {80, 60, 20, 10}, {{0, 50}, {1, 60}, {2, 80}, {3, 50}, {4, 20}, {5, 10}},
                 {"", "HI", "HH HI", "", "LO", "LO LL"}, "HI HH LO LL"},
        // Not later than the last checked time: only the last value moves.
        EdgeCase{"same_time_updates_value", kHigh, {{0, 50}, {0, 90}, {1, 50}, {2, 90}}, {"", "", "", "HH"}, "HH"},
        EdgeCase{"earlier_time_ignored", kHigh, {{5, 50}, {1, 90}, {6, 95}}, {"", "", ""}, ""},
        // A NaN new value is below every low limit; LO waits while LL is on.
        EdgeCase{"nan_new", {80, 60, 20, 10}, {{0, 50}, {1, kNaN}, {2, 50}}, {"", "LL", ""}, "LL"},
        // A NaN old value lets the next sample raise HH and clear LL.
        EdgeCase{"nan_old", {80, 60, 20, 10}, {{0, kNaN}, {1, 90}}, {"LL", "HH"}, "LL HH"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlarmFixture, SkipsStringSignalsUncheckedSignalsAndSignalsOutsideTheTable) {
  Check(3, 0, 50);
  Check(3, 1, 90);
  EXPECT_EQ(Active(3), "");

  ConnectionConfig c = *config_;
  c.Connections[1].Vars[1].ALM = 0;
  config_ = PublishConnectionConfig(c);
  Check(1, 0, 50);
  Check(1, 1, 90);
  EXPECT_EQ(Active(1), "");

  // A connection and a signal added after the table was sized are not checked.
  c.Connections[1].Vars.push_back(Signal("Late", kHigh));
  c.Connections.push_back(c.Connections[1]);
  c.ConnectionCount = 2;
  config_ = PublishConnectionConfig(c);
  AlarmCheckSignal(*config_, 1, 4, kAlarmLogName, &grid_, At(2), 95);
  AlarmCheckSignal(*config_, 2, 1, kAlarmLogName, &grid_, At(2), 95);
  AlarmCheckSignal(*config_, 3, 1, kAlarmLogName, &grid_, At(2), 95);
  AlarmCheckSignal(*config_, 1, 0, kAlarmLogName, &grid_, At(2), 95);
  EXPECT_EQ(grid_.RowCount(), 2);
  // Sizing again grows the table and keeps what it held.
  LastValues[1][1].Value = 42;
  SizeLastValues(*config_);
  EXPECT_EQ(LastValues.size(), 3u);
  EXPECT_EQ(LastValues[1].size(), 5u);
  EXPECT_EQ(LastValues[1][1].Value, 42);
}

TEST_F(AlarmFixture, CheckingOffDoesNothing) {
  AlarmEnabled = 0;
  Check(1, 0, 90);
  EXPECT_EQ(Active(), "");
  EXPECT_EQ(LastValues[1][1].Value, 0);
  EXPECT_EQ(AlarmSoundHH.load(), 0);
}

TEST_F(AlarmFixture, CheckFindsTheSignalOfTheCurveSlot) {
  {
    MutexLock lock(WorkspaceMutex);
    AreaCurves[2][5].Port = 7;
    AreaCurves[2][5].Channel = 1;
    AlarmCheck(2, 5, kAlarmLogName, &grid_, At(0), 50);
    AlarmCheck(2, 5, kAlarmLogName, &grid_, At(1), 90);
    // A second curve of the same signal drawing the same sample tests nothing.
    AreaCurves[2][6] = AreaCurves[2][5];
    AlarmCheck(2, 6, kAlarmLogName, &grid_, At(1), 90);
    // Unknown port, channel out of range, slot out of range.
    AreaCurves[2][7].Port = 99;
    AreaCurves[2][7].Channel = 1;
    AlarmCheck(2, 7, kAlarmLogName, &grid_, At(2), 50);
    AreaCurves[2][8].Port = 7;
    AreaCurves[2][8].Channel = 9;
    AlarmCheck(2, 8, kAlarmLogName, &grid_, At(2), 50);
    AlarmCheck(0, 1, kAlarmLogName, &grid_, At(2), 50);
    AlarmCheck(2, kCurvesPerArea + 1, kAlarmLogName, &grid_, At(2), 50);
    AreaCurves[2] = {};
  }
  EXPECT_EQ(Raised(), "HH");
  EXPECT_EQ(Active(), "HH");
}

TEST_F(AlarmFixture, CheckFollowsANewlyPublishedConfiguration) {
  MutexLock lock(WorkspaceMutex);
  AreaCurves[1][1].Port = 7;
  AreaCurves[1][1].Channel = 1;
  AlarmCheck(1, 1, kAlarmLogName, &grid_, At(0), 50);
  // The same signal with a lower HH now.
  ConnectionConfig c = *config_;
  c.Connections[1].Vars[1].HH = 55;
  c.Connections[1].Vars[1].HI = 52;
  config_ = PublishConnectionConfig(c);
  AlarmCheck(1, 1, kAlarmLogName, &grid_, At(1), 58);
  AreaCurves[1] = {};
  EXPECT_EQ(Raised(), "HH");
}

TEST_F(AlarmFixture, RaiseFillsTheEighteenColumns) {
  Check(1, 0, 50);
  Check(1, 1, 91.25f);
  ASSERT_EQ(grid_.RowCount(), 3);
  const AlarmGrid::Row& r = grid_.RowAt(1);
  const std::vector<std::string> want = {"1", "7.1", "2024-03-05", "10:15:31.250", "Temp", "note of Temp", "Alarm",
                                         "HH", "CPU 1", "FN1", FormatValue(1, 91.25f, 1e12f), FormatValue(1, 80, 1e12f),
                                         FormatValue(1, 60, 1e12f), FormatValue(1, -60, 1e12f),
                                         FormatValue(1, -80, 1e12f), "", "", ""};
  for (int c = 0; c < AlarmGrid::kColumns; ++c) EXPECT_EQ(r[static_cast<std::size_t>(c)], want[static_cast<std::size_t>(c)]) << "column " << c;
  for (const std::string& cell : grid_.RowAt(2)) EXPECT_EQ(cell, "");
  // A warning level, and the auto-scroll selection of the empty last row.
  Check(1, 2, 70);
  Check(1, 3, 50);
  Check(1, 4, 65);
  EXPECT_EQ(grid_.Cell(2, 6), "Warning");
  EXPECT_EQ(grid_.Cell(2, 0), "2");
  EXPECT_EQ(grid_.CurrentRow(), 3);
}

TEST_F(AlarmFixture, BitSignalsShowTrueOrFalse) {
  UseLimits({0.5f, 0.5f, -1, -2});
  Check(2, 0, 0);
  Check(2, 1, 1);
  EXPECT_EQ(grid_.Cell(1, 10), "True");
  UseLimits({5, 4, 0, -2});
  Check(2, 2, 0);
  EXPECT_EQ(grid_.Cell(grid_.RowCount() - 2, 10), "False");
}

TEST_F(AlarmFixture, NoGridOrCheckingOffStillRequestsTheSound) {
  AlarmRaise(*config_, 1, 1, "Alarm", nullptr, kAlarmLogName, At(0), 90, kAlarmHH);
  EXPECT_EQ(AlarmSoundHH.load(), 1);
  AlarmEnabled = 0;
  AlarmRaise(*config_, 1, 1, "Warning", &grid_, kAlarmLogName, At(0), 70, kAlarmHI);
  EXPECT_EQ(AlarmSoundHI.load(), 1);
  EXPECT_EQ(grid_.RowCount(), 2);
}

TEST_F(AlarmFixture, ClearWritesTheDurationIntoItsRow) {
  Check(1, 0, 50);
  Check(1, 1, 90);
  EXPECT_EQ(AlarmSoundHH.load(), 1);
  Check(1, 6.5, 50);
  EXPECT_EQ(grid_.Cell(1, 16), "00:00:05.500");
  EXPECT_EQ(AlarmSoundHH.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "msAlarm"));
}

TEST(AlarmTexts, DurationShowsAllHours) {
  const TDateTime s = At(0);
  EXPECT_EQ(AlarmDurationText(s, s + 25.0 / 24), "25:00:00.000");
  EXPECT_EQ(AlarmDurationText(s, s + 1.0 / 24 + 61.5 / 86400), "01:01:01.500");
  EXPECT_EQ(AlarmDurationText(s, s + 250.0 / 24), "250:00:00.000");
  EXPECT_EQ(AlarmDurationText(s, s - 1), "00:00:00.000");
  EXPECT_EQ(AlarmDateText(s), "2024-03-05");
  EXPECT_EQ(AlarmTimeText(s), "10:15:30.250");
  EXPECT_EQ(AlarmTimeText(std::nan("")), "");
  EXPECT_EQ(AlarmSignalId(-3, 12), "-3.12");
}

TEST_F(AlarmFixture, TheFifteenHundredAndFirstRowTrimsTheGrid) {
  // 1500 events of signal 1, each an HH raise followed by its clear.
  for (int i = 0; i < 1500; ++i) {
    Check(1, 2 * i + 1, 90);
    Check(1, 2 * i + 2, 50);
  }
  ASSERT_EQ(grid_.RowCount(), 1502);
  const AlarmGrid::Row row1001 = grid_.RowAt(1001);
  const AlarmGrid::Row row1500 = grid_.RowAt(1500);
  EXPECT_FALSE(AlarmQueueHasSections());
  Check(1, 3001, 90);
  ASSERT_EQ(grid_.RowCount(), 503);
  for (int c = 1; c < AlarmGrid::kColumns; ++c) {
    EXPECT_EQ(grid_.Cell(1, c), row1001[static_cast<std::size_t>(c)]);
    EXPECT_EQ(grid_.Cell(500, c), row1500[static_cast<std::size_t>(c)]);
  }
  EXPECT_EQ(grid_.Cell(1, 0), "1");
  EXPECT_EQ(grid_.Cell(500, 0), "500");
  EXPECT_EQ(grid_.Cell(501, 0), "501");
  EXPECT_EQ(grid_.Cell(501, 3), AlarmTimeText(At(3001)));
  EXPECT_EQ(grid_.Cell(502, 0), "");
  EXPECT_EQ(grid_.CurrentRow(), 502);
  // Rows 1..1000 went to the queue: their sections reach the log.
  AlarmLogFlush();
  std::size_t sections = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ / "msAlarm")) {
    if (!e.is_regular_file()) continue;
    const std::string text = ReadAll(e.path());
    for (std::size_t p = text.find("[7.1,"); p != std::string::npos; p = text.find("[7.1,", p + 1)) ++sections;
  }
  EXPECT_EQ(sections, 1000u);
}

}  // namespace
}  // namespace zym::alarm_test

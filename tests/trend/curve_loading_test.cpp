// Curves put on the trend display and loaded from opened data files built
// byte by byte: the order of the files, the row of a curve, the real-time
// clock, computed curves, the limits and the time window.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "client/datafiles/monitor_list.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_loading.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/sample_fixture.h"

namespace zym {
namespace {

namespace fx = fixture;
using testing::Channel1321;
using testing::Connection358;
using testing::Day;
using testing::Header66;

const double kStartA = Day(2024, 3, 5, 10, 0, 0);
const double kStartB = Day(2024, 3, 5, 10, 0, 1);

// Logical signals by number; references are already expanded.
class TestLogicals : public LogicalSignals {
 public:
  std::map<int, std::string> expressions;
  std::string LogicalExpression(int16_t n) const override {
    const auto it = expressions.find(n);
    return it == expressions.end() ? "0" : it->second;
  }
  std::string ExpandLogicalRefs(std::string_view e) const override { return std::string(e); }
};

class RecordingFeedback : public CurveLoadFeedback {
 public:
  std::vector<std::string> calls;
  void SetBusy(bool on) override {
    calls.push_back(std::string(on ? "busy" : "idle") + (CurvesBusy.load() != 0 ? "+curves" : ""));
  }
  void Progress(int done, int total, const std::string& signal) override {
    calls.push_back("next " + std::to_string(done) + "/" + std::to_string(total) + " " + signal);
  }
};

class CurveLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguageTexts();
    LangIndex = 0;
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    CloseDataFiles();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ExpressionInputs.clear();
    ConfigMode = 2;
    PublishConnectionConfig(ConnectionConfig{});
    SetLogicalSignals(&logicals_);
  }
  void TearDown() override {
    SetLogicalSignals(nullptr);
    SetCurveLoadFeedback(nullptr);
    CloseDataFiles();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ExpressionInputs.clear();
    ConfigMode = 2;
    PublishConnectionConfig(ConnectionConfig{});
    ProgramDir = savedDir_;
  }

  // A version-86 file of one connection (port 7) with two REAL channels.
  std::string File(const std::string& name, double start, const std::vector<float>& ch1,
                    const std::vector<float>& ch2) {
    testing::Bytes h = Header66(86, start, 1, 10, 0, 2);
    h.Raw(Connection358(7, 2, 10, 1, "")).Raw(Channel1321("s1")).Raw(Channel1321("s2"));
    fx::CompressedFile f(86, h.b);
    // The index carries each channel's range.
    f.Entry(7, 5, 1, f.Stream(fx::FloatBytes(ch1)), *std::min_element(ch1.begin(), ch1.end()),
            *std::max_element(ch1.begin(), ch1.end()));
    f.Entry(7, 5, 2, f.Stream(fx::FloatBytes(ch2)), *std::min_element(ch2.begin(), ch2.end()),
            *std::max_element(ch2.begin(), ch2.end()));
    const fx::Bytes bytes = f.Finish();
    return dir_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Files a (1, 2, 3 | 10, 20, 30) and b (4, 5 | 40, 50), opened as one set.
  void OpenTwoFiles() {
    const std::string a = File("a.dat", kStartA, {1, 2, 3}, {10, 20, 30});
    const std::string b = File("b.dat", kStartB, {4, 5}, {40, 50});
    ASSERT_TRUE(OpenDataFiles(0, b + "," + a, true, true));
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(OpenedDataFileCount, 2);
  }
  static NewCurve Signal(int16_t channel, int16_t connIndex = 1, int16_t row = 0) {
    NewCurve c;
    c.name = "s" + std::to_string(channel);
    c.port = 7;
    c.channel = channel;
    c.area = 1;
    c.connIndex = connIndex;
    c.period = 10;
    c.axisNo = 1;
    c.fileRow = row;
    return c;
  }
  static NewCurve Logical(int16_t n) {
    NewCurve c;
    c.name = "logical";
    c.port = -1;
    c.channel = n;
    c.area = 1;
    c.exprFlag = kExprCurve;
    return c;
  }
  static void UseAreas(int n) {
    MutexLock lock(WorkspaceMutex);
    AreasInUse = n;
  }
  static std::vector<float> SamplesOf(int s) {
    MutexLock lock(WorkspaceMutex);
    const int n = DisplaySignals[s].Count;
    return std::vector<float>(Samples[s].begin(), Samples[s].begin() + n);
  }

  testing::TempDir dir_;
  std::string savedDir_;
  TestLogicals logicals_;
};

TEST_F(CurveLoading, AddedCurveReadsTheOpenedFilesInOrderAndReloadGivesTheSame) {
  OpenTwoFiles();
  UseAreas(1);
  ASSERT_TRUE(AddCurve(0, Signal(1)));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreaCurves[1][1].SignalIndex, 1);  // index 0 stays unused
    EXPECT_EQ(CurrentArea, 1);
    EXPECT_EQ(DisplaySignals[1].Color, CurveColors[1]);
  }
  EXPECT_EQ(SamplesOf(1), (std::vector<float>{1, 2, 3, 4, 5}));
  LoadPanelCurves(0);
  EXPECT_EQ(SamplesOf(1), (std::vector<float>{1, 2, 3, 4, 5}));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[1].FullMax, 5);
  EXPECT_EQ(DisplaySignals[1].FullMin, 1);
  EXPECT_EQ(DisplaySignals[1].StartTime, kStartA);
  EXPECT_EQ(AreaCurves[1][1].ConnIndex, 1);
  EXPECT_EQ(AreaCurves[1][1].Period, 10);
  EXPECT_EQ(DataStart, kStartA);
  EXPECT_DOUBLE_EQ(DataEnd, kStartA + 40.0 / 86400000);
  EXPECT_EQ(ViewStart, DataStart);
  EXPECT_EQ(ViewEnd, DataEnd);
}

TEST_F(CurveLoading, ConfigurationFromTheDataFilesReadsOnlyTheCurvesRow) {
  OpenTwoFiles();
  UseAreas(1);
  ASSERT_TRUE(AddCurve(0, Signal(1, 0, 1)));  // placed without reading
  {
    MutexLock lock(WorkspaceMutex);
    ConfigMode = 3;
  }
  LoadPanelCurves(0);
  EXPECT_EQ(SamplesOf(1), (std::vector<float>{4, 5}));
}

TEST_F(CurveLoading, RealtimeClockSkipsFilesWithoutOne) {
  OpenTwoFiles();
  UseAreas(1);
  {
    MutexLock lock(WorkspaceMutex);
    OpenedDataFiles[0].RealtimeClock = 0;  // a
    OpenedDataFiles[1].RealtimeClock = 1;  // b
    RealtimeClockOn = true;
  }
  ASSERT_TRUE(AddCurve(0, Signal(1)));
  EXPECT_EQ(SamplesOf(1), (std::vector<float>{4, 5}));
}

TEST_F(CurveLoading, ComputedCurveReadsItsInputsAndEvaluatesOverThem) {
  OpenTwoFiles();
  UseAreas(1);
  logicals_.expressions[3] = "[7:1] + [7:2]";
  logicals_.expressions[4] = "[99:1]*2";  // no such signal: no inputs
  ASSERT_TRUE(AddCurve(0, Logical(3)));
  ASSERT_TRUE(AddCurve(0, Logical(4)));
  LoadPanelCurves(0);
  EXPECT_EQ(SamplesOf(1), (std::vector<float>{11, 22, 33, 44, 55}));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[1].FullMax, 55);
  EXPECT_EQ(DisplaySignals[1].FullMin, 11);
  EXPECT_EQ(AreaCurves[1][1].ConnIndex, 1);
  EXPECT_EQ(AreaCurves[1][1].Period, 10);
  ASSERT_EQ(ExpressionInputs.size(), 2u);
  EXPECT_EQ(ExpressionInputs[0].Channel, 1);
  EXPECT_EQ(ExpressionInputs[1].Channel, 2);
  EXPECT_EQ(DisplaySignals[2].Count, 0);
  EXPECT_DOUBLE_EQ(DataEnd, kStartA + 40.0 / 86400000);
}

TEST_F(CurveLoading, NothingLoadedLeavesTheEmptySentinels) {
  UseAreas(1);
  ASSERT_TRUE(AddCurve(0, Signal(1, 0)));  // no connection configured, no file open
  RecordingFeedback feedback;
  SetCurveLoadFeedback(&feedback);
  LoadPanelCurves(0);
  // Each curve is announced by name before it is read, while the curves count as busy.
  EXPECT_EQ(feedback.calls, (std::vector<std::string>{"busy", "next 0/1 s1", "idle"}));
  EXPECT_EQ(CurvesBusy.load(), 0);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DataStart, kEmptyDataStart);
  EXPECT_EQ(DataEnd, kEmptyDataEnd);
  EXPECT_GT(DataStart, DataEnd);
  const TDisplaySignal& d = DisplaySignals[1];
  EXPECT_EQ(d.Count, 0);
  EXPECT_EQ(d.FullMax, kNoFullMax);
  EXPECT_EQ(d.FullMin, kNoFullMin);
  EXPECT_EQ(d.StartTime, kNoStartTime);
  EXPECT_TRUE(IsSlotInUse(AreaCurves[1][1]));  // the curve stays, without samples
}

TEST_F(CurveLoading, The117thCurveGetsTheLimitMessageAndNoIndex) {
  testing::MessageRecorder boxes;
  for (int i = 1; i <= kCurvesPerArea; ++i) ASSERT_TRUE(AddCurve(0, Signal(1, 0))) << i;
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(DisplaySignals[33].Color, CurveColors[1]);  // colours repeat after 32
  }
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_FALSE(AddCurve(7, Signal(1, 0)));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].owner, 7u);
  EXPECT_EQ(boxes.boxes[0].caption, "System information");
  EXPECT_EQ(boxes.boxes[0].text, "The max of area is 32 !\r\rThe curve max of one area is 116 !");
  NewCurve beyond = Signal(1, 0);
  beyond.area = 33;
  EXPECT_FALSE(AddCurve(0, beyond));
  beyond.area = 0;
  EXPECT_FALSE(AddCurve(0, beyond));
  EXPECT_EQ(boxes.boxes.size(), 3u);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreaCurveCount[1], kCurvesPerArea);
  EXPECT_EQ(Samples.size(), static_cast<std::size_t>(kCurvesPerArea + 1));  // refused curves took no index
}

TEST_F(CurveLoading, PastTheLastIndexTheLowestUnheldOneIsUsedAgain) {
  testing::MessageRecorder boxes;
  {
    MutexLock lock(WorkspaceMutex);
    GrowSignalArrays(kMaxSignalIndex);  // every index handed out once
    AreaCurves[2][1].Port = 7;
    AreaCurves[2][1].Channel = 1;
    AreaCurves[2][1].SignalIndex = 1;
    AreaCurveCount[2] = 1;
    ExpressionInputs.push_back(TLogicalVar{"[7:2]", 7, 2, kClassAnalog, 2, 0});
    Samples[3] = {9, 9};
    DisplaySignals[3].Count = 2;
  }
  ASSERT_TRUE(AddCurve(0, Signal(1, 0)));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreaCurves[1][1].SignalIndex, 3);
    EXPECT_TRUE(Samples[3].empty());
    EXPECT_EQ(DisplaySignals[3].Count, 0);
    EXPECT_EQ(Samples.size(), static_cast<std::size_t>(kDisplaySignalCount));
    // Now every index is held: the curve slots hold 1..3712, an input 3713.
    int s = 0;
    for (int a = 1; a <= kMaxAreas; ++a)
      for (int c = 1; c <= kCurvesPerArea; ++c) {
        AreaCurves[a][c].Port = 7;
        AreaCurves[a][c].Channel = 1;
        AreaCurves[a][c].SignalIndex = static_cast<int16_t>(++s);
      }
    ExpressionInputs.push_back(TLogicalVar{"[7:3]", 7, 3, kClassAnalog, kMaxSignalIndex, 0});
    AreaCurveCount[5] = 0;
  }
  EXPECT_TRUE(boxes.boxes.empty());
  NewCurve c = Signal(1, 0);
  c.area = 5;
  EXPECT_FALSE(AddCurve(0, c));
  EXPECT_EQ(boxes.boxes.size(), 1u);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreaCurveCount[5], 0);
}

// The time window of one display signal (curve [1][1], index 5).
struct WindowCase {
  const char* what;
  bool stamped;
  int connIndex;
  std::vector<double> connectionStamps;  // of connection 2
  int count;
  std::vector<double> wantStamps;
  double wantStart, wantEnd;  // DataStart, DataEnd
};

class TimeWindow : public CurveLoading, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(TimeWindow, SpanAndStamps) {
  const WindowCase& w = GetParam();
  MutexLock lock(WorkspaceMutex);
  TimeStampedMode = w.stamped;
  ConnectionStamps[2] = w.connectionStamps;
  AreaCurves[1][1].Port = 7;
  AreaCurves[1][1].Channel = 1;
  AreaCurves[1][1].SignalIndex = 5;
  AreaCurves[1][1].Period = 10;
  GrowSignalArrays(5);
  DisplaySignals[5].Count = w.count;
  DisplaySignals[5].StartTime = 40000;
  ViewStart = 39000;
  ViewEnd = 50000;
  UpdateTimeWindow(w.connIndex, 5, 1, false, 1);
  EXPECT_EQ(Stamps[5], w.wantStamps);
  EXPECT_DOUBLE_EQ(DataStart, w.wantStart);
  EXPECT_DOUBLE_EQ(DataEnd, w.wantEnd);
  // The view always lies inside the data span.
  EXPECT_DOUBLE_EQ(ViewStart, DataStart);
  EXPECT_DOUBLE_EQ(ViewEnd, DataEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeWindow,
    ::testing::Values(
        WindowCase{"Equidistant", false, 2, {}, 5, {}, 40000, 40000 + 40.0 / 86400000},
        WindowCase{"StampsCopied", true, 2, {40001, 40002, 40003}, 3, {40001, 40002, 40003}, 40001, 40003},
        // Fewer stamps than samples: only those that exist are copied.
        WindowCase{"ShortStampArray", true, 2, {40001, 40002}, 4, {40001, 40002, 40002, 40002}, 40001, 40002},
        // A connection index beyond the stamp table reads none.
        WindowCase{"IndexBeyondTable", true, 9000, {40001}, 3, {}, kEmptyDataStart, kEmptyDataEnd},
        WindowCase{"NoSamples", true, 2, {40001}, 0, {}, kEmptyDataStart, kEmptyDataEnd}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace zym

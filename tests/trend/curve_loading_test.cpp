// Curves put on the trend display and loaded from opened data files built
// byte by byte: the order of the files, the row of a curve, the real-time
// clock, computed curves, the limits and the time window.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <tuple>
#include <mutex>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "client/datafiles/monitor_list.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_loading.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "common/convert.h"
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

// Curves of a template over a recording that holds other signals: one whose
// channel now carries another signal of its kind takes that signal's name
// and draws it; one whose port or channel the recording does not hold stays
// empty and is named for the message; after another configuration without
// the connection, monitoring's start forgets what every such curve showed.
TEST_F(CurveLoading, CurvesTakeTheNameOfTheirChannelOrAreNamedAsMissing) {
  const std::string a = File("a.dat", kStartA, {1, 2, 3}, {10, 20, 30});
  ASSERT_TRUE(OpenDataFiles(0, a, true, true));
  UseAreas(1);
  struct Case {
    const char* name;     // the template's name
    int32_t port;
    int16_t channel;
    uint8_t cls;
    const char* shown;    // the name after the load
    std::vector<float> samples;
    bool missing;
  };
  const std::vector<Case> cases = {
      {"s1", 7, 1, kClassAnalog, "s1", {1, 2, 3}, false},
      {" Press ", 7, 2, kClassAnalog, "s2", {10, 20, 30}, false},
      {"Flag", 7, 2, kClassBool, "Flag", {}, true},  // the channel holds a signal of another kind
      {"s3", 7, 3, kClassAnalog, "s3", {}, true},
      {"x", 9, 1, kClassAnalog, "x", {}, true},
  };
  for (const Case& c : cases) {
    NewCurve n = Signal(c.channel);
    n.name = c.name;
    n.port = c.port;
    n.signalClass = c.cls;
    ASSERT_TRUE(AddCurve(0, n)) << c.name;
  }
  LoadPanelCurves(0);
  MutexLock lock(WorkspaceMutex);
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const TAreaCurve& k = AreaCurves[1][static_cast<int>(i) + 1];
    EXPECT_EQ(k.Name.str(), c.shown);
    const int n = DisplaySignals[k.SignalIndex].Count;
    EXPECT_EQ(std::vector<float>(Samples[k.SignalIndex].begin(), Samples[k.SignalIndex].begin() + n), c.samples);
    if (c.missing) missing.push_back("[" + std::to_string(c.port) + ":" + std::to_string(c.channel) + "]" + Trim(c.name));
  }
  EXPECT_TRUE(GridRebuild);  // the grid names them anew
  EXPECT_EQ(CurvesMissingFromLastLoad(), missing);

  // Another configuration, without port 7: every curve is forgotten.
  PublishConnectionConfig(ConnectionConfig{});
  LastDrawnValue[1][1] = 2.5f;
  std::vector<std::string> all;
  for (int c = 1; c <= static_cast<int>(cases.size()); ++c) all.push_back(CurveCaption(AreaCurves[1][c]));
  EXPECT_EQ(ForgetCurvesWithoutSignal(), all);
  for (int c = 1; c <= static_cast<int>(cases.size()); ++c) {
    const int s = AreaCurves[1][c].SignalIndex;
    EXPECT_EQ(DisplaySignals[s].Count, 0) << c;
    EXPECT_TRUE(Samples[s].empty()) << c;
  }
  EXPECT_TRUE(std::isnan(LastDrawnValue[1][1]));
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


// Files of every reader version with several channels, loaded into three
// areas together with a computed curve: the worker threads must give the
// very bytes a load on one thread gives, in every display signal.
class LoadOnThreads : public CurveLoading {
 protected:
  static constexpr int kChannels = 6;
  static constexpr int kLength = 3000;

  // Channel c of file f: a noisy ramp with a NaN and infinities in it.
  static std::vector<float> Values(int f, int c) {
    std::vector<float> v(kLength);
    uint32_t x = 977u * f + 31u * c + 1;
    for (int i = 0; i < kLength; ++i) {
      x = x * 1664525u + 1013904223u;
      v[i] = static_cast<float>(c * 100 + i) + static_cast<float>(x >> 8) / 16777216.0f;
    }
    v[7 * c] = std::numeric_limits<float>::quiet_NaN();
    v[11 * c] = std::numeric_limits<float>::infinity() * (c % 2 ? 1.0f : -1.0f);
    return v;
  }
  // The runs a version-88 block of channel c carries in front of its stream
  // (an empty middle run included).
  static std::vector<std::pair<uint32_t, float>> Runs(int c) {
    return {{static_cast<uint32_t>(c), -2.5f * c}, {0, 99.0f}, {3, 0.125f}};
  }
  // Every sample the file of the version holds for channel c, in order, as
  // its reader gives it: the change blocks of version 80 read a NaN as 0.
  static std::vector<float> Written(int version, int f, int c) {
    std::vector<float> out;
    if (version == 88)
      for (const auto& [count, value] : Runs(c)) out.insert(out.end(), count, value);
    for (float v : Values(f, c)) out.push_back(version == 80 && std::isnan(v) ? 0.0f : v);
    return out;
  }
  std::string Write(int version, int f, double start) {
    testing::Bytes h = version == 70 ? testing::Header30(70, start, 1)
                                     : Header66(version, start, 1, 10, kLength, 2);
    if (version == 70) {
      // The connection and its word channels in the records of that version.
      h.I32(7).I16(kChannels).I16(0).F64(10.0).U16(1).Short("", 16).Short("", 16).Short("", 49);
      h.Zeros(18);
      for (int c = 1; c <= kChannels; ++c) {
        h.Short("s" + std::to_string(c), 63).Short("", 47).U8(0).U8(0).U16(0).Short("", 7).I16(0);
        h.F32(0).F32(1).Short("REAL", 7).Short("", 4).Zeros(16).U8(0).F64(0).U16(0).Zeros(6);
        h.U8(0).F64(0).F32(0).F32(0).U8(0).F64(0).Zeros(8).U8(0).F64(0).Zeros(8);
      }
    } else {
      h.Raw(Connection358(7, kChannels, 10, 1, ""));
      for (int c = 1; c <= kChannels; ++c) h.Raw(Channel1321("s" + std::to_string(c)));
    }
    fx::Bytes bytes;
    if (version == 80) {
      fx::ChangeBlockFile file(4, h.b);
      for (int c = 1; c <= kChannels; ++c) {
        std::vector<fx::Bytes> items;
        for (float v : Values(f, c)) items.push_back(fx::FloatItem(1, v));
        file.Entry(17, 7, 5, static_cast<uint16_t>(c), {file.Block(items)});
      }
      bytes = file.Finish();
    } else {
      fx::CompressedFile file(version, h.b);
      const uint8_t analog = version == 70 ? 0 : 5;
      for (int c = 1; c <= kChannels; ++c) {
        const fx::Bytes raw = fx::FloatBytes(Values(f, c));
        const auto block = version == 88 ? file.Stream88(Runs(c), raw) : file.Stream(raw);
        file.Entry(7, analog, static_cast<uint16_t>(c), block, -1e6f, 1e6f);
      }
      bytes = file.Finish();
    }
    return dir_.Write("v" + std::to_string(version) + "_" + std::to_string(f) + ".dat",
                      std::string(bytes.begin(), bytes.end()));
  }
  // Two files of the version opened as one set (or the first alone), every
  // channel on one of three areas, a computed curve over two of them on the
  // third.
  void OpenAndPlace(int version, int files = 2) {
    const std::string a = Write(version, 1, kStartA), b = Write(version, 2, kStartB);
    ASSERT_TRUE(OpenDataFiles(0, files == 1 ? a : a + "," + b, true, true));
    UseAreas(3);
    logicals_.expressions[1] = "[7:2] * [7:5] - [7:1]";
    for (int c = 1; c <= kChannels; ++c) {
      NewCurve curve = Signal(static_cast<int16_t>(c), 0);  // placed now, read by the loads
      curve.area = static_cast<int16_t>(1 + c % 3);
      ASSERT_TRUE(AddCurve(0, curve));
    }
    NewCurve logical = Logical(1);
    logical.area = 3;
    ASSERT_TRUE(AddCurve(0, logical));
  }
  struct Loaded {
    std::vector<std::vector<uint8_t>> bytes;  // of every display signal
    std::vector<int32_t> counts;
    double dataStart, dataEnd;
  };
  static Loaded Load(unsigned threads) {
    SetCurveLoadThreads(threads);
    LoadPanelCurves(0);
    SetCurveLoadThreads(0);
    Loaded out;
    MutexLock lock(WorkspaceMutex);
    for (std::size_t s = 0; s < Samples.size(); ++s) {
      const auto* p = reinterpret_cast<const uint8_t*>(Samples[s].data());
      out.bytes.emplace_back(p, p + Samples[s].size() * sizeof(float));
      out.counts.push_back(DisplaySignals[s].Count);
    }
    out.dataStart = DataStart;
    out.dataEnd = DataEnd;
    return out;
  }
};

// The version, and the files of the set: a curve of one compressed file
// is begun with the others before the workers read it.
class ParallelLoad : public LoadOnThreads, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(ParallelLoad, WorkerThreadsGiveTheSerialBytes) {
  const auto [version, files] = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenAndPlace(version, files));
  const Loaded serial = Load(1);
  // Each channel's curve holds exactly what the files hold, in file order,
  // bit for bit (NaN and infinities included).
  for (int c = 1; c <= kChannels; ++c) {
    std::vector<float> expected = Written(version, 1, c);
    const std::vector<float> second = files == 2 ? Written(version, 2, c) : std::vector<float>();
    expected.insert(expected.end(), second.begin(), second.end());
    ASSERT_EQ(serial.counts[c], static_cast<int32_t>(expected.size())) << "channel " << c;
    ASSERT_GE(serial.bytes[c].size(), expected.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(serial.bytes[c].data(), expected.data(), expected.size() * sizeof(float)), 0)
        << "channel " << c;
  }
  // The computed curve runs over as many samples as its inputs.
  EXPECT_EQ(serial.counts[kChannels + 1], serial.counts[1]);
  for (unsigned threads : {2u, 4u, 0u}) {
    const Loaded parallel = Load(threads);
    EXPECT_EQ(parallel.counts, serial.counts) << threads;
    EXPECT_TRUE(parallel.bytes == serial.bytes) << threads << " threads";
    EXPECT_EQ(parallel.dataStart, serial.dataStart);
    EXPECT_EQ(parallel.dataEnd, serial.dataEnd);
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, ParallelLoad, ::testing::Combine(::testing::Values(70, 80, 86, 88), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return "Version" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == 1 ? "OneFile" : "TwoFiles");
                         });

// A window that shows only some areas: their curves are read first, and
// each shown area comes to the window as soon as its first curve is in
// (the first one at once), again as further curves come in, and once as
// whole, while others still load; the load gives the same bytes as one
// without a window.
class ShownAreasFeedback : public CurveLoadFeedback {
 public:
  explicit ShownAreasFeedback(AreaSet shown) : shown_(shown) {}
  struct Picture {
    AreaSet areas, whole;
    bool busy = false;
    std::vector<int32_t> counts;  // of every display signal then
  };
  std::vector<Picture> pictures;
  void SetBusy(bool) override {}
  void Progress(int, int, const std::string&) override {}
  AreaSet ShownAreas() override { return shown_; }
  void AreasLoaded(const AreaSet& areas, const AreaSet& whole) override {
    Picture p{areas, whole, CurvesBusy.load() != 0, {}};
    MutexLock lock(WorkspaceMutex);
    for (const TDisplaySignal& d : DisplaySignals) p.counts.push_back(d.Count);
    pictures.push_back(std::move(p));
  }

 private:
  AreaSet shown_;
};

TEST_F(LoadOnThreads, ShownAreasComeAsTheirCurvesAreIn) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlace(86));
  const Loaded serial = Load(1);
  // Channels 3 and 6 lie on area 1, 1 and 4 on area 2, 2 and 5 and the
  // computed curve (the load's last) on area 3.
  struct Case {
    std::vector<int> shown;
    std::vector<int> first;  // the areas of the first picture; none: no picture
  } cases[] = {{{2}, {2}}, {{1, 2}, {1}}, {{2, 3}, {2}}, {{1, 2, 3}, {1}}, {{3}, {3}}, {{}, {}}};
  for (const Case& c : cases) {
    AreaSet shown, first;
    for (int a : c.shown) shown.set(a);
    for (int a : c.first) first.set(a);
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message() << c.shown.size() << " areas shown, " << threads << " threads");
      ShownAreasFeedback window(shown);
      SetCurveLoadFeedback(&window);
      const Loaded loaded = Load(threads);
      SetCurveLoadFeedback(nullptr);
      EXPECT_TRUE(loaded.bytes == serial.bytes);
      EXPECT_EQ(loaded.counts, serial.counts);
      EXPECT_EQ(loaded.dataEnd, serial.dataEnd);
      if (c.first.empty()) {
        EXPECT_TRUE(window.pictures.empty());
        continue;
      }
      ASSERT_FALSE(window.pictures.empty());
      EXPECT_EQ(window.pictures.front().areas, first);
      AreaSet given, whole;
      for (const ShownAreasFeedback::Picture& p : window.pictures) {
        EXPECT_TRUE(p.busy);
        EXPECT_TRUE((p.areas & ~shown).none()) << "an area out of view";
        EXPECT_TRUE((p.whole & ~p.areas).none()) << "a whole area not given";
        EXPECT_TRUE((p.whole & whole).none()) << "an area given whole twice";
        given |= p.areas;
        whole |= p.whole;
        EXPECT_FALSE(p.whole[3]) << "area 3 is whole only with the computed curve, the last one";
        MutexLock lock(WorkspaceMutex);
        for (int a = 1; a <= kMaxAreas; ++a) {
          if (!p.areas[a]) continue;
          int in = 0;
          for (int k = 1; k <= AreaCurveCount[a]; ++k) {
            const int s = AreaCurves[a][k].SignalIndex;
            if (p.whole[a]) {
              EXPECT_EQ(p.counts[s], serial.counts[s]) << "area " << a << " curve " << k;
            }
            in += p.counts[s] == serial.counts[s];
          }
          EXPECT_GT(in, 0) << "area " << a << " given without a curve in";
        }
      }
      // Every shown area was drawn while the load ran, the whole ones once as whole.
      EXPECT_EQ(given, shown);
      AreaSet recordedOnly = shown;
      recordedOnly.reset(3);
      EXPECT_EQ(whole, recordedOnly);
    }
  }
}

// A load stopped after its first curve, by the user or by the program's
// closing: the readers held before their next curve take none, the first
// curve keeps its samples and the time window, every other curve (the
// computed one too) stays empty; a load afterwards reads everything.
class StoppingFeedback : public CurveLoadFeedback {
 public:
  explicit StoppingFeedback(bool closing) : closing_(closing) {}
  std::atomic<bool> stop{false};
  std::vector<std::string> calls;
  void SetBusy(bool on) override { calls.push_back(on ? "busy" : "idle"); }
  void Progress(int done, int, const std::string&) override {
    if (done < 1 || stop.load()) return;
    if (closing_) ShuttingDown.store(true);
    stop.store(true);
    // Only now may the held readers go on: they must find the load stopped.
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
  bool Cancelled() override { return !closing_ && stop.load(); }
  // Holds every read but the first one of the load until the stop.
  void Gate(int index) {
    if (index == 0) return;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return released; });
  }

 private:
  bool closing_;
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
};

TEST_F(LoadOnThreads, StoppedLoadKeepsTheCurvesReadWhole) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlace(86));
  const Loaded serial = Load(1);
  int first = 0;  // the display signal of the load's first curve: channel 3 on area 1
  {
    MutexLock lock(WorkspaceMutex);
    first = AreaCurves[1][1].SignalIndex;
  }
  for (bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "the program closes" : "cancelled");
    StoppingFeedback feedback(closing);
    SetCurveReadGate([&feedback](int index) { feedback.Gate(index); });
    SetCurveLoadFeedback(&feedback);
    const Loaded stopped = Load(4);
    SetCurveLoadFeedback(nullptr);
    SetCurveReadGate(nullptr);
    ShuttingDown.store(false);
    EXPECT_TRUE(LastCurveLoadCancelled());
    EXPECT_EQ(feedback.calls, (std::vector<std::string>{"busy", "idle"}));
    EXPECT_EQ(CurvesBusy.load(), 0);
    for (std::size_t s = 1; s < stopped.counts.size(); ++s) {
      if (static_cast<int>(s) == first) {
        EXPECT_EQ(stopped.counts[s], serial.counts[s]);
        EXPECT_TRUE(stopped.bytes[s] == serial.bytes[s]);
      } else {
        EXPECT_EQ(stopped.counts[s], 0) << "display signal " << s;
      }
    }
    EXPECT_EQ(stopped.dataStart, serial.dataStart);
    EXPECT_EQ(stopped.dataEnd, serial.dataEnd);
    const Loaded again = Load(4);
    EXPECT_FALSE(LastCurveLoadCancelled());
    EXPECT_EQ(again.counts, serial.counts);
    EXPECT_TRUE(again.bytes == serial.bytes);
  }
}

// The window thread paints between the reads of a load: it reads every
// display signal under the workspace lock, as the trend panel does, while
// the workers splice their samples in.
class PaintingFeedback : public CurveLoadFeedback {
 public:
  int paints = 0;
  void SetBusy(bool) override {}
  void Progress(int, int, const std::string&) override {
    MutexLock lock(WorkspaceMutex);
    double sum = 0;
    for (std::size_t s = 0; s < Samples.size(); ++s) {
      const std::size_t n = std::min<std::size_t>(Samples[s].size(), std::max(0, DisplaySignals[s].Count));
      for (std::size_t i = 0; i < n; i += 97) sum += Samples[s][i];
    }
    sink_ += sum;
    ++paints;
  }

 private:
  double sink_ = 0;
};

TEST_F(LoadOnThreads, WhileTheWindowThreadDraws) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlace(86));
  const Loaded serial = Load(1);
  PaintingFeedback painter;
  SetCurveLoadFeedback(&painter);
  const Loaded parallel = Load(4);
  SetCurveLoadFeedback(nullptr);
  EXPECT_GE(painter.paints, kChannels + 1);
  EXPECT_TRUE(parallel.bytes == serial.bytes);
}

// Another recording opened while a load's reads wait, every read begun
// with the old one: the reads still under way read the file they began on
// (its handle stays theirs) and none of them lands in the new workspace,
// which a load afterwards fills from the new file alone.
class ReplacingFeedback : public CurveLoadFeedback {
 public:
  explicit ReplacingFeedback(std::function<void()> replace) : replace_(std::move(replace)) {}
  void SetBusy(bool) override {}
  void Progress(int done, int, const std::string&) override {
    if (done < 1 || replaced_) return;
    replaced_ = true;
    replace_();
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  // Holds every read but the first one of the load until the new file is in.
  void Gate(int index) {
    if (index == 0) return;
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return released_; });
  }

 private:
  std::function<void()> replace_;
  bool replaced_ = false;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST_F(LoadOnThreads, ReadsBegunWithAReplacedFileDoNotLand) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlace(86, 1));
  int first = 0;  // the load's first curve, read whole before the new file comes
  {
    MutexLock lock(WorkspaceMutex);
    first = AreaCurves[1][1].SignalIndex;
  }
  const std::string next = Write(86, 2, kStartB);
  ReplacingFeedback feedback([&] {
    // The program opens no file while a load runs; the test does, to stand
    // for any change of the set under the load's reads.
    CurvesBusy.store(0);
    const bool opened = OpenDataFiles(0, next, true, true);
    CurvesBusy.store(-1);
    ASSERT_TRUE(opened);
  });
  SetCurveReadGate([&feedback](int index) { feedback.Gate(index); });
  SetCurveLoadFeedback(&feedback);
  const Loaded stale = Load(4);
  SetCurveLoadFeedback(nullptr);
  SetCurveReadGate(nullptr);
  for (int c = 1; c <= kChannels; ++c) {
    if (c == first) continue;
    const std::vector<float> old = Written(86, 1, c);
    const std::size_t n = std::min(stale.bytes[c].size(), old.size() * sizeof(float));
    EXPECT_FALSE(n > 0 && std::memcmp(stale.bytes[c].data(), old.data(), n) == 0)
        << "channel " << c << " shows the replaced file's samples";
  }
  const Loaded fresh = Load(4);
  for (int c = 1; c <= kChannels; ++c) {
    const std::vector<float> expected = Written(86, 2, c);
    ASSERT_EQ(fresh.counts[c], static_cast<int32_t>(expected.size())) << "channel " << c;
    EXPECT_EQ(std::memcmp(fresh.bytes[c].data(), expected.data(), expected.size() * sizeof(float)), 0)
        << "channel " << c;
  }
}

}  // namespace
}  // namespace zym

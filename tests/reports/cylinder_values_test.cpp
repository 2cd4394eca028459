// The general cylinder report's lookups and placeholders.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>

#include "client/reports/cylinder_values.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/spectrum.h"
#include "common/convert.h"
#include "reports/report_fixture.h"

namespace zym {
namespace {

// The fixture for the report tests: it brings the shared workspace into a state where the lookups
// give values, lays out curves whose samples can be told apart, and collects the filled
// placeholders. Curves and Fill work on shared workspace data, so a test takes WorkspaceMutex
// before it calls either of them.
class Cylinder : public testing::ReportWorkspace {
 protected:
  // The base workspace is set up first, then these two values are put on top. With PlaybackStopped
  // at 0 the value lookup answers 0, so a test that changes either value and goes on must put it
  // back.
  void SetUp() override {
    ReportWorkspace::SetUp();
    PlaybackStopped = -1;
    MonitoringOn = 0;
  }
  // n curves in area 1: 0..99 + 1000 c, period 10 ms, one sample per pixel.
  static void Curves(int n) REQUIRES(WorkspaceMutex) {
    PlotWidth = 100;
    for (int c = 1; c <= n; ++c) {
      std::vector<float> v(100);
      // The value names its curve and its sample: 2010 can only be sample 10 of curve 2, so a
      // lookup in the wrong curve or at the wrong index shows at once.
      for (int i = 0; i < 100; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i + 1000 * c);
      TAreaCurve& k = Put(1, c, c, v, 10.0);
      k.Unit = "bar";
      // The statistics are set directly and agree with the samples: curve 1 runs from 1000 to 1099
      // with a mean of 1049.5.
      k.StatMax = 99 + 1000 * c;
      k.StatMin = 1000 * c;
      k.StatMean = 49.5 + 1000 * c;
      // Equal to the 10 ms sample period, which makes column x land on sample x.
      DisplaySignals[c].MsPerPixel = 10;
    }
  }
  static std::map<std::string, std::string> Fill(int area) REQUIRES(WorkspaceMutex) {
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : FillCylinderReport(area)) {
      // Checked before the assignment, because the map would silently keep only the last of two
      // entries with the same placeholder.
      EXPECT_EQ(m.count(k), 0u) << k << " twice";
      m[k] = v;
    }
    return m;
  }
};

TEST(InterpolateIndexRule, Table) {
  struct Case {
    int32_t first, last;
    double t, t0, t1;
    int32_t want;
  };
  // Times at or outside t0 and t1 clamp to the first or last index. Between them the result is
  // cut, not rounded: 9.99 of 10 over 0 to 100 gives 99. An empty span (t0 equal to t1) and a time
  // that is not a number both give the first index.
  const Case cases[] = {
      {0, 100, -1, 0, 10, 0},  {0, 100, 0, 0, 10, 0},      {0, 100, 10, 0, 10, 100}, {0, 100, 11, 0, 10, 100},
      {0, 100, 5, 0, 10, 50},  {0, 100, 9.99, 0, 10, 99},  {3, 7, 5, 5, 5, 3},       {10, 20, 2.5, 2, 3, 15},
      {4, 9, std::nan(""), 0, 10, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(InterpolateIndex(c.first, c.last, c.t, c.t0, c.t1), c.want) << c.t;
}

TEST_F(Cylinder, RefusesWithCursorsOffOrATextOrBooleanFirstCurve) {
  MutexLock lock(WorkspaceMutex);
  Curves(2);
  CursorsOn = false;
  EXPECT_EQ(CylinderReportRefusal(1), "Please switch x1 and x2 on!");
  CursorsOn = true;
  // An empty text means the report may go ahead.
  EXPECT_EQ(CylinderReportRefusal(1), "");
  AreaCurves[1][1].CurveClass = kClassBool;
  EXPECT_EQ(CylinderReportRefusal(1), "Please select pressure as the first curve! ");
  AreaCurves[1][1].CurveClass = kClassText;
  EXPECT_EQ(CylinderReportRefusal(1), "Please select pressure as the first curve! ");
  // The check shows nothing itself: its caller shows the box without the lock.
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Cylinder, EquidistantValueAtAColumn) {
  MutexLock lock(WorkspaceMutex);
  Curves(1);
  EXPECT_EQ(CylinderAreaValue(1, 1, 50), 1050.0f);
  EXPECT_EQ(CylinderAreaValue(1, 1, 10), 1010.0f);
  // The count follows the array, and an empty array gives 0.
  DisplaySignals[1].Count = 3;
  // Sample 50 is found although Count said 3, and the lookup has put Count back to the array's
  // 100.
  EXPECT_EQ(CylinderAreaValue(1, 1, 50), 1050.0f);
  EXPECT_EQ(DisplaySignals[1].Count, 100);
  // Playback running or the online refresh busy: 0.
  PlaybackStopped = 0;
  EXPECT_EQ(CylinderAreaValue(1, 1, 50), 0.0f);
  PlaybackStopped = -1;
  MonitoringOn = 1;
  OnlineRefreshBusy = true;
  EXPECT_EQ(CylinderAreaValue(1, 1, 50), 0.0f);
  OnlineRefreshBusy = false;
  MonitoringOn = 0;
  // No plot laid out yet: nothing to look up.
  PlotWidth = 0;
  EXPECT_EQ(CylinderAreaValue(1, 1, 50), 0.0f);
  PlotWidth = 100;
  Samples[1].clear();
  EXPECT_EQ(CylinderAreaValue(1, 1, 50), 0.0f);
}

TEST_F(Cylinder, StampedValueAtAColumn) {
  MutexLock lock(WorkspaceMutex);
  TimeStampedMode = true;
  // 101 columns over a view of 100 ms make 1 ms per column, with column 1 at 0 ms; column x
  // therefore stands for x - 1 ms.
  PlotWidth = 101;
  ViewStart = 45000;
  ViewEnd = ViewStart + 100 / kMsPerDay;
  GraphAreas[1].OwnStart = ViewStart;
  GraphAreas[1].OwnEnd = ViewEnd;
  Put(1, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  for (int i = 0; i <= 10; ++i) Stamps[1].push_back(ViewStart + i * 10 / kMsPerDay);
  // 55 ms lies between the stamps at 50 and 60 ms, and the earlier sample counts. Column 100
  // likewise is 99 ms and gives sample 9, not 10.
  EXPECT_EQ(CylinderAreaValue(1, 1, 56), 5.0f);  // 55 ms
  EXPECT_EQ(CylinderAreaValue(1, 1, 2), 0.0f);   // 1 ms
  EXPECT_EQ(CylinderAreaValue(1, 1, 100), 9.0f);
  TimeStampedMode = false;
}

TEST_F(Cylinder, XYValueTakesTheSampleOfTheSameTime) {
  MutexLock lock(WorkspaceMutex);
  PlotWidth = 101;
  GraphAreas[1].XY = 1;
  Put(1, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10.0);
  Put(1, 2, 2, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}, 10.0);
  // Same start and same period, so equal sample indexes mean equal times in both curves.
  for (int si : {1, 2}) DisplaySignals[si].StartTime = 45000;
  DisplaySignals[1].ShownMin = 0;
  DisplaySignals[1].ShownMax = 10;
  // Column 49 lies just under 5 on the shown range 0 to 10, and the lookup settles on sample 5.
  // Curve 2 then answers with its own sample 5, which is 105.
  EXPECT_FLOAT_EQ(CylinderAreaValue(1, 1, 49), 5.0f);
  EXPECT_EQ(CylinderAreaValue(1, 2, 49), 105.0f);
  EXPECT_EQ(CylinderAreaValue(1, 2, 500), 0.0f);  // beyond curve 1's samples
}

TEST_F(Cylinder, SpectrumAndFilterValues) {
  MutexLock lock(WorkspaceMutex);
  PlotWidth = 101;
  Put(1, 1, 1, std::vector<float>(16, 1.0f));
  FFTData.assign(kDisplaySignalCount, {});
  FFTFreq.assign(kDisplaySignalCount, {});
  FFTStamps.assign(kDisplaySignalCount, {});
  // FFT kind: the line above the frequency at x, by the spectrum's own lookup.
  GraphAreas[1].FFTAmplitude = 1;
  GraphAreas[1].FFTType = 6;
  DisplaySignals[1].SpecCount = 16;
  for (int i = 0; i < 16; ++i) {
    FFTFreq[1].push_back(static_cast<float>(i));
    FFTData[1].emplace_back(10.0 * i, 0);
  }
  for (int x : {1, 30, 60}) EXPECT_EQ(CylinderAreaValue(1, 1, x), SpectrumValueAtCursor(1, 1, x, -1)) << x;
  // Keeps the comparison above from passing merely because both lookups return 0.
  EXPECT_NE(CylinderAreaValue(1, 1, 1), 0.0f);
  // Filter kind: the signed magnitude of the line before the first one past x.
  GraphAreas[1].FFTAmplitude = 0;
  GraphAreas[1].LowPass = 1;
  ViewStart = 45000;
  ViewEnd = ViewStart + 100 / kMsPerDay;
  // The magnitudes are 5, 10, 1 and 2; the second comes out as -10 because its real part is
  // negative.
  FFTData[1] = {{3, 4}, {-6, 8}, {1, 0}, {2, 0}};
  // The lines stand at 5, 45, 85 and 125 ms.
  for (int i = 0; i < 4; ++i) FFTStamps[1].push_back(ViewStart + (i * 40 + 5) / kMsPerDay);
  EXPECT_FLOAT_EQ(CylinderAreaValue(1, 1, 11), 5.0f);    // 10 ms: before line 1 (45 ms)
  EXPECT_FLOAT_EQ(CylinderAreaValue(1, 1, 51), -10.0f);  // 50 ms: before line 2 (85 ms)
  EXPECT_FLOAT_EQ(CylinderAreaValue(1, 1, 101), 1.0f);   // 100 ms: before line 3 (125 ms)
  // The last stamp is now 85 ms, so no line ends the search at 100 ms.
  FFTStamps[1].pop_back();
  EXPECT_EQ(CylinderAreaValue(1, 1, 101), 0.0f);  // no line past 100 ms
}

TEST_F(Cylinder, ThreeCurvesFillOneToThreeAndEmptyTheRest) {
  MutexLock lock(WorkspaceMutex);
  Curves(3);
  CursorsOn = true;
  CursorPlotX1 = 12;
  CursorPlotX2 = 52;
  CursorTime1 = EncodeTDateTime(2024, 5, 6, 10, 0, 0, 0);
  // One and a half seconds later: the time of day drops the half second (10:00:01), while the
  // difference shows it (00:00:01.500).
  CursorTime2 = CursorTime1 + 1.5 / 86400;
  const auto m = Fill(1);
  // Eight curve blocks of nine fields each, 0 to 8, whatever the number of curves.
  EXPECT_EQ(m.size(), 72u);
  EXPECT_EQ(m.at("<F10>"), "1");
  EXPECT_EQ(m.at("<F21>"), "S2");
  EXPECT_EQ(m.at("<F32>"), "2024-05-06 10:00:00");
  EXPECT_EQ(m.at("<F33>"), "2024-05-06 10:00:01");
  EXPECT_EQ(m.at("<F34>"), "00:00:01.500");
  // The statistics as the panel formats them (the curve's decimals, limit 1e12).
  EXPECT_EQ(m.at("<F15>"), FormatValue(2, 1099.0f, 1e12f));
  EXPECT_EQ(m.at("<F16>"), FormatValue(2, 1000.0f, 1e12f));
  EXPECT_EQ(m.at("<F17>"), FormatValue(2, 1049.5f, 1e12f));
  EXPECT_FALSE(m.at("<F17>").empty());
  EXPECT_EQ(m.at("<F18>"), "bar");
  for (int n = 4; n <= 8; ++n)
    for (int k = 0; k <= 8; ++k) EXPECT_EQ(m.at("<F" + std::to_string(n) + std::to_string(k) + ">"), "");
  // The readouts at the columns x - 2.
  EXPECT_EQ(Cursor1Values[1][2], 2010.0f);
  EXPECT_EQ(Cursor2Values[1][3], 3050.0f);
}

TEST_F(Cylinder, TwelveCurvesFillAllEightAndEmptyNothing) {
  MutexLock lock(WorkspaceMutex);
  Curves(12);
  CursorsOn = true;
  const auto m = Fill(1);
  EXPECT_EQ(m.size(), 72u);
  for (int n = 1; n <= 8; ++n) EXPECT_EQ(m.at("<F" + std::to_string(n) + "0>"), std::to_string(n));
  // Curves past 8 still get their readouts.
  CursorPlotX1 = 22;
  // Called for the cursor readouts it writes: column 22 - 2 = 20 gives 12020 for curve 12.
  Fill(1);
  EXPECT_EQ(Cursor1Values[1][12], 12020.0f);
}

TEST_F(Cylinder, ATextCurveEmptiesOnlyItsValueFields) {
  MutexLock lock(WorkspaceMutex);
  Curves(1);
  TAreaCurve& k = Put(1, 2, 2, std::vector<float>(100, 0), 10.0, kClassText);
  k.Unit = "id";
  k.Name = "Coil";
  DisplaySignals[2].MsPerPixel = 10;
  Texts[2].resize(100);
  // Each text carries its index, so the readouts T30 and T40 prove the columns 32 - 2 and 42 - 2.
  for (int i = 0; i < 100; ++i) Texts[2][static_cast<std::size_t>(i)] = "T" + std::to_string(i);
  CursorPlotX1 = 32;
  CursorPlotX2 = 42;
  const auto m = Fill(1);
  EXPECT_EQ(m.at("<F21>"), "Coil");
  EXPECT_EQ(m.at("<F28>"), "id");
  EXPECT_FALSE(m.at("<F22>").empty());
  // Maximum, minimum and mean stay empty for a text curve, while its name, unit and cursor readout
  // are filled.
  for (const char* f : {"<F25>", "<F26>", "<F27>"}) EXPECT_EQ(m.at(f), "") << f;
  EXPECT_EQ(Cursor1Texts[1][2], "T30");
  EXPECT_EQ(Cursor2Texts[1][2], "T40");
}

TEST(CylinderItemTable, ElevenItemsWithTheirTitles) {
  InitLanguageTexts();
  // The expected titles are the English ones, so the language is set here rather than taken from
  // whatever an earlier test left.
  LangIndex = 0;
  ASSERT_EQ(CylinderItems().size(), 11u);
  EXPECT_EQ(CylinderTitle(0), "Cylinder max pressure");
  EXPECT_EQ(CylinderTitle(4), "Cylinder pressure hold");
  EXPECT_EQ(CylinderTitle(5), "Cylinder startup frictional");
  EXPECT_EQ(CylinderTitle(10), "Cylinder hysteresis");
  EXPECT_EQ(CylinderItems()[10].action, CylinderAction::Hysteresis);
}

}  // namespace
}  // namespace zym

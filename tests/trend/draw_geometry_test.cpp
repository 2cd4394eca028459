// The arithmetic of the trend renderers: time texts, pixel positions, label
// formats, strip tops, limits, titles, grid steps, legend texts and boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include <string>

#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/time_labels.h"
#include "common/client/groups.h"

namespace zym {
namespace {

constexpr TDateTime kDay = EncodeTDateTime(2024, 3, 5, 0, 0, 0, 0);

TEST(TimeLabels, Texts) {
  const TDateTime t = EncodeTDateTime(2024, 3, 5, 9, 5, 3, 7);
  struct Case {
    const char* what;
    std::string got;
    const char* want;
  } cases[] = {
      {"multi-day time", TimeLabelText(t, {true, false}), "2024-03-05 09:05:03"},
      {"one-day time", TimeLabelText(t, {false, false}), "  09:05:03.007  "},
      {"microseconds", TimeLabelText(t + 0.000123 / 86400.0, {false, true}), "09:05:03.007123"},
      {"multi-day duration", DurationText(kDay + 1 + (2 * 3600 + 3 * 60 + 4) / 86400.0, kDay, {true, false}),
       "1 02:03:04"},
      {"one-day duration", DurationText(kDay + 0.5 / 86400.0, kDay, {false, false}), "  00:00:00.500  "},
      {"duration with microseconds", DurationText(kDay + 0.5000071 / 86400.0, kDay, {false, true}),
       "00:00:00.500007"},
      {"date and time", DateTimeLabelText(t, {false, false}), "  2024-03-05 09:05:03.007  "},
      {"date and time with microseconds", DateTimeLabelText(t, {false, true}), "2024-03-05 09:05:03.007000"},
      {"date and time multi-day", DateTimeLabelText(t, {true, true}), "2024-03-05 09:05:03"},
      {"midnight", TimeLabelText(kDay, {false, false}), "  00:00:00.000  "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(TimeLabels, LoadedSpanDecidesTheForm) {
  MutexLock lock(WorkspaceMutex);
  ResetTrendWorkspace();
  const TDateTime t = EncodeTDateTime(2024, 3, 5, 9, 5, 3, 7);
  DataStart = kDay;
  DataEnd = kDay + 1.5;
  EXPECT_EQ(TimeLabelText(t), "2024-03-05 09:05:03");
  DataEnd = kDay + 23.0 / 24;
  EXPECT_EQ(TimeLabelText(t), "  09:05:03.007  ");
  ResetTrendWorkspace();
}

TEST(DrawGeometry, ValueToPixel) {
  struct Case {
    int a, b;
    double hi, lo, v;
    int want;
  } cases[] = {
      {0, 99, 5, 5, 3, 0},        // hi = lo
      {10, 99, 1, 5, 3, 10},      // hi < lo
      {10, 99, 5, 1, 1, 10},      // v <= lo
      {10, 99, 5, 1, 7, 99},      // v >= hi
      {0, 100, 2, 0, 1.5, 75},
      {0, 100, 3, 0, 1, 33},      // truncated
      {0, 100, 3, 0, NAN, 0},     // not a number: a
  };
  for (const auto& c : cases)
    EXPECT_EQ(ValueToPixel(c.a, c.b, c.hi, c.lo, c.v), c.want) << c.a << " " << c.b << " " << c.v;
}

TEST(DrawGeometry, PixelMapping) {
  // E = 4 with a Y factor of 0.96 and H = 200: minimum at 196, maximum at 4.
  const YMapping m = MakeYMapping(10.0, 0.0, 0.96f, 200, 0);
  EXPECT_EQ(m.Y(0.0f), 196);
  EXPECT_EQ(m.Y(10.0f), 4);
  // A flat range [1, 1 + 1e-10] puts the curve on the bottom margin.
  EXPECT_EQ(MakeYMapping(1.0 + 1e-10, 1.0, 0.96f, 200, 0).Y(1.0f), 196);
  // Shift 5000 moves up H div 2; negative shifts truncate toward zero.
  EXPECT_EQ(MakeYMapping(10.0, 0.0, 0.96f, 200, 5000).Y(0.0f), 96);
  EXPECT_EQ(ShiftPixels(-15, 1000), -1);
  // Far values saturate, never overflow.
  EXPECT_EQ(m.Y(3e38f), -kPixelLimit);
  EXPECT_EQ(m.Y(-3e38f), kPixelLimit);
  // The value at a row inverts the mapping (without the rounding).
  EXPECT_NEAR(ValueAtRow(10.0, 0.0, 0.96f, 200, 196, 0), 0.0, 1e-6);
  EXPECT_NEAR(ValueAtRow(10.0, 0.0, 0.96f, 200, 100, 0), 5.0, 1e-6);
}

TEST(DrawGeometry, LabelFormats) {
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {ScaleLabelText(12.345, 100), "12.35"},     {ScaleLabelText(512.34, 1000), "512.3"},
      {ScaleLabelText(5123.4, 10000), "5123"},    {ScaleLabelText(52345, 60000), "5e+4"},
      {GridLabelText(1.23456), "1.235"},          {GridLabelText(999999.99), "999999.990"},
      {GridLabelText(-1234567.0), "-1.235e+6"},   {FrequencyLabelText(0, false), "1.000 Hz"},
      {FrequencyLabelText(0, true), "1000.0 ms"}, {FrequencyLabelText(50, true), "20.0 ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

class AreaGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetTrendDrawState();
  }
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetTrendDrawState();
    OpenedDataFiles.clear();
    OpenedDataFileCount = 0;
    ConfigMode = 0;
  }
  static TAreaCurve& Put(int a, int c, uint8_t cls, int s = 0) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = AreaCurves[a][c];
    k.Port = 1;
    k.Channel = static_cast<int16_t>(c);
    k.SignalIndex = static_cast<int16_t>(s ? s : c);
    k.CurveClass = cls;
    GrowSignalArrays(k.SignalIndex);
    DisplaySignals[k.SignalIndex].Count = 10;  // loaded
    AreaCurveCount[a] = std::max(AreaCurveCount[a], c);
    AreasInUse = std::max(AreasInUse, a);
    return k;
  }
};

TEST_F(AreaGeometry, BoolStripTop) {
  MutexLock lock(WorkspaceMutex);
  // A text curve followed by an analog and a Boolean curve.
  Put(1, 1, kClassText);
  Put(1, 2, kClassAnalog);
  Put(1, 3, kClassBool);
  EXPECT_EQ(BoolStripTop(1, 1, 200, 0), 178);  // one strip pitch (6 + 3) above the Boolean
  EXPECT_EQ(BoolStripTop(1, 3, 200, 0), 187);
  EXPECT_EQ(BoolStripTop(1, 3, 200, 1), 178);  // the navigator's extra row
  EXPECT_EQ(BoolStripTop(1, 2, 200, 0), 200 - 9 * 2 - 13);  // analog: k = 0
  // The report form: 10 pixels per following strip curve.
  EXPECT_EQ(ReportBoolStripTop(1, 1, 200, 0), 177);
  EXPECT_EQ(ReportBoolStripTop(1, 3, 200, 0), 187);
  EXPECT_EQ(ReportBoolStripTop(1, 3, 200, 2), 167);
}

TEST_F(AreaGeometry, ApplyAreaLimits) {
  MutexLock lock(WorkspaceMutex);
  TAreaCurve& k = Put(1, 1, kClassAnalog);
  struct Case {
    float target, hh, hi, lo, ll;
  } cases[] = {{200, 204, 202, 198, 196}, {-200, -196, -198, -202, -204}};
  for (const auto& c : cases) {
    GraphAreas[1].LimitHH = GraphAreas[1].LimitHI = GraphAreas[1].LimitLO = GraphAreas[1].LimitLL = 0;
    k.LimitTarget = c.target;
    ApplyAreaLimits(1, 1);
    const float hh = k.HH, hi = k.HI, lo = k.LO, ll = k.LL;
    EXPECT_FLOAT_EQ(hh, c.hh);
    EXPECT_FLOAT_EQ(hi, c.hi);
    EXPECT_FLOAT_EQ(lo, c.lo);
    EXPECT_FLOAT_EQ(ll, c.ll);
    const float ahh = GraphAreas[1].LimitHH, all = GraphAreas[1].LimitLL;
    EXPECT_EQ(ahh, 2);  // the area's percents were set
    EXPECT_EQ(all, -2);
  }
  GraphAreas[1].LimitAbsolute = 1;
  GraphAreas[1].LimitHH = 9;
  ApplyAreaLimits(1, 1);
  const float hh = k.HH;
  EXPECT_EQ(hh, 9);
}

TEST(DrawGeometry, LegendWidthAndPlotX) {
  EXPECT_EQ(LegendWidth("1234567", false), 50);
  EXPECT_EQ(LegendWidth(std::string(20, 'x'), false), 100);
  EXPECT_EQ(LegendWidth(std::string(20, 'x'), true), 50);
  TPanelLayout L;
  L.PanelMargin = 1;
  L.ButtonStripWidth = 16;
  L.ScaleMargin = 60;
  L.PlotWidth = 300;
  L.BarGraphWidth = 0;
  L.AreaBitmapWidth = 376;
  EXPECT_EQ(PlotX(1 + 16 + 60 + 25, L), 25);            // column 1
  EXPECT_EQ(PlotX(1 + 376 + 16 + 60 + 40, L), 40);      // column 2
  EXPECT_EQ(PlotX(1 + 2 * 376 + 16 + 60 + 7, L), 7);    // column 3
}

TEST(DrawGeometry, Titles) {
  TGraphArea g{};
  EXPECT_EQ(AreaTitleText(g), "");
  EXPECT_EQ(AreaKindTitleText(g), "");
  g.FFTAmplitude = 1;
  g.FFTLines = 1024;
  EXPECT_EQ(AreaTitleText(g), "FFT:Amplitude 1024");
  g.FFTType = 5;
  EXPECT_EQ(AreaTitleText(g), "FFT:Fundamental frequency");
  // An FFT area also marked Time Align: both titles say "Time Align".
  g.TimeAlign = 1;
  EXPECT_EQ(AreaTitleText(g), "Time Align");
  EXPECT_EQ(AreaKindTitleText(g), "Time Align");
  TGraphArea d{};
  d.Derivative = 1;
  d.PT1 = 1;
  EXPECT_EQ(AreaTitleText(d), "Derivative");      // last wins
  EXPECT_EQ(AreaKindTitleText(d), "Acceleration");  // first wins
}

TEST(DrawGeometry, GridSteps) {
  // GridTimeStep 0 gives no step, no line and no label.
  EXPECT_TRUE(GridSteps(0, 10, 0, 900).empty());
  EXPECT_TRUE(TimeGridLineXs(0, 10, 0, 900, 9000, 76).empty());
  // One step per 100 pixels: lines at every half step strictly inside the plot.
  const auto xs = TimeGridLineXs(1000, 10, 0, 300, 3000, 76);
  std::vector<int> got = xs;
  std::sort(got.begin(), got.end());
  got.erase(std::unique(got.begin(), got.end()), got.end());
  EXPECT_EQ(got, (std::vector<int>{126, 176, 226, 276, 326}));
  for (int x : xs) {
    EXPECT_GT(x, 76);
    EXPECT_LT(x, 376);
  }
  // A first offset of many steps left of the plot (kept from a coarser grid
  // while a fine one is drawn): the steps near the plot only, whose lines are
  // those of the same grid without the offset. Every step left of the plot
  // costs a label's measuring when the time row is drawn.
  const double step = 0.125, mspp = 1.0 / 1024;  // 128 pixels a step, exact in binary
  const auto far = GridSteps(step, mspp, -20000, 1000);
  ASSERT_FALSE(far.empty());
  EXPECT_LT(far.size(), 20u);
  EXPECT_LT(far.front().p, 0);
  EXPECT_GT(far.back().p, 1000 - 128);
  EXPECT_EQ(TimeGridLineXs(step, mspp, -20000, 1000, 1000 * mspp, 76),
            TimeGridLineXs(step, mspp, 0, 1000, 1000 * mspp, 76));
}

// The time row labels only the steps whose line lies under the plot: a
// step left of it (an offset kept from playback) or right of it names a
// time the plot does not show.
TEST(DrawGeometry, LabelledGridSteps) {
  struct Case {
    const char* what;
    double step, mspp, first;
    int w;
    std::vector<int> ks;  // the labelled steps
  };
  const Case cases[] = {
      // 100 pixels a step on a 300-pixel plot: lines at 0, 100, 200, 300.
      {"no offset: the left edge's own time, then each line", 1000, 10, 0, 300, {0, 1, 2, 3}},
      // -450 ms: step 0 at -45 px, left of the plot.
      {"the first line left of the plot", 1000, 10, -450, 300, {1, 2, 3}},
      {"an offset of almost a step", 1000, 10, -999, 300, {1, 2, 3}},
      {"lines moved right", 1000, 10, 250, 300, {0, 1, 2}},
      {"the last line past the right edge", 1000, 10, 0, 299, {0, 1, 2}},
      {"no steps", 0, 10, 0, 300, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> ks;
    for (const GridStep& s : LabelledGridSteps(c.step, c.mspp, c.first, c.w)) {
      ks.push_back(s.k);
      EXPECT_GE(s.p, 0);
      EXPECT_LE(s.p, c.w);
    }
    EXPECT_EQ(ks, c.ks);
  }
}

// The legend's difference of the values at x1 and x2 is that of the two
// values as numbers: near the ends of the 32-bit range it is -6e38, no
// infinity.
TEST_F(AreaGeometry, LegendDifferenceBeyondTheFloatRange) {
  MutexLock lock(WorkspaceMutex);
  TAreaCurve& a = Put(1, 1, kClassAnalog);
  a.Unit = "kN";
  a.Decimals = 2;
  Cursor1Values[1][1] = 3e38f;
  Cursor2Values[1][1] = -3e38f;
  LastDrawnValue[1][1] = 1.5f;
  EXPECT_EQ(LegendValueText(1, 1), "[3.000E+038  -3.000E+038  -6.000E+038  1.500kN]");
}

TEST_F(AreaGeometry, LegendTexts) {
  MutexLock lock(WorkspaceMutex);
  TAreaCurve& b = Put(1, 1, kClassBool);
  b.Name = "  Valve ";
  Cursor1Values[1][1] = 1;
  Cursor2Values[1][1] = 0;
  LastDrawnValue[1][1] = 1;
  EXPECT_EQ(LegendValueText(1, 1), "[1  0  -1  1]");
  EXPECT_EQ(LegendBoxText(1, 1), "[1.1]Valve");
  // No number where there is no value: x1 meets no sample, nothing drawn.
  b.CursorIndex[1] = -1;
  EXPECT_EQ(LegendValueText(1, 1), "[  0    1]");
  LastDrawnValue[1][1] = std::numeric_limits<float>::quiet_NaN();
  b.CursorIndex[2] = -1;
  EXPECT_EQ(LegendValueText(1, 1), "[      ]");

  TAreaCurve& a = Put(1, 2, kClassAnalog);
  a.Name = "Speed";
  a.Unit = "m/s";
  a.Decimals = 2;
  a.Note = "main";
  LastDrawnValue[1][2] = 2.5f;
  EXPECT_EQ(LegendBoxText(1, 2), "[1:2]Speed:main[2.500m/s]");
  GraphAreas[1].FFTdB = 1;
  EXPECT_EQ(LegendValueText(1, 2).substr(LegendValueText(1, 2).size() - 3), "DB]");
  // Without samples (its signal is not in the open recording) a curve has
  // no values to show, whatever an earlier recording left.
  DisplaySignals[a.SignalIndex].Count = 0;
  EXPECT_EQ(LegendValueText(1, 2), "");
  DisplaySignals[a.SignalIndex].Count = 10;

  // Under ConfigMode 3 the data file's leading digits stand before the name.
  TAreaCurve& s = Put(1, 3, kClassAnalog);
  s.Port = 3;
  s.Channel = 7;
  s.Name = "Speed";
  s.FileRow = 0;
  OpenedDataFiles.resize(1);
  OpenedDataFiles[0].FileName = "/data/20240305_Line.dat";
  OpenedDataFileCount = 1;
  ConfigMode = 3;
  EXPECT_EQ(LegendNameText(1, 3), "[3:7]20240305.Speed");
  ConfigMode = 2;
  EXPECT_EQ(LegendNameText(1, 3), "[3:7]Speed");
}

TEST_F(AreaGeometry, LegendBoxesAndAxisMarks) {
  MutexLock lock(WorkspaceMutex);
  for (int c = 1; c <= 10; ++c) Put(1, c, kClassAnalog).AxisNo = static_cast<int16_t>(c);
  AreaCurves[1][3].AxisNo = 1;
  GraphAreas[1].Height = 100;
  PanelLayout.AreaPlotX[1] = 77;
  PanelLayout.AreaBottom[1] = 101;
  UpdateLegendBoxes(1, false);
  // 12 x c < 100: lines and boxes for curves 1..8 only.
  for (int c = 1; c <= 10; ++c) EXPECT_EQ(LegendLineShown(1, c, 100), c <= 8) << c;
  EXPECT_EQ(LegendBoxes[1][8].Upper.Left, 100);
  EXPECT_EQ(LegendBoxes[1][9].Upper.Left, 0);  // never set
  const TLegendBoxes& b = LegendBoxes[1][2];
  EXPECT_EQ(b.Upper, (TAreaRect{100, 1 + 16 + 7, 100 + LegendWidth(LegendBoxText(1, 2), false), 1 + 16 + 7 + 8}));
  EXPECT_EQ(b.Lower.Top, 1 + 16 + 7 + 9);
  EXPECT_EQ(b.Lower.Bottom, 1 + 16 + 7 + 17);
  UpdateLegendBoxes(1, true);
  EXPECT_EQ(LegendBoxes[1][2].Upper.Right, 150);
  // Curve 3 shares curve 1's axis: the bracket runs from line 1.
  EXPECT_EQ(LegendAxisMark(1, 1), -1);
  EXPECT_EQ(LegendAxisMark(1, 3), 1);
  EXPECT_EQ(LegendAxisMark(1, 2), -1);
}

}  // namespace
}  // namespace zym

// The statistics between the cursors and the grid table filled from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

#include "client/trend/cursor_statistics.h"
#include "common/client/language_texts.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

class CursorStats : public testing::TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    MutexLock lock(WorkspaceMutex);
    StatisticsGrid = StatisticsGridTable{};
    GridRowCurve = {};
    // Panel x is plot x; 100 pixels of 1 ms over samples 0..99.
    TPanelLayout& L = PanelLayout;
    L.PanelMargin = 0;
    L.ButtonStripWidth = 0;
    L.ScaleMargin = 0;
    L.PlotWidth = 100;
    L.AreaBitmapWidth = 10000;
    PlotWidth = 100;
    PlaybackStopped = -1;
    MonitoringOn = 0;
    CursorsOn = true;
  }
  void TearDown() override {
    {
      MutexLock lock(WorkspaceMutex);
      StatisticsGrid = StatisticsGridTable{};
      SetSpcForm(nullptr);
    }
    MonitoringOn = 0;
    PlaybackStopped = -1;
    TrendWorkspace::TearDown();
  }
  // Curve [a][c] over `samples` at 1 ms, all visible, one sample a pixel.
  static TAreaCurve& Ramp(int a, int c, int si, std::vector<float> samples) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = Put(a, c, si, std::move(samples), 1.0);
    TDisplaySignal& d = DisplaySignals[si];
    // Sample i at i - 1 ms, the window from 0: plot x (time x - 1 ms)
    // stands for sample x, and the window's 99 ms come out as exactly 99 ms.
    d.StartTime = -1 / kMsPerDay;
    d.MsPerPixel = 1;
    // A plain area's window is the view.
    GraphAreas[a].OwnStart = ViewStart = 0;
    GraphAreas[a].OwnEnd = ViewEnd = 99 / kMsPerDay;
    k.HH = 1e6f;
    k.HI = 1e5f;
    k.LO = -1e5f;
    k.LL = -1e6f;
    k.Alarm = "1";  // its alarm checking on
    return k;
  }
  static std::vector<float> Indices(int n) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
  }
  static void Cursors(int x1, int x2) REQUIRES(WorkspaceMutex) {
    CursorX1 = x1;
    CursorX2 = x2;
  }
  static const GridRow& Row(int r) REQUIRES(WorkspaceMutex) { return StatisticsGrid.rows.at(r); }
};

TEST_F(CursorStats, TimeAreaCountsTheSamplesBetweenTheCursors) {
  MutexLock lock(WorkspaceMutex);
  Ramp(1, 1, 2, Indices(100));
  for (auto [x1, x2] : {std::pair{10, 20}, std::pair{20, 10}}) {
    Cursors(x1, x2);
    CursorStatistics();
    const TAreaCurve& k = AreaCurves[1][1];
    EXPECT_EQ(k.StatCount, 10) << x1;  // samples 10..19
    EXPECT_DOUBLE_EQ(k.StatSum, 145);
    EXPECT_DOUBLE_EQ(k.StatMean, 14.5);
    EXPECT_DOUBLE_EQ(k.StatMax, 19);
    EXPECT_DOUBLE_EQ(k.StatMin, 10);
    EXPECT_DOUBLE_EQ(k.StatVariance, 8.25);
    EXPECT_DOUBLE_EQ(k.StatStdDev, std::sqrt(8.25));
    EXPECT_NEAR(k.StatSkewness, 0, 1e-12);
    EXPECT_NEAR(k.StatKurtosis, 1.7757575757575757, 1e-12);
    // 10..19 sorted: 12 + 0.25, 14 + 0.5, 16 + 0.75.
    EXPECT_DOUBLE_EQ(k.StatQ1, 12.25);
    EXPECT_DOUBLE_EQ(k.StatMedian, 14.5);
    EXPECT_DOUBLE_EQ(k.StatQ3, 16.75);
  }
}

// The samples between the cursors follow the area's window, not what the
// last picture drawn of the curve (a report at another width, the
// navigator over the whole span) left in its display signal.
TEST_F(CursorStats, AnotherPictureOfTheCurveChangesNothingBetweenTheCursors) {
  MutexLock lock(WorkspaceMutex);
  Ramp(1, 1, 2, Indices(100));
  Cursors(10, 20);
  CursorStatistics();
  RefreshStatisticsGrid();
  const GridRow before = Row(1);
  ASSERT_EQ(before[12], "10");
  TDisplaySignal& d = DisplaySignals[2];
  for (auto [first, msPerPixel] : {std::pair{0, 3.0}, std::pair{40, 1.0}, std::pair{0, 0.0}}) {
    d.FirstVisible = first;
    d.MsPerPixel = msPerPixel;
    CursorStatistics();
    RefreshStatisticsGrid();
    EXPECT_EQ(Row(1), before) << first << " " << msPerPixel;
  }
}

// An area whose picture waits (out of view) or was drawn for another view
// still has its cursors read on the present view: its window follows.
TEST_F(CursorStats, AnAreaNotDrawnSinceTheViewMovedIsReadOnTheView) {
  MutexLock lock(WorkspaceMutex);
  Ramp(1, 1, 2, Indices(100));
  Cursors(10, 20);
  CursorStatistics();
  RefreshStatisticsGrid();
  const GridRow drawn = Row(1);
  // The window of an older view left in the area.
  GraphAreas[1].OwnStart = 40 / kMsPerDay;
  GraphAreas[1].OwnEnd = 60 / kMsPerDay;
  CursorStatistics();
  RefreshStatisticsGrid();
  EXPECT_EQ(Row(1), drawn);
  EXPECT_EQ(AreaCurves[1][1].StatCount, 10);
}

// The p-quantile of the values, sorted: h = (n - 1) p, between the values
// at floor(h) and the next.
double SortedQuartile(std::vector<double> v, int quarters) {
  std::sort(v.begin(), v.end());
  const double h = (static_cast<double>(v.size()) - 1) * quarters / 4.0;
  const std::size_t j = static_cast<std::size_t>(h);
  const double g = h - static_cast<double>(j);
  return g == 0 ? v[j] : v[j] + g * (v[j + 1] - v[j]);
}

// Q1, median and Q3 are those of the counted values sorted, whatever their
// order in time: a falling ramp, a saw that wraps between the cursors, a
// curve of an X-Y area, the signed magnitudes of a filter area. In the
// grid with the curve's decimals.
TEST_F(CursorStats, QuartilesAreThoseOfTheSortedCountedValues) {
  MutexLock lock(WorkspaceMutex);
  std::vector<float> falling = Indices(100);
  for (float& x : falling) x = 100 - x;
  // A saw from 77.80 up by 1.15 a sample, wrapping to 0.80 at sample 20.
  std::vector<float> saw(100);
  for (int i = 0; i < 100; ++i) saw[i] = static_cast<float>(std::fmod(77.8 + 1.15 * i, 100.0));
  struct Case {
    const char* what;
    const std::vector<float>* values;
    int x1, x2;  // samples x1 .. x2 - 1 count
  } cases[] = {{"falling", &falling, 10, 20}, {"saw across its wrap", &saw, 5, 41}, {"saw, seven samples", &saw, 16, 23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ramp(1, 1, 2, *c.values).Decimals = 2;
    Cursors(c.x1, c.x2);
    CursorStatistics();
    RefreshStatisticsGrid();
    const std::vector<double> counted(c.values->begin() + c.x1, c.values->begin() + c.x2);
    const TAreaCurve& k = AreaCurves[1][1];
    ASSERT_EQ(k.StatCount, static_cast<int32_t>(counted.size()));
    EXPECT_DOUBLE_EQ(k.StatQ1, SortedQuartile(counted, 1));
    EXPECT_DOUBLE_EQ(k.StatMedian, SortedQuartile(counted, 2));
    EXPECT_DOUBLE_EQ(k.StatQ3, SortedQuartile(counted, 3));
    for (auto [column, quarters] : {std::pair{18, 1}, std::pair{19, 2}, std::pair{20, 3}}) {
      const std::string cell = Row(1)[column];
      const double shown = std::strtod(cell.c_str(), nullptr);
      EXPECT_NEAR(shown, SortedQuartile(counted, quarters), 0.0005 + 1e-9) << column << ": " << cell;
    }
  }
  // X-Y: X runs 0..99 over the plot, so plot x stands for X = x - 1; the
  // cursors at X 20 and 40 count samples 20..39 of the second curve.
  ResetTrendWorkspace();
  PlotWidth = 100;
  CursorsOn = true;
  std::vector<float> y(100);
  for (int i = 0; i < 100; ++i) y[i] = static_cast<float>((i * 37) % 23) - 7.5f;
  Put(1, 1, 2, Indices(100), 1.0);
  Put(1, 2, 3, y, 1.0);
  GraphAreas[1].XY = 1;
  DisplaySignals[2].ShownMin = 0;
  DisplaySignals[2].ShownMax = 99;
  Cursors(21, 41);
  CursorStatistics();
  const std::vector<double> counted(y.begin() + 20, y.begin() + 40);
  const TAreaCurve& k = AreaCurves[1][2];
  ASSERT_EQ(k.StatCount, 20);
  EXPECT_DOUBLE_EQ(k.StatQ1, SortedQuartile(counted, 1));
  EXPECT_DOUBLE_EQ(k.StatMedian, SortedQuartile(counted, 2));
  EXPECT_DOUBLE_EQ(k.StatQ3, SortedQuartile(counted, 3));
}

// Each statistics cell of the grid is the double figure of the counted
// samples to the digits it shows, also where a 32-bit float would give "0"
// or "INF": a variance of 1e-57, squares of 1e20, spans and sums near
// 3.4e38. The figures are worked out here from the fixture in double.
TEST_F(CursorStats, GridCellsShowTheDoubleFiguresAtExtremeMagnitudes) {
  MutexLock lock(WorkspaceMutex);
  struct Case {
    const char* what;
    std::vector<float> values;
  } cases[] = {
      {"tiny swings", {3.1e-29f, -2.4e-29f, 0.7e-29f, 5.0e-29f, -1.9e-29f, 2.2e-29f}},
      {"about 1e20", {1e20f, -1e20f, 3e19f, -7e19f, 1e20f}},
      {"near the float's ends", {3e38f, -3e38f, 1.5e38f, -2.9e38f}},
      {"ordinary", {12.5f, 13.25f, 11.0f, 12.75f, 12.125f}},
  };
  // A cell read as a number, with half a unit of its last digit ("8.20E-058":
  // 0.005e-58); NaN when it is no finite number.
  const auto read = [](const std::string& cell, double& halfUnit) {
    char* end = nullptr;
    const double v = std::strtod(cell.c_str(), &end);
    if (cell.empty() || *end != 0 || !std::isfinite(v)) return std::nan("");
    const std::size_t e = cell.find('E'), point = cell.find('.');
    const std::string mantissa = cell.substr(0, e);
    const int decimals = point == std::string::npos || point > e ? 0 : static_cast<int>(mantissa.size() - point - 1);
    const int exponent = e == std::string::npos ? 0 : std::atoi(cell.c_str() + e + 1);
    halfUnit = 0.5 * std::pow(10.0, exponent - decimals);
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float>& v = c.values;
    const int n = static_cast<int>(v.size());
    // Samples 10.. hold the case; around them its first value negated.
    std::vector<float> samples(100, -v[0]);
    std::copy(v.begin(), v.end(), samples.begin() + 10);
    Ramp(1, 1, 2, samples);
    Cursors(10, 10 + n);
    CursorStatistics();
    RefreshStatisticsGrid();
    double max = -INFINITY, min = INFINITY, sum = 0;
    for (float x : v) {
      max = std::max<double>(max, x);
      min = std::min<double>(min, x);
      sum += x;
    }
    const double mean = sum / n;
    double m2 = 0, m3 = 0, m4 = 0;
    for (float x : v) {
      const double d = x - mean;
      m2 += d * d;
      m3 += d * d * d;
      m4 += d * d * d * d;
    }
    const double variance = m2 / n;
    const std::vector<double> counted(v.begin(), v.end());
    const double y1 = v[0], y2 = -static_cast<double>(v[0]);
    const std::pair<int, double> figures[] = {
        {5, y1},          {6, y2},        {7, y2 - y1},
        {8, max},         {9, min},       {10, max - min},
        {11, sum},        {13, mean},     {14, variance},
        {15, std::sqrt(variance)},        {16, m3 / n / std::pow(variance, 1.5)},
        {17, m4 / n / (variance * variance)},
        {18, SortedQuartile(counted, 1)}, {19, SortedQuartile(counted, 2)}, {20, SortedQuartile(counted, 3)}};
    EXPECT_EQ(Row(1)[12], std::to_string(n));
    for (auto [column, figure] : figures) {
      const std::string cell = Row(1)[column];
      double halfUnit = 0;
      const double shown = read(cell, halfUnit);
      SCOPED_TRACE(::testing::Message() << "column " << column << " \"" << cell << "\" for " << figure);
      ASSERT_FALSE(std::isnan(shown)) << "a finite number";
      EXPECT_LE(std::fabs(shown - figure), halfUnit * (1 + 1e-9) + 1e-12 * std::fabs(figure));
      if (figure != 0) EXPECT_GT(shown * figure, 0) << "no 0 for a figure that is none, no sign lost";
    }
  }
}

// Cursors over more than the statistics limit (longer than the statistics
// time and more samples than 600,000 of the area's first curve, or an X-Y
// span beyond the time): nothing is computed, and the Num cell says so
// with its reason beside it, rather than a 0 that says "no samples". Within
// the limit again, the samples count.
TEST_F(CursorStats, ASpanOverTheLimitSaysItIsNotComputed) {
  InitLanguageTexts();
  MutexLock lock(WorkspaceMutex);
  // Area 1: a time area whose first curve runs at 1 ns, so that 10 ms of it
  // are 10,000,000 samples; area 2: an X-Y area over 100 samples of 1 ms.
  TAreaCurve& fast = Ramp(1, 1, 2, Indices(100));
  fast.Period = 1e-6;
  Put(2, 1, 3, Indices(100), 1.0);
  Put(2, 2, 4, Indices(100), 1.0);
  GraphAreas[2].XY = 1;
  DisplaySignals[3].ShownMin = 0;
  DisplaySignals[3].ShownMax = 99;
  AreasInUse = 2;
  Cursors(10, 20);  // 10 ms; X 9 .. 19
  const std::string notComputed = CurrentLangStr().Label[kNotComputedText];
  ASSERT_FALSE(notComputed.empty());
  ASSERT_FALSE(CurrentLangStr().Label[kNotComputedHint].empty());
  StatTime = 5;  // ms
  CursorStatistics();
  RefreshStatisticsGrid();
  for (int r : {1, 2, 3}) {
    SCOPED_TRACE(r);
    const GridRow& row = Row(r);
    EXPECT_EQ(row[12], notComputed);
    for (int col = 8; col <= 27; ++col)
      if (col != 12) EXPECT_EQ(row[col], "") << col;
    EXPECT_FALSE(row[2].empty()) << "the cursor positions stay";
  }
  StatTime = kDefaultStatTime;
  fast.Period = 1;
  CursorStatistics();
  RefreshStatisticsGrid();
  EXPECT_EQ(Row(1)[12], "10");
  // X 9 .. 19: sample 9 (from which X crosses 9) and those above 9 below 19.
  EXPECT_EQ(Row(2)[12], "10");
  EXPECT_EQ(Row(3)[12], "10");
}

TEST_F(CursorStats, CursorsOffOrTheOnlineRefreshComputeNothing) {
  MutexLock lock(WorkspaceMutex);
  Ramp(1, 1, 2, Indices(100)).StatCount = 77;
  Cursors(10, 20);
  CursorsOn = false;
  CursorStatistics();
  EXPECT_EQ(AreaCurves[1][1].StatCount, 77);
  CursorsOn = true;
  OnlineRefreshBusy = true;
  CursorStatistics();
  OnlineRefreshBusy = false;
  EXPECT_EQ(AreaCurves[1][1].StatCount, 77);
  EXPECT_FALSE(OnlineWaitFlags[kWaitCursorStatistics].load());
}

TEST_F(CursorStats, TheTwoDynamicSwitchesWhilePlayingOnline) {
  MutexLock lock(WorkspaceMutex);
  struct Case {
    int monitoring, stopped;
    bool dynamic, want;
  };
  const Case cases[] = {
      {0, 0, false, true}, {1, -1, false, true}, {1, 0, false, false}, {1, 0, true, true},
  };
  for (const Case& c : cases) {
    MonitoringOn = c.monitoring;
    PlaybackStopped = c.stopped;
    EXPECT_EQ(StatisticsEnabled(c.dynamic), c.want) << c.monitoring << c.stopped << c.dynamic;
  }
  // Online and playing: the grid values follow DynamicGridRefreshOn, the
  // statistics DynamicStatOn.
  Ramp(1, 1, 2, Indices(100));
  Cursors(10, 20);
  DynamicStatOn = false;
  DynamicGridRefreshOn = true;
  CursorStatistics();
  RefreshStatisticsGrid();
  EXPECT_EQ(AreaCurves[1][1].StatCount, 0);
  EXPECT_EQ(Row(1)[5], "10");
  EXPECT_EQ(Row(1)[12], "");
  DynamicStatOn = true;
  CursorStatistics();
  RefreshStatisticsGrid();
  EXPECT_EQ(Row(1)[12], "10");
  // Values switched off: their cells are emptied once.
  DynamicGridRefreshOn = false;
  RefreshStatisticsGrid();
  for (int c = 2; c <= 29; ++c) EXPECT_EQ(Row(1)[c], "") << c;
  EXPECT_EQ(Row(1)[1], "[0:2]S1");
  EXPECT_EQ(Row(1)[0], "1");
}

// Whenever the statistics are computed the grid shows moments, never the
// raw sums: stopped, a recording playing, live with dynamic statistics.
TEST_F(CursorStats, PlayingOrStoppedTheGridShowsFinishedMoments) {
  MutexLock lock(WorkspaceMutex);
  struct Case {
    const char* what;
    int monitoring, stopped;
    bool dynamic;
  };
  for (const Case& c : {Case{"stopped", 0, -1, false}, Case{"a recording playing", 0, 0, false},
                        Case{"live, paused", -1, -1, false}, Case{"live with dynamic stat", -1, 0, true}}) {
    SCOPED_TRACE(c.what);
    MonitoringOn = c.monitoring;
    PlaybackStopped = c.stopped;
    DynamicStatOn = c.dynamic;
    Ramp(1, 1, 2, Indices(100));
    Cursors(10, 20);
    CursorStatistics();
    RefreshStatisticsGrid();
    // Samples 8..17: variance 8.25.
    EXPECT_EQ(Row(1)[12], "10");
    EXPECT_EQ(Row(1)[14], "8.250");
    EXPECT_EQ(Row(1)[15], "2.872");
  }
  DynamicStatOn = false;
}

// Many long curves are computed on several threads at once; each prints the
// same digits as when it is computed alone, also on data whose sums depend on
// the order of their additions (large offsets, cancelling swings, tiny
// steps, an infinity).
TEST_F(CursorStats, CurvesComputedTogetherPrintWhatEachPrintsAlone) {
  constexpr int kAreas = 3, kCurves = 8, kSamples = 60000;
  const auto awkward = [](int which) {
    std::vector<float> v(kSamples);
    uint32_t r = 12345u + static_cast<uint32_t>(which) * 7919u;
    for (int i = 0; i < kSamples; ++i) {
      r = r * 1664525u + 1013904223u;
      const float noise = static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
      switch (which % 4) {
        case 0: v[i] = 1.0e7f + noise * 3; break;                           // offset far above the swing
        case 1: v[i] = (i % 2 ? 1.0e6f : -1.0e6f) + noise * 1e-3f; break;  // cancelling
        case 2: v[i] = noise * 1e-6f + (i % 1000 == 0 ? 5e4f : 0); break;  // tiny, with spikes
        default: v[i] = i == kSamples / 2 ? std::numeric_limits<float>::infinity() : noise * 1e9f; break;
      }
    }
    return v;
  };
  const auto place = [&](int a, int c, int si, int which) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = Ramp(a, c, si, awkward(which));
    DisplaySignals[si].MsPerPixel = kSamples / 100.0;
    GraphAreas[a].OwnEnd = ViewEnd = (kSamples - 1) / kMsPerDay;
    k.HH = 1e6f;
    k.HI = 0.5f;
    k.LO = -0.5f;
    k.LL = -1e6f;
  };
  MutexLock lock(WorkspaceMutex);
  StatTime = 1e12;
  Cursors(3, 97);
  std::map<std::pair<int, int>, GridRow> together;
  for (int a = 1; a <= kAreas; ++a)
    for (int c = 1; c <= kCurves; ++c) place(a, c, 1 + (a - 1) * kCurves + c, (a - 1) * kCurves + c);
  AreasInUse = kAreas;
  CursorStatistics();
  RefreshStatisticsGrid();
  for (int r = 1; r < static_cast<int>(StatisticsGrid.rows.size()); ++r)
    if (GridRowCurve[r].Area > 0) together[{GridRowCurve[r].Area, GridRowCurve[r].Slot}] = Row(r);
  ASSERT_EQ(together.size(), static_cast<std::size_t>(kAreas * kCurves));
  ASSERT_GT(AreaCurves[1][1].StatCount, kSamples * 9 / 10);

  const TPanelLayout layout = PanelLayout;
  for (int a = 1; a <= kAreas; ++a)
    for (int c = 1; c <= kCurves; ++c) {
      ResetTrendWorkspace();
      StatisticsGrid = StatisticsGridTable{};
      GridRowCurve = {};
      PanelLayout = layout;
      PlotWidth = 100;
      CursorsOn = true;
      StatTime = 1e12;
      Cursors(3, 97);
      place(1, 1, 2, (a - 1) * kCurves + c);
      AreasInUse = 1;
      CursorStatistics();
      RefreshStatisticsGrid();
      const GridRow& expected = together[std::pair{a, c}];
      GridRow alone = Row(1);
      alone[0] = expected[0];  // the row and the name of its slot
      alone[1] = expected[1];
      EXPECT_EQ(alone, expected) << "area " << a << ", curve " << c;
    }
}

// The figures of a sample range are those of its two sums lanes (samples at
// even and at odd distance from the first), each added in sample order, to
// the last bit; extremes (the first of equal zeros) and class counts are
// those of one pass in sample order; and the grid prints what a plain
// one-lane pass in sample order prints. Ranges of every length modulo four,
// from either parity, short and long, over awkward samples; limits in order,
// crossed or not a number; values equal to the loaded samples or derived.
TEST_F(CursorStats, RangeFiguresKeepTheirOrderOfAdditionsOnAwkwardSamples) {
  constexpr int kSamples = 20011;
  const auto noise = [](int i) {
    const uint32_t r = static_cast<uint32_t>(i) * 2654435761u + 97u;
    return static_cast<float>(r >> 8) / 16777216.0f - 0.5f;
  };
  struct Samples {
    const char* name;
    std::function<float(int)> at;
  };
  const std::vector<Samples> kinds = {
      {"large offset, small noise", [&](int i) { return 1.0e7f + noise(i) * 3; }},
      {"alternating signs", [&](int i) { return (i % 2 ? 1.0e6f : -1.0e6f) + noise(i) * 1e-3f; }},
      {"near 1e7 and 1e-7", [&](int i) { return i % 3 ? 1e-7f * (1 + noise(i)) : 1e7f * (1 + noise(i) * 1e-6f); }},
      {"constant runs", [&](int i) { return (i / 997) % 3 == 0 ? 3.25f : (i / 997) % 3 == 1 ? -0.125f : 1e5f / 3; }},
      {"zeros of both signs on top", [&](int i) { return i % 5 == 2 ? (i % 2 ? -0.0f : 0.0f) : -1 + noise(i); }},
      {"zeros of both signs below", [&](int i) { return i % 7 == 3 ? -0.0f : i % 7 == 5 ? 0.0f : 2 + noise(i); }},
      {"a late zero of the other sign", [&](int i) { return i == 15000 ? -0.0f : i % 11 == 4 ? 0.0f : -noise(i) - 1; }},
  };
  // Plot x of the cursors, at 200.11 and at 1 sample a pixel.
  const std::vector<std::pair<int, int>> wide = {{3, 97}, {4, 61}, {50, 51}, {51, 53}, {0, 100}, {17, 18}};
  const std::vector<std::pair<int, int>> narrow = {{10, 11}, {10, 12}, {10, 13}, {11, 18}, {11, 19},
                                                   {10, 19}, {11, 22}, {12, 25}, {2, 98}, {11, 28}};
  struct Figures {
    double sum = 0, max = -3.4e38, min = 3.4e38, m2 = 0, m3 = 0, m4 = 0;
    int32_t hh = 0, hhhi = 0, ll = 0, lol = 0;
  };
  enum Setup { kOrderedLimits, kCrossedLimits, kLimitNotANumber, kDerivedValues };
  // lanes = 2: today's order of additions; lanes = 1: one plain pass. The
  // classes count the loaded samples `raw`, the rest the values `v`.
  const auto reference = [](const std::vector<float>& v, const std::vector<float>& raw, int64_t f, int64_t l,
                            const TAreaCurve& k, int lanes) {
    Figures r;
    double s[2] = {0, 0}, m2[2] = {0, 0}, m3[2] = {0, 0}, m4[2] = {0, 0};
    for (int64_t i = f; i <= l; ++i) {
      const double x = v[i];
      s[(i - f) % lanes] += x;
      r.max = x > r.max ? x : r.max;
      r.min = x < r.min ? x : r.min;
      const float q = raw[i];
      r.hh += q >= k.HH;
      r.hhhi += q >= k.HI && q < k.HH;
      r.ll += q <= k.LL;
      r.lol += q <= k.LO && q > k.LL;
    }
    r.sum = s[0] + s[1];
    const double mean = r.sum / static_cast<int32_t>(l - f + 1);
    for (int64_t i = f; i <= l; ++i) {
      const double d = v[i] - mean, d2 = d * d;
      m2[(i - f) % lanes] += d2;
      m3[(i - f) % lanes] += d2 * d;
      m4[(i - f) % lanes] += d2 * d2;
    }
    r.m2 = m2[0] + m2[1];
    r.m3 = m3[0] + m3[1];
    r.m4 = m4[0] + m4[1];
    return r;
  };
  // The curve's figures as the pass would leave them, finished.
  const auto put = [](TAreaCurve& k, const Figures& r, int32_t count) {
    k.StatSum = r.sum;
    k.StatCount = count;
    k.StatMean = r.sum / count;
    k.StatMax = r.max;
    k.StatMin = r.min;
    k.StatVariance = r.m2;
    k.StatSkewness = r.m3;
    k.StatKurtosis = r.m4;
    k.CountAboveHH = r.hh;
    k.CountHHHI = r.hhhi;
    k.CountBelowLL = r.ll;
    k.CountLOLL = r.lol;
    FinishStatistics(k);
  };
  const auto same = [](double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
  };
  MutexLock lock(WorkspaceMutex);
  StatTime = 1e12;
  int checked = 0;
  for (const Samples& kind : kinds) {
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i) v[i] = kind.at(i);
    std::vector<float> derived(kSamples);
    for (int i = 0; i < kSamples; ++i) derived[i] = v[i] * 0.5f - static_cast<float>(i % 3);
    std::vector<float> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    const auto quantile = [&](int tenths) { return sorted[kSamples * tenths / 10]; };
    for (const Setup setup : {kOrderedLimits, kCrossedLimits, kLimitNotANumber, kDerivedValues})
      for (const bool wideRange : {true, false})
        for (auto [x1, x2] : wideRange ? wide : narrow) {
          ResetTrendWorkspace();
          StatisticsGrid = StatisticsGridTable{};
          PlotWidth = 100;
          CursorsOn = true;
          StatTime = 1e12;
          // Between two curves whose extremes are the range's ends: the
          // passes of neighbouring curves run side by side.
          Ramp(1, 1, 3, Indices(kSamples));
          TAreaCurve& k = Ramp(1, 2, 2, v);
          Ramp(1, 3, 4, Indices(kSamples));
          k.Decimals = 8;
          // Limits on samples, ties included.
          k.LL = quantile(1);
          k.LO = quantile(3);
          k.HI = quantile(7);
          k.HH = quantile(9);
          if (setup == kCrossedLimits) {
            std::swap(k.HI, k.HH);
            std::swap(k.LO, k.LL);
          }
          if (setup == kLimitNotANumber) k.HI = std::numeric_limits<float>::quiet_NaN();
          const bool derivedValues = setup == kDerivedValues;
          if (derivedValues) {
            GraphAreas[1].Integral = 1;
            Derived[2] = derived;
            Derived[3] = Derived[4] = Indices(kSamples);
          }
          const std::vector<float>& values = derivedValues ? derived : v;
          if (wideRange) {
            for (int si : {2, 3, 4}) DisplaySignals[si].MsPerPixel = kSamples / 100.0 + 0.01;
            GraphAreas[1].OwnEnd = ViewEnd = (kSamples - 1) / kMsPerDay;
          }
          AreasInUse = 1;
          Cursors(x1, x2);
          CursorStatistics();
          RefreshStatisticsGrid();
          const int64_t f = static_cast<int64_t>(AreaCurves[1][1].StatMin);
          const int64_t l = static_cast<int64_t>(AreaCurves[1][1].StatMax);
          ASSERT_EQ(AreaCurves[1][3].StatMin, f);
          ASSERT_EQ(AreaCurves[1][3].StatMax, l);
          ASSERT_EQ(AreaCurves[1][3].StatSum, (f + l) * (l - f + 1) / 2.0);
          const int32_t count = k.StatCount;
          SCOPED_TRACE(::testing::Message() << kind.name << ", setup " << setup << ", samples " << f << ".." << l);
          ASSERT_EQ(count, l - f + 1);
          ASSERT_GE(count, 1);
          ++checked;
          TAreaCurve expected = k;
          put(expected, reference(values, v, f, l, k, 2), count);
          for (auto [ours, theirs, what] : {std::tuple{k.StatSum, expected.StatSum, "sum"},
                                            {k.StatMean, expected.StatMean, "mean"},
                                            {k.StatMax, expected.StatMax, "max"},
                                            {k.StatMin, expected.StatMin, "min"},
                                            {k.StatVariance, expected.StatVariance, "variance"},
                                            {k.StatStdDev, expected.StatStdDev, "std dev"},
                                            {k.StatSkewness, expected.StatSkewness, "skewness"},
                                            {k.StatKurtosis, expected.StatKurtosis, "kurtosis"}})
            EXPECT_TRUE(same(ours, theirs)) << what << ": " << ours << " against " << theirs;
          EXPECT_EQ(k.CountAboveHH, expected.CountAboveHH);
          EXPECT_EQ(k.CountHHHI, expected.CountHHHI);
          EXPECT_EQ(k.CountBelowLL, expected.CountBelowLL);
          EXPECT_EQ(k.CountLOLL, expected.CountLOLL);
          // What a plain pass prints, to the digits a double holds (the
          // cells print the double figures, whose last bits depend on the
          // order of additions); but a skewness of symmetric samples is
          // rounding noise, whose digits come from that order alone.
          GridRow printed = Row(2);
          put(k, reference(values, v, f, l, k, 1), count);
          RefreshStatisticsGrid();
          GridRow plain = Row(2);
          if (std::fabs(expected.StatSkewness) < 1e-9) printed[16] = plain[16] = "noise";
          for (int col = 0; col < kGridColumns; ++col) {
            if (printed[col] == plain[col]) continue;
            const double a = std::strtod(printed[col].c_str(), nullptr), b = std::strtod(plain[col].c_str(), nullptr);
            // Skewness and kurtosis are ratios near 1 whose sums cancel:
            // their rounding is absolute.
            const double moments = col == 16 || col == 17 ? 1e-10 : 0;
            EXPECT_NEAR(a, b, 1e-12 * std::max(std::fabs(a), std::fabs(b)) + moments)
                << "column " << col << ": " << printed[col] << " against " << plain[col];
          }
        }
  }
  EXPECT_EQ(checked, static_cast<int>(4 * kinds.size() * (wide.size() + narrow.size())));
}

// A curve the pass skips shows nothing counted, the same after every pass:
// its earlier moments are not divided again and again.
TEST_F(CursorStats, ASkippedCurveCountsNothingPassAfterPass) {
  MutexLock lock(WorkspaceMutex);
  Ramp(1, 1, 2, Indices(100));
  Cursors(10, 20);
  CursorStatistics();
  RefreshStatisticsGrid();
  ASSERT_EQ(Row(1)[14], "8.250");
  DisplaySignals[2].Count = 1;  // too few samples to count
  for (int pass = 1; pass <= 3; ++pass) {
    CursorStatistics();
    RefreshStatisticsGrid();
    EXPECT_EQ(Row(1)[12], "0") << pass;
    EXPECT_EQ(Row(1)[14], "") << pass;
    EXPECT_EQ(Row(1)[15], "") << pass;
  }
}

// The class columns against the curve's limits: shares of the counted
// samples where its alarm checking is on (or its area shows limits the user
// set) and a limit is set; empty cells otherwise, never shares of limits
// that read 0 because nobody set them.
TEST_F(CursorStats, ClassColumnsOnlyWhereLimitsAreInForce) {
  MutexLock lock(WorkspaceMutex);
  struct Case {
    const char* what;
    const char* alarm;
    bool areaLimits;
    float hh, hi, lo, ll;
    bool shares;
  } cases[] = {
      {"checked, limits set", "1", false, 18, 15, 12, 11, true},
      {"checked (mode 3), limits set", "3", false, 18, 15, 12, 11, true},
      {"not checked, limits set", "0", false, 18, 15, 12, 11, false},
      {"no alarm mode, limits set", "", false, 18, 15, 12, 11, false},
      {"checked, no limit set", "1", false, 0, 0, 0, 0, false},
      {"not checked, no limit set", "0", false, 0, 0, 0, 0, false},
      {"the area's limits shown", "0", true, 18, 15, 12, 11, true},
      {"the area's limits shown, none set", "0", true, 0, 0, 0, 0, false},
      {"one limit set", "1", false, 0, 0, 0, 12.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAreaCurve& k = Ramp(1, 1, 2, Indices(100));
    k.Alarm = c.alarm;
    k.HH = c.hh;
    k.HI = c.hi;
    k.LO = c.lo;
    k.LL = c.ll;
    GraphAreas[1].LimitsShown = c.areaLimits;
    GridRebuild = true;
    Cursors(10, 20);  // samples 10..19
    CursorStatistics();
    RefreshStatisticsGrid();
    const GridRow& r = Row(1);
    ASSERT_EQ(r[12], "10");
    if (!c.shares) {
      for (int col = 21; col <= 27; ++col) EXPECT_EQ(r[col], "") << col;
      continue;
    }
    int above = 0, band = 0, below = 0, lowBand = 0;
    for (int v = 10; v < 20; ++v) {
      above += v >= c.hh;
      band += v >= c.hi && v < c.hh;
      below += v <= c.ll;
      lowBand += v <= c.lo && v > c.ll;
    }
    const auto pct = [](int n) { return std::to_string(n * 10) + "%"; };  // of 10 samples
    EXPECT_EQ(r[21], pct(above));
    EXPECT_EQ(r[22], pct(band));
    EXPECT_EQ(r[23], pct(std::max(0, 10 - above - band - below - lowBand)));
    EXPECT_EQ(r[24], pct(lowBand));
    EXPECT_EQ(r[25], pct(below));
    EXPECT_EQ(r[26], pct(lowBand + band));
    EXPECT_EQ(r[27], pct(below + above));
  }
}

TEST_F(CursorStats, GridColumnsOfACurveBetweenItsLimits) {
  MutexLock lock(WorkspaceMutex);
  TAreaCurve& k = Ramp(1, 1, 2, Indices(100));
  k.Unit = "bar";
  k.Note = "second";
  Cursors(10, 20);
  CursorStatistics();
  RefreshStatisticsGrid();
  const GridRow& r = Row(1);
  EXPECT_EQ(r[1], "[0:2]S1 second");
  EXPECT_EQ(r[30], "bar");
  // The values at the cursors: Y1 is the first counted sample (10), Y2 the
  // sample at x2, just past the last counted one.
  EXPECT_EQ(r[5], "10");
  EXPECT_EQ(r[6], "20");
  EXPECT_EQ(r[7], "10");
  EXPECT_EQ(r[12], "10");
  EXPECT_EQ(r[23], "100%");
  for (int c : {21, 22, 24, 25, 26, 27}) EXPECT_EQ(r[c], "0%") << c;
  EXPECT_EQ(r[28], "10");
  EXPECT_EQ(r[29], "20");
  EXPECT_EQ(GridRowCurve[1].Area, 1);
  EXPECT_EQ(GridRowCurve[1].Slot, 1);
  EXPECT_FALSE(GridRebuild);
}

TEST_F(CursorStats, OneSampleLeavesSkewnessAndKurtosisEmpty) {
  MutexLock lock(WorkspaceMutex);
  Ramp(1, 1, 2, Indices(100));
  Cursors(10, 11);
  CursorStatistics();
  RefreshStatisticsGrid();
  EXPECT_EQ(AreaCurves[1][1].StatCount, 1);
  EXPECT_EQ(Row(1)[14], "0");
  EXPECT_EQ(Row(1)[15], "0");
  EXPECT_EQ(Row(1)[16], "");
  EXPECT_EQ(Row(1)[17], "");
}

TEST_F(CursorStats, NoSampleKeepsTheStartValuesInTimeAreasAndZeroElsewhere) {
  MutexLock lock(WorkspaceMutex);
  Ramp(1, 1, 2, Indices(5));
  Ramp(2, 1, 3, Indices(5));
  Ramp(2, 2, 4, Indices(5));
  GraphAreas[2].XY = 1;
  DisplaySignals[3].ShownMin = 1000;
  DisplaySignals[3].ShownMax = 2000;
  GraphAreas[3].LowPass = 1;
  Put(3, 1, 5, {1, 2}, 1.0);
  Cursors(50, 60);
  CursorStatistics();
  EXPECT_EQ(AreaCurves[1][1].StatMax, -3.4e38);
  EXPECT_EQ(AreaCurves[1][1].StatMin, 3.4e38);
  for (auto [a, c] : {std::pair{2, 1}, std::pair{2, 2}, std::pair{3, 1}}) {
    EXPECT_EQ(AreaCurves[a][c].StatMax, 0) << a << c;
    EXPECT_EQ(AreaCurves[a][c].StatMin, 0) << a << c;
    EXPECT_EQ(AreaCurves[a][c].StatCount, 0) << a << c;
  }
  // The grid shows none of them as values: Num 0, every other figure empty.
  RefreshStatisticsGrid();
  for (std::size_t r = 1; r <= 4; ++r) {
    const GridRow& row = Row(static_cast<int>(r));
    EXPECT_EQ(row[12], "0") << r;
    for (int col = 8; col <= 27; ++col) {
      if (col != 12) {
        EXPECT_EQ(row[col], "") << "row " << r << " column " << col;
      }
    }
  }
}

TEST_F(CursorStats, FilterAreaTakesSignedMagnitudes) {
  MutexLock lock(WorkspaceMutex);
  GraphAreas[1].BandPass = 1;
  Put(1, 1, 2, {0, 0, 0, 0}, 1.0);
  ViewStart = 0;
  ViewEnd = 99 / kMsPerDay;
  FFTData.resize(3);
  FFTStamps.resize(3);
  // Four points of this filter; two more left by a longer one before, their
  // times inside the cursors too.
  FFTData[2] = {{3, 4}, {-6, 8}, {0, 1}, {5, 12}, {9e8, 0}, {-9e8, 0}};
  FFTStamps[2] = {10 / kMsPerDay, 20 / kMsPerDay, 30 / kMsPerDay, 80 / kMsPerDay, 15 / kMsPerDay, 25 / kMsPerDay};
  DisplaySignals[2].SpecCount = 4;
  Cursors(11, 41);  // 10 ms .. 40 ms
  CursorStatistics();
  const TAreaCurve& k = AreaCurves[1][1];
  EXPECT_EQ(k.StatCount, 3);
  EXPECT_DOUBLE_EQ(k.StatMax, 5);
  EXPECT_DOUBLE_EQ(k.StatMin, -10);
  EXPECT_DOUBLE_EQ(k.StatSum, -4);
  // The quartiles of the signed magnitudes 5, -10 and 1.
  EXPECT_DOUBLE_EQ(k.StatQ1, -4.5);
  EXPECT_DOUBLE_EQ(k.StatMedian, 1);
  EXPECT_DOUBLE_EQ(k.StatQ3, 3);
  // Their variance, (6.33² + 8.67² + 2.33²) / 3 = 40.22, also at 1e20 times
  // the magnitudes, whose squares no 32-bit float holds.
  EXPECT_NEAR(k.StatVariance, 362.0 / 9, 1e-9);
  for (auto& point : FFTData[2]) point *= 1e20;
  CursorStatistics();
  EXPECT_NEAR(k.StatVariance / 1e40, 362.0 / 9, 1e-9);
  EXPECT_NEAR(k.StatMedian, 1e20, 1e6);
}

TEST_F(CursorStats, TextCurvesShowTextsAndNoStatistics) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 2, {0, 0, 0, 0}, 1.0, kClassText);
  // 1 ms a pixel from day 0.
  GraphAreas[1].OwnStart = ViewStart = 0;
  GraphAreas[1].OwnEnd = ViewEnd = 99 / kMsPerDay;
  Texts.resize(3);
  Texts[2].resize(4);
  Texts[2][1] = " one ";
  Texts[2][2] = "two";
  Cursors(2, 3);  // 1 ms and 2 ms
  CursorStatistics();
  RefreshStatisticsGrid();
  EXPECT_EQ(Row(1)[5], "one");
  EXPECT_EQ(Row(1)[6], "two");
  for (int c = 7; c <= 29; ++c) EXPECT_EQ(Row(1)[c], "") << c;
}

// A row made anew for another curve keeps none of the cells of the curve it
// showed: a text curve in an analog curve's place shows its texts and nothing
// else.
TEST_F(CursorStats, ARebuiltRowKeepsNothingOfTheCurveItShowedBefore) {
  MutexLock lock(WorkspaceMutex);
  Ramp(1, 1, 2, Indices(100));
  Cursors(10, 20);
  CursorStatistics();
  RefreshStatisticsGrid();
  ASSERT_EQ(Row(1)[12], "10");
  Put(1, 1, 3, {0, 0, 0, 0}, 1.0, kClassText);
  AreaCurves[1][1].Unit = "";
  DisplaySignals[3].MsPerPixel = 1;
  Texts.resize(4);
  Texts[3].resize(4);
  Texts[3][1] = "one";
  Texts[3][2] = "two";
  Cursors(1, 2);
  GridRebuild = true;
  CursorStatistics();
  RefreshStatisticsGrid();
  EXPECT_EQ(Row(1)[1], "[0:3]S1");
  for (int c = 7; c <= 30; ++c) EXPECT_EQ(Row(1)[c], "") << c;
}

TEST_F(CursorStats, GridShrinksOnlyOnARebuild) {
  MutexLock lock(WorkspaceMutex);
  for (int c = 1; c <= 3; ++c) Ramp(1, c, c + 1, Indices(100));
  Cursors(10, 20);
  RefreshStatisticsGrid();
  EXPECT_EQ(StatisticsGrid.rows.size(), 4u);
  AreaCurves[1][3] = TAreaCurve{};
  RefreshStatisticsGrid();
  EXPECT_EQ(StatisticsGrid.rows.size(), 4u);
  GridRebuild = true;
  RefreshStatisticsGrid();
  EXPECT_EQ(StatisticsGrid.rows.size(), 3u);
  for (int c = 1; c <= 2; ++c) AreaCurves[1][c] = TAreaCurve{};
  RefreshStatisticsGrid();
  EXPECT_EQ(StatisticsGrid.rows.size(), 2u);
  EXPECT_EQ(Row(1)[0], "");
}

TEST_F(CursorStats, EveryRowOfAFullTableIsRecorded) {
  MutexLock lock(WorkspaceMutex);
  // 32 areas of 116 curves: 3712 rows, the most the tables can hold.
  for (int a = 1; a <= kMaxAreas; ++a)
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      TAreaCurve& k = AreaCurves[a][c];
      k.Port = 0;
      k.Channel = 1;
      k.SignalIndex = 2;
      k.CurveClass = kClassAnalog;
    }
  CursorsOn = false;
  RefreshStatisticsGrid();
  EXPECT_EQ(StatisticsGrid.rows.size(), 3713u);
  EXPECT_EQ(GridRowCurve[3712].Area, 32);
  EXPECT_EQ(GridRowCurve[3712].Slot, 116);
}

class FakeSpc : public SpcFormView {
 public:
  bool showing = true, meanAsTarget = true;
  std::string target = "0";
  int signal = 0;
  int32_t first = -1, last = -1;
  std::string limits[3], title;
  int calcs = 0, draws = 0;
  bool Showing() const override { return showing; }
  void SetSignalIndex(int index) override { signal = index; }
  void SetSampleRange(int32_t f, int32_t l) override {
    first = f;
    last = l;
  }
  bool MeanAsTarget() const override { return meanAsTarget; }
  std::string TargetText() const override { return target; }
  void SetLimitTexts(const std::string& t, const std::string& u, const std::string& l) override {
    limits[0] = t;
    limits[1] = u;
    limits[2] = l;
  }
  void SetTitle(const std::string& t) override { title = t; }
  void SPCCalc() override { ++calcs; }
  void Draw() override { ++draws; }
};

TEST_F(CursorStats, SpcFormFollowsADraggedCursor) {
  MutexLock lock(WorkspaceMutex);
  FakeSpc spc;
  SetSpcForm(&spc);
  TAreaCurve& k = Ramp(1, 1, 2, Indices(100));
  k.Unit = "mm";
  Cursors(30, 10);
  CursorStatistics();
  RefreshStatisticsGrid();
  EXPECT_EQ(spc.calcs, 0);  // no cursor grabbed
  Cursor2Grabbed = true;
  RefreshStatisticsGrid();
  EXPECT_EQ(spc.signal, 2);
  EXPECT_EQ(spc.first, 10);
  EXPECT_EQ(spc.last, 30);
  // From the samples handed over, 10..30: the range the SPC evaluates.
  EXPECT_EQ(spc.limits[0], "20.000");
  EXPECT_EQ(spc.limits[1], "35.000");
  EXPECT_EQ(spc.limits[2], "5.000");
  EXPECT_EQ(spc.title, "S1[mm]");
  EXPECT_EQ(spc.draws, 1);
  spc.limits[0].clear();
  spc.target = "19";  // within 10 % of the mean: kept
  RefreshStatisticsGrid();
  EXPECT_EQ(spc.limits[0], "");
}

}  // namespace
}  // namespace zym

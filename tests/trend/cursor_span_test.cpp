// "Between the cursors" on uneven clocks: the runs of samples found on their
// own stamps, the sample at a cursor time, and the statistics, the values
// at the cursors and the x1~x2 selection of one curve agreeing on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/trend/cursor_span.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/cursor_values.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

constexpr double kOneMs = 1.0 / 86400000.0;
const TDateTime kClockStart = 46000.0;  // a day in 2025

// Stamps every `step` ms from kClockStart + `startMs`, with the clock standing still
// for `gapMs` after sample `gapAfter` (the next sample comes gapMs later;
// a negative gap sets the clock back).
std::vector<TDateTime> Clock(int n, double step, int gapAfter = -1, double gapMs = 0, double startMs = 0) {
  std::vector<TDateTime> t;
  double ms = startMs;
  for (int i = 0; i < n; ++i) {
    t.push_back(kClockStart + ms * kOneMs);
    ms += step + (i == gapAfter ? gapMs : 0);
  }
  return t;
}

// The runs as "first..last" pieces joined by blanks ("" for none).
std::string RunsText(const SampleRuns& r) {
  std::string out;
  for (const SampleRun& x : r.runs) out += (out.empty() ? "" : " ") + std::to_string(x.first) + ".." + std::to_string(x.last);
  return out;
}

TEST(StampedRuns, FindsTheSamplesOnTheirOwnStamps) {
  // 10 ms clock, 0..99 ms, then 20 s without samples, then on from 20.1 s.
  const std::vector<TDateTime> gap = Clock(200, 10, 9, 20000);
  const std::vector<TDateTime> even = Clock(50, 10);
  const std::vector<TDateTime> twice = {kClockStart, kClockStart + 10 * kOneMs, kClockStart + 10 * kOneMs, kClockStart + 10 * kOneMs, kClockStart + 20 * kOneMs};
  // 0..390 ms, then the clock set back by 200 ms: 200..590 ms (samples 40..79).
  const std::vector<TDateTime> back = Clock(80, 10, 39, -200);
  // Set back twice, the second time below the first stamp: 0..90, 50..140, -100..-10 ms.
  std::vector<TDateTime> twiceBack = Clock(10, 10);
  for (int i = 0; i < 10; ++i) twiceBack.push_back(kClockStart + (50 + 10 * i) * kOneMs);
  for (int i = 0; i < 10; ++i) twiceBack.push_back(kClockStart + (-100 + 10 * i) * kOneMs);
  // A stamp that is no number in the middle of a forward clock.
  std::vector<TDateTime> hole = Clock(10, 10);
  hole[4] = NAN;
  struct Case {
    const char* what;
    const std::vector<TDateTime>* stamps;
    double fromMs, toMs;
    const char* runs;
  } cases[] = {
      {"across the gap", &gap, 45, 20145, "5..14"},  // 50..90 ms, then 20.1 .. 20.14 s
      {"inside the gap", &gap, 200, 19000, ""},
      {"after the gap", &gap, 20105, 20135, "11..13"},  // 20.11 .. 20.13 s
      {"a stamp on each end", &even, 100, 200, "10..19"},  // from included, to left out
      {"before the first", &even, -50, 5, "0..0"},
      {"past the last", &even, 600, 700, ""},
      {"stamps that repeat", &twice, 10, 20, "1..3"},
      {"reversed", &even, 200, 100, ""},
      // Both stretches hold samples between 250 and 350 ms: 25..34 and 45..54.
      {"a clock set back", &back, 250, 350, "25..34 45..54"},
      {"before the jump only", &back, 100, 150, "10..14"},
      {"after the first stretch only", &back, 400, 450, "60..64"},
      {"set back twice", &twiceBack, -20, 60, "0..5 10..10 28..29"},
      {"a stamp that is no number", &hole, 0, 100, "0..3 5..9"},
  };
  for (const Case& c : cases) {
    const TDateTime from = kClockStart + c.fromMs * kOneMs, to = kClockStart + c.toMs * kOneMs;
    const SampleRuns r = StampedRuns(*c.stamps, from, to);
    EXPECT_EQ(RunsText(r), c.runs) << c.what;
    // Every sample held is one whose own stamp lies in the span, and none is missed.
    int64_t inSpan = 0;
    for (std::size_t i = 0; i < c.stamps->size(); ++i) {
      const bool in = (*c.stamps)[i] >= from && (*c.stamps)[i] < to;
      inSpan += in;
      EXPECT_EQ(r.holds(static_cast<int64_t>(i)), in) << c.what << " sample " << i;
    }
    EXPECT_EQ(r.size(), inSpan) << c.what;
  }
}

TEST(StampedIndexAt, TakesTheLatestSampleAtOrBeforeTheTime) {
  const std::vector<TDateTime> gap = Clock(200, 10, 9, 20000);
  const std::vector<TDateTime> back = Clock(80, 10, 39, -200);  // 0..390, then 200..590 ms
  struct Case {
    const std::vector<TDateTime>* stamps;
    double ms;
    int32_t want;
  } cases[] = {
      {&gap, 0, 0}, {&gap, 15, 1}, {&gap, 95, 9}, {&gap, 5000, 9} /* the last sample before the gap */,
      {&gap, 20090, 9}, {&gap, 20100, 10}, {&gap, 20105, 10}, {&gap, -1, -1},
      {&gap, 1e9, 199} /* past the last stamp: the last sample */, {&gap, 21090, 109}, {&gap, 21995, 199},
      // Samples 25 and 45 both carry 250 ms: the one recorded later.
      {&back, 255, 45}, {&back, 150, 15}, {&back, 395, 59} /* 390 ms twice */, {&back, 1e6, 79},
  };
  for (const Case& c : cases) EXPECT_EQ(StampedIndexAt(*c.stamps, kClockStart + c.ms * kOneMs), c.want) << c.ms;
  EXPECT_EQ(StampedIndexAt(gap, NAN), -1);
  EXPECT_EQ(StampedIndexAt(std::vector<TDateTime>{kClockStart}, kClockStart), 0);
  EXPECT_EQ(StampedIndexAt(std::vector<TDateTime>{kClockStart}, kClockStart - kOneMs), -1);
  EXPECT_EQ(StampedIndexAt(std::vector<TDateTime>{}, kClockStart), -1);
}

TEST(StampedSpan, ReachesFromTheEarliestToTheLatestStamp) {
  std::vector<TDateTime> back = Clock(80, 10, 39, -200);  // 0..390, then 200..590 ms
  back.insert(back.begin() + 3, NAN);
  TDateTime earliest = 0, latest = 0;
  ASSERT_TRUE(StampedSpan(back, earliest, latest));
  EXPECT_DOUBLE_EQ(earliest, kClockStart);
  EXPECT_DOUBLE_EQ(latest, kClockStart + 590 * kOneMs);
  // Set back below its start: the earliest stamp is not the first.
  const std::vector<TDateTime> below = {kClockStart, kClockStart + 10 * kOneMs, kClockStart - 50 * kOneMs};
  ASSERT_TRUE(StampedSpan(below, earliest, latest));
  EXPECT_DOUBLE_EQ(earliest, kClockStart - 50 * kOneMs);
  EXPECT_DOUBLE_EQ(latest, kClockStart + 10 * kOneMs);
  EXPECT_FALSE(StampedSpan(std::vector<TDateTime>{NAN}, earliest, latest));
}

// On an even clock sample j stands for start + j x period: the same rules
// as on stamps.
TEST(EquidistantRun, TakesEverySampleWhoseStepMeetsTheCursors) {
  struct Case {
    double period;
    int64_t count;
    double fromMs, toMs;
    int64_t first, last;
  } cases[] = {
      {10, 100, 100, 200, 10, 19},     // 100 .. 190 ms: the step before 100 ms ends there
      {10, 100, 105, 200, 10, 19},     // the step of 100 ms reaches 105 ms
      {10, 100, 99, 201, 9, 20},
      {10, 6000, 0, 59990, 0, 5998},   // the whole minute but its last sample's time
      {10, 6000, -500, 60000, 0, 5999},
      {10, 100, 995, 2000, 99, 99},    // the last sample's step, a period like any other
      {10, 100, 1000, 2000, 0, -1},    // past it
      {10, 100, 200, 100, 0, -1},      // reversed
      {10, 100, 105, 105, 10, 10},     // both cursors at one time: the sample whose step holds it
      {10, 100, 100, 100, 0, -1},      // ... and none where two steps meet
      {0, 100, 10, 20, 0, -1},
  };
  for (const Case& c : cases) {
    const TDateTime from = kClockStart + c.fromMs * kOneMs, to = kClockStart + c.toMs * kOneMs;
    const SampleRun r = EquidistantRun(kClockStart, c.period, c.count, from, to);
    EXPECT_EQ(r.first, c.first) << c.fromMs << ".." << c.toMs << " over " << c.count;
    EXPECT_EQ(r.last, c.last) << c.fromMs << ".." << c.toMs << " over " << c.count;
  }
  // A reading: the latest sample at or before the time.
  struct At {
    double ms;
    int32_t want;
  } at[] = {{0, 0}, {9.5, 0}, {10, 1}, {995, 99}, {5000, 99} /* after the last */, {-0.5, -1} /* before the first */};
  for (const At& a : at) EXPECT_EQ(EquidistantIndexAt(kClockStart, 10, 100, kClockStart + a.ms * kOneMs), a.want) << a.ms;
  EXPECT_EQ(EquidistantIndexAt(kClockStart, 0, 100, kClockStart), -1);
  EXPECT_EQ(EquidistantIndexAt(kClockStart, 10, 0, kClockStart), -1);
}

// A stamped curve whose clock stood still for 20 s: the statistics, the
// values at the cursors and their indexes all come from the samples' own
// stamps.
class UnevenClock : public testing::TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    MutexLock lock(WorkspaceMutex);
    TPanelLayout& L = PanelLayout;
    L.PanelMargin = L.ButtonStripWidth = L.ScaleMargin = 0;
    L.PlotWidth = 101;
    L.AreaBitmapWidth = 10000;
    PlotWidth = 101;
    PlaybackStopped = -1;
    MonitoringOn = 0;
    CursorsOn = true;
    TimeStampedMode = true;
    StatisticsGrid = StatisticsGridTable{};
  }
  void TearDown() override {
    {
      MutexLock lock(WorkspaceMutex);
      StatisticsGrid = StatisticsGridTable{};
    }
    TrendWorkspace::TearDown();
  }
};

TEST_F(UnevenClock, StatisticsValuesAndIndexesComeFromTheStamps) {
  MutexLock lock(WorkspaceMutex);
  // 10 ms samples from 5 ms to 995 ms, 20 s of nothing, then 1900 samples
  // more from 21.005 s: value i at sample i, but a dip of -50 at sample 500.
  const std::vector<TDateTime> st = Clock(2000, 10, 99, 20000, 5);
  std::vector<float> v(2000);
  for (int i = 0; i < 2000; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i);
  v[500] = -50;
  Put(1, 1, 2, v, 10.0);
  Stamps[2] = st;
  // The window shows 0 .. 30 s, 0.3 s a pixel: plot x stands for (x - 1) x 0.3 s.
  GraphAreas[1].OwnStart = ViewStart = kClockStart;
  GraphAreas[1].OwnEnd = ViewEnd = kClockStart + 30000 * kOneMs;
  struct Case {
    const char* what;
    int x1, x2;
  } cases[] = {
      {"across the gap", 4, 91},         // 0.9 s .. 27 s
      {"both after the gap", 73, 91},    // 21.6 s .. 27 s: a linear guess lands far behind
      {"both before the gap", 2, 4},     // 0.3 s .. 0.9 s: a linear guess lands far ahead
      {"swapped, after the gap", 91, 73},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CursorX1 = c.x1;
    CursorX2 = c.x2;
    CursorStatistics();
    RefreshStatisticsGrid();
    // From the stamps: every sample from one period before the earlier
    // cursor's time up to the later one's.
    const double ms1 = (c.x1 - 1) * 300.0, ms2 = (c.x2 - 1) * 300.0;
    const double lo = std::min(ms1, ms2) - 10, hi = std::max(ms1, ms2);
    int count = 0, at1 = -1, at2 = -1;
    double sum = 0, min = 1e9;
    for (std::size_t i = 0; i < st.size(); ++i) {
      const double ms = (st[i] - kClockStart) / kOneMs;
      const double next = i + 1 < st.size() ? (st[i + 1] - kClockStart) / kOneMs : 1e300;
      if (ms <= ms1 && ms1 < next) at1 = static_cast<int>(i);
      if (ms <= ms2 && ms2 < next) at2 = static_cast<int>(i);
      if (!(ms >= lo && ms < hi)) continue;
      ++count;
      sum += v[i];
      min = std::min<double>(min, v[i]);
    }
    ASSERT_GT(count, 10);
    const TAreaCurve& k = AreaCurves[1][1];
    EXPECT_EQ(k.StatCount, count);
    EXPECT_DOUBLE_EQ(k.StatMin, min);
    EXPECT_NEAR(k.StatMean, sum / count, 1e-9);
    const GridRow& row = StatisticsGrid.rows.at(1);
    EXPECT_EQ(row[12], std::to_string(count));
    // The values and indexes at the cursors: the sample whose step holds
    // each cursor's time.
    EXPECT_EQ(row[5], std::to_string(at1));
    EXPECT_EQ(row[28], std::to_string(at1));
    EXPECT_EQ(row[6], std::to_string(at2));
    EXPECT_EQ(row[29], std::to_string(at2));
  }
  // The dip lies between 21.6 s and 27 s.
  CursorX1 = 73;
  CursorX2 = 91;
  CursorStatistics();
  EXPECT_DOUBLE_EQ(AreaCurves[1][1].StatMin, -50);
}

// A clock set back by 300 ms: both stretches hold samples between the
// cursors, and every one of them counts; the values at the cursors are the
// latest samples at or before their times (of two with one stamp, the one
// recorded later). Expected figures from the fixture's own stamps.
TEST_F(UnevenClock, AClockThatJumpsBackCountsEverySampleBetweenTheCursors) {
  MutexLock lock(WorkspaceMutex);
  // 5..495 ms at 10 ms (values 0..49), then the clock set back by 300 ms:
  // 205..695 ms (values -50..-99).
  const std::vector<TDateTime> st = Clock(100, 10, 49, -300, 5);
  std::vector<float> v(100);
  for (int i = 0; i < 100; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(i < 50 ? i : -i);
  Put(1, 1, 2, v, 10.0);
  Stamps[2] = st;
  GraphAreas[1].OwnStart = ViewStart = kClockStart;
  GraphAreas[1].OwnEnd = ViewEnd = kClockStart + 1000 * kOneMs;
  struct Case {
    int x1, x2;  // plot x; x stands for (x - 1) x 10 ms
  } cases[] = {{21, 41}, {41, 21}, {2, 30}, {60, 90}, {44, 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + ".." + std::to_string(c.x2));
    CursorX1 = c.x1;
    CursorX2 = c.x2;
    CursorStatistics();
    RefreshStatisticsGrid();
    const double ms1 = (c.x1 - 1) * 10.0, ms2 = (c.x2 - 1) * 10.0;
    const double lo = std::min(ms1, ms2) - 10, hi = std::max(ms1, ms2);
    int count = 0, at1 = -1, at2 = -1;
    double sum = 0, min = 1e9, max = -1e9, best1 = -1e9, best2 = -1e9;
    std::vector<double> counted;
    for (std::size_t i = 0; i < st.size(); ++i) {
      const double ms = std::round((st[i] - kClockStart) / kOneMs);
      if (ms <= ms1 && ms >= best1) best1 = ms, at1 = static_cast<int>(i);
      if (ms <= ms2 && ms >= best2) best2 = ms, at2 = static_cast<int>(i);
      if (!(ms >= lo && ms < hi)) continue;
      ++count;
      sum += v[i];
      min = std::min<double>(min, v[i]);
      max = std::max<double>(max, v[i]);
      counted.push_back(v[i]);
    }
    const TAreaCurve& k = AreaCurves[1][1];
    EXPECT_EQ(k.StatCount, count);
    // The quartiles of the samples of both stretches together, sorted.
    std::sort(counted.begin(), counted.end());
    const auto quartile = [&](int q) {
      const double h = (static_cast<double>(counted.size()) - 1) * q / 4;
      const std::size_t j = static_cast<std::size_t>(h);
      return j + 1 < counted.size() ? counted[j] + (h - j) * (counted[j + 1] - counted[j]) : counted[j];
    };
    EXPECT_DOUBLE_EQ(k.StatQ1, quartile(1));
    EXPECT_DOUBLE_EQ(k.StatMedian, quartile(2));
    EXPECT_DOUBLE_EQ(k.StatQ3, quartile(3));
    EXPECT_DOUBLE_EQ(k.StatMin, min);
    EXPECT_DOUBLE_EQ(k.StatMax, max);
    EXPECT_NEAR(k.StatMean, sum / count, 1e-9);
    const GridRow& row = StatisticsGrid.rows.at(1);
    EXPECT_EQ(row[12], std::to_string(count));
    EXPECT_EQ(row[28], std::to_string(at1));
    EXPECT_EQ(row[29], std::to_string(at2));
    EXPECT_EQ(row[5], std::to_string(static_cast<int>(v[static_cast<std::size_t>(at1)])));
    EXPECT_EQ(row[6], std::to_string(static_cast<int>(v[static_cast<std::size_t>(at2)])));
  }
}

}  // namespace
}  // namespace zym

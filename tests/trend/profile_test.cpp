#include "client/trend/profile.h"

#include <gtest/gtest.h>

#include <limits>

#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "tests/trend/trend_fixture.h"

namespace zym {
namespace {

using testing::TrendWorkspace;

constexpr uint32_t kPlot = 0x123456;

TEST(ProfileColorTest, Table) {
  struct Case { float v, max, min; uint32_t want; };
  const Case cases[] = {
      {-1, 150, -10, kPlot},            // negative
      {5, 150, 10, kPlot},              // below min
      {151, 150, 0, RGB(255, 0, 0)},    // above max
      {0, 150, 0, RGB(0, 255, 0)},      // green at min
      {25, 150, 0, RGB(0, 128, 127)},   // half way green to blue
      {50, 150, 0, RGB(0, 0, 255)},     // blue-to-yellow third starts
      {100, 150, 0, RGB(255, 255, 0)},  // yellow-to-red third starts
      {150, 150, 0, RGB(255, 0, 0)},
      {std::numeric_limits<float>::quiet_NaN(), 150, 0, kPlot},  // no number
      {40, 40, 40, RGB(255, 255, 0)},   // a scale of no width: its one value starts the top third
  };
  for (const Case& c : cases) EXPECT_EQ(ProfileColor(c.v, c.max, c.min, kPlot), c.want) << c.v;
}

TEST(ToleranceColorTest, Table) {
  struct Case { float v, upper, target, lower; uint32_t want; };
  const Case cases[] = {
      {10, 2020, 2000, 1980, kPlot},            // no measurement
      {5, 0, 0, 0, kPlot},
      {1970, 2020, 2000, 1980, RGB(0, 0, 255)},  // below lower
      {1980, 2020, 2000, 1980, RGB(0, 0, 255)},  // at lower: blue end of the ramp
      {2000, 2020, 2000, 1980, RGB(0, 255, 0)},  // at the target
      {2010, 2020, 2000, 1980, RGB(127, 128, 0)},
      {2020, 2020, 2000, 1980, RGB(255, 0, 0)},  // at and above upper
  };
  for (const Case& c : cases) EXPECT_EQ(ToleranceColor(c.v, c.upper, c.target, c.lower, kPlot), c.want) << c.v;
}

TEST(LegendHalfWidthTest, RaisedToFixedSteps) {
  EXPECT_EQ(LegendHalfWidth(-720, 30, 50, false), 800);   // W 1470: S = 750
  EXPECT_EQ(LegendHalfWidth(-1500, 20, 100, true), 1600);
  EXPECT_EQ(LegendHalfWidth(-1500, 20, 100, false), 1500);  // crown stops at 1200
  EXPECT_EQ(LegendHalfWidth(-100, 10, 3, false), 500);
}

TEST(BandYTest, Geometry) {
  // Full factor: the range maps onto 0..H.
  EXPECT_EQ(BandY(0, 100, 0, 200, 1.0f, 0), 200);
  EXPECT_EQ(BandY(100, 100, 0, 200, 1.0f, 0), 0);
  EXPECT_EQ(BandY(50, 100, 0, 200, 1.0f, 5000), 0);  // shift of half the height
  // A degenerate range counts as 1.
  EXPECT_EQ(BandY(6, 5, 5, 200, 1.0f, 0), 0);
}

class ProfileTest : public TrendWorkspace {
 protected:
  // Area 1 of the profile kind with n curves of one sample each.
  static void Profile(int n, uint8_t bars, uint8_t map = 0) REQUIRES(WorkspaceMutex) {
    for (int c = 1; c <= n; ++c) Put(1, c, c, {static_cast<float>(c)}, 1.0);
    GraphAreas[1].Profile = bars;
    GraphAreas[1].ProfileXY = map;
  }
};

TEST_F(ProfileTest, RolesOfTheCurves) {
  MutexLock lock(WorkspaceMutex);
  struct Case { uint8_t bars, map; bool pdi; int n, zones, first, target, start, interval; };
  const Case cases[] = {
      {1, 0, false, 10, 8, 1, 0, 9, 10},  {2, 0, false, 10, 7, 1, 8, 9, 10},
      {0, 1, false, 10, 7, 2, 0, 9, 10},  {0, 2, false, 10, 6, 2, 8, 9, 10},
      {2, 0, true, 10, 5, 1, 6, 7, 8},    {2, 0, false, 3, 0, 1, 1, 2, 3},
  };
  for (const Case& c : cases) {
    Reset();
    Profile(c.n, c.bars, c.map);
    GraphAreas[1].CrownByPDI = c.pdi;
    const ProfileRoles r = ProfileRolesOf(1);
    EXPECT_EQ(r.zones, c.zones) << c.n << " " << int(c.bars) << int(c.map) << c.pdi;
    EXPECT_EQ(r.firstZone, c.first);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.start, c.start);
    EXPECT_EQ(r.interval, c.interval);
    if (c.pdi) {
      EXPECT_EQ(r.pdiUpper, 9);
      EXPECT_EQ(r.pdiLower, 10);
    }
  }
}

TEST_F(ProfileTest, ReferenceLimits) {
  MutexLock lock(WorkspaceMutex);
  Profile(8, 2);
  TGraphArea& g = GraphAreas[1];
  g.CrownUpper = 1;
  g.CrownLower = -1;
  CrownLimits r = ReferenceLimits(2000, 6, 1, 0);
  EXPECT_FLOAT_EQ(r.upper, 2020);
  EXPECT_FLOAT_EQ(r.lower, 1980);
  g.CrownByValue = 1;
  g.CrownUpper = 55;
  g.CrownLower = 45;
  r = ReferenceLimits(2000, 6, 1, 0);
  EXPECT_FLOAT_EQ(r.upper, 55);
  EXPECT_FLOAT_EQ(r.lower, 45);
  // PDI: the two curves after width start and interval (target 4: curves 7 and 8).
  g.CrownByPDI = 1;
  Samples[7] = {2100};
  Samples[8] = {1900};
  r = ReferenceLimits(2000, 4, 1, 0);
  EXPECT_FLOAT_EQ(r.upper, 2100);
  EXPECT_FLOAT_EQ(r.lower, 1900);
  // Sample 1 is not held: the value rule again.
  r = ReferenceLimits(2000, 4, 1, 1);
  EXPECT_FLOAT_EQ(r.upper, 55);
}

class FakeBarForm : public CompanionBarForm {
 public:
  bool Showing() const override { return true; }
  int ClientWidth() const override { return 1600; }
  int ClientHeight() const override { return 100; }
  void ShowBars(const CompanionBarList& list) override { shown = list; ++calls; }
  CompanionBarList shown;
  int calls = 0;
};

class CompanionBarsTest : public ProfileTest {
 protected:
  void TearDown() override {
    {
      MutexLock lock(WorkspaceMutex);
      SetCrownBarForm(nullptr);
      SetFlatnessBarForm(nullptr);
      ResetCompanionBars();
      CursorsOn = false;
    }
    ProfileTest::TearDown();
  }
  // A flatness profile in area 1: `zones` zones, each at `value`, then its
  // start and interval.
  void Flatness(int zones, float value, float start, float interval) REQUIRES(WorkspaceMutex) {
    ResetCompanionBars();
    Profile(zones + 2, 1);
    CursorsOn = true;
    SetFlatnessBarForm(&form_);
    for (int c = 1; c <= zones; ++c) Cursor1Values[1][c] = value;
    Cursor1Values[1][zones + 1] = start;
    Cursor1Values[1][zones + 2] = interval;
  }
  FakeBarForm form_;
};

TEST_F(CompanionBarsTest, CrownLegend) {
  MutexLock lock(WorkspaceMutex);
  ResetCompanionBars();
  Profile(53, 2);  // 50 zones, target 51, start 52, interval 53
  CursorsOn = true;
  SetCrownBarForm(&form_);
  for (int c = 1; c <= 50; ++c) Cursor1Values[1][c] = 2000;
  Cursor1Values[1][51] = 2000;
  Cursor1Values[1][52] = -720;
  Cursor1Values[1][53] = 30;
  GraphAreas[1].CrownUpper = 1;
  GraphAreas[1].CrownLower = -1;
  const CompanionBarList& list = UpdateCrownBars();
  EXPECT_EQ(form_.calls, 1);
  EXPECT_EQ(list.zones, 50);
  EXPECT_EQ(list.captions[0], "2000");
  EXPECT_EQ(list.captions[1], "-800");
  EXPECT_EQ(list.captions[2], "+800");
  EXPECT_EQ(list.captions[3], "2020.00");
  EXPECT_EQ(list.captions[4], "1980.00");
  // Bar 0 at -720 of -800..800 over 1600 px; neighbours touch.
  EXPECT_EQ(list.bars[0].left, 80);
  EXPECT_EQ(list.bars[0].width, list.bars[1].left - list.bars[0].left);
  EXPECT_EQ(list.bars[0].height, 50);  // half way between lower and upper
  EXPECT_EQ(list.bars[0].top, 50);
  EXPECT_EQ(list.bars[0].colour, RGB(0, 255, 0));
  ASSERT_GE(list.bars.size(), 51u);
  EXPECT_EQ(list.bars[50].left, -1000);

  // An empty reference range (target 0 by percent): height 0.
  Cursor1Values[1][51] = 0;
  EXPECT_EQ(UpdateCrownBars().bars[0].height, 0);
}

TEST_F(CompanionBarsTest, FlatnessLegend) {
  MutexLock lock(WorkspaceMutex);
  Flatness(100, 50, -1500, 20);
  GraphAreas[1].FlatnessMax = 100;
  GraphAreas[1].FlatnessMin = 0;
  const CompanionBarList* list = &UpdateFlatnessBars();
  EXPECT_EQ(list->zones, 100);
  EXPECT_EQ(list->captions[1], "-1600");
  EXPECT_EQ(list->captions[2], "+1600");
  EXPECT_EQ(list->captions[0], "50 I-unit");
  EXPECT_EQ(list->bars[0].height, 50);
  // A zone without measurement drops a bar.
  Cursor1Values[1][40] = -1;
  list = &UpdateFlatnessBars();
  EXPECT_EQ(list->zones, 99);
  EXPECT_EQ(list->bars[99].left, -1000);
  // A flatness maximum of 0: no bar height.
  GraphAreas[1].FlatnessMax = 0;
  EXPECT_EQ(UpdateFlatnessBars().bars[0].height, 0);
}

TEST_F(CompanionBarsTest, WildMeasuredValuesGiveBarsThatStillFit) {
  // Values far past a narrow scale stand as bars taller than the form; a
  // zone, start or interval that is no number or infinite places its bars
  // somewhere in the pixel range rather than anywhere an int cannot hold.
  MutexLock lock(WorkspaceMutex);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  Flatness(10, 3e9f, -1500, 20);
  Cursor1Values[1][10] = nan;
  GraphAreas[1].FlatnessMax = 0.001f;
  const CompanionBarList* list = &UpdateFlatnessBars();
  ASSERT_EQ(list->zones, 10);
  for (int i = 0; i < 9; ++i) {
    EXPECT_GT(list->bars[i].height, form_.ClientHeight()) << i;
    EXPECT_EQ(list->bars[i].top, form_.ClientHeight() - list->bars[i].height) << i;
  }
  EXPECT_EQ(list->bars[9].height, 0);
  for (float start : {inf, -inf, nan}) {
    Cursor1Values[1][11] = start;
    list = &UpdateFlatnessBars();
    for (int i = 0; i < 10; ++i) {
      EXPECT_GE(list->bars[i].left, -kPixelLimit) << start << " " << i;
      EXPECT_LE(list->bars[i].left, kPixelLimit) << start << " " << i;
    }
  }
}

TEST_F(CompanionBarsTest, NothingWithoutCursorsOrForm) {
  MutexLock lock(WorkspaceMutex);
  ResetCompanionBars();
  Profile(5, 2);
  SetCrownBarForm(&form_);
  CursorsOn = false;
  UpdateCrownBars();
  CursorsOn = true;
  SetCrownBarForm(nullptr);
  UpdateCrownBars();
  EXPECT_EQ(form_.calls, 0);
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

TEST(StampedStartIndexTest, FindsTheSampleBeforeTheStart) {
  const double P = 10.0 / 86400000.0;  // 10 ms
  std::vector<TDateTime> t;
  // Irregular: a dense start and a sparse end, so that the estimate misses.
  for (int i = 0; i < 90; ++i) t.push_back(i * P);
  for (int i = 0; i < 10; ++i) t.push_back((90 + 100 * i) * P);
  struct Case { double startSamples; int32_t want; };
  const Case cases[] = {{0, 0}, {50, 48}, {89.5, 88}, {290, 91}, {-5, 0}, {5000, 98}};
  for (const Case& c : cases) EXPECT_EQ(StampedStartIndex(t, 100, c.startSamples * P, 10.0), c.want) << c.startSamples;
  EXPECT_EQ(StampedStartIndex(t, 0, 0, 10.0), 0);
  EXPECT_EQ(StampedStartIndex({}, 5, 0, 10.0), 0);
}

}  // namespace
}  // namespace zym

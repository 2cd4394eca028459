/*
 * Checks when a saved picture of a graph area may be reused and when it must be drawn again. The
 * tests fill the global trend tables, save keys from them, change one thing and then ask
 * ViewCacheHit, which compares with the last view, or FullSpanCacheHit, which compares with the
 * picture of the whole data span. All state is global, so each test depends on SetUp resetting it,
 * and some tests call SetUp again midway. The last test checks separately which code an area's
 * kind flags give.
 */
#include "client/trend/area_cache.h"

#include <gtest/gtest.h>

#include "client/trend/layout.h"

namespace zym {
namespace {

class AreaCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetAllCacheKeys();
    PanelLayout = TPanelLayout{};
    // Two areas of two curves each, drawn over the whole span.
    AreasInUse = 2;
    for (int a = 1; a <= 2; ++a) {
      GraphAreas[a].Height = 100;
      GraphAreas[a].PlainTrend = 1;
      AreaCurveCount[a] = 2;
      for (int c = 1; c <= 2; ++c) {
        TAreaCurve& curve = AreaCurves[a][c];
        curve.Port = 0;
        curve.Channel = static_cast<int16_t>(c);
        // Area 1 gets signals 1 and 2, area 2 gets 3 and 4, so a change to one signal concerns one
        // area only.
        curve.SignalIndex = static_cast<int16_t>(2 * (a - 1) + c);
        curve.AxisNo = 1;
        TDisplaySignal& s = DisplaySignals[curve.SignalIndex];
        s.Color = CurveColor(c);
        s.FullMin = -1;
        s.FullMax = 1;
        s.LineWidth = 1;
        s.FirstVisible = 0;
        s.LastVisible = 999;
      }
    }
    // View and data span start out equal; the full-span key is saved only when the drawn window is
    // the whole span.
    DataStart = ViewStart = 45000.0;
    DataEnd = ViewEnd = 45000.5;
    PlotWidth = PanelLayout.PlotWidth = 400;
  }

  // What a renderer does after it drew area a over the window.
  void SaveDrawnArea(int a) {
    // Curves are numbered from 1; the closing call with 0 saves the area's own part of the key.
    for (int c = 1; c <= AreaCurveCount[a]; ++c) SaveAreaKey(a, c, ViewStart, ViewEnd);
    SaveAreaKey(a, 0, ViewStart, ViewEnd);
  }
};

TEST_F(AreaCacheTest, UnchangedViewHits) {
  SaveViewKey();
  EXPECT_TRUE(ViewCacheHit(1));
  EXPECT_TRUE(ViewCacheHit(2));
  // Asked a second time to show that a hit does not use up the key.
  EXPECT_TRUE(ViewCacheHit(1));
}

TEST_F(AreaCacheTest, NothingSavedMisses) {
  EXPECT_FALSE(ViewCacheHit(1));
  EXPECT_FALSE(FullSpanCacheHit(1, DataStart, DataEnd));
  EXPECT_FALSE(ViewCacheHit(0));
  EXPECT_FALSE(ViewCacheHit(33));
}

TEST_F(AreaCacheTest, ChangesThatShowMissTheViewCache) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to plain function pointers, so the changes act on the
    // global tables.
    void (*change)();
  };
  const Case cases[] = {
      {"colour scheme", [] { ColourScheme = 3; }},
      {"view start", [] { ViewStart += 0.1; }},
      {"plot width", [] { PlotWidth = 300; }},
      {"scale strip", [] { PanelLayout.ScaleMargin = 88; }},
      {"names", [] { NamesShown = 0; }},
      {"UPA", [] { EnableUPA = 1; }},
      {"zoom step", [] { ZoomTop = 2; }},
      {"area kind", [] { GraphAreas[1].FFTAmplitude = 1; }},
      {"height", [] { GraphAreas[1].Height = 90; }},
      {"Y factor", [] { AreaYFactor[1] = 0.5f; }},
      {"curve count", [] { AreaCurveCount[1] = 1; }},
      {"curve colour", [] { DisplaySignals[2].Color = 0x123456; }},
      {"full range", [] { DisplaySignals[1].FullMax = 2; }},
      {"line width", [] { DisplaySignals[1].LineWidth = 3; }},
      {"shift", [] { AreaCurves[1][2].Shift = 5; }},
      {"axis", [] { AreaCurves[1][2].AxisNo = 2; }},
  };
  for (const Case& c : cases) {
    // A fresh start for each case, so that its miss can come only from its own change and not from
    // an earlier one.
    SetUp();
    SaveViewKey();
    c.change();
    EXPECT_FALSE(ViewCacheHit(1)) << c.what;
  }
}

// The renderer moves FirstVisible itself, so a view that compared it would miss without any change
// in the picture.
TEST_F(AreaCacheTest, VisibleRangeAloneDoesNotMiss) {
  SaveViewKey();
  DisplaySignals[1].FirstVisible = 17;
  EXPECT_TRUE(ViewCacheHit(1));
}

TEST_F(AreaCacheTest, DirtyAndOneShotRequestsMissOnce) {
  SaveViewKey();
  AreaDirty[1] = 1;
  EXPECT_FALSE(ViewCacheHit(1));
  EXPECT_EQ(AreaDirty[1], 0);
  // The hit comes without saving again, so the miss cleared the request and left the saved key
  // intact.
  EXPECT_TRUE(ViewCacheHit(1));

  ViewKeyReset[2] = 1;
  EXPECT_FALSE(ViewCacheHit(2));
  EXPECT_EQ(ViewKeyReset[2], 0);
  EXPECT_TRUE(ViewCacheHit(2));

  SaveDrawnArea(1);
  SpanKeyReset[1] = 1;
  EXPECT_FALSE(FullSpanCacheHit(1, DataStart, DataEnd));
  EXPECT_EQ(SpanKeyReset[1], 0);
  EXPECT_TRUE(FullSpanCacheHit(1, DataStart, DataEnd));
}

// If the full-span test cleared the flag, the view test after it could hit and the area would not
// be redrawn.
TEST_F(AreaCacheTest, DirtyAreaSkipsTheFullSpanCacheWithoutClearingTheRequest) {
  SaveDrawnArea(1);
  AreaDirty[1] = 1;
  EXPECT_FALSE(FullSpanCacheHit(1, DataStart, DataEnd));
  EXPECT_EQ(AreaDirty[1], 1);  // the view test that follows clears it
}

TEST_F(AreaCacheTest, ZoomAllRestoresTheFullSpanAndVisibleRanges) {
  SaveDrawnArea(1);
  // Zoomed in: the window is not the span, and the renderer moves the ranges.
  ViewStart = 45000.1;
  ViewEnd = 45000.2;
  EXPECT_FALSE(FullSpanCacheHit(1, ViewStart, ViewEnd));
  // A window from .1 to .2 is only part of the span, so saving is declined and the full-span key
  // from before the zoom survives.
  EXPECT_FALSE(SaveAreaKey(1, 0, ViewStart, ViewEnd));
  DisplaySignals[1].FirstVisible = 200;
  DisplaySignals[1].LastVisible = 400;
  // Zoom all.
  ViewStart = DataStart;
  ViewEnd = DataEnd;
  EXPECT_TRUE(FullSpanCacheHit(1, ViewStart, ViewEnd));
  // The hit writes back the range saved with the key, 0 to 999, over the 200 and 400 set above;
  // without that the curves would keep the zoomed range.
  EXPECT_EQ(DisplaySignals[1].FirstVisible, 0);
  EXPECT_EQ(DisplaySignals[1].LastVisible, 999);
}

TEST_F(AreaCacheTest, NewDataSpanMissesTheFullSpanCache) {
  SaveDrawnArea(1);
  // The view moves with the data end, so the window is again the whole span and the miss must come
  // from the saved key.
  DataEnd = ViewEnd = 45000.6;
  EXPECT_FALSE(FullSpanCacheHit(1, ViewStart, ViewEnd));
}

TEST_F(AreaCacheTest, GridIsComparedWithTheAreasOwnGrid) {
  // Area 1 shows its grid, area 2 does not; "some area shows its grid" stays
  // true when area 2 switches its grid on, yet area 2's picture is wrong.
  GraphAreas[2].GridOff = 1;
  SaveViewKey();
  SaveDrawnArea(2);
  GraphAreas[2].GridOff = 0;
  EXPECT_FALSE(ViewCacheHit(2));
  EXPECT_FALSE(FullSpanCacheHit(2, DataStart, DataEnd));
  // Area 1 still hits, which shows that the grid change in area 2 stays with area 2.
  EXPECT_TRUE(ViewCacheHit(1));
}

TEST_F(AreaCacheTest, LimitsOnlyMatterToTheFullSpanKey) {
  SaveViewKey();
  SaveDrawnArea(1);
  // Window and span stay as they were saved, so this field alone causes the miss.
  GraphAreas[1].LimitsShown = 1;
  EXPECT_FALSE(FullSpanCacheHit(1, DataStart, DataEnd));
}

TEST_F(AreaCacheTest, ClearedAreaMissesAndCopiedAreaHits) {
  SaveViewKey();
  SaveDrawnArea(1);
  ClearAreaCacheKeys(1);
  EXPECT_FALSE(ViewCacheHit(1));
  EXPECT_FALSE(FullSpanCacheHit(1, DataStart, DataEnd));
  // A cleared key is not all zeros: its Y factor goes back to 0.96.
  EXPECT_EQ(ViewKeys[1].Area.YFactor, 0.96f);
  EXPECT_EQ(SpanKeys[1].Curves[kCurvesPerArea].SignalIndex, 0);

  // Area 2 moves to place 1 (tables and keys alike).
  SetUp();
  SaveViewKey();
  SaveDrawnArea(2);
  CopyAreaCacheKeys(2, 1);
  // The keys copied from area 2 name signals 3 and 4, so place 1 needs the curves of area 2 as
  // well. The remaining area settings are alike in both places after SetUp and need no copy.
  AreaCurves[1] = AreaCurves[2];
  EXPECT_TRUE(ViewCacheHit(1));
  EXPECT_TRUE(FullSpanCacheHit(1, DataStart, DataEnd));
  EXPECT_TRUE(ViewCacheHit(2));  // the source keeps its keys
}

// Slot 5 lies beyond the two curves in use: the reset leaves its 9 standing, while the clear wipes
// it.
TEST_F(AreaCacheTest, ResetClearsOnlyTheSlotsInUse) {
  SpanKeys[1].Curves[5].SignalIndex = 9;
  ResetAreaCacheKeys(1);
  EXPECT_EQ(SpanKeys[1].Curves[5].SignalIndex, 9);
  ClearAreaCacheKeys(1);
  EXPECT_EQ(SpanKeys[1].Curves[5].SignalIndex, 0);
}

TEST_F(AreaCacheTest, SetCurveCacheKeyWritesBothKeys) {
  // Changed copies are passed, not the tables, so the 7 and 77 found in the keys can come only
  // from the arguments.
  TAreaCurve curve = AreaCurves[1][1];
  curve.Shift = 7;
  TGraphArea area = GraphAreas[1];
  area.Height = 77;
  SetCurveCacheKey(curve, area, 3, 1, 0.5f);
  for (const auto* keys : {&ViewKeys, &SpanKeys}) {
    EXPECT_EQ((*keys)[1].Curves[3].Shift, 7);
    EXPECT_EQ((*keys)[1].Curves[3].SignalIndex, curve.SignalIndex);
    EXPECT_EQ((*keys)[1].Area.Height, 77);
    EXPECT_EQ((*keys)[1].Area.YFactor, 0.5f);
  }
  // SetUp put FullMax on the display signal, so this value is looked up through the curve's
  // SignalIndex.
  EXPECT_EQ(ViewKeys[1].Curves[3].FullMax, 1);
}

// Cases that set two flags fix the order of the rules: Integral with Derivative gives 29, yet
// XYAlign with Integral gives 6. ReservedKinds[n] gives 18 + n at both ends, 18 for index 0 and 25
// for index 7, and index 7 wins over 0. Profile is set to 2 to show that a value other than 1
// counts as well.
TEST(AreaKindCodeTest, FirstRuleThatAppliesWins) {
  struct Case {
    const char* what;
    void (*set)(TGraphArea&);
    int code;
  };
  const Case cases[] = {
      {"none", [](TGraphArea&) {}, 0},
      {"base view", [](TGraphArea& a) { a.BaseView = 1; }, 1},
      {"alt view", [](TGraphArea& a) { a.AltView = 1; }, 2},
      {"plain trend", [](TGraphArea& a) { a.PlainTrend = 1; a.AltView = 1; }, 3},
      {"time align", [](TGraphArea& a) { a.TimeAlign = 1; a.PlainTrend = 1; }, 4},
      {"derivative", [](TGraphArea& a) { a.Derivative = 1; }, 5},
      {"integral before derivative", [](TGraphArea& a) { a.Integral = 1; a.Derivative = 1; }, 29},
      {"X-Y align", [](TGraphArea& a) { a.XYAlign = 1; a.Integral = 1; }, 6},
      {"X-Y", [](TGraphArea& a) { a.XY = 1; a.XYAlign = 1; }, 7},
      {"FFT amplitude", [](TGraphArea& a) { a.FFTAmplitude = 1; }, 8},
      {"FFT phase", [](TGraphArea& a) { a.FFTPhase = 1; }, 9},
      {"FFT dB", [](TGraphArea& a) { a.FFTdB = 1; a.FFTAmplitude = 1; }, 10},
      {"PT1", [](TGraphArea& a) { a.PT1 = 1; }, 11},
      {"DT1", [](TGraphArea& a) { a.DT1 = 1; }, 12},
      {"PDT1", [](TGraphArea& a) { a.PDT1 = 1; }, 13},
      {"low pass", [](TGraphArea& a) { a.LowPass = 1; }, 14},
      {"high pass", [](TGraphArea& a) { a.HighPass = 1; }, 15},
      {"band pass", [](TGraphArea& a) { a.BandPass = 1; }, 16},
      {"band stop", [](TGraphArea& a) { a.BandStop = 1; a.PDT1 = 1; }, 17},
      {"reserved 17", [](TGraphArea& a) { a.ReservedKinds[0] = 1; }, 18},
      {"reserved 24", [](TGraphArea& a) { a.ReservedKinds[7] = 1; a.ReservedKinds[0] = 1; }, 25},
      {"profile", [](TGraphArea& a) { a.Profile = 2; }, 26},
      {"profile X-Y", [](TGraphArea& a) { a.ProfileXY = 1; a.Profile = 1; }, 27},
      {"width adjust", [](TGraphArea& a) { a.WidthAdjust = 1; a.ProfileXY = 1; }, 28},
      {"energy is not a kind of its own", [](TGraphArea& a) { a.Energy = 1; a.PlainTrend = 1; }, 3},
  };
  for (const Case& c : cases) {
    // Starts with all flags zero, so only those the case sets can decide the code.
    TGraphArea a{};
    c.set(a);
    EXPECT_EQ(AreaKindCode(a), c.code) << c.what;
  }
}

}  // namespace
}  // namespace zym

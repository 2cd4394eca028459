/*
 * Runs the trend area commands directly against the shared workspace tables and reads the result
 * back from those same tables. A test holds WorkspaceMutex, fills area and curve slots through
 * Put, issues a command, then compares the changed fields with the returned effect, whose redraw
 * and spectrumArea members report what the command asks of its caller. Commands on one curve find
 * their target through the picked fields, so Pick has to come first. Areas, curves and signals are
 * counted from 1, and 0 stands for none.
 */
#include "client/trend/area_commands.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/model/pen_brush.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_editing.h"
#include "trend_fixture.h"

namespace zym {
namespace {

// Turns an int loop counter into a table index. The argument must not be negative, since -1 would
// wrap to a huge index.
std::size_t U(int a) { return static_cast<std::size_t>(a); }

class AreaCommandsTest : public testing::TrendWorkspace {
 protected:
  // The picks are global and would leak into the next test. The inner block ends the lock before
  // the base TearDown runs, so the base is not entered with the mutex held.
  void TearDown() override {
    {
      MutexLock lock(WorkspaceMutex);
      PickedArea = PickedCurve = PickedPressArea = 0;
    }
    TrendWorkspace::TearDown();
  }
  // Sets all three fields together because the curve commands need a full pick; with
  // PickedPressArea at 0 they do nothing.
  static void Pick(int a, int c) REQUIRES(WorkspaceMutex) {
    PickedArea = a;
    PickedCurve = c;
    PickedPressArea = a;
  }
};

// ---- Kinds of one area ----

TEST_F(AreaCommandsTest, FFTStyleStoresAbsoluteFrequenciesLowerFirst) {
  struct Case {
    const char* f1;
    const char* f2;
    float param, param2;
  };
  // The sign is dropped before the two values are ordered: "30" and "-7" become 30 and 7, stored
  // as 7 and 30. Text that is no number counts as 0 and so ends up as the lower one.
  const Case cases[] = {
      {"500", "100", 100.0f, 500.0f},
      {"100", "500", 100.0f, 500.0f},
      {"-5", "20", 5.0f, 20.0f},
      {"30", "-7", 7.0f, 30.0f},
      {"abc", "12.5", 0.0f, 12.5f},
  };
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1, 2, 3});
  for (const Case& c : cases) {
    // The same area is reused for every row, so each call has to overwrite both parameters left by
    // the row before.
    const AreaCommandEffect e = ApplyFFTStyle(1, SpectrumKind::kAmplitude, 3, c.f1, c.f2);
    EXPECT_EQ(GraphAreas[1].KindParam, c.param) << c.f1 << " " << c.f2;
    EXPECT_EQ(GraphAreas[1].KindParam2, c.param2) << c.f1 << " " << c.f2;
    EXPECT_EQ(e.spectrumArea, 1);
    EXPECT_TRUE(e.redraw);
  }
}

TEST_F(AreaCommandsTest, FFTStyleSetsOneKindFlagAndTheFilterOfItsStyle) {
  MutexLock lock(WorkspaceMutex);
  Put(2, 1, 1, {1, 2, 3});
  // Leftovers of two other kinds, which the command has to clear before it sets its own flag.
  GraphAreas[2].FFTType = 4;
  GraphAreas[2].Derivative = 1;
  // Style 0 sets no filter, and 1 to 4 choose low pass, high pass, band pass and band stop. As the
  // area is not reset between rounds, each style must also switch off the filter of the previous
  // one.
  for (int style = 0; style <= 4; ++style) {
    ApplyFFTStyle(2, SpectrumKind::kPhase, style, "1", "2");
    const TGraphArea& g = GraphAreas[2];
    EXPECT_EQ(g.FFTPhase, 1);
    EXPECT_EQ(g.FFTAmplitude, 0);
    EXPECT_EQ(g.Derivative, 0);
    EXPECT_EQ(g.FFTType, 0);
    EXPECT_EQ(g.AutoScale, 1);
    EXPECT_EQ(g.LowPass, style == 1);
    EXPECT_EQ(g.HighPass, style == 2);
    EXPECT_EQ(g.BandPass, style == 3);
    EXPECT_EQ(g.BandStop, style == 4);
  }
  EXPECT_EQ(AreaDirty[2], 1);
}

TEST_F(AreaCommandsTest, PSDAfterABandPassSpectrumClearsTheFilterButKeepsTheFrequencies) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1, 2, 3});
  // Style 3 leaves BandPass set and 10 and 40 stored, the state the next command starts from.
  ApplyFFTStyle(1, SpectrumKind::kAmplitude, 3, "10", "40");
  const AreaCommandEffect e = ApplyAreaKind(1, AreaKindCommand::kPowerSpectralDensity);
  const TGraphArea& g = GraphAreas[1];
  EXPECT_EQ(g.BandPass, 0);
  EXPECT_EQ(g.FFTAmplitude, 1);
  // Power spectral density shares the FFTAmplitude flag with the plain amplitude spectrum; FFTType
  // 1 against 0 is what tells them apart.
  EXPECT_EQ(g.FFTType, 1);
  EXPECT_EQ(g.KindParam, 10.0f);
  EXPECT_EQ(g.KindParam2, 40.0f);
  EXPECT_EQ(e.spectrumArea, 1);
}

TEST_F(AreaCommandsTest, EverySingleAreaKindIsExclusive) {
  struct Case {
    AreaKindCommand command;
    // A pointer to member, so that one loop can check a different flag for each command.
    Bool8 TGraphArea::*flag;
    int fftType;      // -1: not a spectrum
    bool autoScale;
  };
  const Case cases[] = {
      {AreaKindCommand::kTimeBased, &TGraphArea::PlainTrend, -1, false},
      {AreaKindCommand::kDerivative, &TGraphArea::Derivative, -1, true},
      {AreaKindCommand::kEnergy, &TGraphArea::Energy, -1, true},
      {AreaKindCommand::kWidthAdjust, &TGraphArea::WidthAdjust, -1, false},
      {AreaKindCommand::kXY, &TGraphArea::XY, -1, true},
      {AreaKindCommand::kPowerSpectralDensity, &TGraphArea::FFTAmplitude, 1, true},
      {AreaKindCommand::kAverageFluctuation, &TGraphArea::FFTAmplitude, 2, true},
      {AreaKindCommand::kFundamentalAmplitude, &TGraphArea::FFTAmplitude, 3, true},
      {AreaKindCommand::kFundamentalPhaseDifference, &TGraphArea::FFTAmplitude, 4, true},
      {AreaKindCommand::kFundamentalFrequency, &TGraphArea::FFTAmplitude, 5, true},
      {AreaKindCommand::kHalfPeakToPeak, &TGraphArea::FFTAmplitude, 6, true},
  };
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1, 2, 4, 8});
  Put(1, 2, 2, {1, 1, 1, 1});
  for (const Case& c : cases) {
    // Only the area record starts afresh; the two curves live in AreaCurves and stay. Without this
    // a flag set by the previous row could pass for the work of this one.
    GraphAreas[1] = TGraphArea{};
    GraphAreas[1].TimeAlign = 1;  // whatever stood before is cleared
    // 9 is a marker that none of the commands writes. It must survive the kinds that are no
    // spectrum, while a spectrum kind replaces it with its own type.
    GraphAreas[1].FFTType = 9;
    AreaDirty[1] = 0;
    const AreaCommandEffect e = ApplyAreaKind(1, c.command);
    const TGraphArea& g = GraphAreas[1];
    EXPECT_EQ(g.*c.flag, 1) << static_cast<int>(c.command);
    EXPECT_EQ(g.TimeAlign, 0) << static_cast<int>(c.command);
    EXPECT_EQ(g.AutoScale, c.autoScale ? 1 : 0) << static_cast<int>(c.command);
    EXPECT_EQ(g.FFTType, c.fftType < 0 ? 9 : c.fftType) << static_cast<int>(c.command);
    // spectrumArea carries the number of the area whose spectrum is wanted, here 1, and stays 0
    // for the other kinds.
    EXPECT_EQ(e.spectrumArea, c.fftType < 0 ? 0 : 1);
    EXPECT_TRUE(e.redraw);
    EXPECT_EQ(AreaDirty[1], 1);
  }
}

TEST_F(AreaCommandsTest, XYClearsTheShiftsAndTheFactor) {
  MutexLock lock(WorkspaceMutex);
  Put(3, 1, 1, {1, 2});
  // Slots 1 and 116 are the two ends of the area's slot range. Slot 116 holds no curve here, so
  // the clearing has to cover the whole range and not just the slots in use.
  AreaCurves[3][1].Shift = 5;
  AreaCurves[3][116].Shift = 7;
  AreaYFactor[3] = 0.5f;
  ApplyAreaKind(3, AreaKindCommand::kXY);
  EXPECT_EQ(AreaCurves[3][1].Shift, 0);
  EXPECT_EQ(AreaCurves[3][116].Shift, 0);
  // 0.96 is the default factor: AutoScaleArea writes the same value, and an area emptied by a
  // removal falls back to it.
  EXPECT_EQ(AreaYFactor[3], 0.96f);
}

TEST_F(AreaCommandsTest, DerivativeComputesItsCurves) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {0, 1, 3, 6});
  ApplyAreaKind(1, AreaKindCommand::kDerivative);
  // The derivative is filled in by the command itself, so it can be read straight after the call
  // without any drawing in between.
  EXPECT_FALSE(Derived[1].empty());
}

TEST_F(AreaCommandsTest, OutsideAreasChangeNothing) {
  MutexLock lock(WorkspaceMutex);
  // One number just below the first area, one above the last and one negative. The range check has
  // to come before any table is indexed.
  for (int a : {0, 33, -1}) {
    EXPECT_FALSE(ApplyAreaKind(a, AreaKindCommand::kXY).redraw);
    EXPECT_FALSE(ApplyFFTStyle(a, SpectrumKind::kDB, 1, "1", "2").redraw);
    EXPECT_FALSE(ApplyAreaRange(a, "1", "2").redraw);
    EXPECT_FALSE(ToggleFixedHeight(a).redraw);
  }
}

// ---- Display switches ----

TEST_F(AreaCommandsTest, AreaRangeGivesEveryCurveTheDialogsRange) {
  struct Case {
    const char* max;
    const char* min;
    double wantMax, wantMin;
  };
  // Text that is no number and empty text both read as 0. Unlike the filter frequencies, the two
  // values are neither made positive nor ordered: "abc" with "3" is stored as maximum 0 and
  // minimum 3.
  const Case cases[] = {{"100", "-5.5", 100, -5.5}, {"abc", "3", 0, 3}, {"7", "", 7, 0}};
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1});
  Put(1, 2, 2, {1});
  DisplaySignals[1].ShownMax = 10;
  DisplaySignals[1].ShownMin = 1;
  DisplaySignals[2].ShownMax = 1000;
  DisplaySignals[2].ShownMin = -1000;
  // The preset holds the maximum first and the minimum second. It comes from the first curve
  // alone: 10 and 1, not the wider 1000 and -1000 of the second.
  const auto preset = AreaRangePreset(1);
  EXPECT_EQ(preset.first, 10);
  EXPECT_EQ(preset.second, 1);
  for (const Case& c : cases) {
    // Switched on again for each row, so that the 0 read below is the work of this call.
    AutoScaleOn[1] = 1;
    ApplyAreaRange(1, c.max, c.min);
    EXPECT_EQ(AutoScaleOn[1], 0);
    for (int s : {1, 2}) {
      EXPECT_EQ(DisplaySignals[s].ShownMax, c.wantMax) << c.max;
      EXPECT_EQ(DisplaySignals[s].ShownMin, c.wantMin) << c.min;
    }
  }
}

TEST_F(AreaCommandsTest, AutoScaleGridAndTheTwoGlobalSwitches) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1});
  Put(2, 1, 2, {1});
  Put(3, 1, 3, {1});
  // Slot 4 holds no curve, yet its shift has to be cleared as well.
  AreaCurves[1][4].Shift = 3;
  AreaYFactor[1] = 2;
  AutoScaleArea(1);
  EXPECT_EQ(AutoScaleOn[1], 1);
  EXPECT_EQ(GraphAreas[1].AutoScale, 1);
  EXPECT_EQ(AreaCurves[1][4].Shift, 0);
  EXPECT_EQ(AreaYFactor[1], 0.96f);
  ToggleAreaGrid(2);
  // The field has the opposite sense of the command's name: 1 means that the grid is hidden.
  EXPECT_EQ(GraphAreas[2].GridOff, 1);
  ToggleAreaGrid(2);
  EXPECT_EQ(GraphAreas[2].GridOff, 0);

  GraphAreas[2].FFTdB = 1;
  GraphAreas[3].XY = 1;
  // Drops the marks left by the calls above, so that those read next come from the switch alone.
  AreaDirty.fill(0);
  // Just the area showing a spectrum has a frequency axis to redraw. Area 2 is marked, while the
  // time trend in area 1 and the XY plot in area 3 keep their caches.
  SetReciprocalFrequency(true);
  EXPECT_TRUE(ReciprocalFrequency);
  EXPECT_EQ(AreaDirty[1], 0);
  EXPECT_EQ(AreaDirty[2], 1);
  EXPECT_EQ(AreaDirty[3], 0);
  AreaDirty.fill(0);
  // Here it is the other way round: the XY plot is marked and the spectrum is left alone.
  SetDrawAllXCurve(true);
  EXPECT_NE(DrawAllXCurve, 0);
  EXPECT_EQ(AreaDirty[3], 1);
  EXPECT_EQ(AreaDirty[2], 0);
  SetDrawAllXCurve(false);
  EXPECT_EQ(DrawAllXCurve, 0);
}

// ---- All areas ----

TEST_F(AreaCommandsTest, TimeAlignKeepsAKnownOperatorAndReplacesAnyOther) {
  struct Case {
    int32_t before, after;
  };
  // Operators 1 to 3 are kept. Any other value, whether 0, too large or negative, becomes 1.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 1}, {-7, 1}};
  for (AllAreasKind kind : {AllAreasKind::kTimeAlign, AllAreasKind::kXYAlign}) {
    // Taken anew for each kind, and the setup below rewrites AlignOp, so the second kind does not
    // start from operators the first has already corrected.
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= 6; ++a) {
      Put(a, 1, a, {1});
      // Areas count from 1 and the cases from 0, so area a takes case a - 1.
      GraphAreas[U(a)].AlignOp = cases[a - 1].before;
      GraphAreas[U(a)].FFTPhase = 1;
    }
    // Cleared first, so that the -1 expected below must come from this call.
    AlignRedraw = 0;
    ApplyAllAreasKind(kind);
    for (int a = 1; a <= 6; ++a) {
      EXPECT_EQ(GraphAreas[U(a)].AlignOp, cases[a - 1].after) << cases[a - 1].before;
      EXPECT_EQ(GraphAreas[U(a)].FFTPhase, 0);
      EXPECT_EQ(kind == AllAreasKind::kTimeAlign ? GraphAreas[U(a)].TimeAlign : GraphAreas[U(a)].XYAlign, 1);
    }
    EXPECT_EQ(AlignRedraw, -1);
  }
}

TEST_F(AreaCommandsTest, AllAreaCommandsWithNoAreaInUse) {
  MutexLock lock(WorkspaceMutex);
  // Area 1 holds no curve and so is not in use. The 9 would become 1 under an align command that
  // did not check for that.
  GraphAreas[1].AlignOp = 9;
  for (AllAreasKind k : {AllAreasKind::kTimeBased, AllAreasKind::kTimeAlign, AllAreasKind::kXY, AllAreasKind::kXYAlign}) {
    const AreaCommandEffect e = ApplyAllAreasKind(k);
    // A redraw is asked for even though no area was changed.
    EXPECT_TRUE(e.redraw);
  }
  EXPECT_EQ(GraphAreas[1].AlignOp, 9);
  EXPECT_EQ(GraphAreas[1].XY, 0);
  const AreaCommandEffect e = CancelAutoScaleAll();
  EXPECT_TRUE(e.redraw);
  EXPECT_TRUE(e.watchdogTick);
}

TEST_F(AreaCommandsTest, CancelAutoScaleAllTouchesOnlyUsedAreas) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1});
  Put(2, 1, 2, {1});
  // Area 3 gets the same flags but has no curve, so its switch must still be on afterwards.
  for (int a = 1; a <= 3; ++a) {
    AutoScaleOn[U(a)] = 1;
    GraphAreas[U(a)].AutoScale = 1;
  }
  CancelAutoScaleAll();
  EXPECT_EQ(AutoScaleOn[1], 0);
  EXPECT_EQ(GraphAreas[2].AutoScale, 0);
  EXPECT_EQ(AutoScaleOn[3], 1);
}

// ---- Curve data ----

TEST_F(AreaCommandsTest, NegateTwiceRestoresTheCurve) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1.5f, -2.0f, 0.0f});
  Pick(1, 1);
  AreaDirty.fill(0);
  EXPECT_TRUE(NegatePickedCurve().redraw);
  // Zero and negative zero compare equal, so this line does not check the sign of the last sample.
  EXPECT_EQ(Samples[1], (std::vector<float>{-1.5f, 2.0f, -0.0f}));
  EXPECT_EQ(AreaDirty[1], 1);
  NegatePickedCurve();
  EXPECT_EQ(Samples[1], (std::vector<float>{1.5f, -2.0f, 0.0f}));
}

TEST_F(AreaCommandsTest, ReverseKeepsTheMiddleOfAnOddCount) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1, 2, 3, 4, 5});
  Put(1, 2, 2, {1, 2, 3, 4});
  Pick(1, 1);
  // With five samples the third changes places with itself and stays. The four samples of the
  // second curve have no middle one, so all of them move.
  ReversePickedCurve();
  EXPECT_EQ(Samples[1], (std::vector<float>{5, 4, 3, 2, 1}));
  Pick(1, 2);
  ReversePickedCurve();
  EXPECT_EQ(Samples[2], (std::vector<float>{4, 3, 2, 1}));
}

TEST_F(AreaCommandsTest, CurveDataEdgeCases) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1, 2}, 1.0, kClassText);
  Put(1, 2, 2, {});
  // A text curve is only redrawn.
  Pick(1, 1);
  EXPECT_TRUE(NegatePickedCurve().redraw);
  EXPECT_EQ(Samples[1], (std::vector<float>{1, 2}));
  // An empty array: no redraw.
  Pick(1, 2);
  EXPECT_FALSE(NegatePickedCurve().redraw);
  EXPECT_FALSE(ReversePickedCurve().redraw);
  // Without a full pick nothing happens.
  Pick(1, 1);
  // Area and curve remain picked; the missing press area alone is enough to stop the command.
  PickedPressArea = 0;
  EXPECT_FALSE(NegatePickedCurve().redraw);
}

// ---- Heights ----

TEST_F(AreaCommandsTest, FixedHeightSetsWithoutRedrawAndClearsWithOne) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1});
  EXPECT_FALSE(ToggleFixedHeight(1).redraw);
  EXPECT_EQ(GraphAreas[1].FixedHeight, 1);
  EXPECT_TRUE(ToggleFixedHeight(1).redraw);
  EXPECT_EQ(GraphAreas[1].FixedHeight, 0);
}

TEST_F(AreaCommandsTest, SpaceEquallyRowsAndHeights) {
  struct Case {
    int areas, columns, frame;
    int rows, height;
  };
  // Rows are areas divided by columns, rounded up, and at least 1: 5 areas in 2 columns need 3.
  // The height is the frame less 2 and less 13 a row, shared among the rows: (800 - 2 - 39) / 3 =
  // 253. A frame of 100 would leave 19, which is raised to the lower limit of 60.
  const Case cases[] = {
      {5, 2, 800, 3, (800 - 2 - 39) / 3},
      {5, 2, 100, 3, 60},  // too small a frame still gives 60
      {0, 1, 500, 1, (500 - 2 - 13)},
      {4, 4, 300, 1, 300 - 2 - 13},
  };
  for (const Case& c : cases) {
    MutexLock lock(WorkspaceMutex);
    // Without the reset the five areas of an earlier case would still count in the case that has
    // none. The margin is set afterwards so that the reset cannot undo it.
    Reset();
    PanelLayout.PanelMargin = 1;
    for (int a = 1; a <= c.areas; ++a) {
      Put(a, 1, a, {1});
      // Each area starts out pinned; equal spacing must override the pin and also clear it.
      GraphAreas[U(a)].FixedHeight = 1;
    }
    ColumnCount = c.columns;
    EXPECT_TRUE(SpaceAreasEqually(c.frame).redraw);
    EXPECT_EQ(PanelLayout.RowsPerColumn, c.rows) << c.areas << "/" << c.columns;
    for (int a = 1; a <= c.areas; ++a) {
      EXPECT_EQ(GraphAreas[U(a)].Height, c.height) << c.frame;
      EXPECT_EQ(GraphAreas[U(a)].FixedHeight, 0);
    }
  }
}

TEST_F(AreaCommandsTest, FixAllToTheCurrentHeight) {
  MutexLock lock(WorkspaceMutex);
  for (int a = 1; a <= 3; ++a) Put(a, 1, a, {1});
  GraphAreas[2].Height = 123;
  // The current area supplies the height. Areas 1 and 3 must take over its 123, and all three
  // become pinned.
  CurrentArea = 2;
  FixAllToCurrentHeight();
  for (int a = 1; a <= 3; ++a) {
    EXPECT_EQ(GraphAreas[U(a)].Height, 123);
    EXPECT_EQ(GraphAreas[U(a)].FixedHeight, 1);
  }
}

// ---- Line widths and Boolean traces ----

TEST_F(AreaCommandsTest, LineWidthsGoTo3AndBackAsSoonAsOneIsWider) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1});
  Put(1, 2, 2, {1});
  DisplaySignals[1].Color = RGB(255, 0, 0);
  // Covers every table entry, used or not, because a single wider one decides which way the switch
  // goes.
  for (auto& d : DisplaySignals) d.LineWidth = 1;
  ToggleLineWidths();
  EXPECT_EQ(DisplaySignals[1].LineWidth, 3);
  EXPECT_EQ(DisplaySignals[kMaxSignalIndex].LineWidth, 3);  // the last signal too
  // The pen carries its own copy of width and colour, so a change of LineWidth shows only after
  // the pen is made again.
  const auto pen = PenBrushOf(DisplaySignals[1].Pen);
  ASSERT_TRUE(pen);
  EXPECT_EQ(pen->width, 3);
  EXPECT_EQ(pen->color, RGB(255, 0, 0));
  ASSERT_TRUE(PenBrushOf(DisplaySignals[1].Brush));
  ToggleLineWidths();
  EXPECT_EQ(DisplaySignals[2].LineWidth, 1);
  // Only the last one wide: all back to 1.
  DisplaySignals[kMaxSignalIndex].LineWidth = 2;
  // The width of 2 belongs to a signal that no area shows, yet it counts as wider than 1 and sends
  // all of them back.
  ToggleLineWidths();
  EXPECT_EQ(DisplaySignals[kMaxSignalIndex].LineWidth, 1);
  EXPECT_EQ(DisplaySignals[1].LineWidth, 1);
}

TEST_F(AreaCommandsTest, RemadePensDoNotLeak) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1});
  Put(2, 1, 1, {1});  // one signal in two slots
  const std::size_t before = LivePenBrushCount();
  ToggleLineWidths();
  // Counted after the first switch, because that one may add a pen and a brush that did not exist
  // before.
  const std::size_t once = LivePenBrushCount();
  ToggleLineWidths();
  // Two switches lead back to the widths at which the first count was taken. Each of them has to
  // free the old pen and brush of the signal, although it is met in two slots.
  ToggleLineWidths();
  EXPECT_EQ(LivePenBrushCount(), once);
  EXPECT_LE(once, before + 2);
}

TEST_F(AreaCommandsTest, BoolSwitch) {
  struct Case {
    uint8_t h, s, wantH, wantS;
  };
  // Exactly 6 with 3 changes to 16 with 16. Every other pair, even one with a single value off
  // such as 6 with 4, goes back to 6 with 3.
  const Case cases[] = {{6, 3, 16, 16}, {16, 16, 6, 3}, {6, 4, 6, 3}, {10, 3, 6, 3}, {0, 0, 6, 3}};
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1});
  for (const Case& c : cases) {
    BoolHeight = c.h;
    BoolSpacing = c.s;
    AreaDirty.fill(0);
    ToggleBoolSizes();
    EXPECT_EQ(BoolHeight, c.wantH);
    EXPECT_EQ(BoolSpacing, c.wantS);
    EXPECT_EQ(AreaDirty[1], 1);
  }
}

// ---- Grip drop frame ----

TEST_F(AreaCommandsTest, DropFrameOverAPlotAndOverATimeRow) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1});
  Put(2, 1, 2, {1});
  GraphAreas[1].Height = 100;
  GraphAreas[2].Height = 80;
  PanelLayout.AreaRect[1] = {50, 10, 450, 110};
  // The second plot starts at 130 and the time row of the first ends at 122, which leaves a strip
  // between them that belongs to neither.
  PanelLayout.AreaRect[2] = {50, 130, 450, 210};
  struct Case {
    int x, y;
    std::optional<DropFrame> want;
  };
  // A frame over a plot keeps left, top and bottom and ends one pixel before the right edge, 449
  // for 450. Over a time row it runs from the plot's bottom to 12 below, 110 to 122. Points on an
  // edge hit nothing, nor does y = 123 in the strip between the areas.
  const Case cases[] = {
      {100, 50, DropFrame{50, 10, 449, 110}},
      {100, 150, DropFrame{50, 130, 449, 210}},
      {100, 115, DropFrame{50, 110, 449, 122}},   // time row of area 1
      {100, 215, DropFrame{50, 210, 449, 222}},   // time row of area 2
      {50, 50, std::nullopt},                      // on the edge
      {100, 110, std::nullopt},
      {100, 123, std::nullopt},
      {500, 50, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GripDropFrame(c.x, c.y), c.want) << c.x << "," << c.y;
}

// ---- Find data ----

TEST_F(AreaCommandsTest, FindDataCentresAHundredMillisecondViewClippedAtTheStart) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1, 2, 3}, 10.0);
  Pick(1, 1);
  DataStart = 45000.0;
  // Times are in days, so the 10 seconds of data are milliseconds divided by kMsPerDay.
  DataEnd = 45000.0 + 10000.0 / kMsPerDay;
  ViewStart = DataStart;
  ViewEnd = DataEnd;
  const TDateTime hit = DataStart + 5000.0 / kMsPerDay;
  ASSERT_TRUE(CentreViewOnFoundTime(hit));
  // At 45000 days a double moves in steps of about 0.0006 ms, so the tolerance of 0.001 ms is
  // close to the finest that can be asked.
  EXPECT_NEAR((ViewEnd - ViewStart) * kMsPerDay, 100.0, 1e-3);
  EXPECT_NEAR((hit - ViewStart) * kMsPerDay, 50.0, 1e-3);
  // A hit in the first samples: the start stays at the data start.
  const TDateTime early = DataStart + 20.0 / kMsPerDay;
  // Centred, the view would run from -30 to 70 ms. The start is clipped to 0 while the end stays
  // at 70, so the view gets shorter instead of sliding along.
  ASSERT_TRUE(CentreViewOnFoundTime(early));
  EXPECT_EQ(ViewStart, DataStart);
  EXPECT_NEAR((ViewEnd - early) * kMsPerDay, 50.0, 1e-3);
  // Near the end: clipped at the data end.
  ASSERT_TRUE(CentreViewOnFoundTime(DataEnd - 1.0 / kMsPerDay));
  // The hit lies 1 ms before the end, so 49 ms of the centred view would fall beyond the data.
  EXPECT_EQ(ViewEnd, DataEnd);
}

TEST_F(AreaCommandsTest, FindDataStopsOnZeroOrTheViewStart) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 1, {1}, 10.0);
  Pick(1, 1);
  ViewStart = 45000.0;
  ViewEnd = 45001.0;
  // Neither 0 nor the present view start counts as a hit. The call reports false and leaves the
  // end of the view where it was.
  EXPECT_FALSE(CentreViewOnFoundTime(0));
  EXPECT_FALSE(CentreViewOnFoundTime(45000.0));
  EXPECT_EQ(ViewEnd, 45001.0);
}

TEST_F(AreaCommandsTest, DefaultCursorsAtAQuarterAndThreeQuarters) {
  MutexLock lock(WorkspaceMutex);
  PanelLayout.PanelMargin = 1;
  PanelLayout.ButtonStripWidth = 16;
  PanelLayout.ScaleMargin = 60;
  PanelLayout.PlotWidth = 400;
  PlaceDefaultCursors();
  // The plot begins at 1 + 16 + 60 = 77, and a quarter of its width of 400 is 100, which puts the
  // cursors at 177 and 377.
  EXPECT_EQ(CursorX1, 77 + 100);
  EXPECT_EQ(CursorX2, 77 + 300);
}

}  // namespace
}  // namespace zym

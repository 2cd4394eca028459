/*
 * Checks two helpers that derive area state: the view and plain-trend flags computed from an
 * area's kind, and the spectrum scale shared by curves on one axis.
 */
#include "client/trend/area_flags.h"

#include <gtest/gtest.h>

namespace zym {
namespace {

TEST(AreaFlagsTest, DerivedFlagsFollowTheKind) {
  TGraphArea a{};
  RefreshDerivedAreaFlags(a);
  EXPECT_EQ(a.BaseView, 1);
  EXPECT_EQ(a.PlainTrend, 1);
  a.AltView = 1;
  a.ReservedKinds[3] = 1;
  // The second call has to take back the ones set by the first, so the flags are worked out afresh
  // each time.
  RefreshDerivedAreaFlags(a);
  EXPECT_EQ(a.BaseView, 0);
  EXPECT_EQ(a.PlainTrend, 0);
  for (Bool8 TGraphArea::*flag : {&TGraphArea::Integral, &TGraphArea::Energy, &TGraphArea::WidthAdjust,
                                  &TGraphArea::XY, &TGraphArea::BandStop}) {
    TGraphArea b{};
    b.*flag = 1;
    RefreshDerivedAreaFlags(b);
    EXPECT_EQ(b.PlainTrend, 0);
  }
}

TEST(AreaFlagsTest, AxisGroupsShareOneSpectrumScale) {
  MutexLock lock(WorkspaceMutex);
  ResetTrendWorkspace();
  const struct {
    int16_t axis;
    double max, min;
  } curves[] = {{1, 5, 0}, {1, 3, -2}, {2, 0.1, 0.05}};
  for (int c = 1; c <= 3; ++c) {
    AreaCurves[4][c].SignalIndex = static_cast<int16_t>(10 + c);
    AreaCurves[4][c].AxisNo = curves[c - 1].axis;
    DisplaySignals[10 + c].SpecMax = curves[c - 1].max;
    DisplaySignals[10 + c].SpecMin = curves[c - 1].min;
  }
  // Curves 1 and 2 share axis 1 and both get the widest range, 5 from the first and -2 from the
  // second.
  ApplyAxisGroupScales(4);
  EXPECT_EQ(DisplaySignals[11].SpecMax, 5);
  EXPECT_EQ(DisplaySignals[11].SpecMin, -2);
  EXPECT_EQ(DisplaySignals[12].SpecMax, 5);
  EXPECT_EQ(DisplaySignals[12].SpecMin, -2);
  // Held in single precision.
  EXPECT_EQ(DisplaySignals[13].SpecMax, static_cast<double>(0.1f));
  // Numbers outside the areas must return without touching a table.
  ApplyAxisGroupScales(0);
  ApplyAxisGroupScales(33);
}

}  // namespace
}  // namespace zym

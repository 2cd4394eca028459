/*
 * Works out an area's view flags from its kind flags and gives curves on one Y axis a common
 * spectrum scale, which is written to their signals and not to the area.
 */
#include "client/trend/area_flags.h"

#include <array>

namespace zym {

bool HasKindFlag(const TGraphArea& a) {
  if (a.TimeAlign || a.Derivative || a.XYAlign || a.XY || a.FFTAmplitude || a.FFTPhase || a.FFTdB ||
      a.PT1 || a.DT1 || a.PDT1 || a.LowPass || a.HighPass || a.BandPass || a.BandStop)
    return true;
  for (uint8_t k : a.ReservedKinds)
    if (k) return true;
  return a.Profile || a.ProfileXY || a.WidthAdjust || a.Integral || a.Energy;
}

bool HasOwnXAxis(const TGraphArea& a) {
  return a.FFTAmplitude || a.FFTPhase || a.FFTdB || a.ProfileXY || a.XYAlign || a.TimeAlign || a.XY;
}

void RefreshDerivedAreaFlags(TGraphArea& a) {
  a.BaseView = a.AltView ? 0 : 1;
  // AltView does not count as a kind flag, so PlainTrend can be 1 while BaseView is 0.
  a.PlainTrend = HasKindFlag(a) ? 0 : 1;
}

void ApplyAxisGroupScales(int area) {
  if (area < 1 || area > kMaxAreas) return;
  std::array<float, kCurvesPerArea + 1> groupMax;
  std::array<float, kCurvesPerArea + 1> groupMin;
  std::array<bool, kCurvesPerArea + 1> hasMember{};
  // The limits start inverted so that a group's first member replaces both.
  groupMax.fill(-3.4e38f);
  groupMin.fill(3.4e38f);
  const auto& curves = AreaCurves[area];
  for (int c = 1; c <= kCurvesPerArea; ++c) {
    const int n = curves[c].AxisNo;
    const TDisplaySignal* s = FindDisplaySignal(curves[c].SignalIndex);
    if (n < 1 || n > kCurvesPerArea || !s) continue;
    hasMember[n] = true;
    if (s->SpecMax > groupMax[n]) groupMax[n] = static_cast<float>(s->SpecMax);
    if (s->SpecMin < groupMin[n]) groupMin[n] = static_cast<float>(s->SpecMin);
  }
  // A second pass, as a group's extremes are known only after every slot is read: signals scaled 0
  // to 10 and -5 to 8 on one axis both get -5 to 10.
  for (int c = 1; c <= kCurvesPerArea; ++c) {
    const int n = curves[c].AxisNo;
    TDisplaySignal* s = FindDisplaySignal(curves[c].SignalIndex);
    if (n < 1 || n > kCurvesPerArea || !s || !hasMember[n]) continue;
    s->SpecMax = groupMax[n];
    s->SpecMin = groupMin[n];
  }
}

}  // namespace zym

/*
 * Checks an area and gathers its data before a surface or report window opens. For the surface,
 * the checks run from curve count over curve class to visible point counts and stop at the first
 * failure; then three curves are copied out of the table that the area's active mode selects. The
 * copies can be used without the shared tables, but reading or preparing an area needs
 * WorkspaceMutex held by the caller.
 */
#include "client/shell/launcher_checks.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/spectrum.h"
#include "common/client/language_texts.h"

namespace zym {

namespace {

bool ValidArea(int a) { return a >= 1 && a <= kMaxAreas; }

// True when a source of `available` values holds first..last.
bool Holds(std::size_t available, int32_t first, int32_t last) {
  // `last` is an index, not a count: 10 values hold 0..9 but not 0..10. The first two tests also
  // rule out a negative `last` before the unsigned cast.
  return first >= 0 && last >= first && static_cast<std::size_t>(last) < available;
}

}  // namespace

SurfaceRefusal ReadSurfaceData(int a, SurfaceData& out) {
  out = SurfaceData{};
  out.area = a;
  // The area is validated first because it indexes AreaCurveCount and, further down, the curve and
  // area tables.
  if (!ValidArea(a) || AreaCurveCount[static_cast<std::size_t>(a)] < 3) return SurfaceRefusal::kTooFewCurves;
  for (int k = 1; k <= 3; ++k) {
    const uint8_t cls = AreaCurves[a][k].CurveClass;
    if (cls != 5) return SurfaceRefusal::kNotAnalog;
  }
  std::array<int32_t, 4> count{};
  for (int k = 1; k <= 3; ++k) {
    const int si = AreaCurves[a][k].SignalIndex;
    // An invalid signal must be refused here, before it is used as an index into DisplaySignals.
    if (!IsValidSignalIndex(si)) return SurfaceRefusal::kPointsDiffer;
    const int32_t first = DisplaySignals[si].FirstVisible, last = DisplaySignals[si].LastVisible;
    count[k] = last - first + 1;
  }
  // Only the lengths are compared, not the positions: visible ranges 0..99 and 50..149 both count
  // 100 and pass. A single point is too few.
  if (!(count[1] == count[2] && count[2] == count[3] && count[1] > 1)) return SurfaceRefusal::kPointsDiffer;
  out.points = count[1];
  const TGraphArea& g = GraphAreas[a];
  // The first flag group that matches chooses the source, so an area with both Derivative and
  // FFTAmplitude set reads Derived. Every branch checks the range with Holds before it reads a
  // value.
  for (int k = 1; k <= 3; ++k) {
    const std::size_t si = static_cast<std::size_t>(AreaCurves[a][k].SignalIndex);
    const int32_t first = DisplaySignals[si].FirstVisible, last = DisplaySignals[si].LastVisible;
    std::vector<float>& v = out.values[static_cast<std::size_t>(k - 1)];
    bool ok = false;
    // Loops written out: the guarded tables are read under the caller's lock.
    if (g.PT1 || g.DT1 || g.PDT1 || g.Derivative || g.Integral || g.Energy) {
      ok = si < Derived.size() && Holds(Derived[si].size(), first, last);
      if (ok) v.assign(Derived[si].begin() + first, Derived[si].begin() + last + 1);
    } else if (g.FFTAmplitude || g.FFTPhase || g.FFTdB) {
      // The drawn spectrum holds half the transform's points.
      const std::size_t held = si < FFTData.size() ? FFTData[si].size() : 0;
      const int32_t spec = DisplaySignals[si].SpecCount;
      // Limited by both the stored values and half of SpecCount: 400 held with a SpecCount of 1024
      // gives 400. A SpecCount of zero or less gives no lines, which Holds then refuses.
      const std::size_t lines = std::min<std::size_t>(held, spec > 0 ? static_cast<std::size_t>(spec / 2) : 0);
      ok = Holds(lines, first, last);
      if (ok)
        for (int32_t i = first; i <= last; ++i) v.push_back(SpectrumValue(a, k, i));
    } else if (g.LowPass || g.HighPass || g.BandPass || g.BandStop) {
      ok = si < FFTData.size() && Holds(FFTData[si].size(), first, last);
      if (ok)
        for (int32_t i = first; i <= last; ++i) {
          const std::complex<double> x = FFTData[si][static_cast<std::size_t>(i)];
          const double m = std::sqrt(x.real() * x.real() + x.imag() * x.imag());
          // The magnitude takes the sign of the real part: -3+4i gives -5 and 3+4i gives 5.
          v.push_back(static_cast<float>(x.real() < 0 ? -m : m));
        }
    } else {
      ok = si < Samples.size() && Holds(Samples[si].size(), first, last);
      if (ok) v.assign(Samples[si].begin() + first, Samples[si].begin() + last + 1);
    }
    if (!ok) {
      // Drops curves already copied, so a refusal never leaves a partial set; `area` and `points`
      // keep their values.
      out.values = {};
      return SurfaceRefusal::kPointsDiffer;
    }
  }
  return SurfaceRefusal::kFits;
}

void PrepareSurfaceArea(int a) {
  if (!ValidArea(a)) return;
  GraphAreas[a].AutoScale = 1;
  for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[a][c].Shift = 0;
  AreaYFactor[static_cast<std::size_t>(a)] = 0.96f;
  AreaDirty[static_cast<std::size_t>(a)] = 1;
}

void SurfaceCurveRange(const std::vector<float>& values, float& max, float& min) {
  if (values.empty()) {
    max = min = 0;
    return;
  }
  // The empty case must have returned by now, since minmax_element would yield end iterators that
  // cannot be dereferenced.
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  max = *hi;
  min = *lo;
}

std::string SurfaceRefusalText(SurfaceRefusal refusal) {
  const TLangStr& t = SystemRuleLangStr();
  switch (refusal) {
    case SurfaceRefusal::kTooFewCurves:
      return t.Message[64];
    case SurfaceRefusal::kNotAnalog:
      return t.Label[309];
    case SurfaceRefusal::kPointsDiffer:
      return t.Label[288];
    default:
      return {};
  }
}

ReportCheck CheckQualityReport(int a, std::string& firstName) {
  // Tested before the area, so this mode stays silent even for an invalid one. `firstName` is
  // written only on acceptance.
  if (TimeStampedMode) return ReportCheck::kSilent;
  if (!ValidArea(a) || AreaCurveCount[static_cast<std::size_t>(a)] < 5) return ReportCheck::kRefused;
  for (int k = 1; k <= 5; ++k)
    if (AreaCurves[a][k].CurveClass == 7) return ReportCheck::kRefused;
  firstName = AreaCurves[a][1].Name.str();
  return ReportCheck::kAccepted;
}

}  // namespace zym

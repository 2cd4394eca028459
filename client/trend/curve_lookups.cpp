/*
 * Answers questions about areas, curves and Y axes by scanning the fixed area and curve tables
 * afresh on each call, with no index kept beside them. A curve leads to its display signal through
 * SignalIndex, which is checked before the signal is touched. Most functions only read;
 * ResetAreaAnalysis and ApplyAxisGroupRanges write back into the areas and display signals, and
 * PickYAxis leaves its result in the shared ScalePick. Interpolation, the class-code test and the
 * list comparison work on their arguments alone.
 */
#include "client/trend/curve_lookups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/convert.h"
#include "common/datetime.h"

namespace zym {

ScalePickState ScalePick;

namespace {

// Counts read from the tables, kept inside the tables' bounds.
int AreasUsed() REQUIRES(WorkspaceMutex) { return std::clamp<int>(AreasInUse, 0, kMaxAreas); }
// Indexes the table with `area` unchecked, so a caller must have established 1..kMaxAreas first,
// by FindGraphArea or by looping up to AreasUsed.
int CurvesUsed(int area) REQUIRES(WorkspaceMutex) {
  return std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea);
}

}  // namespace

int FindSignalIndex(int32_t port, int16_t channel, int16_t row) {
  // File rows tell signals apart only in mode 3; in other modes `row` is ignored and the first
  // port and channel match wins.
  const bool rows = ConfigMode == 3;
  for (int a = 1; a <= AreasUsed(); ++a) {
    for (int c = 1; c <= CurvesUsed(a); ++c) {
      const TAreaCurve& k = AreaCurves[a][c];
      if (k.Port == port && k.Channel == channel && (!rows || k.FileRow == row)) return k.SignalIndex;
    }
  }
  // Reached only when no curve matched, so a curve's own display signal takes precedence over an
  // expression input for the same channel.
  for (const TLogicalVar& v : ExpressionInputs)
    if (v.Port == port && v.Channel == channel && (!rows || v.FileRow == row)) return v.Slot;
  return 0;
}

int32_t SampleIndexAtTime(int area, int curve, TDateTime t) {
  const TAreaCurve* k = FindAreaCurve(area, curve);
  if (!k) return 0;
  const TDisplaySignal* d = FindDisplaySignal(k->SignalIndex);
  const double period = k->Period;
  if (!d || period == 0) return 0;
  const double start = d->StartTime;
  // Written as a negated comparison so that a time that is not a number also gives 0.
  if (!(t > start)) return 0;
  // A time within a microsecond of a sample's time is that sample's time, as
  // the cursors count it: a view that ends at the last sample has its end
  // worked out from the sample times, off from them in the last bits of the
  // date-time, and truncating would then take the sample before.
  constexpr double kSameTimeMs = 1e-3;
  // With a 10 ms period, 25 ms after the start gives trunc(2.5001) = 2, and 29.9999995 ms gives 3
  // instead of 2.
  const double i = std::trunc(((t - start) * MSecsPerDay + kSameTimeMs) / period);
  if (!(i > 0)) return 0;  // negative, or not a number
  // Converting a double beyond the int32 range is undefined, so the cap comes before the cast. The
  // result is not held to the number of loaded samples; the caller has to do that.
  return i >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                  : static_cast<int32_t>(i);
}

double InterpolateLinear(int32_t x, int32_t x0, int32_t x1, double y0, double y1) {
  if (x0 >= x1) return y0;
  // The casts come before the subtractions, so widely spaced int32 positions cannot overflow. An x
  // outside x0..x1 is extrapolated, not clamped: from (10, 2) to (20, 4), x = 15 gives 3 and x =
  // 25 gives 5.
  return y0 + (y1 - y0) * (static_cast<double>(x) - x0) / (static_cast<double>(x1) - x0);
}

bool AreaCurveIsAnalog(int area, int curve) {
  const TAreaCurve* k = FindAreaCurve(area, curve);
  return k && k->CurveClass == kClassAnalog;
}

bool IsAnalogCurve(uint8_t code) {
  return code <= 6 || code == 10 || code == 11 || code == 18 || code == 19;
}

int FreeCurveNumber(int area) {
  if (area < 1 || area > kMaxAreas) return 0;
  // Marks the numbers in use first and then takes the first gap, so slot order does not matter: 4,
  // 1, 2 gives 3. Slots past the area's curve count are scanned too and keep their numbers
  // reserved.
  std::array<bool, kCurvesPerArea + 1> taken{};
  for (int c = 1; c <= kCurvesPerArea; ++c) {
    const int n = AreaCurves[area][c].AxisNo;
    if (n >= 1 && n <= kCurvesPerArea) taken[n] = true;
  }
  for (int n = 1; n <= kCurvesPerArea; ++n)
    if (!taken[n]) return n;
  return 0;
}

void ResetAreaAnalysis(int area) {
  TGraphArea* g = FindGraphArea(area);
  if (!g) return;
  for (int c = 1; c <= CurvesUsed(area); ++c) {
    const TAreaCurve& k = AreaCurves[area][c];
    if (k.CurveClass != kClassAnalog) continue;
    const int s = k.SignalIndex;
    if (!IsValidSignalIndex(s)) continue;
    // Samples may be shorter than the display-signal table; a signal without an entry there gets
    // Count 0.
    const std::size_t n = s < static_cast<int>(Samples.size()) ? Samples[s].size() : 0;
    DisplaySignals[s].Count = static_cast<int32_t>(std::min<std::size_t>(n, std::numeric_limits<int32_t>::max()));
  }
  g->PlainTrend = 0;
  for (Bool8* f : {&g->TimeAlign, &g->Derivative, &g->XYAlign, &g->XY, &g->FFTAmplitude, &g->FFTPhase,
                   &g->FFTdB, &g->PT1, &g->DT1, &g->PDT1, &g->LowPass, &g->HighPass, &g->BandPass,
                   &g->BandStop, &g->ProfileXY, &g->WidthAdjust, &g->Energy, &g->Integral})
    *f = 0;
  g->Profile = 0;
}

// Works in two passes, because a group's range is known only after its last curve: curves showing
// 0..10 and -5..8 on one axis both end up with -5..10.
void ApplyAxisGroupRanges(int area) {
  const TGraphArea* g = FindGraphArea(area);
  if (!g) return;
  // The X-Y kinds draw their first curve along the X axis.
  const int first = g->XY || g->XYAlign || g->ProfileXY ? 2 : 1;
  const int last = CurvesUsed(area);
  std::array<double, kCurvesPerArea + 1> groupMax, groupMin;
  groupMax.fill(kNoFullMax);
  groupMin.fill(kNoFullMin);
  for (int c = first; c <= last; ++c) {
    const TAreaCurve& k = AreaCurves[area][c];
    const int n = k.AxisNo;
    if (n < 1 || n > kCurvesPerArea || !IsValidSignalIndex(k.SignalIndex)) continue;
    // A text curve has no range of its own to offer; the zeros keep a group of text curves alone
    // from receiving the starting values.
    if (k.CurveClass == kClassText) {
      groupMax[n] = 0;
      groupMin[n] = 0;
      continue;
    }
    const TDisplaySignal& d = DisplaySignals[k.SignalIndex];
    const double shownMax = d.ShownMax;  // packed fields: copied, never bound
    const double shownMin = d.ShownMin;
    groupMax[n] = std::max(groupMax[n], shownMax);
    groupMin[n] = std::min(groupMin[n], shownMin);
  }
  for (int c = first; c <= last; ++c) {
    const TAreaCurve& k = AreaCurves[area][c];
    const int n = k.AxisNo;
    // Has to stay the same test as in the first pass, so that each group written back has had at
    // least one curve contribute to it.
    if (n < 1 || n > kCurvesPerArea || !IsValidSignalIndex(k.SignalIndex)) continue;
    DisplaySignals[k.SignalIndex].ShownMax = groupMax[n];
    DisplaySignals[k.SignalIndex].ShownMin = groupMin[n];
  }
}

int AxisNumberAt(int area, int n) {
  if (area < 1 || area > kMaxAreas || n < 1) return 0;
  int count = 0;
  int previous = 0;
  for (int c = 1; c <= kCurvesPerArea; ++c) {
    const int axis = AreaCurves[area][c].AxisNo;
    // The counter advances only when a new run begins. A slot with axis 0 ends a run, so axis
    // numbers 1, 1, 2, 0, 2 count as three runs, and n = 3 gives 2 again.
    if (axis > 0 && axis != previous && ++count == n) return axis;
    previous = axis;
  }
  return 0;
}

void PickYAxis(int32_t x, int32_t y, bool skip, std::span<const AreaPickPlace> places, int32_t scaleMargin) {
  // Cleared before the early return, so a skipped search still records the mouse position and
  // drops the previous hit.
  ScalePick = ScalePickState{x, y, 0, 0, false};
  if (!YScaleShown || skip) return;
  // Entry 0 is unused, hence the minus one; an empty span gives -1 and the loop does not run.
  const int areas = std::min<int>(kMaxAreas, static_cast<int>(places.size()) - 1);
  for (int a = 1; a <= areas; ++a) {
    const AreaPickPlace& p = places[a];
    const int32_t height = GraphAreas[a].Height;
    if (!(p.top < y && y < p.top + height)) continue;
    if (p.axes == 1) {
      if (p.left + kButtonStripWidth < x && x < p.left + kButtonStripWidth + scaleMargin) {
        ScalePick.area = static_cast<int16_t>(a);
        ScalePick.axis = static_cast<int16_t>(AxisNumberAt(a, 1));
        return;
      }
    } else if (p.axes > 1) {
      for (int i = 1; i <= kCurvesPerArea; ++i) {
        // Columns are numbered leftwards from the plot. With plotLeft 100, column 1 covers pixels
        // 77 to 97 and column 2 pixels 55 to 75; the bounds are exclusive, so pixel 76 belongs to
        // neither.
        if (p.plotLeft - kScaleColumnWidth * i - 2 < x && x < p.plotLeft - kScaleColumnWidth * (i - 1) - 2) {
          ScalePick.area = static_cast<int16_t>(a);
          ScalePick.axis = static_cast<int16_t>(AxisNumberAt(a, i));
          ScalePick.found = true;
          return;
        }
      }
    }
  }
}

int CompareCurveListItems(const CurveListItem& a, const CurveListItem& b, int column, bool ascending) {
  // Returns a reference, so a missing sub-item needs the static string to refer to; short lines
  // can then be compared without a bounds check at each use.
  auto sub = [](const CurveListItem& item, int k) -> const std::string& {
    static const std::string empty;
    return k >= 0 && k < static_cast<int>(item.subItems.size()) ? item.subItems[k] : empty;
  };
  int order = 0;
  if (column == 1) {
    // Subtracted in 64 bits, since the difference of two int32 values can overflow 32 bits and
    // turn the order round.
    const int64_t d = int64_t{StrToIntSafe(sub(a, 0))} - StrToIntSafe(sub(b, 0));
    order = d < 0 ? -1 : d > 0 ? 1 : 0;
  } else {
    const std::string& x = column <= 0 ? a.caption : sub(a, column - 1);
    const std::string& y = column <= 0 ? b.caption : sub(b, column - 1);
    const int c = x.compare(y);
    order = c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return ascending ? order : -order;
}

}  // namespace zym

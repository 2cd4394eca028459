/*
 * Reads an area's curves at the two cursors and builds the placeholder texts of the report's curve
 * table. FillCylinderReport asks StringCurveTextAtX for texts and CylinderAreaValue for numbers;
 * time-like areas go through TimeLikeIndex, while XY, spectrum and filter areas have readers of
 * their own. The readers work on shared workspace state under WorkspaceMutex and also write to it:
 * the signal's Count and, when it is 1, PlotWidth.
 */
#include "client/reports/cylinder_values.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <span>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/trend/area_flags.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_values.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/spectrum.h"
#include "common/convert.h"
#include "common/format.h"

namespace zym {
namespace {

// Time-like areas: plain time areas and the kinds that keep a time axis.
bool IsTimeLike(const TGraphArea& g) {
  if (!HasKindFlag(g)) return true;
  // A profile with ProfileXY set gets no time axis from its own term, though another flag here may
  // still give it one.
  return g.TimeAlign || g.WidthAdjust || (g.Profile != 0 && !g.ProfileXY) || g.PT1 || g.DT1 || g.PDT1 ||
         g.Derivative || g.Energy;
}

// A busy refresh blocks reading only while monitoring is on, whereas playback blocks it in either
// case. Callers return before touching Count or PlotWidth.
bool Refused() {
  return (MonitoringOn.load() != 0 && OnlineRefreshBusy.load()) || PlaybackStopped.load() == 0;
}

// The sample index at plot column x of a time-like area, -1 for none. The
// equidistant rule gives the sample before the first one right of x.
int32_t TimeLikeIndex(int a, int c, int x, int32_t count) REQUIRES(WorkspaceMutex) {
  const TGraphArea& g = GraphAreas[a];
  const TAreaCurve& k = AreaCurves[a][c];
  const TDisplaySignal& d = DisplaySignals[k.SignalIndex];
  const int pw = PlotWidth;
  if (pw < 2) return -1;  // no plot laid out yet
  if (!TimeStampedMode) {
    const int32_t first = d.FirstVisible, last = d.LastVisible;
    const double period = k.Period;
    // The guess scales the column into the visible samples and starts three earlier to absorb
    // rounding. With samples 100 to 1100 visible, 500 columns and x = 50 it gives 197; at 20 ms
    // per pixel and a 10 ms period, 1000 < (i - 100) * 10 first holds at i = 201, so the result is
    // 200.
    const double start = std::trunc((static_cast<double>(last) - first) / pw * x) + first - 3;
    // Clamped while still a double, because converting an out-of-range double to an integer is
    // undefined.
    const int64_t i0 = static_cast<int64_t>(std::clamp(start, -1.0, static_cast<double>(last) + 4));
    for (int64_t i = i0; i <= static_cast<int64_t>(last) + 3; ++i) {
      if (!(0 < i && i < count - 1)) continue;
      if (x * d.MsPerPixel < (i - first) * period) return static_cast<int32_t>(i - 1);
    }
    return -1;
  }
  const std::vector<TDateTime>* st = CurveStamps(k);
  if (!st) return -1;
  const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(std::min<std::size_t>(st->size(), INT32_MAX)));
  if (n < 2) return -1;
  // The width test above keeps this divisor at 1 or more; column 1 falls on ViewStart.
  const double dt = (x - 1) * (g.OwnEnd - g.OwnStart) / (pw - 1);
  const TDateTime t = ViewStart + dt;
  const auto& s = *st;
  // Stamps may be unevenly spaced, so this index is a first guess. The loop walks back to a stamp
  // before t that is later than its predecessor, which passes over runs of equal stamps.
  int32_t j = InterpolateIndex(0, n - 1, t, s[0], s[static_cast<std::size_t>(n - 1)]);
  while (j > 0 && !(s[static_cast<std::size_t>(j)] < t && s[static_cast<std::size_t>(j)] > s[static_cast<std::size_t>(j - 1)])) --j;
  // With stamps 1, 2, 2, 2, 5 and t = 3, the guess 2 walks back to 1, and the scan from 0 returns
  // 3, the last of the equal stamps. With ascending stamps, a time before the first or from the
  // last one on gives -1.
  for (int32_t i = std::max(j - 3, 0); i <= n - 2; ++i)
    if (s[static_cast<std::size_t>(i)] <= t && t < s[static_cast<std::size_t>(i + 1)]) return i;
  return -1;
}

// Curve 1 is the horizontal axis. The column becomes a value of curve 1, the first place where
// curve 1 passes that value gives a moment, and the result is curve c's sample at that moment.
float XYCurveValue(int a, int c, int x) REQUIRES(WorkspaceMutex) {
  const TAreaCurve& k1 = AreaCurves[a][1];
  if (!IsValidSignalIndex(k1.SignalIndex)) return 0;
  const TDisplaySignal& d1 = DisplaySignals[k1.SignalIndex];
  // FillCylinderReport passes the cursor column less 2; this adds the 2 back.
  const double v = InterpolateLinear(x + 2, 1, PlotWidth, d1.ShownMin, d1.ShownMax);
  if (c == 1) return static_cast<float>(v);
  const std::span<const float> s1 = RawSamples(k1.SignalIndex, LoadedCount(k1.SignalIndex));
  const TAreaCurve& k = AreaCurves[a][c];
  if (!IsValidSignalIndex(k.SignalIndex)) return 0;
  const std::span<const float> s = RawSamples(k.SignalIndex, LoadedCount(k.SignalIndex));
  if (s1.size() < 2 || s.empty()) return 0;
  int64_t found = -1;
  for (std::size_t i = 0; i + 1 < s1.size() && found < 0; ++i) {
    const double u = s1[i], w = s1[i + 1];
    // Curve 1 may rise or fall, so both directions are tested. Each range includes only its lower
    // end, so a flat pair does not match.
    if ((u <= v && v < w) || (w <= v && v < u)) found = static_cast<int64_t>(i);
  }
  if (found < 0) return 0;
  const TDisplaySignal& d = DisplaySignals[k.SignalIndex];
  const int64_t from = std::max<int64_t>(d.FirstVisible, 0);
  const int64_t to = std::min<int64_t>(d.LastVisible, static_cast<int64_t>(s.size()) - 1);
  if (!TimeStampedMode) {
    // Each curve's own StartTime stands for the record start.
    const double p1 = ConnectionPeriodOf(k1), p = ConnectionPeriodOf(k);
    if (!(p1 > 0) || !(p > 0)) return 0;
    // Both times are in milliseconds. With equal start times, found = 30 at a 10 ms period gives
    // 300, and at a 100 ms period sample 3 covers 300 up to 400.
    const double t = d1.StartTime * kMsPerDay + found * p1;
    const double start = d.StartTime * kMsPerDay;
    for (int64_t j = from; j <= to; ++j)
      if (start + j * p <= t && t < start + (j + 1) * p) return s[static_cast<std::size_t>(j)];
    return 0;
  }
  const std::vector<TDateTime>* st1 = CurveStamps(k1);
  const std::vector<TDateTime>* st = CurveStamps(k);
  if (!st1 || !st || static_cast<std::size_t>(found) >= st1->size()) return 0;
  const TDateTime t = (*st1)[static_cast<std::size_t>(found)];
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(st->size()), static_cast<int64_t>(s.size()));
  for (int64_t j = 0; j + 1 < n; ++j)
    if ((*st)[static_cast<std::size_t>(j)] <= t && t < (*st)[static_cast<std::size_t>(j + 1)])
      return s[static_cast<std::size_t>(j)];
  return 0;
}

// Takes the point before the first stamp later than the column's time. The scan starts at 1, so a
// column before the first stamp still reads point 0; without a later stamp the result is 0.
float FilterCurveValue(int a, int c, int x) REQUIRES(WorkspaceMutex) {
  const int si = AreaCurves[a][c].SignalIndex;
  if (!IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= FFTData.size() ||
      static_cast<std::size_t>(si) >= FFTStamps.size())
    return 0;
  const auto& data = FFTData[static_cast<std::size_t>(si)];
  const auto& times = FFTStamps[static_cast<std::size_t>(si)];
  const double v = InterpolateLinear(x, 1, PlotWidth, ViewStart, ViewEnd);
  const std::size_t n = std::min(data.size(), times.size());
  for (std::size_t i = 1; i < n; ++i)
    if (times[i] > v) {
      const std::complex<double> p = data[i - 1];
      // The magnitude carries the sign of the real part: 3 + 4i gives 5, -3 + 4i gives -5.
      const double m = std::sqrt(p.real() * p.real() + p.imag() * p.imag());
      return static_cast<float>(p.real() < 0 ? -m : m);
    }
  return 0;
}

}  // namespace

// The position in this table is the item number CylinderTitle takes, so reordering the rows
// changes which title an item gets.
const std::array<CylinderItem, 11>& CylinderItems() {
  static const std::array<CylinderItem, 11> items = {{
      {"Maxpressure1", "Max pressure", 318, CylinderAction::General},
      {"cleanness1", "Cleanness", 319, CylinderAction::General},
      {"Movebackandforth1", "Move back and forth", 320, CylinderAction::General},
      {"Stroke1", "Stroke", 321, CylinderAction::General},
      {"Pressurehold1", "Pressure hold", 323, CylinderAction::General},
      {"Frictional1", "Frictional", 322, CylinderAction::Frictional},
      {"PositionStepresponse1", "Position step response", 324, CylinderAction::Step},
      {"Pressurestepresponse1", "Pressure step response", 325, CylinderAction::Step},
      {"Positionfrequencyband1", "Position frequency band", 326, CylinderAction::Frequency},
      {"Pressurefrequencyband1", "Pressure frequency band", 327, CylinderAction::Frequency},
      {"Hysteresis1", "Hysteresis", 328, CylinderAction::Hysteresis},
  }};
  return items;
}

std::string CylinderTitle(int item) {
  const auto& items = CylinderItems();
  if (item < 0 || item >= static_cast<int>(items.size())) return {};
  return ReportLabel(items[static_cast<std::size_t>(item)].titleRow, true);
}

int32_t InterpolateIndex(int32_t first, int32_t last, double t, double tFirst, double tLast) {
  if (std::isnan(t) || t <= tFirst) return first;
  if (t >= tLast) return last;
  if (!(tFirst < tLast)) return first;
  // Widening to double first keeps last - first from overflowing. For indexes 0 to 9 over times 0
  // to 10, t = 5 gives trunc(4.5) = 4.
  const double v = std::trunc((t - tFirst) * (static_cast<double>(last) - first) / (tLast - tFirst));
  // Infinite limits can make the quotient NaN, which must not reach the integer conversion.
  if (std::isnan(v)) return first;
  return static_cast<int32_t>(std::clamp<double>(first + v, std::min(first, last), std::max(first, last)));
}

float CylinderAreaValue(int a, int c, int x) {
  if (a < 1 || a > kMaxAreas || c < 1 || c > kCurvesPerArea) return 0;
  if (Refused()) return 0;
  const TAreaCurve& k = AreaCurves[a][c];
  TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
  if (!d) return 0;
  const TGraphArea& g = GraphAreas[a];
  const int32_t count = static_cast<size_t>(k.SignalIndex) < Samples.size()
                            ? static_cast<int32_t>(std::min<std::size_t>(Samples[static_cast<std::size_t>(k.SignalIndex)].size(), INT32_MAX))
                            : 0;
  // Stored before the zero test, so an emptied signal has its Count set to 0 too.
  d->Count = count;
  if (count == 0) return 0;
  // TimeLikeIndex gives no index for a width below 2. The raised width stays in the shared state
  // after this call.
  if (PlotWidth == 1) PlotWidth = 2;
  // Tested first, so an area that also matches another kind is read along its time axis.
  if (IsTimeLike(g)) {
    const std::span<const float> v = CurveValues(g, k.SignalIndex, count);
    const int32_t i = TimeLikeIndex(a, c, x, count);
    return i >= 0 && static_cast<std::size_t>(i) < v.size() ? v[static_cast<std::size_t>(i)] : 0.0f;
  }
  if (IsXYKind(g)) return XYCurveValue(a, c, x);
  if (IsFFTKind(g)) return SpectrumValueAtCursor(a, c, x, -1);
  if (IsFilterKind(g)) return FilterCurveValue(a, c, x);
  return 0;
}

// Follows the time-like path of CylinderAreaValue on Texts instead of Samples, without checking
// the area's kind. Count then holds the number of texts.
std::string StringCurveTextAtX(int a, int c, int x) {
  if (a < 1 || a > kMaxAreas || c < 1 || c > kCurvesPerArea) return {};
  if (Refused()) return {};
  const TAreaCurve& k = AreaCurves[a][c];
  TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
  if (!d || static_cast<std::size_t>(k.SignalIndex) >= Texts.size()) return {};
  const auto& texts = Texts[static_cast<std::size_t>(k.SignalIndex)];
  const int32_t count = static_cast<int32_t>(std::min<std::size_t>(texts.size(), INT32_MAX));
  d->Count = count;
  if (count == 0) return {};
  if (PlotWidth == 1) PlotWidth = 2;
  const int32_t i = TimeLikeIndex(a, c, x, count);
  return i >= 0 && i < count ? texts[static_cast<std::size_t>(i)].str() : std::string();
}

std::string CylinderReportRefusal(int a) {
  if (!CursorsOn) return ReportMessage(report_text::kMsgSwitchCursors, true);
  const TAreaCurve* k = FindAreaCurve(a, 1);
  // An area without a first curve gets the same refusal as one whose first curve has an unsuitable
  // class.
  if (!k || k->CurveClass == kClassText || k->CurveClass == kClassBool)
    return ReportLabel(report_text::kSelectPressure, true);
  return {};
}

// StatMax, StatMin and StatMean are read as they stand, so they must be current before the call.
ReportReplacements FillCylinderReport(int a) {
  ReportReplacements out;
  if (a < 1 || a > kMaxAreas) return out;
  const int count = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  const std::string t1 = ReportDateTimeText(CursorTime1), t2 = ReportDateTimeText(CursorTime2);
  const std::string span = ReportDurationText(CursorTime2 - CursorTime1);
  for (int n = 1; n <= count; ++n) {
    const TAreaCurve& k = AreaCurves[a][n];
    const bool text = k.CurveClass == kClassText;
    if (text) {
      Cursor1Texts[a][n] = StringCurveTextAtX(a, n, CursorPlotX1 - 2).substr(0, 48);
      Cursor2Texts[a][n] = StringCurveTextAtX(a, n, CursorPlotX2 - 2).substr(0, 48);
    } else {
      Cursor1Values[a][n] = CylinderAreaValue(a, n, CursorPlotX1 - 2);
      Cursor2Values[a][n] = CylinderAreaValue(a, n, CursorPlotX2 - 2);
    }
    // Skipping only here lets curves past 8 still refresh their cursor readouts.
    if (n > 8) continue;  // the template holds curves 1..8
    const bool analog = k.CurveClass == kClassAnalog;
    const int8_t dec = static_cast<int8_t>(k.Decimals);
    const double mx = k.StatMax, mn = k.StatMin, mean = k.StatMean;
    const std::string fields[9] = {
        std::to_string(n),
        k.Name.str(),
        t1,
        t2,
        span,
        analog ? FormatValue(dec, static_cast<float>(mx), 1e12f) : std::string(),
        analog ? FormatValue(dec, static_cast<float>(mn), 1e12f) : std::string(),
        analog ? FormatValue(dec, static_cast<float>(mean), 1e12f) : std::string(),
        k.Unit.str(),
    };
    // The digits are the curve number and the index into fields, so curve 3's unit goes to <F38>.
    for (int f = 0; f <= 8; ++f) out.emplace_back(Format("<F%d%d>", n, f), fields[f]);
  }
  // Empty texts clear the template's unused rows: with 3 curves this covers <F40> to <F88>.
  for (int n = std::min(count, 8) + 1; n <= 8; ++n)
    for (int f = 0; f <= 8; ++f) out.emplace_back(Format("<F%d%d>", n, f), std::string());
  return out;
}

}  // namespace zym

/*
 * Translates panel pixels into the area, value, text or time found there, reading the shared
 * display tables. CurveValueAtCursor chooses the reading by area kind: XY areas search the first
 * curve, FFT areas ask an installed lookup, filter areas scan the spectrum points, and the rest
 * turn the pixel into a time and the time into a sample index. That index comes from the period,
 * or from the time stamps in stamped mode. Besides returning a result, the cursor readings store
 * the index they found in the curve's CursorIndex, so they change shared state and the helpers
 * need WorkspaceMutex held.
 */
#include "client/trend/cursor_values.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <span>
#include <vector>

#include "client/datafiles/channel_lookup.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_span.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "common/config_reader.h"
#include "common/records.h"

namespace zym {
namespace {

// Guards only the installed lookup, separately from WorkspaceMutex.
std::mutex g_spectrumMutex;
SpectrumCursorLookup g_spectrumLookup;

bool OnlineRefreshRunning() { return MonitoringOn.load() != 0 && OnlineRefreshBusy.load(); }

// A width of 1 counts as 2 because MouseTimeAt divides by the width less one.
int EffectivePlotWidth() REQUIRES(WorkspaceMutex) { return PlotWidth == 1 ? 2 : PlotWidth; }

// Cursor numbers outside 0 to 2 store nothing, so a value can be read without moving a stored
// index.
void SetCursorIndex(int a, int s, int cursor, int32_t index) REQUIRES(WorkspaceMutex) {
  if (cursor >= 0 && cursor <= 2) AreaCurves[a][s].CursorIndex[cursor] = index;
}

// The sample of a stamped curve at time t, among its first `count` samples.
int32_t StampedIndex(const std::vector<TDateTime>& st, int32_t count, TDateTime t) {
  // A negative count becomes 0 before the cast, which would otherwise turn it into a huge length.
  const std::size_t n = std::min<std::size_t>(st.size(), static_cast<std::size_t>(std::max(count, 0)));
  return StampedIndexAt(std::span<const TDateTime>(st.data(), n), t);
}

// The pixel column stands for a value of curve 1, not a time. For another curve, the place where
// curve 1 takes that value gives a time, and the time gives the sample. Curve 1 returns the axis
// value itself and stores no index.
float XYValue(int a, int s, int x, int cursor) REQUIRES(WorkspaceMutex) {
  const TAreaCurve& k1 = AreaCurves[a][1];
  if (!IsValidSignalIndex(k1.SignalIndex)) return 0;
  const TDisplaySignal& d1 = DisplaySignals[k1.SignalIndex];
  const double X = InterpolateLinear(x, 1, EffectivePlotWidth(), d1.ShownMin, d1.ShownMax);
  if (s == 1) return static_cast<float>(X);
  const int32_t n1 = LoadedCount(k1.SignalIndex);
  const std::span<const float> S1 = RawSamples(k1.SignalIndex, n1);
  const TAreaCurve& k = AreaCurves[a][s];
  const int32_t n = LoadedCount(k.SignalIndex);
  const std::span<const float> S = RawSamples(k.SignalIndex, n);
  if (S1.size() < 2 || S.empty()) return 0;
  const int32_t lo = std::max(int32_t{d1.FirstVisible}, 0);
  const int32_t hi = std::min(int32_t{d1.LastVisible}, static_cast<int32_t>(S1.size()) - 1);
  int32_t found = -1;
  // The first visible pair of neighbours enclosing X wins, rising or falling: with samples 2, 5, 3
  // and X = 4, the result is 0 and the falling pair is not reached. The bound hi is excluded
  // because i + 1 is read.
  for (int32_t i = lo; i < hi && found < 0; ++i) {
    const double u = S1[i], v = S1[i + 1];
    if ((u <= X && X <= v) || (v <= X && X <= u)) found = i;
  }
  if (found < 0) return 0;
  int32_t j = -1;
  if (!TimeStampedMode) {
    const double p1 = ConnectionPeriodOf(k1), ps = ConnectionPeriodOf(k);
    if (!(p1 > 0) || !(ps > 0)) return 0;
    const TDisplaySignal& d = DisplaySignals[k.SignalIndex];
    const double t = found * p1;
    const int32_t from = std::max(int32_t{d.FirstVisible}, 0);
    const int32_t to = std::min(int32_t{d.LastVisible}, static_cast<int32_t>(S.size()) - 1);
    // The curves may have different periods, so the match goes by time: found = 7 at p1 = 0.5
    // gives t = 3.5, and with ps = 2 sample 1 covers it (2 to 4).
    for (int32_t q = from; q <= to && j < 0; ++q)
      if (q * ps <= t && t < (q + 1) * ps) j = q;
  } else {
    const std::vector<TDateTime>* st1 = CurveStamps(k1);
    const std::vector<TDateTime>* st = CurveStamps(k);
    if (!st1 || !st || static_cast<std::size_t>(found) >= st1->size()) return 0;
    j = StampedIndex(*st, static_cast<int32_t>(S.size()), (*st1)[found]);
  }
  if (j < 0 || static_cast<std::size_t>(j) >= S.size()) return 0;
  SetCursorIndex(a, s, cursor, j);
  return S[j];
}

// Takes the point before the first one later than T, so a T at or past the last point yields 0.
// The result is the magnitude with the sign of the real part: -3+4i gives -5.
float FilterValue(int a, int s, int x, int cursor) REQUIRES(WorkspaceMutex) {
  const int si = AreaCurves[a][s].SignalIndex;
  if (static_cast<std::size_t>(si) >= FFTData.size() || static_cast<std::size_t>(si) >= FFTStamps.size()) return 0;
  const auto& data = FFTData[si];
  const auto& times = FFTStamps[si];
  const TDateTime T = InterpolateLinear(x, 1, EffectivePlotWidth(), ViewStart, ViewEnd);
  // Only the points of the present spectrum, not those a longer one left.
  const int32_t points = DisplaySignals[si].SpecCount;  // a packed field: copied
  const std::size_t n = std::min({data.size(), times.size(), static_cast<std::size_t>(std::max(points, 0))});
  for (std::size_t k = 1; k < n; ++k) {
    if (times[k] > T) {
      const std::complex<double> p = data[k - 1];
      const double m = std::abs(p);
      SetCursorIndex(a, s, cursor, static_cast<int32_t>(k - 1));
      return static_cast<float>(p.real() < 0 ? -m : m);
    }
  }
  return 0;
}

}  // namespace

void SetSpectrumCursorLookup(SpectrumCursorLookup lookup) {
  std::lock_guard lock(g_spectrumMutex);
  g_spectrumLookup = std::move(lookup);
}

// The configured period takes precedence; the curve's own Period serves when there is no
// configuration or its period is not positive.
double ConnectionPeriodOf(const TAreaCurve& k) {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const double t = config ? CurveConnectionPeriod(*config, k.FileRow, k.Port) : 0.0;
  return t > 0 ? t : k.Period;
}

// Searches from the highest area down, so that one wins where areas overlap, and returns 0 for
// none. The time row below the plot counts as part of the area.
int AreaUnderPoint(int x, int y) {
  const TPanelLayout& L = PanelLayout;
  for (int a = std::clamp<int>(AreasInUse, 0, kMaxAreas); a >= 1; --a) {
    const int h = GraphAreas[a].Height;
    if (L.AreaPlotX[a] <= x && x < L.AreaPlotX[a] + L.PlotWidth && L.AreaBottom[a] - h < y &&
        y <= L.AreaBottom[a] + kTimeRowHeight)
      return a;
  }
  return 0;
}

bool InsidePanel(int x, int y) {
  const TPanelLayout& L = PanelLayout;
  return L.PanelMargin <= x && x <= L.PanelWidth - L.PanelMargin && L.PanelMargin <= y &&
         y <= L.PanelHeight - L.PanelMargin;
}

double ValueAtPixelRow(int a, int c, int y) {
  if (a < 1 || a > kMaxAreas || c < 1 || c > kCurvesPerArea) return 0;
  const TGraphArea& g = GraphAreas[a];
  const TAreaCurve& k = AreaCurves[a][c];
  if (!IsValidSignalIndex(k.SignalIndex)) return 0;
  const TDisplaySignal& d = DisplaySignals[k.SignalIndex];
  const double max = UsesSpectrumRange(g) ? d.SpecMax : d.ShownMax;
  const double min = UsesSpectrumRange(g) ? d.SpecMin : d.ShownMin;
  const int h = g.Height;
  const double f = AreaYFactor[a];
  if (h <= 0 || !(f != 0)) return min;
  const double D = PanelLayout.AreaBottom[a] - y;
  const int64_t shift = (static_cast<int64_t>(k.Shift) * h) / 10000;
  // The plotted range fills the fraction f of the height, centred, and Shift is in ten-thousandths
  // of the height. With h = 200, f = 0.8, range 0 to 100 and no shift, a point 100 pixels above
  // the bottom gives (100 - 20) * 0.625 = 50.
  return (D - h * (1 - f) / 2 - static_cast<double>(shift)) * ((max - min) / h / f) + min;
}

float CurveValueAtCursor(int a, int s, int x, int cursor) {
  if (a < 1 || a > kMaxAreas || s < 1 || s > kCurvesPerArea) return 0;
  // No sample found leaves no index behind: p then names no other place
  // than the value does.
  SetCursorIndex(a, s, cursor, -1);
  if (OnlineRefreshRunning()) return 0;
  const TAreaCurve& k = AreaCurves[a][s];
  const int si = k.SignalIndex;
  const int32_t count = LoadedCount(si);
  if (count <= 0) return 0;
  const TGraphArea& g = GraphAreas[a];
  if (IsXYKind(g)) return XYValue(a, s, x, cursor);
  if (IsFFTKind(g)) {
    SpectrumCursorLookup lookup;
    {
      // The lookup is copied under the lock and called after its release, so it may run long or
      // install another without blocking on this mutex.
      std::lock_guard lock(g_spectrumMutex);
      lookup = g_spectrumLookup;
    }
    return lookup ? lookup(a, s, x, cursor) : 0.0f;
  }
  if (IsFilterKind(g)) return FilterValue(a, s, x, cursor);
  const std::span<const float> values = CurveValues(g, si, count);
  int32_t i = -1;
  if (!TimeStampedMode) {
    i = EquidistantIndexAt(DisplaySignals[si].StartTime, k.Period, count, AreaTimeAt(g, x));
  } else if (const std::vector<TDateTime>* st = CurveStamps(k)) {
    i = StampedIndex(*st, count, AreaTimeAt(g, x));
  }
  // The value array can be shorter than the loaded count, so the index is checked against the
  // array itself.
  if (i < 0 || static_cast<std::size_t>(i) >= values.size()) return 0;
  SetCursorIndex(a, s, cursor, i);
  return values[static_cast<std::size_t>(i)];
}

std::string CurveTextAtCursor(int a, int s, int cursor, int x) {
  if (a < 1 || a > kMaxAreas || s < 1 || s > kCurvesPerArea) return {};
  SetCursorIndex(a, s, cursor, -1);
  if (OnlineRefreshRunning()) return {};
  const TAreaCurve& k = AreaCurves[a][s];
  const int si = k.SignalIndex;
  if (!IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= Texts.size()) return {};
  const auto& texts = Texts[static_cast<std::size_t>(si)];
  const int32_t count = static_cast<int32_t>(
      std::min<std::size_t>(std::max(int32_t{DisplaySignals[si].Count}, 0), texts.size()));
  // A curve with fewer than three texts shows none.
  if (count < 3) return {};
  int32_t i = -1;
  if (!TimeStampedMode) {
    i = EquidistantIndexAt(DisplaySignals[si].StartTime, k.Period, count, AreaTimeAt(GraphAreas[a], x));
  } else if (const std::vector<TDateTime>* st = CurveStamps(k)) {
    i = StampedIndex(*st, count, AreaTimeAt(GraphAreas[a], x));
  }
  if (i < 0 || i >= count) return {};
  SetCursorIndex(a, s, cursor, i);
  return texts[static_cast<std::size_t>(i)].str();
}

// Column 1 is ViewStart and column pw is ViewEnd; with pw = 101, column 51 is the middle. Columns
// outside the plot are extrapolated, not clamped.
TDateTime MouseTimeAt(int x) {
  const int pw = EffectivePlotWidth();
  return ViewStart + (ViewEnd - ViewStart) * (x - 1) / (pw - 1);
}

}  // namespace zym

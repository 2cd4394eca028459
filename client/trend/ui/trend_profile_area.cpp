// Profile areas: each zone curve is a horizontal band at its width position,
// filled column by column in the colour of its value. One fill per pixel
// column change keeps the cost independent of the sample count. The four
// renderers differ only in where a sample's column comes from (time or the
// length curve), which samples are visible (index or stamp search) and the
// band and width-range rules; one body serves all of them.
#include "client/trend/ui/trend_profile_area.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/profile.h"
#include "common/config_reader.h"
#include "common/records.h"
#include "common/program.h"

namespace zym {
namespace {

// Paints one profile area into its picture: it picks the visible samples of the zone curves,
// rescans the width range if autoscaling asks for it, fills the bands, and ends with the legend
// and axis row. The order matters, because the first pass builds the visible ranges that the scan
// and the fill both walk, and the scan stores the ShownMax and ShownMin from which the fill
// computes its rows. The area and signal tables are shared, so callers hold WorkspaceMutex. The
// entry points add only the stamped flag.
struct Visible {
  int32_t first = 0, last = -1;  // index range to walk
  const std::vector<TDateTime>* stamps = nullptr;
  bool drawn = false;  // counted (and, stamped, with its stamps)
};

void DrawProfile(TPanelA& panel, int a, TDateTime s, TDateTime e, bool stamped) REQUIRES(WorkspaceMutex) {
  if (a < 1 || a > kMaxAreas) return;
  TGraphArea& g = GraphAreas[a];
  const TPanelLayout& L = PanelLayout;
  const int pw = L.PlotWidth;
  const ProfileRoles r = ProfileRolesOf(a);
  const bool map = r.map;
  panel.ResetAreaBitmap(a);
  DrawingBusy = true;
  std::optional<BusyCursor> hourglass;
  if (PlaybackStopped.load()) hourglass.emplace();
  // TDateTime counts days, so the span becomes milliseconds here. An empty or reversed window
  // becomes 1, which keeps the later divisions by span valid.
  double span = (e - s) * kMsPerDay;
  if (span < 1e-5) span = 1;
  const double pwd = pw > 0 ? pw : 1;
  if (!map) {
    // The time covered by 100 pixels: 60000 ms over 600 pixels gives 10000. Map areas leave both
    // globals as they were, since their horizontal axis is not time.
    GridTimeStep = span * 100 / pwd;
    MsPerPixelView = TimeStampedMode && !stamped ? TimeBase : span / pwd;
  }
  const int h = g.Height;
  const float yf = AreaYFactor[a];
  const int plotLeft = L.ButtonStripWidth + L.ScaleMargin;
  const int plotRight = plotLeft + pw;
  const double autoWindow = std::max(YAutoScaleTime, CurrentConnectionConfig()->BasePeriod * 600000.0);
  // Autoscaling by window applies only while the span is shorter than autoWindow, the larger of
  // YAutoScaleTime and 600000 times the base period.
  const bool windowScale = AutoScaleOn[a] && span < autoWindow;
  const int n = r.n;

  // Gives null for a curve number outside 1 to kCurvesPerArea or a signal without a sample array;
  // usedRange turns a null into an empty range.
  const auto arrayOf = [&](int c) NO_THREAD_SAFETY_ANALYSIS -> const std::vector<float>* {
    if (c < 1 || c > kCurvesPerArea) return nullptr;
    const int si = AreaCurves[a][c].SignalIndex;
    if (!IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= Samples.size()) return nullptr;
    return &Samples[si];
  };
  const std::vector<float>* startS = arrayOf(r.start);
  const std::vector<float>* intervalS = arrayOf(r.interval);
  const std::vector<float>* lengthS = map ? arrayOf(1) : nullptr;

  // Visible samples of the counted curves.
  std::array<Visible, kCurvesPerArea + 1> vis{};
  for (int c = 1; c <= n; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    // A curve skipped here keeps the default range 0 to -1 and drawn false, so the later passes
    // pass over it.
    if (!d || !CountsAsZoneCurve(k)) continue;
    Visible& v = vis[c];
    if (!stamped) {
      d->FirstVisible = SampleIndexAtTime(a, c, s);
      d->LastVisible = SampleIndexAtTime(a, c, e);
      // Dividing by pw - 1 puts a sample one full span after the first on the last plot column.
      // With 6000 ms and 601 pixels a pixel is 10 ms, so samples 100 ms apart lie 10 columns
      // apart.
      d->MsPerPixel = d->FirstVisible == d->LastVisible ? span : span / (pw - 1 != 0 ? pw - 1 : 1);
      const int32_t fv = d->FirstVisible, lv = d->LastVisible;
      // Only the walk starts at 0 or later; d->FirstVisible stays unclamped because the column of
      // a sample is counted from it.
      v.first = std::max(fv, 0);
      v.last = lv;
      v.drawn = true;
    } else {
      d->Count = static_cast<int32_t>(Samples[k.SignalIndex].size());
      v.stamps = CurveStamps(k);
      // Without stamps for every sample the curve is not drawn.
      if (!v.stamps || v.stamps->size() < static_cast<std::size_t>(d->Count)) {
        v.stamps = nullptr;
        continue;
      }
      const int32_t count = d->Count;
      v.first = StampedStartIndex(*v.stamps, count, s, k.Period);
      v.last = count - 1;
      v.drawn = true;
      int32_t firstSeen = -1, lastSeen = -1;
      // Finds the first and last stamps inside the half-open window. If there are none,
      // FirstVisible and LastVisible keep their earlier values.
      for (int32_t i = std::max(v.first, 0); i < count; ++i) {
        const TDateTime t = (*v.stamps)[i];
        if (!(s <= t && t < e)) continue;
        if (firstSeen < 0) firstSeen = i;
        lastSeen = i;
      }
      if (firstSeen >= 0) {
        d->FirstVisible = firstSeen;
        d->LastVisible = lastSeen;
      }
    }
  }
  // The sample indices of curve c that every array involved holds.
  const auto usedRange = [&](int c, int32_t& lo, int32_t& hi) NO_THREAD_SAFETY_ANALYSIS {
    // The smallest limit wins: with last 99, 100 samples and an interval array of 80, hi becomes
    // 79. A missing array counts as -1, which empties the range, so loops over lo to hi never
    // dereference a null start, interval or length array. Call it only for curves marked drawn,
    // since the signal index is used unchecked.
    const TDisplaySignal& d = DisplaySignals[AreaCurves[a][c].SignalIndex];
    const int32_t count = d.Count;
    lo = std::max(vis[c].first, 0);
    int64_t top = std::min<int64_t>(vis[c].last, static_cast<int64_t>(count) - 1);
    for (const std::vector<float>* arr : {arrayOf(c), startS, intervalS})
      top = std::min<int64_t>(top, arr ? static_cast<int64_t>(arr->size()) - 1 : -1);
    if (map) top = std::min<int64_t>(top, lengthS ? static_cast<int64_t>(lengthS->size()) - 1 : -1);
    hi = static_cast<int32_t>(top);
  };
  // Stamped renderers draw only the samples stamped inside [s, e).
  const auto inWindow = [&](int c, int32_t i) NO_THREAD_SAFETY_ANALYSIS {
    if (!stamped) return true;
    const TDateTime t = (*vis[c].stamps)[i];
    return s <= t && t < e;
  };
  // Zone number of curve c and its band edges in width units.
  const auto zoneOf = [&](int c) { return c - r.firstZone + 1; };
  // Stamped bands are centred on start + zone * width, the others end there. With start 100, width
  // 50 and zone 2, a stamped band runs from 175 to 225 and an equidistant one from 150 to 200.
  const double lowOff = stamped ? -0.5 : -1.0, highOff = stamped ? 0.5 : 0.0;

  // The width range (and, for maps and stamped areas, each scanned curve's own range).
  const float valid = stamped ? 0.0f : (r.crown ? 10.0f : 0.0f);
  // The maximum starts below the minimum, so wmax >= wmin later tells whether any sample
  // contributed.
  double wmax = -3.4e38, wmin = 3.4e38;
  bool scanned = false;
  for (int c = 1; c <= n; ++c) {
    const bool zone = c >= r.firstZone && c < r.firstZone + r.zones;
    const bool length = map && c == 1;
    if (!zone && !length) continue;
    TAreaCurve& k = AreaCurves[a][c];
    if (!vis[c].drawn) continue;
    TDisplaySignal& d = DisplaySignals[k.SignalIndex];
    // The length curve of a map is scanned even without an autoscale request, because its range is
    // the horizontal axis. Equidistant curves also need a LastVisible above 0.
    bool scan;
    if (!stamped && !map)
      scan = (g.AutoScale || k.AutoScale || windowScale) && d.LastVisible > 0;
    else if (!stamped)
      scan = (AutoScaleOn[a] || g.AutoScale || k.AutoScale || length) && d.LastVisible > 0;
    else
      scan = AutoScaleOn[a] || g.AutoScale || k.AutoScale || length;
    if (!scan) continue;
    scanned = true;
    int32_t lo = 0, hi = -1;
    usedRange(c, lo, hi);
    const std::vector<float>& z = *arrayOf(c);
    double vmax = -3.4e38, vmin = 3.4e38;
    for (int32_t i = lo; i <= hi; ++i) {
      if (!inWindow(c, i)) continue;
      const double v = z[i];
      vmax = std::max(vmax, v);
      vmin = std::min(vmin, v);
      // Written as a negated comparison so that NaN is left out of the width range along with
      // values under the threshold.
      if (!zone || !(z[i] >= valid)) continue;
      const double st = (*startS)[i], w = (*intervalS)[i];
      const int zn = zoneOf(c);
      // A stamped sample contributes a single position, an equidistant one both the start and the
      // far edge of its band.
      if (stamped) {
        const double p = st + (c - 1) * w;
        wmax = std::max(wmax, p);
        wmin = std::min(wmin, p);
      } else {
        const double p = st + (map ? zn : c) * w;
        wmax = std::max({wmax, st, p});
        wmin = std::min({wmin, st, p});
      }
    }
    // Stores the curve's own value range if any sample was in the window; for zones the shared
    // width range may overwrite it below.
    if ((map || stamped) && vmax >= vmin) {
      d.ShownMax = vmax;
      d.ShownMin = vmin;
      if (stamped && d.ShownMax - d.ShownMin < 1e-10) d.ShownMax = d.ShownMin + 1e-10;
    }
    // The request is one-shot: it is cleared only once the curve has really been scanned.
    k.AutoScale = 0;
  }
  bool replace;
  if (!stamped && !map)
    replace = (g.AutoScale || windowScale) && r.zones > 0;
  else if (!stamped)
    replace = AutoScaleOn[a] || g.AutoScale;
  else
    replace = scanned;
  // All zones get the same range, so that their bands share one vertical scale.
  if (replace && wmax >= wmin) {
    for (int c = r.firstZone; c < r.firstZone + r.zones; ++c) {
      if (TDisplaySignal* d = FindDisplaySignal(AreaCurves[a][c].SignalIndex)) {
        d->ShownMax = wmax;
        d->ShownMin = wmin;
      }
    }
  }
  // Cleared only now, because both the scan and the replace decisions read it.
  g.AutoScale = 0;

  // The horizontal axis of the maps: the length range of curve 1.
  double xMax = 1, xMin = 0;
  if (map) {
    if (const TDisplaySignal* d1 = FindDisplaySignal(AreaCurves[a][1].SignalIndex)) {
      xMax = d1->ShownMax;
      xMin = d1->ShownMin;
    }
  }
  double xRange = xMax - xMin;
  if (xRange < 1e-10) xRange = 1.0;

  if (!panel.AreaPicture(a).isNull()) {
    Canvas cv(&panel.AreaPicture(a));
    cv.SetTextRecorder(panel.TextRecorder());
    const TrendFonts fonts = panel.Fonts();
    cv.FillRect(0, 0, plotLeft, h, panel.PanelBackColour());
    cv.FillRect(plotLeft, 0, L.AreaBitmapWidth, h, CurrentScheme().BackColour);
    DrawHorizontalGrid(a, cv, L.ButtonStripWidth, h, pw, fonts);
    if (map)
      panel.DrawPixelGrid(a, cv);
    else
      panel.DrawTimeGrid(a, cv, h, pw, L.ButtonStripWidth, span);
    const uint32_t plot = CurrentScheme().BackColour;
    const std::vector<float>* targetS = r.crown ? arrayOf(r.target) : nullptr;
    for (int c = r.firstZone; c < r.firstZone + r.zones; ++c) {
      TAreaCurve& k = AreaCurves[a][c];
      if (!vis[c].drawn || !startS || !intervalS || (map && !lengthS)) continue;
      TDisplaySignal& d = DisplaySignals[k.SignalIndex];
      cv.SelectPen(d.Pen);
      cv.SelectBrush(d.Brush);
      int32_t lo = 0, hi = -1;
      usedRange(c, lo, hi);
      const std::vector<float>& z = *arrayOf(c);
      const double period = k.Period;
      const double msPerPixel = d.MsPerPixel;
      const int32_t fv = d.FirstVisible;
      const int shift = k.Shift;
      const double shownMax = d.ShownMax, shownMin = d.ShownMin;
      const int zn = zoneOf(c);
      // Empty until the first sample, which only marks the left edge of the first fill.
      std::optional<int> prevX;
      float m = -3.4e38f;
      int upperY = 0;
      for (int32_t i = lo; i <= hi; ++i) {
        if (!inWindow(c, i)) continue;
        const float v = z[i];
        m = std::max(m, v);
        LastDrawnValue[a][c] = v;
        // Map columns come from the length value: 250 in a range of 0 to 1000 on 800 pixels lands
        // 200 pixels right of plotLeft.
        int x;
        if (map)
          x = RoundPixel(((*lengthS)[i] - xMin) * pw / xRange) + plotLeft;
        else if (stamped)
          x = RoundPixel(((*vis[c].stamps)[i] - s) * kMsPerDay * pw / span) + plotLeft;
        else
          x = TruncPixel((static_cast<double>(i) - fv) * period / msPerPixel) + plotLeft;
        const double st = (*startS)[i], w = (*intervalS)[i];
        const int yLow = BandY(st + (zn + lowOff) * w, shownMax, shownMin, h, yf, shift);
        const int yHigh = BandY(st + (zn + highOff) * w, shownMax, shownMin, h, yf, shift);
        upperY = yHigh;
        if (!prevX) prevX = x;
        // Samples falling in one column are merged. For columns 40, 40, 40, 43 a single fill runs
        // from 40 to 43 when the fourth sample arrives; flatness takes the maximum of all four
        // values, crown only the fourth.
        if (x != *prevX) {
          const int left = std::max(*prevX, plotLeft);
          x = std::min(x, plotRight);
          uint32_t colour;
          if (r.crown) {
            // A sample beyond the end of the target array, or a missing target, is judged against
            // 0.
            const float t = targetS && static_cast<std::size_t>(i) < targetS->size() ? (*targetS)[i] : 0.0f;
            const CrownLimits lim = ReferenceLimits(t, r.target, a, i);
            colour = ToleranceColor(v, lim.upper, t, lim.lower, plot);
          } else {
            colour = ProfileColor(m, g.FlatnessMax, g.FlatnessMin, plot);
          }
          cv.FillRect(left, std::min(yLow, yHigh), x, std::max(yLow, yHigh), colour);
          prevX = x;
          m = -3.4e38f;
        }
      }
      // The bar gets the upper band edge of the last sample walked, or row 0 if the curve had none
      // in the window.
      panel.DrawValueBar(upperY, a, h, pw, L.ButtonStripWidth, cv, RoundPixel(EmptyMargin(h, yf)), c);
    }
    panel.DrawAreaTitle(a, cv);
  }
  // The first canvas has gone out of scope here and the axis row opens its own, so this function
  // holds no canvas on the picture while the legend is drawn.
  panel.DrawAreaLegend(a);
  if (!panel.AreaPicture(a).isNull()) {
    Canvas cv(&panel.AreaPicture(a));
    cv.SetTextRecorder(panel.TextRecorder());
    cv.FillRect(plotLeft, h, plotLeft + pw, h + 13, panel.PanelBackColour());
    if (map)
      panel.DrawXRowEvery100(a, cv, xMax, xMin);
    else
      panel.DrawTimeRowAtGrid(a, cv, panel.PanelBackColour(), h, pw, L.ButtonStripWidth, L.AreaBitmapWidth, s);
  }
  // This is the only place that clears the flag, so a new early return after it is set must clear
  // it too.
  DrawingBusy = false;
}

}  // namespace

// Passes the same arguments as DrawProfileMapArea: ProfileRolesOf decides from the area whether a
// map is drawn, not the choice of function.
void DrawProfileArea(TPanelA& panel, int a, TDateTime s, TDateTime e) { DrawProfile(panel, a, s, e, false); }
void DrawProfileMapArea(TPanelA& panel, int a, TDateTime s, TDateTime e) { DrawProfile(panel, a, s, e, false); }
void DrawStampedProfileArea(TPanelA& panel, int a, TDateTime s, TDateTime e) { DrawProfile(panel, a, s, e, true); }
void DrawStampedProfileMapArea(TPanelA& panel, int a, TDateTime s, TDateTime e) { DrawProfile(panel, a, s, e, true); }

}  // namespace zym

// Profile areas: each zone curve is a horizontal band at its width position,
// filled column by column in the colour of its value. One fill per pixel
// column change keeps the cost independent of the sample count.
#include "client/trend/ui/trend_profile_area.h"

#include <algorithm>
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

void DrawProfileArea(TPanelA& panel, int a, TDateTime s, TDateTime e) {
  if (a < 1 || a > kMaxAreas) return;
  TGraphArea& g = GraphAreas[a];
  const TPanelLayout& L = PanelLayout;
  const int pw = L.PlotWidth;
  const ProfileRoles r = ProfileRolesOf(a);
  panel.ResetAreaBitmap(a);
  DrawingBusy = true;
  std::optional<BusyCursor> hourglass;
  if (PlaybackStopped.load()) hourglass.emplace();
  double span = (e - s) * kMsPerDay;
  if (span < 1e-5) span = 1;
  const double pwd = pw > 0 ? pw : 1;
  GridTimeStep = span * 100 / pwd;
  MsPerPixelView = TimeStampedMode ? TimeBase : span / pwd;
  const int h = g.Height;
  const float yf = AreaYFactor[a];
  const int plotLeft = L.ButtonStripWidth + L.ScaleMargin;
  const int plotRight = plotLeft + pw;
  const double autoWindow = std::max(YAutoScaleTime, CurrentConnectionConfig()->BasePeriod * 600000.0);
  const bool windowScale = AutoScaleOn[a] && span < autoWindow;
  const int n = r.n;

  // Visible samples of the counted curves.
  for (int c = 1; c <= n; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    if (!d || !CountsAsZoneCurve(k)) continue;
    d->FirstVisible = SampleIndexAtTime(a, c, s);
    d->LastVisible = SampleIndexAtTime(a, c, e);
    d->MsPerPixel = d->FirstVisible == d->LastVisible ? span : span / (pw - 1 != 0 ? pw - 1 : 1);
  }
  const auto arrayOf = [&](int c) NO_THREAD_SAFETY_ANALYSIS -> const std::vector<float>* {
    if (c < 1 || c > kCurvesPerArea) return nullptr;
    const int si = AreaCurves[a][c].SignalIndex;
    if (!IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= Samples.size()) return nullptr;
    return &Samples[si];
  };
  const std::vector<float>* startS = arrayOf(r.start);
  const std::vector<float>* intervalS = arrayOf(r.interval);
  // The sample indices of zone curve c that every array involved holds.
  const auto usedRange = [&](int c, int32_t& lo, int32_t& hi) NO_THREAD_SAFETY_ANALYSIS {
    const TDisplaySignal& d = DisplaySignals[AreaCurves[a][c].SignalIndex];
    const std::vector<float>* z = arrayOf(c);
    const int32_t fv = d.FirstVisible, lv = d.LastVisible, count = d.Count;
    lo = std::max(fv, 0);
    int64_t top = std::min<int64_t>(lv, static_cast<int64_t>(count) - 1);
    for (const std::vector<float>* arr : {z, startS, intervalS})
      top = std::min<int64_t>(top, arr ? static_cast<int64_t>(arr->size()) - 1 : -1);
    hi = static_cast<int32_t>(top);
  };
  const float valid = r.crown ? 10.0f : 0.0f;

  // The width range.
  double wmax = -3.4e38, wmin = 3.4e38;
  for (int c = r.firstZone; c < r.firstZone + r.zones; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    if (!CountsAsZoneCurve(k)) continue;
    const TDisplaySignal& d = DisplaySignals[k.SignalIndex];
    if ((g.AutoScale || k.AutoScale || windowScale) && d.LastVisible > 0) {
      int32_t lo = 0, hi = -1;
      usedRange(c, lo, hi);
      const std::vector<float>& z = *arrayOf(c);
      for (int32_t i = lo; i <= hi; ++i) {
        if (!(z[i] >= valid)) continue;
        const double st = (*startS)[i], p = st + c * static_cast<double>((*intervalS)[i]);
        wmax = std::max({wmax, st, p});
        wmin = std::min({wmin, st, p});
      }
      k.AutoScale = 0;
    }
  }
  if ((g.AutoScale || windowScale) && r.zones > 0 && wmax >= wmin) {
    for (int c = r.firstZone; c < r.firstZone + r.zones; ++c) {
      if (TDisplaySignal* d = FindDisplaySignal(AreaCurves[a][c].SignalIndex)) {
        d->ShownMax = wmax;
        d->ShownMin = wmin;
      }
    }
  }
  g.AutoScale = 0;

  if (!panel.AreaPicture(a).isNull()) {
    Canvas cv(&panel.AreaPicture(a));
    cv.SetTextRecorder(panel.TextRecorder());
    const TrendFonts fonts = panel.Fonts();
    cv.FillRect(0, 0, plotLeft, h, panel.PanelBackColour());
    cv.FillRect(plotLeft, 0, L.AreaBitmapWidth, h, CurrentScheme().BackColour);
    DrawHorizontalGrid(a, cv, L.ButtonStripWidth, h, pw, fonts);
    panel.DrawTimeGrid(a, cv, h, pw, L.ButtonStripWidth, span);
    const uint32_t plot = CurrentScheme().BackColour;
    const std::vector<float>* targetS = r.crown ? arrayOf(r.target) : nullptr;
    for (int c = r.firstZone; c < r.firstZone + r.zones; ++c) {
      TAreaCurve& k = AreaCurves[a][c];
      if (!CountsAsZoneCurve(k) || !startS || !intervalS) continue;
      TDisplaySignal& d = DisplaySignals[k.SignalIndex];
      cv.SelectPen(d.Pen);
      cv.SelectBrush(d.Brush);
      int32_t lo = 0, hi = -1;
      usedRange(c, lo, hi);
      const std::vector<float>& z = *arrayOf(c);
      const double period = k.Period;
      const int shift = k.Shift;
      std::optional<int> prevX;
      float m = -3.4e38f;
      int upperY = 0;
      for (int32_t i = lo; i <= hi; ++i) {
        const float v = z[i];
        m = std::max(m, v);
        LastDrawnValue[a][c] = v;
        int x = TruncPixel((static_cast<double>(i) - d.FirstVisible) * period / d.MsPerPixel) + plotLeft;
        const double st = (*startS)[i], w = (*intervalS)[i];
        const int yLow = BandY(st + (c - 1) * w, d.ShownMax, d.ShownMin, h, yf, shift);
        const int yHigh = BandY(st + c * w, d.ShownMax, d.ShownMin, h, yf, shift);
        upperY = yHigh;
        if (!prevX) prevX = x;
        if (x != *prevX) {
          const int left = std::max(*prevX, plotLeft);
          x = std::min(x, plotRight);
          uint32_t colour;
          if (r.crown) {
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
      panel.DrawValueBar(upperY, a, h, pw, L.ButtonStripWidth, cv, RoundPixel(EmptyMargin(h, yf)), c);
    }
    panel.DrawAreaTitle(a, cv);
  }
  panel.DrawAreaLegend(a);
  if (!panel.AreaPicture(a).isNull()) {
    Canvas cv(&panel.AreaPicture(a));
    cv.SetTextRecorder(panel.TextRecorder());
    cv.FillRect(plotLeft, h, plotLeft + pw, h + 13, panel.PanelBackColour());
    panel.DrawTimeRowAtGrid(a, cv, panel.PanelBackColour(), h, pw, L.ButtonStripWidth, L.AreaBitmapWidth, s);
  }
  DrawingBusy = false;
}

}  // namespace zym

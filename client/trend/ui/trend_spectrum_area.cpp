// Spectrum areas draw each curve's spectral lines against frequency, FFT-filter
// areas each filtered curve against time. Both scale by the spectrum range
// (SpecMax..SpecMin) of the display signal.
#include "client/trend/ui/trend_spectrum_area.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/trend/area_flags.h"
#include "client/trend/curve_data.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/spectrum.h"
#include "client/trend/ui/trend_profile_area.h"
#include "client/trend/ui/trend_width_area.h"
#include "common/program.h"

namespace zym {
namespace {

// Renders one area into its bitmap, as spectral lines over a frequency window or as filtered
// samples over a time window, and builds the table of renderers for the refresh. Both drawing
// functions run two passes: the first picks the drawable curves and, where autoscaling is asked
// for, refits their range to the visible window; the second maps and draws them. Axis-group
// scaling sits between the passes, so it sees the refitted ranges and runs before pixel positions
// are computed. Visible indices, counts, last drawn values and DrawingBusy are shared state,
// written under WorkspaceMutex.
constexpr double kEmptyWindow = 1e-5;

// The curves a renderer draws, with their display signals.
struct DrawnCurve {
  // The 1-based curve slot in the area, needed again for the value lookup, LastDrawnValue and the
  // value bar.
  int c = 0;
  // Neither pointer owns its target; the list lives only for one draw call, while the workspace is
  // held.
  TAreaCurve* k = nullptr;
  TDisplaySignal* d = nullptr;
};

// The modulus carries the sign of the real part, so a filtered curve can swing below zero: -3+4i
// gives -5, while 3-4i gives 5.
double SignedMagnitude(const std::complex<double>& z) {
  const double m = std::abs(z);
  return z.real() < 0 ? -m : m;
}

// Keeps the range from collapsing to zero height, which the Y mapping could not scale by; a curve
// that is flat at 0 gets the range 0 to 1e-10.
void Widen(TDisplaySignal& d) {
  if (std::fabs(d.SpecMax - d.SpecMin) < 1e-10) d.SpecMax = d.SpecMin + 1e-10;
}

// The common frame: picture, background, one-shot flags, scales and grid.
// Returns false when there is no picture to draw into.
bool BeginArea(TPanelA& panel, int a) REQUIRES(WorkspaceMutex) {
  panel.ResetAreaBitmap(a);
  // Set even when false is returned, so callers clear the flag on their early exit as well as at
  // the end.
  DrawingBusy = true;
  return !panel.AreaPicture(a).isNull();
}

}  // namespace

void DrawSpectrumArea(TPanelA& panel, int a, double f0, double f1) {
  if (a < 1 || a > kMaxAreas) return;
  TGraphArea& g = GraphAreas[a];
  const TPanelLayout& L = PanelLayout;
  const int pw = L.PlotWidth;
  std::optional<BusyCursor> hourglass;
  // The optional holds the busy cursor until the function returns, on any path; while playback
  // runs it stays empty.
  if (PlaybackStopped.load()) hourglass.emplace();
  if (!BeginArea(panel, a)) {
    DrawingBusy = false;
    return;
  }
  double W = f1 - f0;
  // An empty or reversed window would make the pixel scale divide by zero or run backwards, so a
  // width of 1 stands in. The visibility tests still use f0 and f1 themselves.
  if (W < kEmptyWindow) W = 1.0;
  const int h = g.Height;
  const float yf = AreaYFactor[a];
  const int plotLeft = L.ButtonStripWidth + L.ScaleMargin;
  const int n = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);

  std::vector<DrawnCurve> curves;
  for (int c = 1; c <= n; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    const double period = k.Period;
    // The negated comparisons also turn away NaN, and a positive SpecMaxFreq is required because
    // the marker test below divides by it.
    if (!d || k.CurveClass != kClassAnalog || d->SpecCount <= 0 || !(period > 0) || !(d->SpecMaxFreq > 0)) continue;
    const int si = k.SignalIndex;
    if (static_cast<std::size_t>(si) >= FFTFreq.size()) continue;
    curves.push_back({c, &k, d});
    // Autoscaling can be switched on for the area, or requested once by the area or by the curve;
    // the one-shot requests are cleared after use.
    if (AutoScaleOn[a] || g.AutoScale || k.AutoScale) {
      const auto& freq = FFTFreq[si];
      // Only the first half of the SpecCount values is used as lines, and never more than there
      // are frequencies stored.
      const int32_t lines = std::min<int32_t>(d->SpecCount / 2, static_cast<int32_t>(freq.size()));
      // Inverted extremes, so that the first visible line replaces both.
      d->SpecMax = -3.4e38;
      d->SpecMin = 3.4e38;
      d->FirstVisible = -1;
      const SpectrumLines value(a, c);
      for (int32_t i = 0; i < lines; ++i) {
        if (!(f0 <= freq[i] && freq[i] <= f1)) continue;
        const double v = value(i);
        if (v > d->SpecMax) d->SpecMax = v;
        if (v < d->SpecMin) d->SpecMin = v;
        if (d->FirstVisible < 0) d->FirstVisible = i;
        d->LastVisible = i;
      }
      k.AutoScale = 0;
    }
    Widen(*d);
  }
  // Cleared after the loop, not inside it, because all curves must see the area's request.
  g.AutoScale = 0;
  // Must follow the curves' own refits and precede the scales and mappings, which read SpecMax and
  // SpecMin.
  ApplyAxisGroupScales(a);
  {
    Canvas cv(&panel.AreaPicture(a));
    cv.SetTextRecorder(panel.TextRecorder());
    const TrendFonts fonts = panel.Fonts();
    cv.FillRect(0, 0, plotLeft, h, panel.PanelBackColour());
    cv.FillRect(plotLeft, 0, L.AreaBitmapWidth, h, CurrentScheme().BackColour);
    DrawYAxisScales(a, cv, L.ButtonStripWidth, h, fonts);
    DrawHorizontalGrid(a, cv, L.ButtonStripWidth, h, pw, fonts);
    panel.DrawPixelGrid(a, cv);
    for (const DrawnCurve& dc : curves) {
      TDisplaySignal& d = *dc.d;
      const int si = dc.k->SignalIndex;
      const auto& freq = FFTFreq[si];
      // Markers appear only when lines lie more than about five pixels apart. With 1000 pixels,
      // SpecCount 400, SpecMaxFreq 50 and a 20 Hz window, 400 * 20 / 50 = 160 is below 200, so
      // they are drawn.
      const bool points = pw / 5.0 > d.SpecCount * W / d.SpecMaxFreq;
      cv.SelectPen(d.Pen);
      cv.SelectBrush(d.Brush);
      const YMapping ym = MakeYMapping(d.SpecMax, d.SpecMin, yf, h, dc.k->Shift);
      // LastVisible is not reset, so it describes this window only when FirstVisible ends up at 0
      // or more.
      d.FirstVisible = -1;
      d.Count = d.SpecCount / 2;
      const int32_t lines = std::min<int32_t>(int32_t{d.Count}, static_cast<int32_t>(freq.size()));
      int lastX = -1, lastY = 0;
      bool first = true;
      const SpectrumLines value(a, dc.c);
      for (int32_t i = 0; i < lines; ++i) {
        if (!(f0 <= freq[i] && freq[i] <= f1)) continue;
        if (d.FirstVisible < 0) d.FirstVisible = i;
        d.LastVisible = i;
        // With f0 = 10, W = 40 and 800 plot pixels, the line at 25 Hz lands 300 pixels right of
        // plotLeft.
        const int x = RoundPixel((freq[i] - f0) * pw / W) + plotLeft;
        // Lines that fall left of the last drawn one add nothing visible.
        if (x < lastX) continue;
        const float v = value(i);
        const int y = ym.Y(v);
        LastDrawnValue[a][dc.c] = v;
        if (first) cv.MoveTo(x, y);
        else cv.LineTo(x, y);
        if (points) cv.Ellipse(x - 2, y - 2, x + 2, y + 2);
        first = false;
        lastX = x;
        lastY = y;
      }
      // The bar sits at the height of the last point drawn, or at 0 when no line was in the
      // window.
      panel.DrawValueBar(lastY, a, h, pw, L.ButtonStripWidth, cv, RoundPixel(EmptyMargin(h, yf)), dc.c);
    }
    panel.DrawAreaTitle(a, cv);
    panel.DrawFrequencyRowEvery100(a, cv, f1, f0);
  }
  DrawingBusy = false;
}

// Follows the same two passes as the spectrum, but places samples by their own stamps and takes
// signed magnitudes from FFTData.
void DrawFilterArea(TPanelA& panel, int a, TDateTime t0, TDateTime t1) {
  if (a < 1 || a > kMaxAreas) return;
  TGraphArea& g = GraphAreas[a];
  const TPanelLayout& L = PanelLayout;
  const int pw = L.PlotWidth;
  std::optional<BusyCursor> hourglass;
  if (PlaybackStopped.load()) hourglass.emplace();
  if (!BeginArea(panel, a)) {
    DrawingBusy = false;
    return;
  }
  // Times are in days, so the window is converted to milliseconds before pixel scales are derived
  // from it.
  double W = (t1 - t0) * kMsPerDay;
  if (W < kEmptyWindow) W = 1.0;
  const double pwd = pw > 0 ? pw : 1;
  // The time covered by 100 pixels: a 60000 ms window on 600 pixels gives a grid step of 10000 ms
  // and 100 ms per pixel.
  GridTimeStep = W * 100 / pwd;
  MsPerPixelView = W / pwd;
  const int h = g.Height;
  const float yf = AreaYFactor[a];
  const int plotLeft = L.ButtonStripWidth + L.ScaleMargin;
  const int n = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  double minPeriod = 3.4e38;
  for (int c = 1; c <= n; ++c) minPeriod = std::min(minPeriod, static_cast<double>(AreaCurves[a][c].Period));
  // The shortest period among the counted curves decides for all of them, so markers show only if
  // even that curve has over five pixels per sample. At 1000 pixels, a period of 100 and a 10000
  // ms window, 20000 exceeds 10000 and they are drawn.
  const bool points = pw * minPeriod / 5 > W;

  std::vector<DrawnCurve> curves;
  for (int c = 1; c <= n; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    if (!d || k.CurveClass != kClassAnalog || d->SpecCount <= 0) continue;
    const int si = k.SignalIndex;
    if (static_cast<std::size_t>(si) >= FFTData.size() || static_cast<std::size_t>(si) >= FFTStamps.size()) continue;
    curves.push_back({c, &k, d});
    if (AutoScaleOn[a] || g.AutoScale || k.AutoScale) {
      const auto& data = FFTData[si];
      const auto& st = FFTStamps[si];
      // The announced count and the two arrays may differ in length; the shortest bounds the
      // index.
      const std::size_t m = std::min({static_cast<std::size_t>(d->SpecCount), data.size(), st.size()});
      d->SpecMax = -3.4e38;
      d->SpecMin = 3.4e38;
      for (std::size_t i = 0; i < m; ++i) {
        if (!(t0 <= st[i] && st[i] <= t1)) continue;
        const double v = SignedMagnitude(data[i]);
        if (v > d->SpecMax) d->SpecMax = v;
        if (v < d->SpecMin) d->SpecMin = v;
      }
      k.AutoScale = 0;
    }
    Widen(*d);
  }
  g.AutoScale = 0;
  ApplyAxisGroupScales(a);
  {
    Canvas cv(&panel.AreaPicture(a));
    cv.SetTextRecorder(panel.TextRecorder());
    const TrendFonts fonts = panel.Fonts();
    cv.FillRect(0, 0, plotLeft, h, panel.PanelBackColour());
    cv.FillRect(plotLeft, 0, L.AreaBitmapWidth, h, CurrentScheme().BackColour);
    DrawYAxisScales(a, cv, L.ButtonStripWidth, h, fonts);
    DrawHorizontalGrid(a, cv, L.ButtonStripWidth, h, pw, fonts);
    panel.DrawTimeGrid(a, cv, h, pw, L.ButtonStripWidth, W);
    for (const DrawnCurve& dc : curves) {
      TDisplaySignal& d = *dc.d;
      const int si = dc.k->SignalIndex;
      const auto& data = FFTData[si];
      const auto& st = FFTStamps[si];
      cv.SelectPen(d.Pen);
      cv.SelectBrush(d.Brush);
      const YMapping ym = MakeYMapping(d.SpecMax, d.SpecMin, yf, h, dc.k->Shift);
      d.FirstVisible = -1;
      d.Count = d.SpecCount;
      const std::size_t m = std::min({static_cast<std::size_t>(d.SpecCount), data.size(), st.size()});
      int lastY = 0;
      bool first = true;
      // The last sample has no next stamp and is left out.
      for (std::size_t i = 0; i + 1 < m; ++i) {
        // Stricter than the scaling pass: the next stamp must be later and also inside the window.
        // For a window of 0 to 10 and stamps 7, 9, 11, the sample at 7 is drawn and the one at 9
        // is not.
        if (!(t0 <= st[i] && st[i] < t1 && st[i] < st[i + 1] && st[i + 1] < t1)) continue;
        if (d.FirstVisible < 0) d.FirstVisible = static_cast<int32_t>(i);
        d.LastVisible = static_cast<int32_t>(i);
        const float v = static_cast<float>(SignedMagnitude(data[i]));
        const int x = RoundPixel((st[i] - t0) * kMsPerDay * pw / W) + plotLeft;
        const int y = ym.Y(v);
        LastDrawnValue[a][dc.c] = v;
        if (first) cv.MoveTo(x, y);
        else cv.LineTo(x, y);
        if (points) cv.Ellipse(x - 2, y - 2, x + 2, y + 2);
        first = false;
        lastY = y;
      }
      panel.DrawValueBar(lastY, a, h, pw, L.ButtonStripWidth, cv, RoundPixel(EmptyMargin(h, yf)), dc.c);
    }
    panel.DrawAreaTitle(a, cv);
    panel.DrawTimeRowAtGrid(a, cv, panel.PanelBackColour(), h, pw, L.ButtonStripWidth, L.AreaBitmapWidth, t0);
  }
  DrawingBusy = false;
}

// The signature is shared by all kinds, so the spectrum renderer receives its frequency bounds
// through the two time parameters.
TPanelA::AreaRenderers DefaultAreaRenderers() {
  TPanelA::AreaRenderers r;
  // The refresh runs the renderers with the workspace held.
  r.spectrum = [](TPanelA& p, int a, TDateTime s, TDateTime e) NO_THREAD_SAFETY_ANALYSIS { DrawSpectrumArea(p, a, s, e); };
  // A lambda stored in the table carries no lock requirement of its own, hence the opt-out from
  // the analysis; whoever invokes it must already hold WorkspaceMutex.
  r.filter = [](TPanelA& p, int a, TDateTime s, TDateTime e) NO_THREAD_SAFETY_ANALYSIS { DrawFilterArea(p, a, s, e); };
  r.profile = [](TPanelA& p, int a, TDateTime s, TDateTime e) NO_THREAD_SAFETY_ANALYSIS { DrawProfileArea(p, a, s, e); };
  r.profileMap = [](TPanelA& p, int a, TDateTime s, TDateTime e) NO_THREAD_SAFETY_ANALYSIS {
    DrawProfileMapArea(p, a, s, e);
  };
  r.stampedProfile = [](TPanelA& p, int a, TDateTime s, TDateTime e) NO_THREAD_SAFETY_ANALYSIS {
    DrawStampedProfileArea(p, a, s, e);
  };
  r.stampedProfileMap = [](TPanelA& p, int a, TDateTime s, TDateTime e) NO_THREAD_SAFETY_ANALYSIS {
    DrawStampedProfileMapArea(p, a, s, e);
  };
  r.widthAdjust = [](TPanelA& p, int a, TDateTime s, TDateTime e) NO_THREAD_SAFETY_ANALYSIS {
    DrawWidthAdjustArea(p, a, s, e);
  };
  r.stampedWidthAdjust = [](TPanelA& p, int a, TDateTime s, TDateTime e) NO_THREAD_SAFETY_ANALYSIS {
    DrawStampedWidthAdjustArea(p, a, s, e);
  };
  return r;
}

}  // namespace zym

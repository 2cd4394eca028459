// Width-adjust areas draw the last values of their first eight curves as
// the mould's half-widths; the curves themselves are not drawn, only their
// scales and value bars.
#include "client/trend/ui/trend_width_area.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/profile.h"
#include "client/trend/width_adjust.h"
#include "common/program.h"

namespace zym {
namespace {

// Draws a mould picture from the last visible values of an area's curves, for samples located
// either by index or by stored time stamps. A first pass finds the visible samples of each counted
// curve and refits its shown range if asked; a second walks the same samples to collect the
// half-widths, last values and value bars. The picture is planned and drawn only after that second
// pass, since it needs the collected widths. Both entry points share one routine and differ in the
// stamped flag.
constexpr uint32_t kGrey = RGB(192, 192, 192);
constexpr uint32_t kBlue = RGB(0, 0, 255);

// The mould picture of the half-widths w in the plot (L, width pw, height h),
// its numbers in the width font, measured; a number that would run into
// one written before it (a low area) or into the legend is left out.
void DrawWidthBars(Canvas& cv, int L, int pw, int h, const std::array<float, 9>& w,
                   const std::vector<QRect>& legend) REQUIRES(WorkspaceMutex) {
  // The font must be selected before planning, because the plan measures its numbers through this
  // canvas.
  cv.SelectFont(CanvasFont("Arial", 14));
  const WidthBarsPlan plan = PlanWidthBars(L, pw, h, w, MoldWidthOffset, MoldWidthMax,
                                           [&cv](const std::string& t) { return cv.TextWidth(QString::fromStdString(t)); });
  if (!plan.drawn) return;
  cv.SetPen(PenStyle::Dash, 1, kGrey);
  cv.Line(plan.centre.x1, plan.centre.y1, plan.centre.x2, plan.centre.y2);
  cv.SetPen(PenStyle::Dot, 1, kGrey);
  for (const WidthLine& b : plan.bars) cv.Line(b.x1, b.y1, b.x2, b.y2);
  cv.SetPen(PenStyle::Solid, 7, kBlue);
  for (const WidthLine& e : plan.edges) cv.Line(e.x1, e.y1, e.x2, e.y2);
  cv.SetBkMode(BkMode::Transparent);
  cv.SetTextColor(kBlue);
  TextSpacing numbers(QRect(L, 0, pw, h));
  // The legend boxes are claimed before any number is written, so in a conflict it is the number
  // that gives way.
  for (const QRect& box : legend) numbers.Take(box);
  for (const WidthText& t : plan.texts) numbers.Write(cv, t.x, t.y, QString::fromStdString(t.text));
}

void DrawWidthArea(TPanelA& panel, int a, TDateTime s, TDateTime e, bool stamped) REQUIRES(WorkspaceMutex) {
  if (a < 1 || a > kMaxAreas) return;
  TGraphArea& g = GraphAreas[a];
  const TPanelLayout& L = PanelLayout;
  const int pw = L.PlotWidth;
  // 1.
  panel.ResetAreaBitmap(a);
  // Indexed by curve slot 1 to 8, with slot 0 unused; a curve without a visible sample leaves its
  // width at 0.
  std::array<float, 9> w{};
  DrawingBusy = true;
  std::optional<BusyCursor> hourglass;
  if (!stamped && PlaybackStopped.load()) hourglass.emplace();
  // 2.
  double span = (e - s) * kMsPerDay;
  if (span < 1e-5) span = 1;
  const double pwd = pw > 0 ? pw : 1;
  GridTimeStep = span * 100 / pwd;
  MsPerPixelView = span / pwd;
  const int h = g.Height;
  const float yf = AreaYFactor[a];
  const int plotLeft = L.ButtonStripWidth + L.ScaleMargin;
  const int n = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  // 4. Visible samples and scales of the counted curves.
  struct Visible {
    // The default range is empty, so a curve skipped in the first pass runs no loop later.
    int32_t first = 0, last = -1;
    const std::vector<TDateTime>* stamps = nullptr;
  };
  std::array<Visible, kCurvesPerArea + 1> vis{};
  for (int c = 1; c <= n; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    if (!CountsAsZoneCurve(k)) continue;
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    if (!d) continue;
    const std::vector<float>& S = Samples[k.SignalIndex];
    const int32_t count = std::min<int32_t>(int32_t{d->Count}, static_cast<int32_t>(S.size()));
    Visible& v = vis[c];
    if (!stamped) {
      // These indices may lie outside the stored samples; the signal keeps them as found, while
      // the loops use the clamped copies.
      d->FirstVisible = SampleIndexAtTime(a, c, s);
      d->LastVisible = SampleIndexAtTime(a, c, e);
      // A row of pw pixels has pw - 1 steps: 60000 ms on 601 pixels gives 100 ms per pixel. A
      // single visible sample takes the whole span, and the inner test avoids dividing by zero.
      d->MsPerPixel = d->FirstVisible == d->LastVisible ? span : span / (pw - 1 != 0 ? pw - 1 : 1);
      const int32_t fv = d->FirstVisible, lv = d->LastVisible;
      v.first = std::max(fv, 0);
      v.last = std::min(lv, count - 1);
    } else {
      d->Count = static_cast<int32_t>(S.size());
      v.stamps = CurveStamps(k);
      // Without stamps no sample can be placed in time, so the curve is left out here and again
      // when drawing; its one-shot request stays set.
      if (!v.stamps) continue;
      const int32_t stampedCount = std::min<int32_t>(int32_t{d->Count}, static_cast<int32_t>(v.stamps->size()));
      v.first = StampedStartIndex(*v.stamps, stampedCount, s, k.Period);
      // Runs to the end of the stamps, since the loops test each time against the window
      // themselves.
      v.last = stampedCount - 1;
    }
    if (AutoScaleOn[a] || g.AutoScale || k.AutoScale) {
      double mx = -3.4e38, mn = 3.4e38;
      for (int32_t i = v.first; i <= v.last && i < count; ++i) {
        // Scaling accepts a sample stamped exactly at e, whereas the drawing pass stops short of
        // it.
        if (stamped && !(s <= (*v.stamps)[i] && (*v.stamps)[i] <= e)) continue;
        mx = std::max<double>(mx, S[i]);
        mn = std::min<double>(mn, S[i]);
      }
      // True only if a sample was seen, so an empty window keeps the previous range instead of the
      // inverted start values.
      if (mx >= mn) {
        d->ShownMax = mx;
        d->ShownMin = mn;
      }
    }
    k.AutoScale = 0;
    // A flat curve would leave the Y mapping a range of zero to divide by.
    if (std::fabs(d->ShownMax - d->ShownMin) < 1e-10) d->ShownMax = d->ShownMin + 1e-10;
  }
  // 5.
  g.AutoScale = 0;
  // Needs the refitted ranges of all curves, and has to run before the scales and mappings read
  // them.
  ApplyAxisGroupRanges(a);
  // Tested only now, so ranges and one-shot flags are brought up to date even when there is no
  // picture.
  if (!panel.AreaPicture(a).isNull()) {
    Canvas cv(&panel.AreaPicture(a));
    cv.SetTextRecorder(panel.TextRecorder());
    const TrendFonts fonts = panel.Fonts();
    // 3.
    cv.FillRect(0, 0, plotLeft, h, panel.PanelBackColour());
    cv.FillRect(plotLeft, 0, L.AreaBitmapWidth, h, CurrentScheme().BackColour);
    DrawYAxisScales(a, cv, L.ButtonStripWidth, h, fonts);
    // 6.
    for (int c = 1; c <= n; ++c) {
      TAreaCurve& k = AreaCurves[a][c];
      if (!CountsAsZoneCurve(k)) continue;
      TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
      const Visible& v = vis[c];
      if (!d || (stamped && !v.stamps)) continue;
      const std::vector<float>& S = Samples[k.SignalIndex];
      const int32_t count = std::min<int32_t>(int32_t{d->Count}, static_cast<int32_t>(S.size()));
      cv.SelectPen(d->Pen);
      cv.SelectBrush(d->Brush);
      const YMapping ym = MakeYMapping(d->ShownMax, d->ShownMin, yf, h, k.Shift);
      int lastY = 0;
      // The unstamped case keeps the indices set in the first pass; here they are found again from
      // the samples inside the window.
      if (stamped) d->FirstVisible = -1;
      for (int32_t i = v.first; i <= v.last && i < count; ++i) {
        if (stamped) {
          const TDateTime t = (*v.stamps)[i];
          if (!(s <= t && t < e)) continue;
          if (d->FirstVisible < 0) d->FirstVisible = i;
          d->LastVisible = i;
        }
        // Nothing is drawn per sample; each pass overwrites the last, so visible values 410, 412,
        // 415 leave 415 for the bar and the width.
        lastY = ym.Y(S[i]);
        LastDrawnValue[a][c] = S[i];
        // Later curves still get a scale and a value bar but have no place in the mould picture.
        if (c <= 8) w[c] = S[i];
      }
      panel.DrawValueBar(lastY, a, h, pw, L.ButtonStripWidth, cv, RoundPixel(EmptyMargin(h, yf)), c);
    }
    // 7.
    DrawWidthBars(cv, plotLeft, pw, h, w, panel.LegendTextBoxes(a));
    // 8.
    panel.DrawAreaTitle(a, cv);
    panel.DrawTimeRowAtGrid(a, cv, panel.PanelBackColour(), h, pw, L.ButtonStripWidth, L.AreaBitmapWidth, s);
  }
  DrawingBusy = false;
}

}  // namespace

// This variant finds samples by index at the window's times and shows the busy cursor while
// playback is stopped.
void DrawWidthAdjustArea(TPanelA& panel, int a, TDateTime s, TDateTime e) { DrawWidthArea(panel, a, s, e, false); }
void DrawStampedWidthAdjustArea(TPanelA& panel, int a, TDateTime s, TDateTime e) {
  DrawWidthArea(panel, a, s, e, true);
}

}  // namespace zym

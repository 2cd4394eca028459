// The time-trend renderers: one graph area over a time window into its
// picture, for equidistant samples and for time-stamped samples, and the
// curve highlight drawn over a picture. Analog curves go through the column
// rule (column_rule.h), which keeps the drawing cost near two lines per
// pixel column however many samples fall into it.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/canvas/thin_path.h"
#include "client/controls/ui/ui_text.h"
#include "client/config/client_settings.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_flags.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/ui/trend_panel.h"
#include "common/config_reader.h"
#include "common/parallel_jobs.h"
#include "common/records.h"
#include "common/convert.h"
#include "common/program.h"

namespace zym {
namespace {

QString Q(const std::string& s) { return AnsiToQString(s); }

// Windows shorter than this many milliseconds count as empty and get a substitute span.
constexpr double kEmptyWindowMs = 1e-5;
constexpr uint32_t kLimitRed = RGB(255, 0, 0);
constexpr uint32_t kLimitOlive = RGB(128, 128, 0);

// Port -1 is accepted, while channels start at 1.
bool SlotDrawable(const TAreaCurve& k, const TDisplaySignal& d) {
  return d.Count > 0 && k.Period > 0 && k.Port >= -1 && k.Channel > 0;
}

std::span<const float> ValuesOf(const TGraphArea& g, int si, int32_t count) REQUIRES(WorkspaceMutex) {
  return CurveValues(g, si, count);
}
std::span<const float> RawSamplesOf(int si, int32_t count) REQUIRES(WorkspaceMutex) { return RawSamples(si, count); }
const std::vector<TDateTime>* StampsOf(const TAreaCurve& k) REQUIRES(WorkspaceMutex) { return CurveStamps(k); }

// Left edge of the plot in an area picture; the sample positions below are offsets from it.
int PlotLeft() REQUIRES(WorkspaceMutex) { return PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin; }

// Index range of a time-stamped curve in [s, e]: a linear estimate over the
// first and last stamp and a short scan.
void StampedRange(const std::vector<TDateTime>& t, int32_t n, TDateTime s, TDateTime e, int32_t& first,
                  int32_t& last) {
  // Never reads past the stamps present, even if the signal's count is larger.
  n = std::min<int32_t>(n, static_cast<int32_t>(std::min<std::size_t>(t.size(), INT32_MAX)));
  first = last = 0;
  // One stamp gives no slope to estimate from; the range stays 0 to 0.
  if (n < 2) return;
  // Walks back until a stamp lies before s, so the range may start early but the acceptance rule
  // drops the surplus. For stamps 0, 10, 20, 30, 100 and s = 35 the estimate is index 1, whose
  // stamp 10 is already before s; 10, 20 and 30 are dropped later.
  first = ValueToPixel(0, n - 1, t[n - 1], t[0], s);
  for (int32_t i = first; i >= 1; --i)
    if (t[i] < s && t[i - 1] < t[i]) {
      first = i;
      break;
    }
  // The same towards the right, until a stamp lies after e. With e = 60 in that example the
  // estimate is 2 and the scan ends at index 4. If no stamp lies after e, the estimate stands.
  last = ValueToPixel(0, n - 1, t[n - 1], t[0], e);
  for (int32_t j = std::max(last, 1); j <= n - 1; ++j)
    if (t[j] > e && t[j - 1] < t[j]) {
      last = j;
      break;
    }
}

// The acceptance rule of a time-stamped sample.
struct StampGate {
  const std::vector<TDateTime>* t = nullptr;
  TDateTime s = 0, e = 0;
  // Lower than any stamp, so the first sample in the window can pass.
  TDateTime lastDrawn = -std::numeric_limits<double>::infinity();
  // Passes samples whose stamp lies in [s, e], both ends included, and is later than its
  // predecessor and than the last one passed. Of the stamps 10, 20, 15, 18, 25 it passes 10, 20
  // and 25: 15 is behind its predecessor, 18 behind the 20. The gate remembers its last sample, so
  // ask in index order, and once per sample and pass.
  bool Accept(int32_t i, std::size_t length) {
    if (!t || i < 0 || static_cast<std::size_t>(i) >= length || static_cast<std::size_t>(i) >= t->size()) return false;
    const TDateTime ti = (*t)[static_cast<std::size_t>(i)];
    if (!(s <= ti && ti <= e)) return false;
    if (i > 0 && !((*t)[static_cast<std::size_t>(i) - 1] < ti)) return false;
    if (!(ti > lastDrawn)) return false;
    lastDrawn = ti;
    return true;
  }
};

}  // namespace

void TPanelA::DrawTrendArea(int area, TDateTime start, TDateTime end) { DrawTimeArea(area, start, end, false); }
void TPanelA::DrawStampedTrendArea(int area, TDateTime start, TDateTime end) {
  DrawTimeArea(area, start, end, true);
}

// Draws one area in a fixed order: reuse an earlier picture if possible, then find ranges and
// scales, apply limits, and only then paint axes, curves and rows, which read those scales. The
// caller holds the workspace lock. An exit that skips the painting must still call forgetClock,
// and once DrawingBusy is set it must be reset too.
void TPanelA::DrawTimeArea(int a, TDateTime s, TDateTime e, bool stamped) {
  if (a < 1 || a > kMaxAreas) return;
  TGraphArea& g = GraphAreas[a];
  const TPanelLayout& L = PanelLayout;
  const int pw = L.PlotWidth;
  const int n = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  const double spanRaw = (e - s) * kMsPerDay;
  // The index range found for the shared clock is kept from one area to the next and dropped with
  // the last area in use, so the next redraw searches again.
  const auto forgetClock = [&]() REQUIRES(WorkspaceMutex) {
    if (a >= AreasInUse) commonClock_.valid = false;
  };

  // 1. Reused pictures.
  if (FullSpanCacheHit(a, s, e)) {
    // The picture is reused, and of the curve data only the time per pixel is set again; visible
    // ranges and last values stay from the earlier drawing.
    if (!stamped) {
      for (int c = 1; c <= n; ++c) {
        TDisplaySignal* d = FindDisplaySignal(AreaCurves[a][c].SignalIndex);
        // A range of a single sample takes the whole span, as there is no step between samples to
        // spread over the plot.
        if (d) d->MsPerPixel = d->FirstVisible == d->LastVisible ? spanRaw : spanRaw / (pw - 1);
      }
    }
    UpdateLegendBoxes(a);
    forgetClock();
    return;
  }
  if (ViewCacheHit(a)) {
    UpdateLegendBoxes(a);
    forgetClock();
    return;
  }
  // 2.
  ResetAreaBitmap(a);
  // From here on each way out has to reset this flag.
  DrawingBusy = true;
  // Optional, so that the busy cursor appears only for an equidistant redraw with playback
  // stopped; it goes when the function returns.
  std::optional<BusyCursor> hourglass;
  if (!stamped && PlaybackStopped.load()) hourglass.emplace();
  const int h = g.Height;
  // 3., 4.
  double span = spanRaw;
  // Written as a negated comparison so that NaN and negative spans are caught as well. An empty
  // equidistant window becomes one TimeBase per pixel: 800 pixels at a TimeBase of 10 give 8000
  // ms.
  if (!(span >= kEmptyWindowMs)) span = stamped ? 1.0 : pw * TimeBase;
  const double pwd = pw > 0 ? pw : 1;
  // The time that 100 pixels cover: 60000 ms over 600 pixels give 10000.
  GridTimeStep = span * 100 / pwd;
  MsPerPixelView = (!stamped && TimeStampedMode) ? TimeBase : span / pwd;
  // Divides by one less than the width, so that the window's end falls on the last column: 7990 ms
  // over 800 pixels are 10 ms per pixel.
  const double msPerPixel = span / (pw - 1 != 0 ? pw - 1 : 1);
  // 5.
  double minP = std::numeric_limits<double>::infinity();
  for (int c = 1; c <= n; ++c) minP = std::min(minP, static_cast<double>(AreaCurves[a][c].Period));
  // Single samples are marked once they lie more than five pixels apart. With 800 pixels and a
  // shortest period of 10 ms that is below a span of 1600 ms.
  const bool points = span < pw * minP / 5 || (!stamped && EnableUPA);
  // 7.
  const float yf = AreaYFactor[a];
  const float E = EmptyMargin(h, yf);
  const bool derived = IsDerivedKind(g);
  // In these kinds curve 1 supplies the x position of the other curves; ProfileXY joins them only
  // for the scaling of curve 1.
  const bool xyMapping = g.XY || g.XYAlign;
  const bool xyKind = xyMapping || g.ProfileXY;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  // The window length in milliseconds below which an area's standing automatic scaling looks
  // through the samples. A BasePeriod of 1 makes it at least 600000.
  const double autoWindow = std::max(YAutoScaleTime, config->BasePeriod * 600000.0);

  // 8. Visible ranges, ms per pixel, automatic scaling. The extremes of long
  // ranges are looked up side by side once every curve's range is known.
  std::array<int32_t, kCurvesPerArea + 1> rangeFirst{}, rangeLast{};
  // One lookup of extremes. The pointer and the span refer to workspace data and hold only while
  // the lock is kept.
  struct ExtremesJob {
    TDisplaySignal* d = nullptr;
    std::span<const float> values;
    SampleTable table = SampleTable::Samples;
    int si = 0;
    int64_t lo = 0, hi = 0;
    double mn = 0, mx = 0;
  };
  std::vector<ExtremesJob> extremes;
  for (int c = 1; c <= n; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    if (!d) continue;
    const int si = k.SignalIndex;
    const bool analog = k.CurveClass == kClassAnalog;
    // Curve 1 of the XY kinds is included because its range is the scale of the x axis.
    const bool wants = AutoScaleOn[a] || g.AutoScale || k.AutoScale || (xyKind && c == 1);
    if (!stamped) {
      if (!SlotDrawable(k, *d)) continue;
      d->FirstVisible = SampleIndexAtTime(a, c, s);
      d->LastVisible = SampleIndexAtTime(a, c, e);
      d->MsPerPixel = d->FirstVisible == d->LastVisible ? span : msPerPixel;
      if (analog && wants) {
        // Derived values and explicit requests are scanned whatever the length. Standing automatic
        // scaling and shown limits scan only short windows; otherwise the curve keeps the range it
        // had.
        const bool scan = derived || g.AutoScale || k.AutoScale || ((AutoScaleOn[a] || g.LimitsShown) && span < autoWindow);
        if (scan) {
          const std::span<const float> v = ValuesOf(g, si, d->Count);
          // Clamped to the samples present, so that the jobs can index without checks.
          const int64_t lo = std::max<int64_t>(d->FirstVisible, 0);
          const int64_t hi = std::min<int64_t>(d->LastVisible, static_cast<int64_t>(v.size()) - 1);
          extremes.push_back({d, v, derived ? SampleTable::Derived : SampleTable::Samples, si, lo, hi});
          // A request for scaling is good for one drawing.
          k.AutoScale = 0;
          continue;  // the flat-range rule below follows with the extremes
        }
        k.AutoScale = 0;
      }
    } else {
      int32_t first = 0, last = 0;
      const std::vector<TDateTime>* t = StampsOf(k);
      // Curves on the shared clock can share one index search; the others are searched one by one.
      const bool common = UsesRealtimeClock(k.ConnIndex);
      bool search = d->Count >= 2 && k.Port >= -1 && k.Channel >= 1 && t;
      if (search && !common && (si > kMaxSignalIndex || t->size() < static_cast<std::size_t>(d->Count) || d->Count < 100))
        search = false;
      if (search) {
        // The length is part of the key: stamps that arrived since then make the kept range stale.
        if (common && commonClock_.valid && commonClock_.start == s && commonClock_.end == e &&
            commonClock_.length == t->size()) {
          first = commonClock_.first;
          last = commonClock_.last;
        } else {
          StampedRange(*t, d->Count, s, e, first, last);
          if (common) commonClock_ = {true, s, e, t->size(), first, last};
        }
      }
      // Kept apart from the signal's visible range, which the drawing below overwrites with the
      // samples it really draws.
      rangeFirst[c] = first;
      rangeLast[c] = last;
      d->MsPerPixel = msPerPixel;
      if (analog && wants) {
        const std::span<const float> v = ValuesOf(g, si, d->Count);
        double mx = -3.4e38, mn = 3.4e38;
        // The same rule as for drawing, so a sample that will not be drawn cannot stretch the
        // scale.
        StampGate gate{t, s, e};
        for (int32_t i = first; i <= last; ++i) {
          if (static_cast<std::size_t>(std::max(i, 0)) >= v.size() || !gate.Accept(i, v.size())) continue;
          const float x = v[static_cast<std::size_t>(i)];
          if (std::isnan(x)) continue;
          mx = std::max<double>(mx, x);
          mn = std::min<double>(mn, x);
        }
        d->ShownMax = mx;
        d->ShownMin = mn;
        k.AutoScale = 0;
      }
    }
    // A flat curve gets a tiny range above its minimum, because positions are found by dividing by
    // maximum less minimum.
    if (analog && std::fabs(d->ShownMax - d->ShownMin) < 1e-10) d->ShownMax = d->ShownMin + 1e-10;
  }
  // A job reads samples and writes only its own result. The signals are set afterwards on this
  // thread, which keeps the workers apart even if two curves show the same signal.
  RunParallel(extremes.size(), [&](std::size_t j) {
    ExtremesJob& x = extremes[j];
    const std::span<const float> v = x.values;
    double mx = -3.4e38, mn = 3.4e38;
    // Long ranges from the block extremes; a zero extreme is looked up in
    // order, as its sign is that of the first such sample.
    float fmn = 0, fmx = 0;
    // From a distance of 4096 between the ends, the block summary is tried before the samples are
    // read one by one.
    const bool summarised = x.hi - x.lo >= 4096;
    if (summarised &&
        MinMaxOf(v, static_cast<std::size_t>(x.lo), static_cast<std::size_t>(x.hi + 1), *SummaryOf(x.table, x.si, v),
                 fmn, fmx) &&
        fmn != 0 && fmx != 0) {
      mx = std::max<double>(mx, fmx);
      mn = std::min<double>(mn, fmn);
    } else if (!summarised || fmn <= fmx) {
      // Sample by sample for short ranges and zero extremes. On a tie std::max and std::min keep
      // their first argument, so a later zero of the other sign does not replace the earlier one.
      for (int64_t i = x.lo; i <= x.hi; ++i) {
        const float f = v[static_cast<std::size_t>(i)];
        if (std::isnan(f)) continue;
        mx = std::max<double>(mx, f);
        mn = std::min<double>(mn, f);
      }
    }
    x.mn = mn;
    x.mx = mx;
  });
  for (const ExtremesJob& x : extremes) {
    x.d->ShownMax = x.mx;
    x.d->ShownMin = x.mn;
    if (std::fabs(x.d->ShownMax - x.d->ShownMin) < 1e-10) x.d->ShownMax = x.d->ShownMin + 1e-10;
  }
  // 9.
  g.AutoScale = 0;

  // 10. The limit rule.
  const auto hasLimitBit = [&](int c) REQUIRES(WorkspaceMutex) { return (AreaCurves[a][c].GFlag & 2) != 0; };
  // The curve whose limits govern the area. In an XY area curve 1 is the x axis, so the limits
  // belong to curve 2.
  const int limitCurve = (hasLimitBit(2) || g.XY) ? 2 : 1;
  if (!stamped && (hasLimitBit(1) || hasLimitBit(2) || g.LimitsShown)) {
    // Limits set the scale themselves, so they switch the area's automatic scaling off.
    AutoScaleOn[a] = 0;
    g.LimitsShown = 1;
    const int m = limitCurve;
    TAreaCurve& km = AreaCurves[a][m];
    const TDisplaySignal* dm = FindDisplaySignal(km.SignalIndex);
    if (km.CurveClass != kClassText && dm) {
      km.LimitTarget = 0;
      // The target is read in the middle of the visible range: indices 100 to 300 give 200. The
      // sum is formed in 64 bits so that large indices cannot overflow.
      const int64_t i = (static_cast<int64_t>(dm->FirstVisible) + dm->LastVisible) / 2;
      // Reads curve c at that same index. No value comes back for a missing signal or an index
      // outside its samples, and the limit concerned then keeps what it had.
      const auto sampleOf = [&](int c) REQUIRES(WorkspaceMutex) -> std::optional<float> {
        if (c < 1 || c > kCurvesPerArea) return std::nullopt;
        const TAreaCurve& kc = AreaCurves[a][c];
        const TDisplaySignal* dc = FindDisplaySignal(kc.SignalIndex);
        if (!dc) return std::nullopt;
        const std::span<const float> v = RawSamplesOf(kc.SignalIndex, dc->Count);
        if (i < 0 || i >= static_cast<int64_t>(v.size())) return std::nullopt;
        return v[static_cast<std::size_t>(i)];
      };
      if (i <= dm->LastVisible && i < dm->Count) {
        if (const auto target = sampleOf(m)) {
          km.LimitTarget = *target;
          // Three sources, by curve count: fewer than four curves, or limits not taken from
          // curves, use the area's limits; four or five supply HI and LO; six or more supply all
          // four.
          if (!g.LimitFromCurves || n < 4) {
            ApplyAreaLimits(a, m);
          } else if (n <= 5) {
            if (const auto hi = sampleOf(m + 2)) km.HI = *hi;
            if (const auto lo = sampleOf(m + 3)) km.LO = *lo;
            const float t = km.LimitTarget, hiV = km.HI, loV = km.LO;
            // The outer limits are put half as far again from the target. Target 50, HI 60 and LO
            // 40 give HH 65 and LL 35.
            km.HH = hiV + (hiV - t) * 0.5f;
            km.LL = loV - (t - loV) * 0.5f;
          } else {
            // Counted from m, the curves hold in turn HI, LO, HH and LL, starting at m + 2.
            if (const auto v = sampleOf(m + 4)) km.HH = *v;
            if (const auto v = sampleOf(m + 2)) km.HI = *v;
            if (const auto v = sampleOf(m + 3)) km.LO = *v;
            if (const auto v = sampleOf(m + 5)) km.LL = *v;
          }
          const float hh = km.HH, hi = km.HI, lo = km.LO, ll = km.LL;
          // Leaves as much room outside the outer limits as lies between outer and inner ones. HH
          // 65, HI 60, LO 40 and LL 35 give a scale from 30 to 70.
          km.ScaleMax = 2 * hh - hi;
          km.ScaleMin = ll - (lo - ll);
        }
      }
    }
    const float hh = km.HH, hi = km.HI, lo = km.LO, ll = km.LL, smax = km.ScaleMax, smin = km.ScaleMin;
    // The curves from m on share one set of limits and one scale, so they can be read against the
    // same lines; an x curve before m keeps its own. This also runs if no target sample was found,
    // with the limits curve m already had.
    for (int c = m; c <= n; ++c) {
      TAreaCurve& kc = AreaCurves[a][c];
      kc.HH = hh;
      kc.HI = hi;
      kc.LO = lo;
      kc.LL = ll;
      if (TDisplaySignal* dc = FindDisplaySignal(kc.SignalIndex)) {
        dc->ShownMax = smax;
        dc->ShownMin = smin;
      }
    }
  }

  if (AreaPicture(a).isNull()) {  // no picture could be made: nothing to draw into
    DrawingBusy = false;
    forgetClock();
    return;
  }
  {
    // The canvas lives only in this block, so painting has ended before the area is recorded as
    // drawn.
    Canvas cv(&AreaPicture(a));
    cv.SetTextRecorder(textRecorder_);
    const TrendFonts fonts = Fonts();
    // 6.
    cv.FillRect(0, 0, PlotLeft(), h, PanelBackColour());
    cv.FillRect(PlotLeft(), 0, L.AreaBitmapWidth, h, CurrentScheme().BackColour);
    // 11.
    ApplyAxisGroupRanges(a);
    DrawYAxisScales(a, cv, L.ButtonStripWidth, h, fonts);
    DrawHorizontalGrid(a, cv, L.ButtonStripWidth, h, pw, fonts);
    if (g.TimeAlign || g.XYAlign) DrawPixelGrid(a, cv);
    else DrawTimeGrid(a, cv, h, pw, L.ButtonStripWidth, span);

    // 12.
    const int f = ((g.XY || g.XYAlign || g.Energy) && !DrawAllXCurve) ? 2 : 1;
    const TAreaCurve& k1 = AreaCurves[a][1];
    const TDisplaySignal* d1 = FindDisplaySignal(k1.SignalIndex);
    const std::span<const float> x1 = d1 ? RawSamplesOf(k1.SignalIndex, d1->Count) : std::span<const float>{};
    // A curve that draws no sample now has no last value: not the one of an
    // earlier picture, which may have been of another recording.
    for (int c = 1; c <= n; ++c) LastDrawnValue[a][c] = std::numeric_limits<float>::quiet_NaN();
    // Curve 1 may be left out of the loop below, so its last value is taken here from its last
    // visible sample. If it is drawn, the loop overwrites this.
    if (!stamped && d1) {
      const int64_t i = std::min<int64_t>(d1->LastVisible, static_cast<int64_t>(x1.size()) - 1);
      if (i >= 0) LastDrawnValue[a][1] = x1[static_cast<std::size_t>(i)];
    }
    const int plotLeft = PlotLeft();
    const uint32_t plotColour = CurrentScheme().BackColour;
    const int bh = BoolHeight;
    const int bm = bh / 2;

    // 13. The curves. Analog curves of equidistant samples are walked side
    // by side first (the walk reads only the samples), then drawn in order.
    const bool columnWalks = !stamped && !xyMapping && !points;
    struct CurveWalk {
      // Set only for curves that are walked ahead; the drawing loop tells the two ways apart by
      // it.
      std::optional<ColumnWalk> walk;
      ColumnPath path;
      bool thin = false;  // a thin solid pen: its pixels are worked out on the walking thread too
      std::vector<ThinRun> runs;
    };
    std::array<CurveWalk, kCurvesPerArea + 1> walks;
    std::vector<int> toWalk;
    if (columnWalks) {
      for (int c = f; c <= n; ++c) {
        const TAreaCurve& k = AreaCurves[a][c];
        const TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
        if (!d || !SlotDrawable(k, *d) || k.CurveClass != kClassAnalog || !(k.Period > 0) || !(d->MsPerPixel > 0))
          continue;
        // The inputs are copied here, so the walking thread need not look at curve or signal
        // records.
        ColumnWalk& w = walks[static_cast<std::size_t>(c)].walk.emplace();
        w.values = ValuesOf(g, k.SignalIndex, d->Count);
        w.table = IsDerivedKind(g) ? SampleTable::Derived : SampleTable::Samples;
        w.signal = k.SignalIndex;
        w.fv = d->FirstVisible;
        w.lv = d->LastVisible;
        w.period = k.Period;
        w.msPerPixel = d->MsPerPixel;
        w.plotLeft = plotLeft;
        w.plotWidth = pw;
        w.ym = MakeYMapping(d->ShownMax, d->ShownMin, yf, h, k.Shift);
        const auto pen = PenBrushOf(d->Pen);
        // The pen is looked up before the parallel part. Only solid pens up to one pixel wide get
        // their pixels worked out ahead; the others are drawn from the path.
        walks[static_cast<std::size_t>(c)].thin = pen && pen->isPen && pen->style == PenStyle::Solid && pen->width <= 1;
        toWalk.push_back(c);
      }
      // Each job writes only the entry of its own curve, and the array does not grow meanwhile, so
      // the entries stay in place.
      RunParallel(toWalk.size(), [&](std::size_t i) {
        CurveWalk& cw = walks[static_cast<std::size_t>(toWalk[i])];
        cw.path = WalkEquidistantColumns(*cw.walk);
        if (!cw.thin) return;
        ThinPath path;
        path.Reserve(cw.path.ops.size());
        for (const PathOp& op : cw.path.ops) {
          if (op.kind == PathOpKind::MoveTo) path.MoveTo(op.x, op.y);
          else if (op.kind == PathOpKind::LineTo) path.LineTo(op.x, op.y);
        }
        path.Finish();
        cw.runs = path.TakeRuns();
      });
    }
    // In curve order, so a later curve lies over an earlier one.
    for (int c = f; c <= n; ++c) {
      TAreaCurve& k = AreaCurves[a][c];
      TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
      if (!d || !SlotDrawable(k, *d)) continue;
      const int si = k.SignalIndex;
      cv.SelectPen(d->Pen);
      cv.SelectBrush(d->Brush);
      cv.SetTextColor(d->Color);
      const uint32_t brushColour = HandleColour(d->Brush, d->Color);
      const YMapping ym = MakeYMapping(d->ShownMax, d->ShownMin, yf, h, k.Shift);
      const double period = k.Period, mpp = d->MsPerPixel;
      const int32_t fv = d->FirstVisible, lv = d->LastVisible;
      const std::vector<TDateTime>* stampsPtr = stamped ? StampsOf(k) : nullptr;
      StampGate gate{stampsPtr, s, e};
      const int32_t first = stamped ? rangeFirst[c] : fv;
      const int32_t last = stamped ? rangeLast[c] : lv;
      const int32_t count = d->Count;
      const uint8_t cls = k.CurveClass;
      const bool isText = cls == kClassText;
      std::size_t length = 0;  // the array whose indices are tested
      std::span<const float> values;
      // Text curves have no values; their index limit is the smaller of the stored texts and the
      // count.
      if (isText) {
        if (static_cast<std::size_t>(si) < Texts.size())
          length = std::min<std::size_t>(Texts[static_cast<std::size_t>(si)].size(), static_cast<std::size_t>(count));
      } else {
        values = ValuesOf(g, si, count);
        length = values.size();
      }
      const int32_t firstOf1 = rangeFirst[1];
      // Holds the last x found, for samples that have no partner in curve 1.
      int xPrevStamped = plotLeft;
      // x of sample i.
      const auto xOf = [&](int32_t i) NO_THREAD_SAFETY_ANALYSIS -> int {
        if (stamped) {
          if (xyMapping) {
            // Pairs samples by their distance from the start of each range. With ranges starting
            // at 100 and 40, sample 120 takes its x from sample 60 of curve 1.
            const int64_t j = static_cast<int64_t>(i) + (firstOf1 - first);
            if (d1 && j >= 0 && j < static_cast<int64_t>(x1.size()) - 1) {
              // The value of curve 1 is scaled over the plot: 25 in a range of 0 to 100 lands at
              // pixel 200 of 800.
              xPrevStamped = RoundPixel((x1[static_cast<std::size_t>(j)] - d1->ShownMin) * pw /
                                        (d1->ShownMax - d1->ShownMin)) + plotLeft;
            }
            return xPrevStamped;
          }
          // Position by time: 2 seconds into a 10 second window is pixel 160 of 800.
          return RoundPixel(((*stampsPtr)[static_cast<std::size_t>(i)] - s) * kMsPerDay * pw / span) + plotLeft;
        }
        if (xyMapping) {
          // Goes by way of the time, so that curves of different periods still pair up: first the
          // time of sample i, then curve 1's sample at that time.
          const TDateTime t = InterpolateLinear(i, fv, lv, s, e);
          const int32_t j = SampleIndexAtTime(a, 1, t);
          if (!d1 || j > static_cast<int64_t>(x1.size()) - 1) return plotLeft;
          return RoundPixel((x1[static_cast<std::size_t>(j)] - d1->ShownMin) * pw / (d1->ShownMax - d1->ShownMin)) +
                 plotLeft;
        }
        // Truncated, not rounded: the tenth step of 10 ms at 30 ms per pixel is 3.33 and falls
        // into column 3.
        return TruncPixel((static_cast<double>(i) - fv) * period / mpp) + plotLeft;
      };
      // The drawn samples in index order.
      std::vector<int32_t> drawn;
      // Both passes over a boolean curve use this one list, so they treat the same samples.
      const auto collect = [&]() {
        drawn.clear();
        if (stamped) {
          // The gate remembers the last stamp it passed; without the reset a second pass would get
          // nothing.
          gate.lastDrawn = -std::numeric_limits<double>::infinity();
          for (int32_t i = std::max(first, 0); i <= last; ++i)
            if (gate.Accept(i, length)) drawn.push_back(i);
        } else {
          const int64_t hi = std::min<int64_t>(lv, static_cast<int64_t>(length) - 1);
          for (int64_t i = std::max<int32_t>(fv, 0); i <= hi; ++i) drawn.push_back(static_cast<int32_t>(i));
        }
      };
      // Height of the last drawn sample, for the value bar; 0 if no value was drawn.
      int lastY = 0;
      // -1 stands for nothing drawn yet. The first drawn sample replaces it, each later one moves
      // LastVisible, so a stamped signal ends with the range that was really drawn.
      if (stamped) d->FirstVisible = -1;
      const auto mark = [&](int32_t i) {
        if (!stamped) return;
        if (d->FirstVisible < 0) d->FirstVisible = i;
        d->LastVisible = i;
      };
      // The drawn samples go to the alarm check together once the curve is
      // drawn, in the order they were drawn.
      std::vector<TDateTime> alarmStamps;
      std::vector<float> alarmValues;
      const auto alarm = [&](int32_t i, float v) {
        if (!stamped || !alarmCheck_) return;
        alarmStamps.push_back((*stampsPtr)[static_cast<std::size_t>(i)]);
        alarmValues.push_back(v);
      };

      if (cls == kClassAnalog) {
        PathOps ops;
        AnalogColumnRule rule(stamped ? ColumnMode::Stamped : ColumnMode::Equidistant, ops, points);
        CurveWalk& cw = walks[static_cast<std::size_t>(c)];
        // Already walked: the finished path is taken over and only the last value and its height
        // remain to be noted.
        if (cw.walk) {
          ColumnPath& path = cw.path;
          ops = std::move(path.ops);
          if (path.any) {
            LastDrawnValue[a][c] = path.lastValue;
            lastY = ym.Y(path.lastValue);
          }
        } else {
          collect();
          for (int32_t i : drawn) {
            const float v = values[static_cast<std::size_t>(i)];
            if (std::isnan(v)) continue;
            const int y = ym.Y(v);
            const int x = xOf(i);
            // The last argument marks the final visible sample, for equidistant curves only.
            rule.Add(x, y, !stamped && i == lv);
            LastDrawnValue[a][c] = v;
            lastY = y;
            mark(i);
            alarm(i, v);
          }
        }
        rule.Finish();
        if (cw.walk && cw.thin) {
          // The pixels were worked out by the walking thread, so here they are only copied in.
          cv.DrawThinRuns(cw.runs);
          if (!ops.empty()) cv.MoveTo(ops.back().x, ops.back().y);  // where replaying the moves leaves the pen
        } else {
          DrawPath(cv, ops);
        }
      } else if (cls == kClassBool) {
        collect();
        const int z = BoolStripTop(a, c, h, 0);
        bool started = false;
        int px = 0, py = 0;
        for (int32_t i : drawn) {
          const float v = values[static_cast<std::size_t>(i)];
          if (std::isnan(v)) continue;
          const int x = xOf(i);
          // A value of 1 lies one BoolHeight above 0. With z = 100 and a height of 16, low is at
          // 110 and high at 94.
          const int y = RoundPixel(z - bh * static_cast<double>(v) + 10);
          LastDrawnValue[a][c] = v;
          lastY = y;
          mark(i);
          if (!started) {
            started = true;
            px = x;
            py = y;
            cv.MoveTo(x, y - 1);
          }
          // Equidistant samples paint only where the level changes or the curve ends, so a long
          // steady stretch costs one operation.
          if (!stamped) {
            // Closes the stretch still open at the last sample: a high one as a filled block, a
            // low one as a line.
            if (i == lv || i == count - 1) {
              if (py < y) cv.FillRect(px, py, x, y, brushColour);
              else if (y < py) {
                cv.LineTo(x, py - 1);
                cv.LineTo(x, y - 1);
              } else if (v > 0.5f) cv.FillRect(px, y, x, y + bh, brushColour);
              else cv.LineTo(x, y - 1);
            }
            if (y != py) {
              // A rise finishes the low line and climbs. A fall paints the high stretch just ended
              // as one block, from the sample where it began.
              if (v > 0.5f) {
                cv.LineTo(x, py - 1);
                cv.LineTo(x, y - 1);
              } else {
                cv.FillRect(px, py, x, y, brushColour);
                cv.MoveTo(x, y - 1);
              }
              px = x;
              py = y;
            }
          } else {
            // Stamped samples paint the piece since the previous sample each time, whether or not
            // the level changed.
            if (y > py) {
              cv.FillRect(px, py, x, y, brushColour);
              cv.MoveTo(x, y - 1);
            } else if (y < py) {
              cv.LineTo(x, py - 1);
              cv.LineTo(x, y - 1);
            } else if (v > 0.5f) {
              cv.FillRect(px, y, x, y + bh, brushColour);
            } else {
              cv.LineTo(x, y - 1);
            }
            alarm(i, v);
            px = x;
            py = y;
          }
          if (points) cv.Ellipse(x - 2, y - 2, x + 2, y + 2);
        }
        // Second pass: the plot colour above the low lines.
        started = false;
        for (int32_t i : drawn) {
          const float v = values[static_cast<std::size_t>(i)];
          if (std::isnan(v)) continue;
          const int x = xOf(i);
          const int y = RoundPixel(z - bh * static_cast<double>(v) + 10);
          if (!started) {
            started = true;
            px = x;
            py = y;
          }
          // For stamped curves the last 30 indices of the range count as the end, since the final
          // ones may not pass the gate.
          const bool atEnd = stamped ? i > last - 30 : (i == lv || i == count - 1);
          // Clears half a strip height above the previous level. With a height of 16 and the low
          // line at 110, the band starts at row 102.
          if (atEnd && y <= py && (y < py || v <= 0.5f)) cv.FillRect(px, py - bm, x, py - 1, plotColour);
          if (y != py) {
            // A rise clears the band over the whole low stretch behind it, a fall only one column
            // at the new sample.
            if (v > 0.5f) cv.FillRect(px, py - bm, x, py - 1, plotColour);
            else cv.FillRect(x, y - bm, x + 1, y - 1, plotColour);
            px = x;
            py = y;
          }
        }
      } else if (isText) {
        collect();
        const int top = BoolStripTop(a, c, h, 0);
        const int strLen = std::clamp<int>(k.StrLen, 0, 250);
        cv.SelectFont(LabelFont);
        cv.SetBkMode(BkMode::Transparent);
        std::string previous;
        bool any = false;
        for (int32_t i : drawn) {
          const std::string text = Texts[static_cast<std::size_t>(si)][static_cast<std::size_t>(i)].str();
          // Before the test for repeats, so that samples with unchanged text still count as
          // visible.
          mark(i);
          // Text is written only where it changes; a state held for hundreds of samples gives one
          // label.
          if (any && text == previous) continue;
          any = true;
          previous = text;
          std::string padded = text;
          // Brought to exactly StrLen characters: with StrLen 8, "ON" is followed by six spaces,
          // and longer text is cut.
          if (static_cast<int>(padded.size()) < strLen) padded.append(static_cast<std::size_t>(strLen) - padded.size(), ' ');
          cv.TextOut(xOf(i), top, Q(padded.substr(0, static_cast<std::size_t>(strLen))));
        }
      }
      if (!alarmStamps.empty()) alarmCheck_(a, c, alarmStamps, alarmValues);
      // Curve 1 is the axis here and is not drawn itself, so it takes over the range of the curve
      // just drawn; the last curve drawn decides.
      if (stamped && f == 2 && c >= 2) {
        if (TDisplaySignal* dd1 = FindDisplaySignal(k1.SignalIndex)) {
          dd1->FirstVisible = d->FirstVisible;
          dd1->LastVisible = d->LastVisible;
        }
      }
      cv.SelectPen(d->Pen);
      DrawValueBar(lastY, a, h, pw, L.ButtonStripWidth, cv, RoundPixel(E), c);
      SaveAreaKey(a, c, s, e);
    }
    // 14.
    DrawAreaTitle(a, cv);
    // 15. Limit lines.
    if (!stamped && g.LimitsShown && !g.LimitFromCurves && (!HasKindFlag(g) || g.XY)) {
      // Passes over text curves, which have no scale for the lines. m may end beyond the last
      // curve, hence the test that follows.
      int m = limitCurve;
      while (m <= n && AreaCurves[a][m].CurveClass == kClassText) ++m;
      const TAreaCurve* km = FindAreaCurve(a, m);
      const TDisplaySignal* dm = km && m <= n ? FindDisplaySignal(km->SignalIndex) : nullptr;
      if (dm) {
        // Made on first use and kept by the panel for later drawings.
        if (!limitRedPen_) limitRedPen_ = CreatePen(PenStyle::Dot, 1, kLimitRed);
        if (!limitOlivePen_) limitOlivePen_ = CreatePen(PenStyle::Dot, 1, kLimitOlive);
        cv.SelectFont(LabelFont);
        cv.SetBkMode(BkMode::Transparent);
        const YMapping ym = MakeYMapping(dm->ShownMax, dm->ShownMin, yf, h, km->Shift);
        const int8_t dec = static_cast<int8_t>(km->Decimals);
        const float hh = km->HH, ll = km->LL, target = km->LimitTarget, hi = km->HI, lo = km->LO;
        // The order is a priority: a value that finds no room is left out, so the outer limits
        // come first, then the target, then the inner limits.
        struct Line {
          float v;
          uint32_t pen;
          uint32_t colour;
        } lines[] = {{hh, limitRedPen_, kLimitRed},
                     {ll, limitRedPen_, kLimitRed},
                     {target, dm->Pen, dm->Color},
                     {hi, limitOlivePen_, kLimitOlive},
                     {lo, limitOlivePen_, kLimitOlive}};
        // Each value ends at the plot's right edge, above its line, inside the
        // plot; a value that would run into one written before is left out.
        TextSpacing labels(QRect(plotLeft, 0, pw, h));
        // The legend's boxes are claimed first, so no limit value is written over the legend.
        for (const QRect& box : LegendTextBoxes(a)) labels.Take(box);
        for (const Line& ln : lines) {
          const int y = ym.Y(ln.v);
          cv.SelectPen(ln.pen);
          cv.Line(plotLeft, y, plotLeft + pw, y);
          cv.SetTextColor(ln.colour);
          const QString text = Q(FormatValue(dec, ln.v, 1e12f));
          // Set flush right by the measured right edge of the text's ink, one pixel inside the
          // plot.
          labels.Write(cv, plotLeft + pw - cv.InkBox(0, 0, text).right() - 1, y - 12, text);
        }
      }
    }
    // 16. The time row.
    if (g.TimeAlign) {
      DrawTimeRowEvery100(a, cv, g.OwnEnd, g.OwnStart);
    } else if (g.XYAlign || (!stamped && g.XY)) {
      // In XY areas this row shows the value range of curve 1 instead of times, and stays empty
      // without that curve.
      if (d1) DrawXRowEvery100(a, cv, d1->ShownMax, d1->ShownMin);
    } else {
      DrawTimeRowAtGrid(a, cv, PanelBackColour(), h, pw, L.ButtonStripWidth, L.AreaBitmapWidth, s);
    }
  }
  // 17.
  SaveAreaKey(a, 0, s, e);
  DrawingBusy = false;
  forgetClock();
}

void TPanelA::DrawCurveHighlight(int area, int curve, TDateTime start, TDateTime end) {
  DrawHighlight(area, curve, start, end, false);
}
void TPanelA::DrawStampedCurveHighlight(int area, int curve, TDateTime start, TDateTime end) {
  DrawHighlight(area, curve, start, end, true);
}

// Redraws one curve over the finished picture with a wide dotted pen in its own colour. It relies
// on the scale, and for equidistant samples on the visible range, that DrawTimeArea left in the
// signal, so the area must have been drawn before.
void TPanelA::DrawHighlight(int a, int c, TDateTime s, TDateTime e, bool stamped) {
  TAreaCurve* kp = FindAreaCurve(a, c);
  if (!kp) return;
  TAreaCurve& k = *kp;
  TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
  if (!d || !(k.Period > 0) || k.Port < -1 || k.Channel <= 0) return;
  const TGraphArea& g = GraphAreas[a];
  const int pw = PanelLayout.PlotWidth;
  // An empty stamped window counts as 1 ms, as in the area drawing, so the positions have a span
  // to divide by.
  double span = (s == e && stamped) ? 1.0 : (e - s) * kMsPerDay;
  if (stamped && !(span >= kEmptyWindowMs)) span = 1.0;
  if (!stamped) d->MsPerPixel = d->FirstVisible == d->LastVisible ? span : span / (pw - 1 != 0 ? pw - 1 : 1);
  // Made for this call only and deleted at the end; a return added in between would leave it
  // behind.
  const uint32_t pen = CreatePen(PenStyle::Dot, 3, d->Color);
  if (!AreaPicture(a).isNull()) {
    Canvas cv(&AreaPicture(a));
    cv.SetTextRecorder(textRecorder_);
    cv.SelectPen(pen);
    const int h = g.Height;
    const int plotLeft = PlotLeft();
    const YMapping ym = MakeYMapping(d->ShownMax, d->ShownMin, AreaYFactor[a], h, k.Shift);
    const std::span<const float> values = ValuesOf(g, k.SignalIndex, d->Count);
    const uint32_t brushColour = HandleColour(d->Brush, d->Color);
    const int bh = BoolHeight;
    std::vector<int32_t> idx;
    const std::vector<TDateTime>* t = stamped ? StampsOf(k) : nullptr;
    if (stamped) {
      int32_t first = 0, last = 0;
      // Searched again for this curve alone; the range kept for the shared clock is not used here.
      if (t) StampedRange(*t, d->Count, s, e, first, last);
      // The same rule as in the area drawing, so the highlight follows the samples that were
      // drawn.
      StampGate gate{t, s, e};
      for (int32_t i = std::max(first, 0); i <= last; ++i)
        if (gate.Accept(i, values.size())) idx.push_back(i);
    } else {
      const int64_t hi = std::min<int64_t>(d->LastVisible, static_cast<int64_t>(values.size()) - 1);
      const int32_t firstVisible = d->FirstVisible;  // a packed field: copied, never bound
      for (int64_t i = std::max<int32_t>(firstVisible, 0); i <= hi; ++i) idx.push_back(static_cast<int32_t>(i));
    }
    const int32_t fv = d->FirstVisible, lv = d->LastVisible;
    const auto xOf = [&](int32_t i) {
      if (stamped) return RoundPixel(((*t)[static_cast<std::size_t>(i)] - s) * kMsPerDay * pw / span) + plotLeft;
      return TruncPixel((static_cast<double>(i) - fv) * k.Period / d->MsPerPixel) + plotLeft;
    };
    if (k.CurveClass == kClassAnalog) {
      PathOps ops;
      // Without markers for single samples, however far apart they lie.
      AnalogColumnRule rule(stamped ? ColumnMode::Stamped : ColumnMode::Equidistant, ops, false);
      for (int32_t i : idx) {
        const float v = values[static_cast<std::size_t>(i)];
        if (std::isnan(v)) continue;
        rule.Add(xOf(i), ym.Y(v), !stamped && i == lv);
        if (!stamped) LastDrawnValue[a][c] = v;
      }
      rule.Finish();
      DrawPath(cv, ops);
    } else if (k.CurveClass == kClassBool) {
      const int z = BoolStripTop(a, c, h, 0);
      bool started = false;
      int px = 0, py = 0;
      for (int32_t i : idx) {
        const float v = values[static_cast<std::size_t>(i)];
        if (std::isnan(v)) continue;
        // The same height formula as in the area drawing, so the highlight lies on the curve.
        const int x = xOf(i), y = RoundPixel(z - bh * static_cast<double>(v) + 10);
        if (!stamped) LastDrawnValue[a][c] = v;
        if (!started) {
          started = true;
          px = x;
          py = y;
          cv.MoveTo(x, y);
        }
        // Closes the stretch still open at the last sample, as no later change of level would
        // paint it.
        if (i == lv || i == d->Count - 1) {
          if (py < y) {
            cv.LineTo(x, py);
            cv.LineTo(x, y);
          } else if (y < py || v > 0.5f) {
            cv.FillRect(px, py, x, y + bh + 1, brushColour);
          } else {
            cv.LineTo(x, y);
          }
        }
        if (y != py) {
          // As in the picture, a fall fills the high block just ended and a rise is drawn with
          // lines; the block reaches one pixel lower here.
          if (v <= 0.5f) {
            cv.FillRect(px, py, x, y + 1, brushColour);
            cv.MoveTo(x, y);
          } else {
            cv.LineTo(x, py);
            cv.LineTo(x, y);
          }
          px = x;
          py = y;
        }
      }
    } else if (k.CurveClass == kClassText && static_cast<std::size_t>(k.SignalIndex) < Texts.size()) {
      const auto& texts = Texts[static_cast<std::size_t>(k.SignalIndex)];
      const int top = BoolStripTop(a, c, h, 0);
      const int strLen = std::clamp<int>(k.StrLen, 0, 250);
      cv.SelectFont(LabelFont);
      cv.SetBkMode(BkMode::Transparent);
      cv.SetTextColor(d->Color);
      std::string previous;
      bool any = false;
      for (int32_t i : idx) {
        // The indices were checked against the values, not the texts, so the length of the text
        // list is tested here.
        if (static_cast<std::size_t>(i) >= texts.size()) break;
        const std::string text = texts[static_cast<std::size_t>(i)].str();
        // Repeats are skipped as in the picture, so the highlighted labels fall on the same
        // places.
        if (any && text == previous) continue;
        any = true;
        previous = text;
        std::string padded = text;
        if (static_cast<int>(padded.size()) < strLen) padded.append(static_cast<std::size_t>(strLen) - padded.size(), ' ');
        cv.TextOut(xOf(i), top, Q(padded.substr(0, static_cast<std::size_t>(strLen))));
      }
    }
  }
  // Only after the canvas that had it selected is gone.
  DeletePenBrush(pen);
}

}  // namespace zym

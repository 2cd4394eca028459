/*
 * Draws the trend picture of one area onto a canvas, for recorded data with a fixed sample period
 * or for time-stamped data. A first pass over the curves settles visible index ranges and value
 * scales, then axes and grid are drawn, then a second pass draws the curves, and the marks, title
 * and legend follow. The passes share the global area, curve and display signal tables, so the
 * caller holds the workspace lock throughout. Title and legend come last because their places are
 * chosen by reading back the pixels already drawn. An optional record collects texts, boxes and
 * legend marks, and small helpers place chart texts without overlap and encode PNG bytes.
 */
#include "client/reports/ui/report_picture.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "client/alarms/alarm_engine.h"
#include "client/config/client_settings.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/reports/cylinder_evaluations.h"
#include "client/reports/cylinder_values.h"
#include "platform/codepage.h"
#include "client/trend/area_flags.h"
#include "client/trend/column_rule.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw/trend_draw.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "common/format.h"
#include "common/program.h"

namespace zym {
namespace {

// Guards the hook and its flag, which can be set without the workspace lock.
std::mutex g_alarmMutex;
ReportAlarmCheck g_alarmCheck;
bool g_alarmCheckSet = false;

constexpr uint32_t kCursorColour = RGB(255, 0, 0);

ReportAlarmCheck AlarmCheckHook() {
  // Returns a copy, so the caller runs the check without holding this mutex.
  std::lock_guard lock(g_alarmMutex);
  if (g_alarmCheckSet) return g_alarmCheck;
  return [](int area, int curve, TDateTime stamp, float value) NO_THREAD_SAFETY_ANALYSIS {
    // The renderers draw under the workspace lock.
    AlarmCheck(area, curve, kAlarmLogName, AlarmStringGrid, stamp, value);
  };
}

uint32_t MarginColour() REQUIRES(WorkspaceMutex) {
  return DrawingResources.PanelColour ? DrawingResources.PanelColour : RGB(205, 205, 205);
}

// Room between a block's texts and the edge of its box.
constexpr int kBlockPad = 3;

// The picture a canvas draws on, when it is one.
const QImage* PictureOf(Canvas& dc) {
  // The device type is tested first because the cast is valid for a QImage alone. On null the
  // callers can't read pixels and put their texts on a filled box instead.
  const QPaintDevice* d = dc.Painter().device();
  return d && d->devType() == QInternal::Image ? static_cast<const QImage*>(d) : nullptr;
}

// Whether only `quiet` colours lie in `box` of the picture.
bool HoldsOnly(const QImage& image, const QRect& box, const std::vector<QRgb>& quiet) {
  // Clipping keeps pixel() inside the image. A box wholly outside leaves nothing to scan and
  // counts as quiet.
  const QRect r = box & image.rect();
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (std::find(quiet.begin(), quiet.end(), image.pixel(x, y) | 0xff000000u) == quiet.end()) return false;
  return true;
}

std::mutex g_pictureMutex;
ReportPictureListener g_pictureListener;

// Kinds whose picture is not settled: they get no curves.
bool DrawsNoCurves(const TGraphArea& g) {
  return IsFFTKind(g) || IsFilterKind(g) || g.Profile != 0 || g.ProfileXY;
}

// The visible range of a time-stamped curve: from the linear estimate back to
// the last stamp below the start (and above its predecessor), forward to the
// first stamp above the end.
void OnlineRange(const std::vector<TDateTime>& t, int32_t n, TDateTime s, TDateTime e, int32_t& first,
                 int32_t& last) {
  n = std::min<int32_t>(n, static_cast<int32_t>(std::min<std::size_t>(t.size(), INT32_MAX)));
  first = last = 0;
  if (n < 2) return;
  // With stamps 0, 6, 8, 10, 12 and a start of 9, the estimate is index 3; its stamp 10 is not
  // below 9, so the walk goes back to index 2. The predecessor test passes over repeated stamps.
  // Without a match the estimate stands.
  first = InterpolateIndex(0, n - 1, s, t[0], t[static_cast<std::size_t>(n - 1)]);
  for (int32_t i = first; i >= 1; --i)
    if (t[static_cast<std::size_t>(i)] < s && t[static_cast<std::size_t>(i - 1)] < t[static_cast<std::size_t>(i)]) {
      first = i;
      break;
    }
  // With the same stamps and an end of 9, the estimate 3 already fits, as 10 is above 9 and
  // follows 8. The range may hold samples outside the window; DrawArea tests each stamp again.
  last = InterpolateIndex(0, n - 1, e, t[0], t[static_cast<std::size_t>(n - 1)]);
  for (int32_t j = std::max(last, 1); j <= n - 1; ++j)
    if (t[static_cast<std::size_t>(j)] > e && t[static_cast<std::size_t>(j - 1)] < t[static_cast<std::size_t>(j)]) {
      last = j;
      break;
    }
}

void DrawArea(int a, Canvas& dc, int width, TDateTime vs, TDateTime ve, int H, int P, bool marks, bool online,
              PictureRecord* record = nullptr) REQUIRES(WorkspaceMutex) {
  // H and P are the height and width of the plot alone, and both divide or scale what follows.
  // This return comes before DrawingBusy is set, so the flag isn't left on.
  if (a < 1 || a > kMaxAreas || P < 1 || H < 1) return;
  TGraphArea& g = GraphAreas[a];
  const TPanelLayout& L = PanelLayout;
  const int LM = L.ButtonStripWidth, SM = L.ScaleMargin;
  const int x0 = LM + SM;
  const int n = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  const TrendFonts fonts = MakeTrendFonts(FontCharset);
  if (online) DrawingBusy = true;
  std::optional<BusyCursor> hourglass;
  if (!online && PlaybackStopped.load()) hourglass.emplace();

  // 2. Span and the drawing globals.
  const double raw = (ve - vs) * kMsPerDay;
  double span = raw;
  if (span < 1e-5) span = online ? 1.0 : P * TimeBase;
  // The time covered by 100 pixels: 60000 ms over 600 pixels gives 10000 ms.
  GridTimeStep = span * 100 / P;
  MsPerPixelView = (!online && TimeStampedMode) ? TimeBase : span / P;
  const double period1 = n >= 1 ? static_cast<double>(AreaCurves[a][1].Period) : 0.0;
  // True when samples of curve 1 lie more than five pixels apart. With 600 pixels for 6000 ms, a
  // period of 100 ms gives 12000 > 6000 and points are drawn; 50 ms is exactly five pixels and
  // gives none.
  const bool points = P * period1 / 5 > span;

  // 3.
  dc.FillRect(0, 0, x0, H, MarginColour());
  dc.FillRect(x0, 0, width, H, CurrentScheme().BackColour);
  const float yf = AreaYFactor[a];
  // Centres the scaled curves: for H = 400 and a factor of 0.8 the offset is 40, so values run
  // from y = 360 at the minimum to y = 40 at the maximum.
  const double yOff = H * (1 - static_cast<double>(yf)) / 2;
  const bool xyMapping = g.XY || g.XYAlign;
  const bool derived = IsDerivedKind(g);

  // 4. First pass: visible ranges and scales.
  std::array<int32_t, kCurvesPerArea + 1> rangeFirst{}, rangeLast{};
  std::array<bool, kCurvesPerArea + 1> takesPart{};
  // This pass must finish for all curves before anything is drawn: the scales are drawn from the
  // ranges set here, and other curves may take their x positions from curve 1's range.
  for (int c = 1; c <= n; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    if (!d) continue;
    const int si = k.SignalIndex;
    const int32_t port = k.Port;
    const int16_t channel = k.Channel;
    if (online) {
      // The online sample count is the length of the curve's array.
      const std::size_t u = static_cast<std::size_t>(si);
      std::size_t len = 0;
      if (k.CurveClass == kClassText) len = u < Texts.size() ? Texts[u].size() : 0;
      else len = u < Samples.size() ? Samples[u].size() : 0;
      d->Count = static_cast<int32_t>(std::min<std::size_t>(len, INT32_MAX));
      if (!(d->Count > 1 && port >= 0 && channel > 0)) continue;
    } else {
      if (!(d->Count > 0 && k.Period > 0 && port >= 0 && channel > 0)) continue;
    }
    // The second pass relies on this flag instead of repeating the tests, so a curve rejected
    // above is not drawn with leftover ranges.
    takesPart[static_cast<std::size_t>(c)] = true;
    const bool analog = k.CurveClass == kClassAnalog;
    // The area and curve AutoScale flags are requests for one drawing and are cleared afterwards,
    // while AutoScaleOn is left as it is. Curve 1 is always rescaled where it supplies the x
    // values.
    const bool rescale = analog && (AutoScaleOn[a] || g.AutoScale || k.AutoScale ||
                                    (c == 1 && (g.XY || g.XYAlign || g.ProfileXY)));
    const std::span<const float> values = CurveValues(g, si, d->Count);
    if (!online) {
      d->FirstVisible = SampleIndexAtTime(a, c, vs);
      d->LastVisible = SampleIndexAtTime(a, c, ve);
      // P pixels have P - 1 steps between them: 60000 ms over 601 pixels gives 100 ms. The tests
      // keep a one-pixel plot from dividing by zero.
      d->MsPerPixel = d->FirstVisible == d->LastVisible ? raw : raw / (P - 1 != 0 ? P - 1 : 1);
      if (rescale) {
        double mx = -3.4e38, mn = 3.4e38;
        // Windows longer than YAutoScaleTime take the stored full extremes instead of scanning
        // every sample; derived kinds are scanned whatever the length.
        if (derived || raw <= YAutoScaleTime) {
          const int64_t lo = std::max<int64_t>(d->FirstVisible, 0);
          const int64_t hi = std::min<int64_t>(d->LastVisible, static_cast<int64_t>(values.size()) - 1);
          for (int64_t i = lo; i <= hi; ++i) {
            const float v = values[static_cast<std::size_t>(i)];
            if (std::isnan(v)) continue;
            mx = std::max<double>(mx, v);
            mn = std::min<double>(mn, v);
          }
        } else {
          mx = d->FullMax;
          mn = d->FullMin;
        }
        d->ShownMax = mx;
        d->ShownMin = mn;
        k.AutoScale = 0;
      }
      // A constant signal would give a range of zero, by which the x mapping divides. A steady 5
      // is shown from 5 to 5.001.
      if (analog && std::fabs(d->ShownMax - d->ShownMin) < 0.001) d->ShownMax = d->ShownMin + 0.001;
    } else {
      int32_t first = 0, last = 0;
      const std::vector<TDateTime>* t = CurveStamps(k);
      if (t) OnlineRange(*t, d->Count, vs, ve, first, last);
      rangeFirst[static_cast<std::size_t>(c)] = first;
      rangeLast[static_cast<std::size_t>(c)] = last;
      d->MsPerPixel = raw / (P - 1 != 0 ? P - 1 : 1);
      if (rescale && t) {
        double mx = -3.4e38, mn = 3.4e38;
        const int64_t hi = std::min<int64_t>({last, static_cast<int64_t>(values.size()) - 1,
                                              static_cast<int64_t>(t->size()) - 1});
        for (int64_t i = std::max<int32_t>(first, 0); i <= hi; ++i) {
          const TDateTime ti = (*t)[static_cast<std::size_t>(i)];
          // Samples outside the window or not later than their predecessor don't count, so a stray
          // stamp can't stretch the scale.
          if (!(vs <= ti && ti <= ve) || (i > 0 && !((*t)[static_cast<std::size_t>(i - 1)] < ti))) continue;
          const float v = values[static_cast<std::size_t>(i)];
          if (std::isnan(v)) continue;
          mx = std::max<double>(mx, v);
          mn = std::min<double>(mn, v);
        }
        d->ShownMax = mx;
        d->ShownMin = mn;
        k.AutoScale = 0;
        if (std::fabs(d->ShownMax - d->ShownMin) < 1e-5) d->ShownMax = d->ShownMin + 1e-5;
      }
    }
  }
  // Cleared after the loop, not in it, so that every curve of the area sees the request.
  g.AutoScale = 0;

  // 5.
  ApplyAxisGroupRanges(a);
  DrawYAxisScales(a, dc, LM, H, fonts);
  DrawHorizontalGrid(a, dc, LM, H, P, fonts);
  if (g.TimeAlign || g.XYAlign) DrawVerticalGrid(a, dc, LM, P, SM);
  else DrawTimeTicks(a, dc, LM, H, P, SM, span);

  // 6. Second pass: the curves.
  const int f = ((g.XY || g.XYAlign || g.Energy) && !DrawAllXCurve) ? 2 : 1;
  const TAreaCurve& k1 = AreaCurves[a][1];
  TDisplaySignal* d1 = n >= 1 ? FindDisplaySignal(k1.SignalIndex) : nullptr;
  const std::span<const float> x1 = d1 ? RawSamples(k1.SignalIndex, d1->Count) : std::span<const float>{};
  const int32_t firstOf1 = rangeFirst[1];
  const bool alarms = online && AlarmEnabled.load() != 0;
  // Fetched once per picture, so the loop over samples takes no mutex.
  const ReportAlarmCheck alarmCheck = alarms ? AlarmCheckHook() : ReportAlarmCheck{};
  // Kinds without curves skip just this loop; axes, time row, marks, title and legend are still
  // drawn.
  for (int c = f; c <= n && !DrawsNoCurves(g); ++c) {
    if (!takesPart[static_cast<std::size_t>(c)]) continue;
    TAreaCurve& k = AreaCurves[a][c];
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    if (!d) continue;
    const int si = k.SignalIndex;
    const uint8_t cls = k.CurveClass;
    if (online && cls != kClassAnalog && cls != kClassText && cls != kClassBool) continue;
    dc.SelectPen(d->Pen);
    dc.SelectBrush(d->Brush);
    dc.SetTextColor(d->Color);
    const uint32_t brushColour = HandleColour(d->Brush, d->Color);
    const double period = k.Period, mpp = d->MsPerPixel;
    const int32_t shift = k.Shift;
    // The shift counts ten-thousandths of the plot height: 500 at H = 400 moves the curve up 20
    // pixels. The 64-bit product keeps a large shift from overflowing.
    const int shiftPx = static_cast<int>((static_cast<int64_t>(shift) * H) / 10000);
    const double smax = d->ShownMax, smin = d->ShownMin;
    double range = smax - smin;
    if (range < 1e-5) range = 1.0;
    const std::vector<TDateTime>* stamps = online ? CurveStamps(k) : nullptr;
    const int32_t first = online ? rangeFirst[static_cast<std::size_t>(c)] : d->FirstVisible;
    const int32_t last = online ? rangeLast[static_cast<std::size_t>(c)] : d->LastVisible;
    const bool isText = cls == kClassText;
    std::size_t length = 0;
    std::span<const float> values;
    if (isText) {
      if (static_cast<std::size_t>(si) < Texts.size())
        length = std::min<std::size_t>(Texts[static_cast<std::size_t>(si)].size(), static_cast<std::size_t>(std::max<int64_t>(d->Count, 0)));
    } else {
      values = CurveValues(g, si, d->Count);
      length = values.size();
    }
    // Values and stamps are read with the same index, so the shorter of the two arrays sets the
    // limit.
    if (online && stamps) length = std::min(length, stamps->size());
    const auto yOf = [&](float v) {
      return RoundPixel(H - yf * H * (v - smin) / range - yOff) - shiftPx;
    };
    // Holds the last x found, for samples that have no partner in curve 1; before the first
    // partner it is the left edge of the plot.
    int xPrev = x0;
    const auto xOf = [&](int32_t i) NO_THREAD_SAFETY_ANALYSIS -> int {
      if (online) {
        if (xyMapping) {
          // Samples are paired by their distance from each curve's own first index: if this curve
          // starts at 4 and curve 1 at 10, sample 6 takes its x from sample 12.
          const int64_t j = static_cast<int64_t>(i) + (firstOf1 - first);
          if (d1 && j >= 0 && j < static_cast<int64_t>(x1.size()))
            xPrev = RoundPixel(P * (x1[static_cast<std::size_t>(j)] - d1->ShownMin) / (d1->ShownMax - d1->ShownMin)) + x0;
          return xPrev;
        }
        // `stamps` needs no test here: online indices come from `drawn`, which stays empty when
        // there are no stamps.
        return RoundPixel(((*stamps)[static_cast<std::size_t>(i)] - vs) * kMsPerDay * P / span) + x0;
      }
      if (xyMapping) {
        // Recorded curves may have different periods, so they are paired by time: the index
        // becomes a time in the window, and that time an index into curve 1.
        const TDateTime t = InterpolateLinear(i, first, last, vs, ve);
        const int32_t j = SampleIndexAtTime(a, 1, t);
        if (!d1 || j < 0 || j >= static_cast<int64_t>(x1.size())) return x0;
        return RoundPixel(P * (x1[static_cast<std::size_t>(j)] - d1->ShownMin) / (d1->ShownMax - d1->ShownMin)) + x0;
      }
      // Truncation puts each sample in the pixel column it falls into: 25 samples of 10 ms at 100
      // ms per pixel give 2.5, hence column 2. The fast path below counts on this.
      return TruncPixel((static_cast<double>(i) - first) * period / mpp) + x0;
    };
    // The drawn samples in index order.
    std::vector<int32_t> drawn;
    if (online) {
      if (stamps) {
        // Minus infinity lets the first stamp pass. Stamps 1, 2, 5, 3, 4, 6 give 1, 2, 5, 6: 3
        // fails against its predecessor, while 4 passes that test and is stopped by the 5 already
        // drawn.
        TDateTime lastDrawn = -std::numeric_limits<double>::infinity();
        for (int32_t i = std::max(first, 0); i <= last && static_cast<std::size_t>(i) < length; ++i) {
          const TDateTime ti = (*stamps)[static_cast<std::size_t>(i)];
          if (!(vs <= ti && ti < ve)) continue;
          if (i > 0 && !((*stamps)[static_cast<std::size_t>(i - 1)] < ti)) continue;
          if (!(ti > lastDrawn)) continue;
          lastDrawn = ti;
          drawn.push_back(i);
        }
      }
      // Means "none drawn yet"; markDrawn then replaces the estimated range with the indices
      // really drawn.
      d->FirstVisible = -1;
    }
    const auto forEachRecorded = [&](auto&& fn) REQUIRES(WorkspaceMutex) {
      // The range from the first pass can reach beyond the stored samples at either end, so it is
      // clamped before indexing.
      const int64_t hi = std::min<int64_t>(last, static_cast<int64_t>(length) - 1);
      for (int64_t i = std::max<int32_t>(first, 0); i <= hi; ++i) fn(static_cast<int32_t>(i));
    };
    const auto markDrawn = [&](int32_t i) {
      if (!online) return;
      if (d->FirstVisible < 0) d->FirstVisible = i;
      d->LastVisible = i;
    };
    int lastY = 0;

    if (isText) {
      const int top = BoolStripTop(a, c, H, 0);
      const int strLen = std::clamp<int>(k.StrLen, 0, 250);
      dc.SelectFont(fonts.label);
      dc.SetBkMode(BkMode::Transparent);
      bool any = false;
      std::string previous;
      const auto one = [&](int32_t i) REQUIRES(WorkspaceMutex) {
        const std::string text = Texts[static_cast<std::size_t>(si)][static_cast<std::size_t>(i)].str();
        markDrawn(i);
        // A text is written only where it changes, as repeats would overprint it. The sample was
        // marked as drawn before this, so the visible range includes repeats.
        if (any && text == previous) return;
        any = true;
        previous = text;
        // Pads and then cuts to the fixed length: for 4, "ab" gets two blanks and "abcdef" becomes
        // "abcd". The cut counts ANSI bytes, so it comes before the conversion to UTF-8.
        std::string padded = Format("%-" + std::to_string(strLen) + "s", text);
        dc.TextOut(xOf(i), top, QString::fromStdString(platform::AnsiToUtf8(padded.substr(0, static_cast<std::size_t>(strLen)))));
      };
      if (online) for (int32_t i : drawn) one(i);
      else forEachRecorded(one);
    } else if (cls == kClassBool) {
      const int top = BoolStripTop(a, c, H, 0);
      bool started = false;
      int px = 0, py = 0;
      const int32_t count = d->Count;
      const auto one = [&](int32_t i) REQUIRES(WorkspaceMutex) {
        const float v = values[static_cast<std::size_t>(i)];
        if (std::isnan(v)) return;
        const int x = xOf(i);
        // A 0 lies at top + 10 and a 1 at top + 3, so a smaller y means the high level.
        const int y = RoundPixel(top - 7.0 * v + 10);
        LastDrawnValue[a][c] = v;
        lastY = y;
        markDrawn(i);
        if (!started) {
          started = true;
          px = x;
          py = y;
          dc.MoveTo(x, y);
        }
        // px and py hold the start of the current level, which is normally drawn when the level
        // changes. The last recorded sample must close it as well, and online every sample does,
        // so the strip reaches the newest one.
        const bool close = online || i == last || i == count - 1;
        if (close) {
          if (py < y) {
            dc.LineTo(x, py);
            dc.LineTo(x, y);
          } else if (py > y) {
            dc.FillRect(px, py, x, y + 8, brushColour);
          } else if (v > 0.5f) {
            // The level stayed high: the band runs from top + 3 to top + 11, the same lower edge
            // that the falling edge below gets from y + 1.
            dc.FillRect(px, py, x, y + 8, brushColour);
          } else {
            dc.LineTo(x, y);
          }
        }
        if (y != py) {
          if (y < py) {  // 0 -> 1: the low line to x and an edge up
            dc.LineTo(x, py);
            dc.LineTo(x, y);
          } else {  // 1 -> 0: the band of the high period
            dc.FillRect(px, py, x, y + 1, brushColour);
            dc.MoveTo(x, y);
          }
          px = x;
          py = y;
        }
        if (points) dc.Ellipse(x - 2, y - 2, x + 2, y + 2);
      };
      if (online) for (int32_t i : drawn) one(i);
      else forEachRecorded(one);
    } else {
      PathOps ops;
      AnalogColumnRule rule(online ? ColumnMode::Stamped : ColumnMode::Equidistant, ops, points);
      const YMapping ym = MakeYMapping(smax, smin, yf, H, shift);
      // Taking whole columns needs x to grow evenly with the index and divisors above zero. Drawn
      // points need every single sample, so they rule it out.
      const bool fast = !online && !xyMapping && !points && period > 0 && mpp > 0 && (smax - smin) >= 1e-5;
      if (fast) {
        // Whole pixel columns at once (the column rule's own reduction).
        const int64_t lo = std::max<int32_t>(first, 0);
        const int64_t hi = std::min<int64_t>(last, static_cast<int64_t>(length) - 1);
        int64_t i = lo;
        bool any = false;
        while (i <= hi) {
          const int x = xOf(static_cast<int32_t>(i));
          const double col = x - x0;
          // Estimates the first sample of the next column: at 25 ms per pixel and a 10 ms period,
          // column 0 gives ceil(2.5) = 3, so samples 0 to 2 belong together. The clamp guarantees
          // at least one sample of progress, and the two loops correct rounding by asking xOf
          // itself.
          int64_t j = first + static_cast<int64_t>(std::ceil((col + 1) * mpp / period));
          j = std::clamp<int64_t>(j, i + 1, hi + 1);
          while (j - 1 > i && xOf(static_cast<int32_t>(j - 1)) > x) --j;
          while (j <= hi && xOf(static_cast<int32_t>(j)) <= x) ++j;
          const std::span<const float> part = values.subspan(static_cast<std::size_t>(i), static_cast<std::size_t>(j - i));
          if (rule.AddColumn(x, part, ym, j - 1 == last)) any = true;
          i = j;
        }
        // If no column was accepted, the value shown last for this curve is left alone.
        if (any) {
          LastDrawnValue[a][c] = rule.LastValue();
          lastY = yOf(rule.LastValue());
        }
      } else {
        const auto one = [&](int32_t i) REQUIRES(WorkspaceMutex) {
          const float v = values[static_cast<std::size_t>(i)];
          if (std::isnan(v)) return;
          const int y = yOf(v);
          rule.Add(xOf(i), y, !online && i == last);
          LastDrawnValue[a][c] = v;
          lastY = y;
          markDrawn(i);
          if (alarms && alarmCheck) alarmCheck(a, c, (*stamps)[static_cast<std::size_t>(i)], v);
        };
        if (online) for (int32_t i : drawn) one(i);
        else forEachRecorded(one);
      }
      rule.Finish();
      DrawPath(dc, ops);
    }
    if (online && f == 2 && c >= 2 && d1) {
      // Curve 1 is not drawn in this case, so its visible range is copied from the curves drawn
      // against it; the last of them wins.
      d1->FirstVisible = d->FirstVisible;
      d1->LastVisible = d->LastVisible;
    }
    dc.SelectPen(d->Pen);
    DrawValueBar(lastY, a, c, H, P, SM, LM, dc, RoundPixel(yOff));
  }

  // 7. The time row below the plot.
  DrawTimeAxisRow(a, dc, width, MarginColour(), H, P, x0, vs, fonts);

  // 8. Marks or cursor lines.
  dc.SetPen(PenStyle::Solid, 1, kCursorColour);
  const double window = ve - vs;
  const auto lineAt = [&](TDateTime t, bool boxes) {
    if (std::isnan(t)) return;  // a mark that was not found
    // With x0 = 60 and P = 600, a time one quarter into the window lands at x = 210. An empty
    // window puts the line on the left edge.
    const int x = window != 0 ? TruncPixel(x0 + P * (t - vs) / window) : x0;
    dc.Line(x, 0, x, H);
    if (boxes) {
      dc.FillRect(x - 1, 2, x + 2, 14, kCursorColour);
      dc.FillRect(x - 1, H - 16, x + 2, H - 4, kCursorColour);
    }
  };
  // Step marks replace the cursor lines. Without them, time-stamped pictures show the cursors even
  // when CursorsOn is false.
  if (marks) {
    for (int m = 1; m <= 4; ++m) lineAt(StepMarkTimes[static_cast<std::size_t>(m)], false);
  } else if (online || CursorsOn) {
    lineAt(CursorTime1, true);
    lineAt(CursorTime2, true);
  }

  // The kind title and the legend come last: no curve or line runs through
  // them. The title stands where the layout puts it, on a box of the plot's
  // colour where anything is drawn there; the legend as one block where the
  // layout puts it when nothing is drawn there, else in the free place of
  // the plot nearest it, else where the layout puts it on such a box.
  dc.EndLines();
  const QImage* picture = PictureOf(dc);
  const uint32_t back = CurrentScheme().BackColour;
  // Background and grid colours count as empty, so a text may lie over grid lines without needing
  // a box.
  const std::vector<QRgb> quiet{ColorFromColorRef(back).rgb(),
                                ColorFromColorRef(HandleColour(CurrentScheme().GridPen, back)).rgb()};
  const QRect plot(x0 + 1, 0, P - 1, H);
  std::vector<QRect> taken;
  if (const QRect title = AreaKindTitleBox(a, dc, x0 + P, H, fonts); !title.isEmpty()) {
    const QRect box = title.adjusted(-kBlockPad, -kBlockPad, kBlockPad, kBlockPad);
    if (!picture || !HoldsOnly(*picture, box, quiet))
      dc.FillRect(box.left(), box.top(), box.right() + 1, box.bottom() + 1, back);
    DrawAreaKindTitle(a, dc, x0 + P, H, fonts);
    // Keeps the legend search from choosing a place over the title, even where the title's box
    // looks empty.
    taken.push_back(box);
  }
  const std::vector<LegendPart> legend = CurveLegendParts(a, dc, LM, H, P, SM, fonts);
  if (!legend.empty()) {
    QRect extent;
    for (const LegendPart& l : legend) extent = extent.united(l.text).united(l.mark);
    const QRect wanted = extent.adjusted(-kBlockPad, -kBlockPad, kBlockPad, kBlockPad);
    QPoint place = wanted.topLeft();
    bool free = false;
    if (picture) std::tie(place, free) = QuietestPlace(*picture, plot, wanted.size(), wanted.topLeft(), quiet, taken);
    // The search also returns its least occupied place, but only a completely empty one is used;
    // otherwise the layout's place gets a filled box.
    if (!free) place = wanted.topLeft();
    const QRect box(place, wanted.size());
    if (!free) dc.FillRect(box.left(), box.top(), box.right() + 1, box.bottom() + 1, back);
    // The legend and its recorded marks move by the same offset, so the record matches the pixels.
    const QPoint shift = place - wanted.topLeft();
    DrawCurveLegend(a, dc, LM, H, P, SM, fonts, shift);
    taken.push_back(box);
    if (record)
      for (const LegendPart& l : legend)
        if (!l.mark.isEmpty()) record->marks.push_back({l.mark.translated(shift), ColorFromColorRef(l.colour)});
  }
  if (record) record->blocks.insert(record->blocks.end(), taken.begin(), taken.end());
  // 9.
  DrawingBusy = false;
}

}  // namespace

void SetReportAlarmCheck(ReportAlarmCheck check) {
  std::lock_guard lock(g_alarmMutex);
  g_alarmCheck = std::move(check);
  // An empty function clears the flag, which brings back the built-in check.
  g_alarmCheckSet = static_cast<bool>(g_alarmCheck);
}

void DrawAreaToDC(int area, Canvas& dc, int width, TDateTime vs, TDateTime ve, int h, int p, bool marks) {
  DrawArea(area, dc, width, vs, ve, h, p, marks, false);
}

void DrawAreaToDCOnline(int area, Canvas& dc, int width, TDateTime vs, TDateTime ve, int h, int p, bool marks) {
  DrawArea(area, dc, width, vs, ve, h, p, marks, true);
}

int ReportPlotWidth(int width) {
  return width - PanelLayout.ButtonStripWidth - PanelLayout.ScaleMargin - PanelLayout.BarGraphWidth;
}

QImage ReportAreaPicture(int area, int width, int height, int plotHeight, bool recordedMarks,
                         PictureRecord* record) {
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage has undefined pixels, and the area drawing need not cover the full height.
  image.fill(Qt::white);
  Canvas dc(&image);
  // The recorder must be in place before drawing starts, since texts written earlier would be
  // missing from the record.
  if (record) record->Listen(dc);
  dc.SetBkMode(BkMode::Transparent);
  const int p = ReportPlotWidth(width);
  // Time-stamped pictures always carry the step marks; recordedMarks matters for recorded data
  // alone.
  if (TimeStampedMode) DrawArea(area, dc, width, ViewStart, ViewEnd, plotHeight, p, true, true, record);
  else DrawArea(area, dc, width, ViewStart, ViewEnd, plotHeight, p, recordedMarks, false, record);
  return image;
}

void PictureRecord::Listen(Canvas& dc) {
  // The callback keeps `this`, so the record must outlive all drawing on the canvas.
  dc.SetTextRecorder([this](int x, int y, const QString& text, uint32_t colour, const Canvas::TextBox& box) {
    texts.push_back({text, QPoint(x, y), box.font, box.escapement, ColorFromColorRef(colour), box.ink});
  });
}

void SetReportPictureListener(ReportPictureListener listener) {
  std::lock_guard lock(g_pictureMutex);
  g_pictureListener = std::move(listener);
}

void NoteReportPicture(const QImage& picture, const PictureRecord& record) {
  ReportPictureListener listener;
  {
    // The listener is copied under the lock and called after it is released, so it may itself
    // replace the listener without a deadlock.
    std::lock_guard lock(g_pictureMutex);
    listener = g_pictureListener;
  }
  if (listener) listener(picture, record);
}

ChartTexts::ChartTexts(QPainter& painter, PictureRecord& record) : painter_(painter), record_(record) {}

QRect ChartTexts::InkAt(QPoint baseline, const QString& text) const {
  // A pixel around the glyphs: smoothed edges reach into it.
  return painter_.fontMetrics().tightBoundingRect(text).translated(baseline).adjusted(-1, -1, 1, 1);
}

bool ChartTexts::Clear(QPoint baseline, const QString& text, int gap) const {
  const QRect ink = InkAt(baseline, text);
  const QPaintDevice* device = painter_.device();
  // Text without ink, or with ink reaching over the device's edge, is refused.
  if (ink.isEmpty() || !device || !QRect(0, 0, device->width(), device->height()).contains(ink)) return false;
  // Growing one side is enough to keep `gap` free pixels between two texts: with a gap of 4 and
  // ink ending at x = 100, the next ink may start at 105 but not at 104.
  const QRect grown = ink.adjusted(-gap, -gap, gap, gap);
  return std::none_of(written_.begin(), written_.end(), [&](const QRect& w) { return w.intersects(grown); });
}

bool ChartTexts::Write(QPoint baseline, const QString& text, const QColor& colour, int gap) {
  // A refused text leaves picture and record untouched, so the caller can try another place.
  if (!Clear(baseline, text, gap)) return false;
  const QRect ink = InkAt(baseline, text);
  // Clears lines and curves behind the glyphs. Clear has already made sure that no earlier text is
  // erased.
  painter_.fillRect(ink, Qt::white);
  painter_.save();
  painter_.setPen(colour);
  painter_.drawText(baseline, text);
  painter_.restore();
  written_.push_back(ink);
  record_.texts.push_back(
      {text, baseline - QPoint(0, painter_.fontMetrics().ascent()), painter_.font(), 0, colour, ink});
  return true;
}

QPoint ChartTexts::EndingBefore(int right, int left, int baseline, const QString& text) const {
  const QRect ink = InkAt(QPoint(0, 0), text);
  // The ink ends just before `right`, but the left limit wins: for ink from 1 to 30, right = 100
  // and left = 80, the choice is max(69, 79) = 79, so the ink starts at 80.
  return QPoint(std::max(right - 1 - ink.right(), left - ink.left()), baseline);
}

int ChartTexts::RowGap() const { return painter_.fontMetrics().horizontalAdvance(QStringLiteral("00")); }

std::pair<QPoint, bool> QuietestPlace(const QImage& image, const QRect& plot, const QSize& size, const QPoint& wanted,
                                      const std::vector<QRgb>& quiet, const std::vector<QRect>& taken) {
  // Pixels of the drawing, summed over the rectangle up to each point.
  const int w = image.width(), h = image.height();
  // One extra row and column of zeros lets the sums at the image's edge be read without special
  // cases.
  std::vector<int> sum(static_cast<std::size_t>((w + 1) * (h + 1)), 0);
  const auto at = [&](int x, int y) -> int& { return sum[static_cast<std::size_t>(y * (w + 1) + x)]; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c = image.pixel(x, y) | 0xff000000u;
      const bool drawn = std::find(quiet.begin(), quiet.end(), c) == quiet.end();
      at(x + 1, y + 1) = at(x, y + 1) + at(x + 1, y) - at(x, y) + (drawn ? 1 : 0);
    }
  const auto drawnIn = [&](const QRect& r) {
    // Four lookups count the drawn pixels of any rectangle. The + 1 is there because QRect's right
    // and bottom are inclusive.
    return at(r.right() + 1, r.bottom() + 1) - at(r.left(), r.bottom() + 1) - at(r.right() + 1, r.top()) +
           at(r.left(), r.top());
  };
  const QRect inside = plot & image.rect();
  QPoint best = wanted;
  // -1 means no candidate yet. It remains when the block is larger than the plot or `taken` covers
  // every place, and the result is then `wanted` with false.
  int fewest = -1;
  int64_t nearest = 0;
  for (int y = inside.top(); y + size.height() - 1 <= inside.bottom(); ++y)
    for (int x = inside.left(); x + size.width() - 1 <= inside.right(); ++x) {
      const QRect r(QPoint(x, y), size);
      if (std::any_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(r); })) continue;
      const int drawn = drawnIn(r);
      const int64_t dx = x - wanted.x(), dy = y - wanted.y(), d = dx * dx + dy * dy;
      // Fewer drawn pixels come first and distance breaks ties: an empty place 50 pixels away
      // beats one with 3 drawn pixels next to `wanted`. Squared distance suffices for comparing.
      if (fewest < 0 || drawn < fewest || (drawn == fewest && d < nearest)) {
        fewest = drawn;
        nearest = d;
        best = QPoint(x, y);
      }
    }
  return {best, fewest == 0};
}

std::string PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // An empty string tells the caller that encoding failed.
  if (!image.save(&buffer, "PNG")) return {};
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace zym

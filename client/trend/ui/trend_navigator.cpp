// The navigator picture of the statistics window: area 1 over the whole
// loaded span, analog curves over their full value range, with scales, grid,
// value bars and time row. The view globals the time grid reads are lent to
// the picture and given back, so the areas' own drawing state stays as it was.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "client/model/drawing_resources.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw/trend_draw.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/ui/trend_panel.h"
#include "common/program.h"

namespace zym {

// Draws one area's curves between two times into a new image, placing samples either by index and
// a fixed period or by their own timestamps. The two entry points only choose the mode; the shared
// routine sets the time scale, paints the background, draws scales and grids, then walks the
// curves by class as analog lines, boolean strips or text. The time scale globals must be set
// before the grid calls and are put back at the end. The end time t1 is passed before the start
// time t0.
QImage TPanelA::DrawNavigator(int area, int w, TDateTime t1, TDateTime t0, int h) {
  return DrawNavigatorPicture(area, w, t1, t0, h, false);
}

QImage TPanelA::DrawStampedNavigator(int area, int w, TDateTime t1, TDateTime t0, int h) {
  return DrawNavigatorPicture(area, w, t1, t0, h, true);
}

// Gives an empty image when the area is out of range, the width is not positive or the height is
// 13 or less: the bottom 13 rows are kept for the time row.
QImage TPanelA::DrawNavigatorPicture(int area, int W, TDateTime t1, TDateTime t0, int H, bool stamped) {
  if (area < 1 || area > kMaxAreas || W <= 0 || H <= 13) return {};
  QImage picture = MakePicture(W, H, QImage::Format_RGB32, PictureRatio());
  if (picture.isNull()) return {};
  const TPanelLayout& L = PanelLayout;
  const int sm = L.ScaleMargin;
  // At least 1, because the time scale below divides by the plot width.
  const int P = std::max(1, W - sm - L.BarGraphWidth);
  const int h = H - 13;

  // From here to the end the flag and the two view globals are put back by plain statements, so an
  // early return in between would leave them changed.
  DrawingBusy.store(true);
  std::optional<BusyCursor> busy;
  if (PlaybackStopped.load() != 0) busy.emplace();
  const double keptGridStep = GridTimeStep, keptMsPerPixelView = MsPerPixelView;

  double S = (t1 - t0) * kMsPerDay;
  // An empty or reversed span becomes 1 ms, which keeps the divisions by S finite.
  if (S < 1e-5) S = 1.0;
  // Time per 100 pixels: one hour over 800 pixels gives 3600000 * 100 / 800 = 450000 ms, or 4500
  // ms per pixel.
  GridTimeStep = S * 100.0 / P;
  MsPerPixelView = !stamped && TimeStampedMode ? TimeBase : S / P;
  const int n = std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea);
  const double firstPeriod = AreaCurves[area][1].Period;
  // Sample markers are drawn only when samples lie more than 5 pixels apart. With P = 800, S =
  // 60000 and a period of 1000 ms the gap is 13.3 pixels, so they show. The first curve's period
  // decides for the whole area.
  const bool points = P * firstPeriod / 5.0 > S;

  Canvas cv(&picture);
  cv.SetTextRecorder(textRecorder_);
  cv.SetBkMode(BkMode::Transparent);
  cv.SetTextColor(RGB(0, 0, 255));
  const uint32_t margin = PanelBackColour();
  cv.FillRect(0, 0, sm, H, margin);
  cv.FillRect(0, h, W, H, margin);
  cv.FillRect(sm, 0, W, h, CurrentScheme().BackColour);
  const float yf = AreaYFactor[static_cast<std::size_t>(area)];
  // Centres the curves when the Y factor shrinks them: h = 200 and a factor of 0.8 give 20, so the
  // minimum lies at y = 180 and the maximum at y = 20.
  const double o = (1.0 - yf) / 2.0 * h;

  const auto drawable = [&](int c) REQUIRES(WorkspaceMutex) -> TDisplaySignal* {
    const TAreaCurve& k = AreaCurves[area][c];
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    if (d == nullptr || !(k.Port >= -1 && k.Channel > 0) || d->Count <= 0 || !(k.Period > 0)) return nullptr;
    return d;
  };
  if (!stamped) {
    for (int c = 1; c <= n; ++c) {
      TDisplaySignal* d = drawable(c);
      if (d == nullptr) continue;
      d->FirstVisible = SampleIndexAtTime(area, c, t0);
      d->LastVisible = SampleIndexAtTime(area, c, t1);
      // Dividing by P - 1 puts a sample at the end of the span on the last plot column, not one
      // past it.
      d->MsPerPixel = d->FirstVisible == d->LastVisible || P <= 1 ? S : S / (P - 1);
    }
  }
  const TrendFonts fonts = Fonts();
  DrawYAxisScales(area, cv, 0, h, fonts);
  DrawHorizontalGrid(area, cv, 0, h, P, fonts);
  DrawTimeGrid(area, cv, h, P, 0, S);

  const int bh = BoolHeight;
  for (int c = 1; c <= n; ++c) {
    TDisplaySignal* d = drawable(c);
    if (d == nullptr) continue;
    const TAreaCurve& k = AreaCurves[area][c];
    const int si = k.SignalIndex;
    cv.SelectPen(d->Pen);
    cv.SelectBrush(d->Brush);
    cv.SetTextColor(d->Color);
    const uint32_t brushColour = HandleColour(d->Brush, d->Color);
    const std::span<const float> values = RawSamples(si, d->Count);
    const std::vector<TDateTime>* stamps = stamped ? CurveStamps(k) : nullptr;
    const int32_t count = static_cast<int32_t>(values.size());
    // The samples to draw with their x.
    int32_t first = 0, last = -1;
    if (stamped) {
      if (stamps == nullptr) continue;
      // The shorter of the two arrays sets the end, so one index is valid in both.
      last = std::min<int32_t>(count, static_cast<int32_t>(stamps->size())) - 1;
    } else {
      // Packed fields: copied before std::max/std::min bind them.
      const int32_t fv = d->FirstVisible, lv = d->LastVisible;
      first = std::max<int32_t>(fv, 0);
      last = std::min<int32_t>(lv, count - 1);
    }
    const int32_t firstVisible = d->FirstVisible;
    const double period = k.Period, mpp = d->MsPerPixel > 0 ? d->MsPerPixel : S;
    // The stamped window is half open: a sample exactly at t1 is left out.
    const auto inWindow = [&](int32_t i) {
      if (!stamped) return true;
      const TDateTime t = (*stamps)[static_cast<std::size_t>(i)];
      return t0 <= t && t < t1;
    };
    const auto xOf = [&](int32_t i) {
      if (stamped) return RoundPixel(((*stamps)[static_cast<std::size_t>(i)] - t0) * kMsPerDay * P / S) + sm;
      return RoundPixel((i - firstVisible) * period / mpp) + sm;
    };
    int lastY = 0;
    const double fullMax = d->FullMax, fullMin = d->FullMin;
    if (k.CurveClass == kClassAnalog) {
      double r = fullMax - fullMin;
      // A flat or inverted value range is drawn as if it were 1 wide, avoiding a division by zero.
      if (r < 1e-10) r = 1;
      bool started = false;
      int colX = 0, colLo = 0, colHi = 0, endX = 0, endY = 0;
      for (int32_t i = first; i <= last; ++i) {
        const float v = values[static_cast<std::size_t>(i)];
        // A missing value leaves no gap: the next valid sample is joined to the one before it.
        if (std::isnan(v) || !inWindow(i)) continue;
        const int x = xOf(i);
        const int y = RoundPixel(h - (v - fullMin) * h / r * yf - o);
        if (!started) {
          started = true;
          cv.MoveTo(x, y);
          colX = x;
          colLo = colHi = y;
        } else if (x != colX) {
          cv.LineTo(x, y);
          colX = x;
          colLo = colHi = y;
        } else if (y < colLo || y > colHi) {
          // Within one pixel column a line is drawn only when the sample widens the range already
          // covered. For y = 50, 52, 51, 40 the 51 is skipped, so dense data costs few lines and
          // keeps its peaks.
          cv.LineTo(x, y);
          colLo = std::min(colLo, y);
          colHi = std::max(colHi, y);
        }
        if (points) cv.Ellipse(x - 2, y - 2, x + 2, y + 2);
        endX = x;
        endY = y;
        lastY = y;
      }
      // The last sample may have been skipped inside its column's range, so the line is taken to
      // it here.
      if (started) cv.LineTo(endX, endY);
    } else if (k.CurveClass == kClassBool) {
      const int top = BoolStripTop(area, c, H, 1);
      const int high = RoundPixel(top - bh + 10), low = RoundPixel(top + 10.0);
      bool started = false, level = false;
      int px = 0;
      const auto segment = [&](int toX) {
        // A high stretch is at least one pixel wide, so a short pulse stays visible.
        if (level) cv.FillRect(px, high, std::max(toX, px + 1), low, brushColour);
        else cv.Line(px, low, toX, low);
      };
      for (int32_t i = first; i <= last; ++i) {
        const float v = values[static_cast<std::size_t>(i)];
        if (std::isnan(v) || !inWindow(i)) continue;
        const int x = xOf(i);
        const bool now = v > 0.5f;
        lastY = now ? high : low;
        if (!started) {
          started = true;
          level = now;
          px = x;
        } else if (now != level) {
          segment(x);
          cv.Line(x, high, x, low);
          level = now;
          px = x;
        }
        // Stamped samples past the window are skipped above, so the last index may not be reached;
        // a sample within one period of t1 therefore also closes the strip.
        const bool closes = !stamped ? i == last
                                     : (t1 - (*stamps)[static_cast<std::size_t>(i)]) * kMsPerDay <= period || i == last;
        if (closes && x > px) segment(x);
        if (points) cv.Ellipse(x - 2, lastY - 2, x + 2, lastY + 2);
      }
    } else if (k.CurveClass == kClassText) {
      const int top = BoolStripTop(area, c, H, 1);
      const int rawLen = k.StrLen;
      const int strLen = std::clamp(rawLen, 0, 250);
      cv.SelectFont(LabelFont);
      std::optional<std::string> previous;
      // A negative signal index turns into a huge unsigned value and fails this test as well.
      const auto* texts = static_cast<std::size_t>(si) < Texts.size() ? &Texts[static_cast<std::size_t>(si)] : nullptr;
      for (int32_t i = first; texts != nullptr && i <= last && static_cast<std::size_t>(i) < texts->size(); ++i) {
        if (!inWindow(i)) continue;
        std::string text = (*texts)[static_cast<std::size_t>(i)].str();
        // Text is written only where it differs from the sample before, at the x of the change.
        if (previous && *previous == text) continue;
        previous = text;
        // Brings the text to exactly strLen bytes: with 4, "AB" gains two spaces and "ABCDE" is
        // cut to "ABCD".
        if (static_cast<int>(text.size()) < strLen) text.append(static_cast<std::size_t>(strLen) - text.size(), ' ');
        cv.TextOut(xOf(i), top, QString::fromStdString(text.substr(0, static_cast<std::size_t>(strLen))));
      }
    }
    // The value bar stores its place for the area's own bar: keep that.
    const int16_t keptBarY = BarValueY[area][c], keptBarTop = BarTop[area][c];
    DrawValueBar(lastY, area, h, P, 0, cv, RoundPixel(EmptyMargin(h, yf)), c);
    BarValueY[area][c] = keptBarY;
    BarTop[area][c] = keptBarTop;
  }
  DrawTimeRowAtGrid(area, cv, margin, h, P, 0, W, t0);

  GridTimeStep = keptGridStep;
  MsPerPixelView = keptMsPerPixelView;
  DrawingBusy.store(false);
  return picture;
}

}  // namespace zym

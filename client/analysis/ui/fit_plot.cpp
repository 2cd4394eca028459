/*
 * Paints the frame and then the two curves of a fit into an image the caller owns, over whatever
 * it held, so nothing of an earlier fit shows through.
 */
#include "client/analysis/ui/fit_plot.h"

#include "client/canvas/canvas.h"

namespace zym {

namespace {
// These colours hold blue in the high byte and red in the low one, the reverse of QRgb.
constexpr uint32_t kButtonFace = 0xF0F0F0;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;

void Polyline(Canvas& cv, const std::vector<analysis::PlotPoint>& pts) {
  if (pts.empty()) return;
  cv.MoveTo(pts[0].x, pts[0].y);
  for (const analysis::PlotPoint& p : pts) cv.LineTo(p.x, p.y);
}
}  // namespace

void DrawFitFrame(QImage& plot) {
  Canvas cv(&plot);
  const int W = plot.width(), H = plot.height();
  cv.FillRect(0, 0, W, H, kButtonFace);
  cv.SetPen(PenStyle::Dot, 1, 0);
  for (int k = 1; k <= 4; ++k) {
    cv.Line(0, H * k / 5, W, H * k / 5);
    cv.Line(W * k / 5, 0, W * k / 5, H);
  }
  cv.SetPen(PenStyle::Solid, 3, 0);
  cv.MoveTo(0, 0);
  cv.LineTo(0, H - 2);
  cv.LineTo(W, H - 2);
}

void DrawFitPlot(QImage& plot, const analysis::FitPlot& p) {
  DrawFitFrame(plot);
  Canvas cv(&plot);
  cv.SetPen(PenStyle::Solid, 1, kRed);
  Polyline(cv, p.raw);
  cv.SetPen(PenStyle::Solid, 1, kBlue);
  Polyline(cv, p.fit);
}

}  // namespace zym

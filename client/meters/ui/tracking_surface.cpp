#include "client/meters/ui/tracking_surface.h"

#include <algorithm>

#include "client/editors/ui/ui_text.h"

namespace zym {

namespace {

void Outline(Canvas& dc, int left, int top, int right, int bottom) {
  dc.MoveTo(left, top);
  dc.LineTo(right, top);
  dc.LineTo(right, bottom);
  dc.LineTo(left, bottom);
  dc.LineTo(left, top);
}

}  // namespace

void DrawPanel(Canvas& dc, int left, int top, int right, int bottom) {
  dc.SetPen(PenStyle::Solid, 1, kPanelDark);
  Outline(dc, left, top, right, bottom);
  Outline(dc, left + 1, top + 1, right - 1, bottom - 1);
  dc.SetPen(PenStyle::Solid, 1, kPanelLight);
  Outline(dc, left, top, right - 1, bottom - 1);
  dc.FillRect(left + 2, top + 2, right - 2, bottom - 2, kPanelFace);
}

QFont TrackingSurfaceFont() { return CanvasFont("Arial", 14); }

void PaintTrackingSurface(const TrackingPicture& picture, QImage& surface) {
  if (surface.isNull()) return;
  // Far-off coordinates are brought near the image, where they draw the same
  // visible pixels and no size computation can overflow.
  const int w = surface.width(), h = surface.height();
  const auto cx = [w](int32_t x) { return static_cast<int>(std::clamp<int32_t>(x, -16, w + 16)); };
  const auto cy = [h](int32_t y) { return static_cast<int>(std::clamp<int32_t>(y, -16, h + 16)); };
  Canvas dc(&surface);
  dc.FillRect(0, 0, surface.width(), surface.height(), kTrackingBackground);
  dc.SelectFont(TrackingSurfaceFont());
  dc.SetBkMode(BkMode::Transparent);
  for (const SurfaceItem& it : picture.Items) {
    switch (it.kind) {
      case SurfaceItem::Text:
        dc.SetTextColor(it.color);
        dc.TextOut(PixelCoord(it.left), PixelCoord(it.top), AnsiToQString(it.text));
        break;
      case SurfaceItem::Bar:
        dc.FillRect(cx(it.left), cy(it.top), cx(it.right), cy(it.bottom), it.color);
        break;
      case SurfaceItem::Panel:
        DrawPanel(dc, cx(it.left), cy(it.top), cx(it.right), cy(it.bottom));
        break;
    }
  }
}

QImage PaintTrackingSurface(const TrackingPicture& picture, QSize size) {
  if (size.width() <= 0 || size.height() <= 0) return {};
  QImage surface(size, QImage::Format_RGB32);
  PaintTrackingSurface(picture, surface);
  return surface;
}

}  // namespace zym

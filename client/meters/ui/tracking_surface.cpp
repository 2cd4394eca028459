#include "client/meters/ui/tracking_surface.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "client/controls/ui/ui_text.h"

namespace zym {

namespace {

void Outline(Canvas& dc, int left, int top, int right, int bottom) {
  dc.MoveTo(left, top);
  dc.LineTo(right, top);
  dc.LineTo(right, bottom);
  dc.LineTo(left, bottom);
  dc.LineTo(left, top);
}

// The ink of the printable ASCII characters in the surface's font, as pixel
// offsets from the pen position at the cell top, and their advances: a
// refresh writes hundreds of short number texts, which are put together from
// these far faster than the painter lays them out (glyphs at the truncated
// fractional pen position, as the painter places unantialiased text). Window thread only (one
// table per thread).
struct GlyphInk {
  std::vector<QPoint> dots;
  qreal advance = 0;  // the painter places glyphs at fractional pen positions
};

class AsciiGlyphs {
 public:
  explicit AsciiGlyphs(const QFont& font) {
    const QFontMetrics fm(font);
    const QFontMetricsF fmf(font);
    const int pad = 8;
    const int h = fm.height() + 2 * pad;
    for (int c = 32; c < 127; ++c) {
      GlyphInk& g = glyphs_[static_cast<std::size_t>(c - 32)];
      const QChar ch(c);
      g.advance = fmf.horizontalAdvance(ch);
      QImage img(static_cast<int>(std::ceil(g.advance)) + 2 * pad, h, QImage::Format_RGB32);
      img.fill(Qt::white);
      {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(pad, pad + fm.ascent(), QString(ch));
      }
      for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
          if ((row[x] & 0xFFFFFFu) != 0xFFFFFFu) g.dots.emplace_back(x - pad, y - pad);
        }
      }
    }
  }
  // The numbers and coil ids of the pass: characters that the font does
  // not kern, so their ink is the same as the painter's. Other texts (zone
  // names) go to the painter.
  static bool Covers(const std::string& text) {
    for (const char c : text) {
      const bool number = (c >= '0' && c <= '9') || c == '.' || c == '-' || (c >= 'a' && c <= 'f');
      if (!number) return false;
    }
    return true;
  }
  // Writes the text's ink into an RGB32 image.
  void Draw(QImage& img, int x, int top, const std::string& text, QRgb colour) const {
    const int w = img.width(), h = img.height();
    qreal pen = 0;
    for (const char c : text) {
      const GlyphInk& g = glyphs_[static_cast<std::size_t>(c - 32)];
      const int gx = x + static_cast<int>(std::floor(pen));
      for (const QPoint& d : g.dots) {
        const int px = gx + d.x(), py = top + d.y();
        if (px >= 0 && px < w && py >= 0 && py < h) reinterpret_cast<QRgb*>(img.scanLine(py))[px] = colour;
      }
      pen += g.advance;
      if (gx > w) break;
    }
  }

 private:
  std::array<GlyphInk, 95> glyphs_;
};

QFont SurfaceFont() { return CanvasFont("Arial", 14); }

const AsciiGlyphs& Glyphs() {
  thread_local const AsciiGlyphs glyphs(SurfaceFont());
  return glyphs;
}

// A polyline in its colour, each line without its end point. A line with a
// far-off end is cut short of the limit of the canvas's arithmetic; one that
// lies wholly off the image is passed over.
void DrawLines(Canvas& dc, const SurfaceItem& it, int w, int h) {
  if (it.points.size() < 2) return;
  int32_t minX = it.points[0].x, maxX = minX, minY = it.points[0].y, maxY = minY;
  for (const IntPoint& p : it.points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  if (maxX < 0 || maxY < 0 || minX > w || minY > h) return;
  const auto near = [](int32_t v) { return static_cast<int>(std::clamp<int32_t>(v, -(1 << 20), 1 << 20)); };
  dc.SetPen(PenStyle::Solid, 1, it.color);
  dc.BeginLines();
  dc.MoveTo(near(it.points[0].x), near(it.points[0].y));
  for (std::size_t i = 1; i < it.points.size(); ++i) dc.LineTo(near(it.points[i].x), near(it.points[i].y));
  dc.EndLines();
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

QFont TrackingSurfaceFont() { return SurfaceFont(); }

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
  // Texts go straight to the painter, placed by their cell top as the canvas
  // places them, with the font's ascent taken once: hundreds of texts per
  // refresh.
  QPainter& painter = dc.Painter();
  const int ascent = QFontMetrics(painter.font()).ascent();
  const bool rgb32 = surface.format() == QImage::Format_RGB32 || surface.format() == QImage::Format_ARGB32;
  const AsciiGlyphs& glyphs = Glyphs();
  uint32_t pen = 0xFFFFFFFFu;
  for (const SurfaceItem& it : picture.Items) {
    switch (it.kind) {
      case SurfaceItem::Text: {
        if (it.text.empty()) break;
        dc.EndLines();
        if (rgb32 && AsciiGlyphs::Covers(it.text)) {
          // The raster painter draws straight into the image: its pixels
          // may be written between two painter calls.
          if (it.top > -64 && it.top < h + 64 && it.left < w + 64) {
            glyphs.Draw(surface, PixelCoord(it.left), static_cast<int>(it.top), it.text,
                        ColorFromColorRef(it.color).rgb());
          }
          break;
        }
        if (it.color != pen) {
          pen = it.color;
          painter.setPen(ColorFromColorRef(pen));
        }
        painter.drawText(PixelCoord(it.left), PixelCoord(static_cast<double>(it.top) + ascent), AnsiToQString(it.text));
        break;
      }
      case SurfaceItem::Bar:
        dc.FillRect(cx(it.left), cy(it.top), cx(it.right), cy(it.bottom), it.color);
        break;
      case SurfaceItem::Panel:
        DrawPanel(dc, cx(it.left), cy(it.top), cx(it.right), cy(it.bottom));
        pen = 0xFFFFFFFFu;  // the panel changed the painter's pen
        break;
      case SurfaceItem::Lines:
        DrawLines(dc, it, w, h);
        pen = 0xFFFFFFFFu;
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

/*
 * Paints a coloured pane whose effect on the picture beneath depends on a style. The setters store
 * a changed colour or style and request a repaint, so setting the same value again costs nothing.
 * paintEvent then fills the whole widget as the style asks and hands the same painter to
 * PaintOver, which lets a subclass draw on top.
 */
#include "client/meters/ui/glass.h"

#include <QPainter>

#include "client/canvas/canvas.h"

namespace zym {

TGlass::TGlass(QWidget* parent) : QWidget(parent) {
  resize(100, 100);
  // Without this Qt may fill the widget with its own background before paintEvent, and the raster
  // operations would combine with that fill.
  setAttribute(Qt::WA_NoSystemBackground);
}

void TGlass::SetColor(uint32_t colorRef) {
  if (colorRef == color_) return;
  color_ = colorRef;
  update();
}

void TGlass::SetGlassStyle(TGlassStyle style) {
  if (style == style_) return;
  style_ = style;
  update();
}

void TGlass::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // What the parent painted beneath is already in the backing store: the
  // glass colour joins it with the raster operation of its style.
  const QColor c = ColorFromColorRef(color_);
  const QRect r = rect();
  switch (style_) {
    case TGlassStyle::gsBlackness: p.fillRect(r, Qt::black); break;
    case TGlassStyle::gsWhiteness: p.fillRect(r, Qt::white); break;
    // The channels are combined bit by bit: a colour channel of 0xCC over 0xF0 leaves 0xC0.
    case TGlassStyle::gsSrcAnd:
      p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
      p.fillRect(r, c);
      break;
    case TGlassStyle::gsSrcPaint:
      p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
      p.fillRect(r, c);
      break;
    case TGlassStyle::gsSrcInvert:
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.fillRect(r, c);
      break;
    case TGlassStyle::gsSrcErase:
      p.setCompositionMode(QPainter::RasterOp_NotSourceAndDestination);
      p.fillRect(r, c);
      break;
    case TGlassStyle::gsNotSrcCopy:
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
      p.fillRect(r, c);
      break;
    case TGlassStyle::gsNotSrcErase:
      p.setCompositionMode(QPainter::RasterOp_NotSourceAndNotDestination);
      p.fillRect(r, c);
      break;
    case TGlassStyle::gsMergePaint:
      p.setCompositionMode(QPainter::RasterOp_SourceOrNotDestination);
      p.fillRect(r, c);
      break;
    case TGlassStyle::gsDstInvert:
      p.fillRect(r, QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()));
      break;
    default:  // the background as it is
      break;
  }
  // The painter may still carry the style's raster operation here; PaintOver has to start with
  // ordinary blending.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  PaintOver(p);
}

}  // namespace zym

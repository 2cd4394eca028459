/*
 * Paints a push button from the outside in: a focus line when it has the focus, a pressed or
 * raised frame, the face in the set colour, then the caption. One rectangle shrinks with each
 * frame part, so the face fills what they leave, while the caption is centred on the whole button
 * and stays put when it is pressed.
 */
#include "client/meters/ui/color_button.h"

#include <QPainter>
#include <QStyleOptionButton>

#include "client/canvas/canvas.h"

namespace zym {

TColorButton::TColorButton(QWidget* parent) : QPushButton(parent) {}

void TColorButton::SetColor(uint32_t colorRef) {
  if (colorRef == color_) return;
  color_ = colorRef;
  update();
}

void TColorButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  Canvas c(p);
  QRect r = rect();
  if (hasFocus()) {
    c.SetPen(PenStyle::Solid, 1, 0x000000);
    c.SetNoBrush();
    c.Rectangle(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    r.adjust(1, 1, -1, -1);
  }
  const uint32_t shadow = 0x808080;
  if (isDown()) {
    c.SetPen(PenStyle::Solid, 1, shadow);
    c.SetBrush(color_);
    c.Rectangle(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    r.adjust(1, 1, -1, -1);
  } else {
    // A raised push-button frame: light top and left, shadow bottom and right.
    c.SetPen(PenStyle::Solid, 1, 0xFFFFFF);
    c.Line(r.left(), r.bottom(), r.left(), r.top());
    c.LineTo(r.right(), r.top());
    c.SetPen(PenStyle::Solid, 1, 0x404040);
    c.Line(r.right(), r.top(), r.right(), r.bottom());
    c.LineTo(r.left() - 1, r.bottom());
    c.SetPen(PenStyle::Solid, 1, shadow);
    c.Line(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
    c.LineTo(r.left(), r.bottom() - 1);
    // Two shadow lines lie at the right and bottom but one light line at the left and top: without
    // focus, an 80 by 24 button keeps a 77 by 21 face.
    r.adjust(1, 1, -2, -2);
  }
  c.FillRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1, color_);
  p.setFont(font());
  const uint32_t textColor = isEnabled() ? ColorRefFromColor(palette().color(QPalette::ButtonText)) : shadow;
  if (!isEnabled()) {
    p.setPen(ColorFromColorRef(0xFFFFFF));
    p.drawText(rect().translated(1, 1), Qt::AlignCenter, text());
  }
  p.setPen(ColorFromColorRef(textColor));
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace zym

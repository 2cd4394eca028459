#include "client/controls/ui/custom_controls.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace zym {

// ---- TGlass ----

TGlass::TGlass(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted from the composed picture: nothing to erase first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(100, 100);
}

void TGlass::Changed() {
  ++repaintRequests_;
  update();
}

void TGlass::SetColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

void TGlass::SetStyle(TGlassStyle style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TGlass::SetCtl3D(bool on) {
  if (on == ctl3d_) return;
  ctl3d_ = on;
  Changed();
}

QImage TGlass::Background() const {
  QImage img(size(), QImage::Format_RGB32);
  if (img.isNull()) return img;
  img.fill(Qt::white);
  QWidget* parent = parentWidget();
  if (!parent || rendering_) return img;
  rendering_ = true;
  // Only the parent's own painting: its children, this glass among them,
  // are left out.
  parent->render(&img, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
  rendering_ = false;
  return img;
}

QImage TGlass::Compose() const {
  QImage img = Background();
  if (img.isNull()) return img;
  const uint32_t colour = color_.rgb();
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
    GlassCombineRow(style_, colour, row, row, static_cast<std::size_t>(img.width()));
  }
  if (ctl3d_ && img.width() > 0 && img.height() > 0) {
    // The raised inner edge: light top and left, shadow bottom and right.
    QPainter p(&img);
    const int r = img.width() - 1, b = img.height() - 1;
    p.setPen(kBtnHighlightColour);
    p.drawLine(0, 0, r, 0);
    p.drawLine(0, 0, 0, b);
    p.setPen(kBtnShadowColour);
    p.drawLine(0, b, r, b);
    p.drawLine(r, 0, r, b);
  }
  return img;
}

void TGlass::paintEvent(QPaintEvent*) {
  const QImage img = Compose();
  {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, img);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    PaintOver(p);
  }
  if (OnPaint) OnPaint();
}

void TGlass::resizeEvent(QResizeEvent* event) {
  update();
  QWidget::resizeEvent(event);
}

void TGlass::moveEvent(QMoveEvent* event) {
  // What lies beneath changed with the place.
  update();
  QWidget::moveEvent(event);
}

// ---- TColorButton ----

TColorButton::TColorButton(QWidget* parent) : QPushButton(parent) {}
TColorButton::TColorButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void TColorButton::SetColor(const QColor& color) {
  color_ = color;
  update();
}

void TColorButton::SetButtonStyle(bool isDefault) {
  if (isDefault == this->isDefault()) return;
  setDefault(isDefault);
  update();
}

void TColorButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  // 1.
  QRect r = rect();
  const bool pushed = isDown();
  const bool focused = hasFocus();
  const bool disabled = !isEnabled();
  // 2. Rectangles here cover their right and bottom edges as the frame
  // does, so they are drawn one pixel smaller.
  if (isDefault() || focused) {
    p.setPen(kWindowFrameColour);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  }
  // 3. and 4.
  if (pushed) {
    p.setPen(kBtnShadowColour);
    p.setBrush(color_);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    r.adjust(1, 1, -1, -1);
  } else {
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = r;
    opt.state |= QStyle::State_Raised;
    if (disabled) opt.state &= ~QStyle::State_Enabled;
    opt.state &= ~QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, this);
    r.adjust(2, 2, -2, -2);  // what the frame takes
  }
  // 5.
  p.fillRect(r, color_);
  // 6. Plain pixels, so the embossing keeps its two colours.
  QFont f = font();
  f.setStyleStrategy(QFont::NoAntialias);
  p.setFont(f);
  const QFontMetrics fm(f);
  const QString caption = text();
  const int tw = fm.horizontalAdvance(caption);
  const int th = fm.height();
  const int x = width() / 2 - tw / 2;
  const int y = height() / 2 - th / 2;
  QColor textColour = palette().color(QPalette::ButtonText);
  // 7.
  if (disabled) {
    p.setPen(kBtnHighlightColour);
    p.drawText(QRect(x + 1, y + 1, tw, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
    textColour = kBtnShadowColour;
  }
  // 8. The pushed state does not move the caption.
  p.setPen(textColour);
  p.drawText(QRect(x, y, tw, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
  // 9. The dotted focus rectangle.
  if (isDefault() && focused) {
    // Every other pixel of the outline, starting at its top left corner.
    const QRect f = rect().adjusted(4, 4, -5, -5);
    p.setPen(kWindowFrameColour);
    const auto dot = [&](int x, int y) {
      if (((x - f.left()) + (y - f.top())) % 2 == 0) p.drawPoint(x, y);
    };
    for (int x = f.left(); x <= f.right(); ++x) {
      dot(x, f.top());
      dot(x, f.bottom());
    }
    for (int y = f.top() + 1; y < f.bottom(); ++y) {
      dot(f.left(), y);
      dot(f.right(), y);
    }
  }
}

}  // namespace zym

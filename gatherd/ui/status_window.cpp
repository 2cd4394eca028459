#include "gatherd/ui/status_window.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <string>

namespace zym::gatherd {

namespace {

QColor Q(Rgb c) { return QColor(c.r, c.g, c.b); }

// A font whose cell (ascent + descent) is `height` pixels.
QFont CellFont(const char* family, QFont::Weight weight, int height) {
  QFont f{QString::fromLatin1(family)};
  f.setWeight(weight);
  f.setPixelSize(height);
  const int cell = QFontMetrics(f).height();
  if (cell > 0 && cell != height) f.setPixelSize(std::max(1, height * height / cell));
  return f;
}

// A line along one axis: from `from` up to, not including, `to`.
void AxisLine(QPainter& p, int x0, int y0, int x1, int y1, Rgb colour) {
  const QColor c = Q(colour);
  if (y0 == y1) {
    if (x1 > x0) p.fillRect(x0, y0, x1 - x0, 1, c);
    if (x1 < x0) p.fillRect(x1 + 1, y0, x0 - x1, 1, c);
  } else if (x0 == x1) {
    if (y1 > y0) p.fillRect(x0, y0, 1, y1 - y0, c);
    if (y1 < y0) p.fillRect(x0, y1 + 1, 1, y0 - y1, c);
  }
}

// A text whose cell has its top left at (x, y), on the background colour.
void CellText(QPainter& p, int x, int y, const QFont& font, Rgb colour, const QString& s) {
  p.setFont(font);
  const QFontMetrics m(font);
  p.fillRect(x, y, m.horizontalAdvance(s), m.height(), Q(kWindowGrey));
  p.setPen(Q(colour));
  p.drawText(x, y + m.ascent(), s);
}

}  // namespace

// Arial Black and Courier New map to a heavy sans and a monospace face.
StatusWindow::StatusWindow(QWidget* parent)
    : QWidget(parent),
      large_(CellFont("Liberation Sans", QFont::Black, 46)),
      small_(CellFont("Liberation Mono", QFont::Normal, 16)),
      notes_(CellFont("Liberation Sans", QFont::Normal, 15)) {
  setWindowTitle(QStringLiteral("ZymServer"));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Q(kWindowGrey));
  setPalette(palette);
  setAutoFillBackground(true);
  const StatusGeometry g = ComputeStatusGeometry(0);
  setFixedSize(g.ClientWidth, g.ClientHeight);
}

void StatusWindow::RequestPaint(const StatusPicture& picture) {
  QMetaObject::invokeMethod(this, [this, picture] { ShowPicture(picture); }, Qt::QueuedConnection);
}

QString StatusWindow::headingText() const { return QString::fromStdString(HeadingText(picture_)); }

StatusGeometry StatusWindow::Geometry(const StatusPicture& picture) const {
  // Notes longer than the usual width widen the window rather than being cut.
  const QFontMetrics m(notes_);
  int width = kStatusClientWidth;
  for (const std::string& note : picture.Notes)
    width = std::max(width, m.horizontalAdvance(QString::fromStdString(note)) + 20);
  return ComputeStatusGeometry(picture.ConnectionCount, static_cast<int>(picture.Notes.size()), width);
}

void StatusWindow::ShowPicture(const StatusPicture& picture) {
  picture_ = picture;
  const StatusGeometry g = Geometry(picture);
  if (width() != g.ClientWidth || height() != g.ClientHeight) setFixedSize(g.ClientWidth, g.ClientHeight);
  update();
}

void StatusWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  const StatusGeometry g = Geometry(picture_);
  p.fillRect(rect(), Q(kWindowGrey));

  // A lamp: the pen on the outermost pixels, the brush inside, the right and
  // bottom edges excluded.
  for (int j = 1; j <= g.LampCount; ++j) {
    const PixelRect r = g.Lamp(j);
    p.fillRect(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1, Q(LampColour(picture_, j)));
    p.setPen(QPen(Q(kLampPen), 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.x1, r.y1, r.x2 - r.x1 - 1, r.y2 - r.y1 - 1);
  }

  CellText(p, g.HeadingX(), g.HeadingY(), large_, HeadingColour(picture_), headingText());
  CellText(p, g.VersionX(), g.VersionY(), small_, Rgb{0, 0, 0}, QString::fromStdString(VersionText()));
  for (std::size_t k = 0; k < picture_.Notes.size(); ++k)
    CellText(p, g.NoteX(), g.NoteY(static_cast<int>(k)), notes_, Rgb{0, 0, 0},
             QString::fromStdString(picture_.Notes[k]));

  // The etched frame: dark on the left and top, light on the right and bottom.
  AxisLine(p, g.FrameLeft(), g.FrameBottom(), g.FrameLeft(), g.FrameTop(), kEtchDark);
  AxisLine(p, g.FrameLeft(), g.FrameTop(), g.FrameRight(), g.FrameTop(), kEtchDark);
  AxisLine(p, g.FrameRight(), g.FrameTop(), g.FrameRight(), g.FrameBottom(), kEtchLight);
  AxisLine(p, g.FrameRight(), g.FrameBottom(), g.FrameLeft() - 1, g.FrameBottom(), kEtchLight);
}

void StatusWindow::closeEvent(QCloseEvent* event) {
  if (closing_ || !onClose_) return event->accept();
  // The close sequence runs on the service thread; it closes the window after.
  event->ignore();
  onClose_();
}

}  // namespace zym::gatherd

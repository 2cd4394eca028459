/*
 * Runs three kinds of small window. A 100 ms timer drives the drag tip: input in the program
 * starts it, each tick calls the updater, which by default passes the pointer's position to
 * UpdateDragTip, and a tick that leaves nothing to show stops it. A text mark is a frameless
 * editor that tracks a left drag in its MarkDrag and opens its menu on a right press, after
 * storing its Tag in CurrentMark. The About window is built for one use, lays itself out when
 * shown and deletes itself when closed, while g_about names the latest one.
 */
#include "client/trend/ui/small_windows.h"

#include <QApplication>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>

#include <algorithm>
#include <array>

#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/controls/ui/dialog_base.h"
#include "client/model/drag_state.h"
#include "client/trend/panel_requests.h"
#include "client/trend/ui/trend_panel.h"
#include "common/command_line.h"
#include "common/client/language_texts.h"
#include "platform/codepage.h"

namespace zym {

// ---- Drag tip ----

namespace {

// The background has to be white, since the tip's mask cuts white pixels away and leaves only the
// strokes. Coordinates hang on the size: at 17 x 17 the wave runs (1,13), (5,3), (10,14), (15,4).
QPixmap SignalPicture(int w, int h, QColor colour, int kind) {
  QPixmap pm(w, h);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setPen(QPen(colour, 2));
  if (kind == 0) {  // analog: a wave
    p.drawLine(1, h - 4, 5, 3);
    p.drawLine(5, 3, 10, h - 3);
    p.drawLine(10, h - 3, w - 2, 4);
  } else if (kind == 1) {  // Boolean: a step
    p.drawLine(1, h - 3, 7, h - 3);
    p.drawLine(7, h - 3, 7, 3);
    p.drawLine(7, 3, w - 2, 3);
  } else {  // text: three lines
    for (int y : {3, 7, 11}) p.drawLine(2, y, w - 3, y);
  }
  return pm;
}

}  // namespace

// The window flags and attributes keep the tip from taking the focus while the user drags. It
// starts with height 0, for which OpaqueRegion returns an empty region.
TfrmDragTipAI::TfrmDragTipAI(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(11);
  setFont(f);
  resize(743, 0);
  // FormCreate: the list fills the client area, one column of automatic width.
  ListView1 = new QListWidget(this);
  ListView1->setFrameShape(QFrame::NoFrame);
  ListView1->setFocusPolicy(Qt::NoFocus);
  ListView1->setGeometry(rect());
  Image1 = new QLabel(this);
  Image1->setGeometry(0, 0, 17, 17);
  Image1->setPixmap(SignalPicture(17, 17, QColor(0, 0, 255), 0));
  Image2 = new QLabel(this);
  Image2->setGeometry(0, 0, 17, 15);
  Image2->setPixmap(SignalPicture(17, 15, QColor(0, 128, 0), 1));
  Image3 = new QLabel(this);
  Image3->setGeometry(0, 0, 17, 15);
  Image3->setPixmap(SignalPicture(17, 15, QColor(128, 0, 128), 2));
  Label1 = new QLabel(this);
  Label1->move(19, 1);
  QPalette lp = Label1->palette();
  lp.setColor(QPalette::WindowText, QColor(255, 0, 255));
  lp.setColor(QPalette::Window, Qt::white);
  Label1->setPalette(lp);
  Label1->setAutoFillBackground(true);
  // The list covers the whole client area, so the pictures and the label must lie above it to be
  // seen.
  for (QWidget* w : {static_cast<QWidget*>(Image1), static_cast<QWidget*>(Image2), static_cast<QWidget*>(Image3),
                     static_cast<QWidget*>(Label1)})
    w->raise();
  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  updater_ = [](WindowHandle, TfrmDragTipAI* form, QLabel*, QLabel*, QLabel*, QLabel*) {
    const QPoint p = QCursor::pos();
    UpdateDragTip(*form, p.x(), p.y());
  };
}

void TfrmDragTipAI::Timer1Timer() {
  if (updater_) updater_(owner_, this, Label1, Image3, Image2, Image1);
  // Tested after the update, because the updater itself may show or hide the tip. A drag under way
  // keeps the timer running even while the tip is hidden.
  if (!isVisible() && DragKind == 0 && !AreasFullNoticePending()) Timer1->stop();
}

// A filter on the application object sees the events of the other widgets too, so a drag that
// begins in any window wakes the timer.
void TfrmDragTipAI::WakeOnInput() { qApp->installEventFilter(this); }

bool TfrmDragTipAI::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::DragEnter:
      // Calling start() on a running timer begins its interval again, so quick typing would keep
      // pushing the tick back.
      if (!Timer1->isActive()) Timer1->start();
      break;
    default:
      break;
  }
  // The event is only observed; the base call lets it go on to its target.
  return QWidget::eventFilter(watched, event);
}

void TfrmDragTipAI::HideAt(int left) {
  for (QWidget* w : {static_cast<QWidget*>(Image1), static_cast<QWidget*>(Image2), static_cast<QWidget*>(Image3),
                     static_cast<QWidget*>(Label1)})
    w->hide();
  hide();
  move(left, y());
}

// Picture, label and visibility come first because the mask is cut from the rendered window. An
// empty shape is not applied, so the mask set before stays.
void TfrmDragTipAI::Show(DragPicture picture, const std::string& label) {
  Image1->setVisible(picture == DragPicture::kAnalog);
  Image2->setVisible(picture == DragPicture::kBoolean);
  Image3->setVisible(picture == DragPicture::kText);
  Label1->setText(QString::fromStdString(label));
  Label1->adjustSize();
  Label1->show();
  if (!isVisible()) show();
  ListView1->setGeometry(rect());
  const QRegion shape = OpaqueRegion();
  if (!shape.isEmpty()) setMask(shape);
}

void TfrmDragTipAI::MoveTo(int left, int top) { move(left, top); }

QRegion TfrmDragTipAI::OpaqueRegion() {
  if (width() <= 0 || height() <= 0) return {};
  const QImage img = grab().toImage();
  if (img.isNull()) return {};
  // Only exact white is masked out; a pixel of (254, 255, 255) would stay part of the shape.
  return QRegion(QBitmap::fromImage(img.createMaskFromColor(qRgb(255, 255, 255), Qt::MaskOutColor)));
}

void TfrmDragTipAI::showEvent(QShowEvent* event) {
  // FormShow: white vanishes (the mask), the rest at 120 of 255. The
  // opacity needs a compositor to be seen.
  setWindowOpacity(120.0 / 255.0);
  QWidget::showEvent(event);
}

bool TfrmDragTipAI::event(QEvent* event) {
  // FormActivate: out of sight until the trend panel places it.
  if (event->type() == QEvent::WindowActivate) move(-300, y());
  return QWidget::event(event);
}

// The tip has no parent, so the panel's destroyed signal is what frees it. The timer is not
// started here; the first press or key does that.
TfrmDragTipAI* CreateDragTip(TPanelA& panel, WindowHandle owner) {
  auto* tip = new TfrmDragTipAI();
  tip->SetOwnerHandle(owner);
  panel.SetDragTip(tip, tip->Image1, tip->Image2, tip->Label1, tip->ListView1);
  QObject::connect(&panel, &QObject::destroyed, tip, &QObject::deleteLater);
  tip->WakeOnInput();
  return tip;
}

// ---- Text marks ----

std::vector<QPointer<TMark>> Marks(1);
uint16_t MarkCount = 0;
uint16_t CurrentMark = 0;

TMark::TMark(QWidget* parent) : QPlainTextEdit(parent) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(8);
  setFont(f);
  QPalette pal = palette();
  pal.setColor(QPalette::Text, QColor(0, 0, 255));
  pal.setColor(QPalette::Base, Qt::white);
  setPalette(pal);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  document()->setDocumentMargin(0);
  setReadOnly(false);
  setEnabled(true);
  resize(160, 14);
}

// Counts text blocks, that is, lines ended by the user: a long line that wraps counts once, and an
// empty mark still counts as one.
int TMark::TextLines() const { return document()->blockCount(); }

void TMark::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    // The press also goes on to the editor below, so a plain click still places the caret.
    drag_.Press(p.x(), p.y());
  } else if (event->button() == Qt::RightButton) {
    // Set before the menu opens, so that its commands find the right mark. The clamp fits Tag into
    // 16 bits: -3 becomes 0 and 70000 becomes 65535.
    CurrentMark = static_cast<uint16_t>(std::clamp(Tag, 0, 65535));
    if (PopupMenuA) PopupMenuA->popup(QCursor::pos());
    return;
  }
  QPlainTextEdit::mousePressEvent(event);
}

void TMark::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // Move gets the pointer relative to the mark and the mark's place in its parent. While it
  // returns a place, the editor does not see the move and so does not select text.
  if (const auto place = drag_.Move(p.x(), p.y(), x(), y())) {
    move(place->left, place->top);
    return;
  }
  QPlainTextEdit::mouseMoveEvent(event);
}

void TMark::mouseReleaseEvent(QMouseEvent* event) {
  drag_.Release();
  QPlainTextEdit::mouseReleaseEvent(event);
}

// Enter in a one-line mark is still sized for one line; the next key sizes it for two.
void TMark::keyPressEvent(QKeyEvent* event) {
  // The lines as they stand before the key.
  resize(width(), MarkHeightForLines(TextLines()));
  QPlainTextEdit::keyPressEvent(event);
}

void TMark::contextMenuEvent(QContextMenuEvent* event) {
  // The right press has opened the mark menu already.
  event->accept();
}

// ---- About ----

namespace {

// A guarded pointer: it turns null by itself once the window is deleted.
QPointer<TfrmAbout> g_about;

QPixmap AboutPicture() {
  QPixmap pm(130, 170);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 170);
  g.setColorAt(0, QColor(40, 90, 160));
  g.setColorAt(1, QColor(120, 180, 230));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(5, 5, 120, 160), 10, 10);
  p.setPen(QPen(QColor(255, 220, 80), 3));
  QPainterPath trend;
  trend.moveTo(15, 120);
  // The term (i * 37) % 7 gives a fixed zigzag and i * 3 lets it climb. For i = 1 the remainder is
  // 2, so the point is x = 25, y = 120 - 11.4 - 3 = 105.6.
  for (int i = 1; i <= 10; ++i) trend.lineTo(15 + i * 10, 120 - 40 * ((i * 37) % 7) / 7.0 - i * 3);
  p.setBrush(Qt::NoBrush);
  p.drawPath(trend);
  return pm;
}

// A missing text gives an empty string, so callers can join the result without a test.
QString RuleSingle(int i) {
  const std::string* s = LangSingle(SystemRuleLangStr(), i);
  return s ? QString::fromStdString(platform::AnsiToUtf8(*s)) : QString();
}

}  // namespace

// The window deletes itself on close, so it must be made with new, and its pointer must not be
// used after closing.
TfrmAbout::TfrmAbout(QWidget* centreOn) : QDialog(nullptr), centreOn_(centreOn) {
  setAttribute(Qt::WA_DeleteOnClose);
  // FormCreate.
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(FontCharset == 1 ? 9 : 10);
  setFont(f);
  Image1 = new QLabel(this);
  Image1->setGeometry(0, 0, 130, 170);
  Image1->setPixmap(AboutPicture());
  LabelVer = new QLabel(this);
  Button1 = new QPushButton(this);
  Button1->resize(75, 28);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::close);
  g_about = this;
}

// The comparison matters when an older window goes after a newer one was made: the newer one stays
// registered.
TfrmAbout::~TfrmAbout() {
  // FormDestroy: the next About command makes a new window.
  if (g_about == this) g_about = nullptr;
}

// Texts are set on showing, so they follow the language of that moment. The label must take its
// new size before LayoutAbout reads its width, and the window its final size before it is centred.
void TfrmAbout::showEvent(QShowEvent* event) {
  setWindowTitle(RuleSingle(9) + QLatin1Char(' ') + RuleSingle(12));
  // The program's name and the version of this build, as --version prints it.
  LabelVer->setText(SingleText(12) + QLatin1Char(' ') + QString::fromLatin1(ProgramVersion()));
  Button1->setText(SingleText(1));
  LabelVer->adjustSize();
  const int imageWidth = Image1->width();
  const std::array<int, 1> widths = {LabelVer->width()};
  const AboutLayout l = LayoutAbout(imageWidth, widths, Button1->width());
  LabelVer->move(l.labelLeft, 40);
  Button1->move(l.buttonLeft, Image1->height() - Button1->height() - 10);
  setFixedSize(l.width, Image1->height());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(236, 233, 216));
  setPalette(pal);
  setAutoFillBackground(true);
  // The guarded pointer is null without a window to centre on or once that window is gone; the
  // placement is then left to the system.
  if (centreOn_) move(centreOn_->geometry().center() - rect().center());
  QDialog::showEvent(event);
}

TfrmAbout* OpenAbout(QWidget* owner) { return new TfrmAbout(owner); }

void AboutZymClient(QWidget* owner) { ExecModal(*OpenAbout(owner)); }

TfrmAbout* AboutWindow() { return g_about.data(); }

}  // namespace zym

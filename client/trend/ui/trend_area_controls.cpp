// The small controls on the trend panel: the close button and the two move
// grips of every area with the drop frame a dragged grip shows, and the
// free text marks.
#include <QCursor>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "client/trend/mouse_gestures.h"
#include "client/trend/ui/small_windows.h"
#include "client/trend/ui/trend_panel.h"

namespace zym {
namespace {

// A 3-pixel grip; the mouse belongs to it from press to release.
class AreaGrip : public QFrame {
 public:
  // The panel is also the Qt parent, so it deletes the grip and the reference held here doesn't
  // outlive it.
  AreaGrip(TPanelA& panel, int area) : QFrame(&panel), panel_(panel), area_(area) {
    setAutoFillBackground(true);  // the solid brush
    setFocusPolicy(Qt::NoFocus);
    resize(3, 1);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    panel_.AreaMoveMouseDown(area_);
    QFrame::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    // Without mouse tracking, which Qt leaves off by default, moves arrive only while a button is
    // held, so the drag cursor appears with the first move of a drag.
    setCursor(Qt::DragMoveCursor);
    // The position goes over in global coordinates because the event's own are relative to this
    // narrow grip; the panel maps them back to itself.
    panel_.AreaMoveMouseMove(e->globalPosition().toPoint());
    QFrame::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    panel_.AreaMoveMouseUp();
    QFrame::mouseReleaseEvent(e);
  }

 private:
  TPanelA& panel_;
  const int area_;
};

constexpr const char* kTagProperty = "Tag";

}  // namespace

// All three widgets are children of the panel, which owns them; the returned pointers only refer
// to them. Both grips carry the same area number, so dragging either one moves the same area.
AreaControls TPanelA::CreateAreaControls(TPanelA& panel, int area) {
  auto* close = new QPushButton(QStringLiteral("X"), &panel);
  const int side = kButtonStripWidth - 4;
  close->setFixedSize(side, side);
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(5);
  close->setFont(f);
  close->setProperty(kTagProperty, area);
  close->setToolTip(QString::number(area));
  close->setFocusPolicy(Qt::NoFocus);
  // The area number is captured by value, and the panel as context object ends the connection when
  // it is destroyed.
  QObject::connect(close, &QPushButton::clicked, &panel, [&panel, area] { panel.AreaDelete(area); });
  auto* a = new AreaGrip(panel, area);
  auto* b = new AreaGrip(panel, area);
  a->setProperty(kTagProperty, area);
  b->setProperty(kTagProperty, area);
  return {close, a, b};
}

// ---- Grips ----

void TPanelA::AreaMoveMouseDown(int area) { MovedArea.store(area); }

void TPanelA::AreaMoveMouseMove(QPoint globalPos) {
  const QPoint p = mapFromGlobal(globalPos);
  std::optional<DropFrame> frame;
  {
    // The lock covers only the lookup; the frame is a copy, so the widget work below runs without
    // it.
    MutexLock lock(WorkspaceMutex);
    frame = GripDropFrame(p.x(), p.y());
  }
  // Over no area the frame stays as it was drawn last.
  if (!frame) return;
  // The painter is installed once, at the first move that yields a frame. It reads dropFrame_ at
  // each paint, so later moves only replace the value and ask for a repaint.
  if (!dropOverlayInstalled_) {
    dropOverlayInstalled_ = true;
    SetOverlayPainter(PanelOverlay::DropFrames, [this](QPainter& painter, const QRect&) { PaintDropFrame(painter); });
  }
  dropFrame_ = frame;
  update();
}

// Only the frame is taken away here; MovedArea keeps the number stored at the press.
void TPanelA::AreaMoveMouseUp() {
  dropFrame_.reset();
  update();
}

void TPanelA::PaintDropFrame(QPainter& p) {
  // The overlay painter stays installed between drags, so it is also called when there is no
  // frame.
  if (!dropFrame_) return;
  const DropFrame& f = *dropFrame_;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // Width 0 is Qt's cosmetic pen: one pixel wide under any painter scaling.
  p.setPen(QPen(QColor(255, 0, 0), 0));
  p.setBrush(Qt::NoBrush);
  const QPoint pts[4] = {{f.left, f.top}, {f.right, f.top}, {f.right, f.bottom}, {f.left, f.bottom}};
  p.drawPolygon(pts, 4);
  p.restore();
}

// ---- Marks ----

TMark* TPanelA::AddMark() {
  // Adding a mark also brings back the hidden ones. Entries can be null, because a QPointer clears
  // itself when its mark is deleted.
  for (const QPointer<TMark>& m : Marks)
    if (m) m->show();
  ++MarkCount;
  // Marks are numbered from 1 and index 0 stays unfilled: for the third mark MarkCount is 3, the
  // list has 4 entries and the mark goes to index 3.
  Marks.resize(static_cast<std::size_t>(MarkCount) + 1);
  auto* mark = new TMark(this);
  mark->Tag = MarkCount;
  mark->PopupMenuA = markMenu_;
  Marks[MarkCount] = mark;
  // Centred on the panel: a mark 100 wide on a panel 800 wide gets x = 350.
  mark->move((width() - mark->width()) / 2, (height() - mark->height()) / 2);
  mark->show();
  mark->raise();
  mark->setFocus();
  return mark;
}

void TPanelA::HideAllMarks() {
  for (const QPointer<TMark>& m : Marks)
    if (m) m->hide();
}

void TPanelA::ShowAllMarks() {
  for (const QPointer<TMark>& m : Marks)
    if (m) m->show();
}

void TPanelA::HideCurrentMark() {
  // An index past the end or an entry without a mark makes this do nothing.
  if (CurrentMark < Marks.size() && Marks[CurrentMark]) Marks[CurrentMark]->hide();
}

std::optional<std::pair<uint32_t, int>> TPanelA::CurrentMarkSize() const {
  if (CurrentMark >= Marks.size() || !Marks[CurrentMark]) return std::nullopt;
  const TMark* m = Marks[CurrentMark];
  // The second number counts text lines, whereas ResizeCurrentMark takes a height in pixels, so
  // this pair can't be passed straight back to it.
  return std::make_pair(static_cast<uint32_t>(m->width()), m->TextLines());
}

void TPanelA::ResizeCurrentMark(uint32_t width, int height) {
  if (CurrentMark < Marks.size() && Marks[CurrentMark]) Marks[CurrentMark]->resize(static_cast<int>(width), height);
}

}  // namespace zym

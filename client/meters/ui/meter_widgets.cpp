/*
 * Draws the meter objects of a screen as widgets and turns mouse actions on them into selection,
 * dragging and written signal values. A widget keeps its list and slot and looks its record up
 * again when needed, so SyncFromRecord brings it in line after a change. Press, move and release
 * are shared in MeterWidget: a press sets SelectedMeterKind and SelectedMeterIndex, a move changes
 * the stored place through the model, a release ends the drag. Two callbacks link the widgets to
 * the property editor and the object menu. CreateMeterWidget chooses the class by list.
 */
#include "client/meters/ui/meter_widgets.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <utility>

#include "client/canvas/canvas.h"
#include "client/controls/ui/ui_text.h"
#include "client/meters/line_shape.h"
#include "client/meters/meter_texts.h"
#include "client/meters/ui/tracking_widgets.h"

namespace zym {
namespace {

std::function<void()>& EditorRefresh() {
  static std::function<void()> refresh;
  return refresh;
}
std::function<void(const QPoint&)>& Popup() {
  static std::function<void(const QPoint&)> popup;
  return popup;
}

void RefreshEditor() {
  // The first pair of parentheses fetches the stored function, the second calls it. Calling an
  // empty one would throw std::bad_function_call, hence the test.
  if (EditorRefresh()) EditorRefresh()();
}

constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kHighlight = 0xFFFFFF;

void PlaceWidget(QWidget* w, const MeterObject& o, bool withHeight = true) {
  if (withHeight) {
    w->setGeometry(ScreenCoord(o.Left), ScreenCoord(o.Top), ScreenSize(o.Width), ScreenSize(o.Height));
  } else {
    w->move(ScreenCoord(o.Left), ScreenCoord(o.Top));
  }
}

// The controls that draw their own caption in the record's font.
void PlaceWithFont(QWidget* w, const MeterObject& o) {
  PlaceWidget(w, o);
  w->setFont(MeterFont(o.FontName, o.FontSize, o.FontStyle));
  w->update();
}

Qt::Alignment HorizontalAlignment(uint8_t a) {
  // These are the record's codes: 0 left, 1 right, anything else centred. The property editor's
  // list starts with taCenter, so its positions are not these codes.
  if (a == 0) return Qt::AlignLeft;
  if (a == 1) return Qt::AlignRight;
  return Qt::AlignHCenter;
}

}  // namespace

// Passing nullptr empties the slot, which is how the property editor withdraws when it is
// destroyed. The widgets then skip the call.
void SetMeterEditorRefresh(std::function<void()> refresh) { EditorRefresh() = std::move(refresh); }
void SetMeterPopup(std::function<void(const QPoint&)> popup) { Popup() = std::move(popup); }

QFont MeterFont(const std::string& face, int32_t points, uint8_t style) {
  QFont f = CanvasFont(MeterText(face), 12);
  if (face.empty()) f = QApplication::font();
  // Sizes above 400 are cut to 400. A size of 0 or less falls back to the application's point
  // size, or to 9 when that font is sized in pixels and reports -1.
  if (points > 0) {
    f.setPointSize(std::min(points, 400));
  } else {
    f.setPointSize(QApplication::font().pointSize() > 0 ? QApplication::font().pointSize() : 9);
  }
  // Set in both directions, so a bold application font does not carry over into a record with a
  // plain style.
  f.setBold(style & kFsBold);
  f.setItalic(style & kFsItalic);
  f.setUnderline(style & kFsUnderline);
  f.setStrikeOut(style & kFsStrikeOut);
  return f;
}

// The refresh sets hundreds of texts per pass, nearly all plain ASCII, which
// AnsiToQString takes without a conversion.
QString MeterText(const std::string& ansi) { return AnsiToQString(ansi); }

// Style 1 puts the light colour on the upper left and looks raised; another value swaps the two
// and looks sunken. rectLines reads c1 and c2 by reference, which lets the frame case recolour it
// between two calls.
void DrawBevel(Canvas& c, int w, int h, uint8_t shape, uint8_t style) {
  uint32_t c1 = style == 1 ? kHighlight : kShadow;
  uint32_t c2 = style == 1 ? kShadow : kHighlight;
  auto rectLines = [&](int l, int t, int r, int b) {
    c.SetPen(PenStyle::Solid, 1, c1);
    c.MoveTo(l, b);
    c.LineTo(l, t);
    c.LineTo(r, t);
    c.SetPen(PenStyle::Solid, 1, c2);
    c.MoveTo(r, t);
    c.LineTo(r, b);
    c.LineTo(l, b);
  };
  auto line = [&](uint32_t colour, int x1, int y1, int x2, int y2) {
    c.SetPen(PenStyle::Solid, 1, colour);
    c.Line(x1, y1, x2, y2);
  };
  switch (shape) {
    case 0:
      rectLines(0, 0, w - 1, h - 1);
      break;
    case 1: {
      // Two one-colour rectangles, shifted by a pixel, make the groove. For a sunken frame of 100
      // by 50, a white one runs from (1,1) to (99,49), then a grey one from (0,0) to (98,48) goes
      // over it; the order decides which colour the crossings get.
      const uint32_t t = c1;
      c1 = c2;
      rectLines(1, 1, w - 1, h - 1);
      c1 = c2 = t;
      rectLines(0, 0, w - 2, h - 2);
      break;
    }
    case 2:
      line(c1, 0, 0, w, 0);
      line(c2, 0, 1, w, 1);
      break;
    case 3:
      line(c1, 0, h - 2, w, h - 2);
      line(c2, 0, h - 1, w, h - 1);
      break;
    case 4:
      line(c1, 0, 0, 0, h);
      line(c2, 1, 0, 1, h);
      break;
    case 5:
      line(c1, w - 2, 0, w - 2, h);
      line(c2, w - 1, 0, w - 1, h);
      break;
    default:  // spacer: no frame
      break;
  }
}

// ---- the shared mouse protocol ---------------------------------------------

MeterWidget::MeterWidget(QWidget* self, MeterScreen* screen, int list, int slot)
    : self_(self), screen_(screen), list_(list), slot_(slot) {}

void MeterWidget::MeterPress(Qt::MouseButton button, QPoint pos) {
  // Taken first, so the menu opens where the button went down even if the mouse moves on while the
  // editor refreshes.
  const QPoint global = QCursor::pos();
  dragging_ = true;
  // A right press sets no start point, and MeterMove moves nothing without one, so dragging with
  // the right button leaves the object in place.
  if (button == Qt::LeftButton) {
    DragStartX = pos.x();
    DragStartY = pos.y();
  }
  // The selection has to be set before the callbacks: the editor's Refresh reads it to know which
  // object to show.
  SelectedMeterKind = MeterListKind(list_);
  SelectedMeterIndex = static_cast<int16_t>(slot_);
  RefreshEditor();
  if (button == Qt::RightButton && Popup()) Popup()(global);
}

void MeterWidget::MeterMove(QPoint pos) {
  // Dragging works in the designer's form alone; in a window with another object name the same
  // widgets stay put.
  if (self_->window()->objectName() != QLatin1String("DigitalMetersForm")) return;
  // The plain kinds and the tracking objects keep their place in different
  // records; the model's visit and MoveTo cover both.
  int32_t left = 0, top = 0;
  const bool held = screen_->Meters.VisitRecord(list_, slot_, [&](const auto& o) {
    left = o.Left;
    top = o.Top;
  });
  // MeterRelease sets the start point back to 0, so values above 0 mean that a left drag is
  // running. A press in the first pixel column or row of the widget therefore starts none.
  if (held && DragStartX > 0 && DragStartY > 0) {
    // pos is relative to the widget, which follows the mouse, so the step since the last move is
    // added: pressed at x 10 and now at 14, a left of 100 becomes 104, and the pointer is at 10
    // within the widget again.
    left += pos.x() - DragStartX;
    top += pos.y() - DragStartY;
    screen_->Meters.MoveTo(list_, slot_, left, top);
    self_->move(ScreenCoord(left), ScreenCoord(top));
    MoveFollowers();
    // The screen grows to hold the object.
    if (QWidget* parent = self_->parentWidget()) {
      QEvent grow(QEvent::LayoutRequest);
      QApplication::sendEvent(parent, &grow);
    }
  }
  if (dragging_) RefreshEditor();
}

void MeterWidget::MeterRelease() {
  DragStartX = 0;
  DragStartY = 0;
  dragging_ = false;
}

// Hides at once but deletes later, when control is back in the event loop, so a widget can be
// retired while one of its own events is still running. Companions are hidden separately because
// they are siblings, not children.
void MeterWidget::Retire() {
  self_->hide();
  HideCompanions();
  self_->deleteLater();
}

// ---- caption label -----------------------------------------------------------

TCaptionLabel::TCaptionLabel(QWidget* parent) : QWidget(parent) {}

void TCaptionLabel::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void TCaptionLabel::SetFontColor(uint32_t color) {
  if (color == fontColor_) return;
  fontColor_ = color;
  update();
}

void TCaptionLabel::SetBackground(uint32_t background) {
  if (background == background_) return;
  background_ = background;
  update();
}

void TCaptionLabel::SetLook(uint8_t alignment, bool transparent, uint32_t background, const QFont& font,
                            uint32_t fontColor) {
  alignment_ = alignment;
  transparent_ = transparent;
  background_ = background;
  fontColor_ = fontColor;
  setFont(font);
  update();
}

void TCaptionLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!transparent_) p.fillRect(rect(), ColorFromColorRef(background_));
  p.setFont(font());
  p.setPen(ColorFromColorRef(fontColor_));
  p.drawText(rect(), static_cast<int>(HorizontalAlignment(alignment_) | Qt::AlignVCenter | Qt::TextSingleLine),
             text_);
}

// ---- TLabel_Bevel --------------------------------------------------------------

TLabel_Bevel::TLabel_Bevel(QWidget* parent, MeterScreen* screen, int list, int slot)
    : QWidget(parent), MeterWidget(this, screen, list, slot) {}

// The label is a child of the parent, not of this frame, so it would stay on the screen if it were
// not deleted here.
TLabel_Bevel::~TLabel_Bevel() { delete CaptionLabel; }

void TLabel_Bevel::HideCompanions() {
  if (CaptionLabel) CaptionLabel->hide();
}

void TLabel_Bevel::SyncFromRecord() {
  const MeterObject* o = Record();
  if (!o) return;
  PlaceWidget(this, *o);
  if (CaptionLabel) {
    CaptionLabel->setGeometry(geometry());
    CaptionLabel->SetText(MeterText(o->Caption));
    // These two kinds take FalseColor, the colour of the off state, as their background; the other
    // kinds take Color.
    const bool stateLamp = o->Kind == kKindRectangleA || o->Kind == kKindRectangleB;
    CaptionLabel->SetLook(o->Alignment, o->Transparent, stateLamp ? o->FalseColor : o->Color,
                          MeterFont(o->FontName, o->FontSize, o->FontStyle), o->FontColor);
  }
  update();
}

void TLabel_Bevel::paintEvent(QPaintEvent*) {
  const MeterObject* o = Record();
  if (!o) return;
  Canvas c(this);
  DrawBevel(c, width(), height(), o->FrameShape, o->FrameStyle);
}

void TLabel_Bevel::MoveFollowers() {
  if (CaptionLabel) CaptionLabel->move(pos());
}

ZYM_METER_MOUSE(TLabel_Bevel)

TLabel_Bevel* CreateLabelBevel(QWidget* parent, MeterScreen* screen, int list, int slot) {
  const MeterObject* o = screen->Meters.At(list, slot);
  if (!o) return nullptr;
  auto* b = new TLabel_Bevel(parent, screen, list, slot);
  b->CaptionLabel = new TCaptionLabel(parent);
  // Has to wait until CaptionLabel is set: this call gives the label its place, text and look, and
  // it skips a missing label.
  b->SyncFromRecord();
  b->CaptionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  b->CaptionLabel->show();
  b->show();
  b->raise();  // the frame over its label
  return b;
}

// ---- TBevelA -------------------------------------------------------------------

TBevelA::TBevelA(QWidget* parent, MeterScreen* screen, int slot)
    : QWidget(parent), MeterWidget(this, screen, BevelA, slot) {
  TBevelA::SyncFromRecord();
}

void TBevelA::SyncFromRecord() {
  if (const MeterObject* o = Record()) PlaceWidget(this, *o);
  // Requested even without a record: paintEvent then draws nothing, and the old picture
  // disappears.
  update();
}

void TBevelA::paintEvent(QPaintEvent*) {
  const MeterObject* o = Record();
  if (!o) return;
  Canvas c(this);
  DrawBevel(c, width(), height(), o->FrameShape, o->FrameStyle);
}

ZYM_METER_MOUSE(TBevelA)

void PaintShapeFigure(Canvas& c, int width, int height, uint8_t type, int32_t borderWidth, uint32_t borderColor,
                      bool filled, uint32_t fill) {
  const int pen = std::clamp<int32_t>(borderWidth, 0, 255);
  if (pen > 0) {
    c.SetPen(PenStyle::Solid, pen, borderColor);
  } else {
    // A Qt pen of width 0 still draws a one-pixel line, so a figure without a border needs NoPen.
    c.Painter().setPen(Qt::NoPen);
  }
  if (filled) {
    c.SetBrush(fill);
  } else {
    c.SetNoBrush();
  }
  // The stroke is centred on the outline, so half the pen's width is kept free on each side. At
  // 100 by 60 with a border of 5 the figure starts at (2,2) with w 96 and h 56; without a border
  // it starts at (0,0) with 100 and 60.
  int x = pen / 2, y = pen / 2;
  int w = width - pen + 1, h = height - pen + 1;
  if (pen == 0) {
    --w;
    --h;
  }
  // Types 1, 3 and 5 are the equal-sided forms of 0, 2 and 4. The shorter side counts and the
  // figure is centred: 100 by 60 without a border gives s 60 and x 20.
  if (type == 1 || type == 3 || type == 5) {
    const int s = std::min(w, h);
    x += (w - s) / 2;
    y += (h - s) / 2;
    w = h = s;
  }
  switch (type) {
    case 2:
    case 3: {
      // r is the diameter of a corner, so half of it is passed as the radius: a shorter side of 60
      // gives 15 and a radius of 7.5.
      const int r = std::min(w, h) / 4;
      c.Painter().drawRoundedRect(QRect(x, y, w - 1, h - 1), r / 2.0, r / 2.0);
      break;
    }
    case 4:
    case 5:
      c.Ellipse(x, y, x + w, y + h);
      break;
    default:
      c.Rectangle(x, y, x + w, y + h);
      break;
  }
}

// ---- TShapeA -------------------------------------------------------------------

TShapeA::TShapeA(QWidget* parent, MeterScreen* screen, int slot)
    : QWidget(parent), MeterWidget(this, screen, ShapeA, slot) {
  TShapeA::SyncFromRecord();
}

void TShapeA::SyncFromRecord() {
  if (const MeterObject* o = Record()) PlaceWidget(this, *o);
  update();
}

void TShapeA::SetState(bool on) {
  if (on == on_) return;
  on_ = on;
  update();
}

void TShapeA::paintEvent(QPaintEvent*) {
  const MeterObject* o = Record();
  if (!o) return;
  Canvas c(this);
  PaintShapeFigure(c, width(), height(), o->ShapeType, o->BorderWidth, o->BorderColor, true,
                   on_ ? o->TrueColor : o->FalseColor);
}

ZYM_METER_MOUSE(TShapeA)

// ---- TButtonA ------------------------------------------------------------------

TButtonA::TButtonA(QWidget* parent, MeterScreen* screen, int slot)
    : TColorButton(parent), MeterWidget(this, screen, ButtonA, slot) {
  // A click leaves the keyboard focus where it is, so pressing the button does not end an edit
  // elsewhere.
  setFocusPolicy(Qt::NoFocus);
  TButtonA::SyncFromRecord();
}

void TButtonA::SyncFromRecord() {
  const MeterObject* o = Record();
  if (!o) return;
  PlaceWidget(this, *o);
  setText(MeterText(o->Caption));
  setFont(MeterFont(o->FontName, o->FontSize, o->FontStyle));
  QPalette pal = palette();
  pal.setColor(QPalette::ButtonText, ColorFromColorRef(o->FontColor));
  setPalette(pal);
  SetColor(ColorFromColorRef(o->FalseColor));
}

void TButtonA::mousePressEvent(QMouseEvent* e) {
  // The base class does not see the press, so the pressed look has to be set by hand.
  setDown(e->button() == Qt::LeftButton);
  MeterPress(e->button(), e->position().toPoint());
  const MeterObject* o = Record();
  // The press writes 1 and the release 0, so the signal is up for as long as the button is held.
  // Qt sends the release to the widget that took the press even when the pointer has left it, so
  // the 0 still follows.
  if (o && e->button() == Qt::LeftButton && !o->ReadOnly) WriteSignalValue(o->ConnectionNo, o->Channel, "1");
}

void TButtonA::mouseMoveEvent(QMouseEvent* e) { MeterMove(e->position().toPoint()); }

void TButtonA::mouseReleaseEvent(QMouseEvent* e) {
  setDown(false);
  MeterRelease();
  const MeterObject* o = Record();
  if (o && e->button() == Qt::LeftButton && !o->ReadOnly) WriteSignalValue(o->ConnectionNo, o->Channel, "0");
}

// ---- TCheckBoxA ----------------------------------------------------------------

TCheckBoxA::TCheckBoxA(QWidget* parent, MeterScreen* screen, int slot)
    : QWidget(parent), MeterWidget(this, screen, CheckBoxA, slot) {
  TCheckBoxA::SyncFromRecord();
}

void TCheckBoxA::SyncFromRecord() {
  if (const MeterObject* o = Record()) PlaceWithFont(this, *o);
}

void TCheckBoxA::SetChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  update();
}

void TCheckBoxA::paintEvent(QPaintEvent*) {
  const MeterObject* o = Record();
  if (!o) return;
  QPainter p(this);
  p.fillRect(rect(), ColorFromColorRef(o->Color));
  QStyleOptionButton opt;
  opt.initFrom(this);
  opt.state |= checked_ ? QStyle::State_On : QStyle::State_Off;
  opt.text = MeterText(o->Caption);
  opt.palette.setColor(QPalette::WindowText, ColorFromColorRef(o->FontColor));
  opt.palette.setColor(QPalette::ButtonText, ColorFromColorRef(o->FontColor));
  style()->drawControl(QStyle::CE_CheckBox, &opt, &p, this);
}

void TCheckBoxA::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) checkedAtPress_ = checked_;
  MeterPress(e->button(), e->position().toPoint());
}

void TCheckBoxA::mouseMoveEvent(QMouseEvent* e) { MeterMove(e->position().toPoint()); }

void TCheckBoxA::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    MeterRelease();
    return;
  }
  // The click does not change the mark: it shows the live value, and the
  // value written is the mark as it stood before the click.
  SetChecked(checkedAtPress_);
  DragStartX = 0;
  DragStartY = 0;
  const MeterObject* o = Record();
  if (o && !o->ReadOnly) WriteSignalValue(o->ConnectionNo, o->Channel, checked_ ? "1" : "0");
  dragging_ = false;
}

// ---- TRadioButtonA -------------------------------------------------------------

TRadioButtonA::TRadioButtonA(QWidget* parent, MeterScreen* screen, int slot)
    : QWidget(parent), MeterWidget(this, screen, RadioButtonA, slot) {
  TRadioButtonA::SyncFromRecord();
}

void TRadioButtonA::SyncFromRecord() {
  if (const MeterObject* o = Record()) PlaceWithFont(this, *o);
}

QRect TRadioButtonA::ItemRect(int index) const {
  const MeterObject* o = Record();
  // Without a record or without items n is 0, and the next test returns an empty rectangle. This
  // also keeps the division below from a zero divisor.
  const int n = o ? static_cast<int>(o->Items.size()) : 0;
  if (index < 0 || index >= n) return {};
  // One column of items evenly over the height below the caption line.
  const int top = fontMetrics().height();
  // With a height of 100, a text height of 16 and 4 items, an item gets (100 - 16 - 4) / 4 = 20
  // pixels, and the one with index 2 starts at 56.
  const int h = std::max(1, (height() - top - 4) / n);
  return QRect(8, top + index * h, std::max(0, width() - 16), h);
}

int TRadioButtonA::ItemAt(QPoint pos) const {
  const MeterObject* o = Record();
  if (!o) return -1;
  // Tests the same rectangles that paintEvent draws in, so clicks and picture agree. A point on
  // the caption line gives -1.
  for (int i = 0; i < static_cast<int>(o->Items.size()); ++i) {
    if (ItemRect(i).contains(pos)) return i;
  }
  return -1;
}

void TRadioButtonA::SetItemIndex(int index) {
  if (index == itemIndex_) return;
  itemIndex_ = index;
  update();
}

void TRadioButtonA::Clicked() {
  SelectedMeterKind = kKindRadioButtonA;
  SelectedMeterIndex = static_cast<int16_t>(slot_);
  RefreshEditor();
}

void TRadioButtonA::paintEvent(QPaintEvent*) {
  const MeterObject* o = Record();
  if (!o) return;
  QPainter p(this);
  p.fillRect(rect(), ColorFromColorRef(o->Color));
  const int half = fontMetrics().height() / 2;
  // Moves the frame down by half a text line, so its top edge runs through the middle of the
  // caption. The height shrinks by as much, which keeps the bottom edge inside the widget.
  p.translate(0, half);
  {
    Canvas c(p);
    DrawBevel(c, width(), height() - half, 1, 0);
  }
  p.resetTransform();
  p.setPen(ColorFromColorRef(o->FontColor));
  const QString caption = MeterText(o->Caption);
  if (!caption.isEmpty()) {
    const QRect cr(8, 0, fontMetrics().horizontalAdvance(caption) + 4, fontMetrics().height());
    // Covers the frame line behind the caption, so it must come after DrawBevel and before the
    // text.
    p.fillRect(cr, ColorFromColorRef(o->Color));
    p.drawText(cr, Qt::AlignCenter, caption);
  }
  for (int i = 0; i < static_cast<int>(o->Items.size()); ++i) {
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = ItemRect(i);
    opt.state |= i == itemIndex_ ? QStyle::State_On : QStyle::State_Off;
    opt.text = MeterText(o->Items[static_cast<std::size_t>(i)]);
    opt.palette.setColor(QPalette::WindowText, ColorFromColorRef(o->FontColor));
    style()->drawControl(QStyle::CE_RadioButton, &opt, &p, this);
  }
}

void TRadioButtonA::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (e->button() == Qt::LeftButton) {
    const int item = ItemAt(pos);
    if (item >= 0 && item != itemIndex_) {
      SetItemIndex(item);
      Clicked();
    }
  }
  MeterPress(e->button(), pos);
}

void TRadioButtonA::mouseMoveEvent(QMouseEvent* e) { MeterMove(e->position().toPoint()); }

void TRadioButtonA::mouseReleaseEvent(QMouseEvent* e) {
  MeterRelease();
  const MeterObject* o = Record();
  if (o && e->button() == Qt::LeftButton && !o->ReadOnly) {
    // The signal counts items from 1: the third, index 2, is written as "3". The click need not
    // have hit an item; the mark as it stands is written.
    WriteSignalValue(o->ConnectionNo, o->Channel, std::to_string(itemIndex_ + 1));
  }
}

// ---- TLabeledEditA -------------------------------------------------------------

TLabeledEditA::TLabeledEditA(QWidget* parent, MeterScreen* screen, int slot)
    : QWidget(parent), MeterWidget(this, screen, LabeledEditA, slot) {
  QFont f = MeterFont("Courier New", 18, kFsBold);
  setFont(f);
  resize(120, fontMetrics().height() + 6);
  // The caption stands outside the field, so it is a child of the parent, and this class has to
  // place, hide and delete it.
  EditLabel = new TCaptionLabel(parent);
  const QFont lf = MeterFont("Arial", 10, 0);
  EditLabel->SetLook(0, true, 0, lf, 0);
  EditLabel->resize(160, QFontMetrics(lf).height());
  EditLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  TLabeledEditA::SyncFromRecord();
}

TLabeledEditA::~TLabeledEditA() { delete EditLabel; }

void TLabeledEditA::SyncFromRecord() {
  const MeterObject* o = Record();
  if (!o) return;
  // The field keeps its own size: the layout stores only its place.
  move(ScreenCoord(o->Left), ScreenCoord(o->Top));
  if (EditLabel) EditLabel->SetText(MeterText(o->Caption));
  MoveFollowers();
}

void TLabeledEditA::HideCompanions() {
  if (EditLabel) EditLabel->hide();
}

// Changes the display alone: the record is not touched, and paintEvent does not look at it.
void TLabeledEditA::SetValueText(const QString& text) {
  if (text == value_) return;
  value_ = text;
  update();
}

void TLabeledEditA::MoveFollowers() {
  // The label stands above the field, 3 pixels apart.
  if (EditLabel) EditLabel->move(x(), y() - EditLabel->height() - 3);
}

void TLabeledEditA::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  Canvas c(p);
  DrawBevel(c, width(), height(), 0, 0);
  p.setPen(ColorFromColorRef(kRed));
  p.setFont(font());
  p.drawText(rect().adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, value_);
}

ZYM_METER_MOUSE(TLabeledEditA)

// ---- TLineA --------------------------------------------------------------------

TLineA::TLineA(QWidget* parent, MeterScreen* screen, int slot)
    : TGlass(parent), MeterWidget(this, screen, LineA, slot) {
  TLineA::SyncFromRecord();
}

void TLineA::SyncFromRecord() {
  if (const MeterObject* o = Record()) PlaceWidget(this, *o);
  update();
}

void TLineA::SetValue(bool v) {
  if (v == value_) return;
  value_ = v;
  update();
}

void TLineA::SetStyle(uint8_t style) {
  const MeterObject* o = Record();
  if (!o || o->LineStyle == style) return;
  // The change goes through the model's Edit, not through the const record read above. An equal
  // value has already returned, which spares the model a needless edit.
  screen_->Meters.Edit(list_, slot_, [style](MeterObject& r) { r.LineStyle = style; });
  update();
}

void TLineA::SetLineWidth(uint8_t width) {
  const MeterObject* o = Record();
  if (!o || o->LineWidth == width) return;
  screen_->Meters.Edit(list_, slot_, [width](MeterObject& r) { r.LineWidth = width; });
  update();
}

void TLineA::PaintOver(QPainter& p) {
  const MeterObject* o = Record();
  if (!o) return;
  // The pen is made here from the colours and width the record holds now, so
  // a loaded line shows its stored colours.
  Canvas c(p);
  const int w = o->LineWidth;
  // Widths 0 and 1 give a dashed one-pixel line, larger ones a solid line of their own width.
  c.SetPen(w > 1 ? PenStyle::Solid : PenStyle::Dash, std::max(w, 1), value_ ? o->TrueColor : o->FalseColor);
  for (const auto& poly : LineShapePath(o->LineStyle, width(), height())) {
    c.MoveTo(poly.front().first, poly.front().second);
    for (std::size_t i = 1; i < poly.size(); ++i) c.LineTo(poly[i].first, poly[i].second);
  }
}

ZYM_METER_MOUSE(TLineA)

// ---- factory ---------------------------------------------------------------------

QWidget* CreateMeterWidget(QWidget* parent, MeterScreen* screen, int list, int slot) {
  // Must come before the At test: tracking objects keep their place in a different type of record,
  // while At gives a MeterObject.
  if (IsTrackingObjectList(list)) return CreateTrackingWidget(parent, screen, list, slot);
  if (!screen->Meters.At(list, slot)) return nullptr;
  QWidget* w = nullptr;
  switch (list) {
    case LabelA: case EditA: case RectangleA: case RectangleB: case RectangleC:
      // Shows both its widgets itself and raises the frame over the label, so it bypasses the
      // common show below.
      return CreateLabelBevel(parent, screen, list, slot);
    case BevelA: w = new TBevelA(parent, screen, slot); break;
    case ShapeA: w = new TShapeA(parent, screen, slot); break;
    case ButtonA: w = new TButtonA(parent, screen, slot); break;
    case CheckBoxA: w = new TCheckBoxA(parent, screen, slot); break;
    case RadioButtonA: w = new TRadioButtonA(parent, screen, slot); break;
    case LabeledEditA: {
      auto* e = new TLabeledEditA(parent, screen, slot);
      // The label is a sibling of the field, so showing the field below does not show it.
      e->EditLabel->show();
      w = e;
      break;
    }
    case LineA: w = new TLineA(parent, screen, slot); break;
    default: return nullptr;
  }
  // A child created under a parent that is already on the screen stays hidden until this call.
  w->show();
  return w;
}

}  // namespace zym

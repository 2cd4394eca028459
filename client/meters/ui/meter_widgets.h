// The widgets of the plain meter kinds, each built from its record in the
// screen's lists and painting in paintEvent. They share the designer's mouse
// protocol: a press selects the object (SelectedMeterKind/Index), a left
// drag moves it (and writes the new place back into its record), a right
// press shows the object menu. The property editor's refresh and the object
// menu are hooks; the operator writes go through WriteSignalValue.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "client/meters/layout_file.h"
#include "client/controls/ui/custom_controls.h"

namespace zym {

class Canvas;

// Called when a press or drag changes what the property editor shows; unset
// while there is no editor.
void SetMeterEditorRefresh(std::function<void()> refresh);
// The object menu (Popup) at a screen position; unset: no menu.
void SetMeterPopup(std::function<void(const QPoint& globalPos)> popup);

// A font by its Windows face (Courier New -> Liberation Mono, Arial ->
// Liberation Sans) in points, drawn within 1..400 (0: the default size).
QFont MeterFont(const std::string& face, int32_t points, uint8_t style);
// Bytes of the interface code page as text.
QString MeterText(const std::string& ansi);

// Places and sizes far outside a screen are drawn at its edge.
inline int ScreenCoord(int32_t v) { return std::clamp<int32_t>(v, -32768, 32767); }
inline int ScreenSize(int32_t v) { return std::clamp<int32_t>(v, 0, 32767); }

// The frame of TBevel (shape 0 box ... 5 right line; style 1 raised, else
// lowered) on a w x h widget.
void DrawBevel(Canvas& c, int w, int h, uint8_t shape, uint8_t style);

// The figure of TShapeA (type 0 rectangle ... 5 circle) with its outline
// (width 0: none), filled or clear.
void PaintShapeFigure(Canvas& c, int width, int height, uint8_t type, int32_t borderWidth, uint32_t borderColor,
                      bool filled, uint32_t fill);

// The part every meter widget shares: its place in the lists and the mouse.
class MeterWidget {
 public:
  MeterWidget(QWidget* self, MeterScreen* screen, int list, int slot);
  virtual ~MeterWidget() = default;
  int List() const { return list_; }
  int Slot() const { return slot_; }
  const MeterObject* Record() const { return screen_->Meters.At(list_, slot_); }
  bool Dragging() const { return dragging_; }
  // Shows what the record holds now (place, size, texts, look) after an
  // edit of it; the live state stays until the next refresh sets it.
  virtual void SyncFromRecord() {}
  // Leaves the screen: hidden with its companions at once, deleted (with
  // them) once the event being delivered is over, since the rebuild that
  // retires it may run inside an event delivered to it.
  void Retire();

 protected:
  virtual void HideCompanions() {}
  void MeterPress(Qt::MouseButton button, QPoint pos);
  void MeterMove(QPoint pos);
  void MeterRelease();
  // Followers of a drag (caption labels).
  virtual void MoveFollowers() {}
  QWidget* self_;
  MeterScreen* screen_;
  int list_;
  int slot_;
  bool dragging_ = false;
};

// The mouse handlers of a meter widget class, handed to the shared protocol.
#define ZYM_METER_MOUSE(Class)                                                                      \
  void Class::mousePressEvent(QMouseEvent* e) { MeterPress(e->button(), e->position().toPoint()); } \
  void Class::mouseMoveEvent(QMouseEvent* e) { MeterMove(e->position().toPoint()); }              \
  void Class::mouseReleaseEvent(QMouseEvent*) { MeterRelease(); }

// The text label beneath a label-bevel object and above a labelled field.
class TCaptionLabel : public QWidget {
  Q_OBJECT
 public:
  explicit TCaptionLabel(QWidget* parent);
  void SetText(const QString& text);
  void SetLook(uint8_t alignment, bool transparent, uint32_t background, const QFont& font, uint32_t fontColor);
  // The live colour behind the text; repaints only on a change.
  void SetBackground(uint32_t background);
  // The live colour of the text; repaints only on a change.
  void SetFontColor(uint32_t color);
  uint32_t FontColor() const { return fontColor_; }
  QString Text() const { return text_; }
  uint8_t Alignment() const { return alignment_; }
  bool Transparent() const { return transparent_; }
  uint32_t Background() const { return background_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  uint8_t alignment_ = 2;
  bool transparent_ = false;
  uint32_t background_ = kLightGrey;
  uint32_t fontColor_ = 0;
};

// LabelA, EditA, RectangleA, RectangleB, RectangleC: a frame over its label.
class TLabel_Bevel : public QWidget, public MeterWidget {
  Q_OBJECT
 public:
  TLabel_Bevel(QWidget* parent, MeterScreen* screen, int list, int slot);
  ~TLabel_Bevel() override;
  QPointer<TCaptionLabel> CaptionLabel;
  void SyncFromRecord() override;

 protected:
  void HideCompanions() override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void MoveFollowers() override;
};

// Builds a TLabel_Bevel from its record: frame, caption label beneath with
// the record's text, alignment, transparency, background (Color, FalseColor
// for kinds 21 and 22) and font; the frame in front of its label.
TLabel_Bevel* CreateLabelBevel(QWidget* parent, MeterScreen* screen, int list, int slot);

class TBevelA : public QWidget, public MeterWidget {
  Q_OBJECT
 public:
  TBevelA(QWidget* parent, MeterScreen* screen, int slot);
  void SyncFromRecord() override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
};

class TShapeA : public QWidget, public MeterWidget {
  Q_OBJECT
 public:
  TShapeA(QWidget* parent, MeterScreen* screen, int slot);
  void SyncFromRecord() override;
  // The live state: the brush in TrueColor while set.
  void SetState(bool on);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  bool on_ = false;
};

class TButtonA : public TColorButton, public MeterWidget {
  Q_OBJECT
 public:
  TButtonA(QWidget* parent, MeterScreen* screen, int slot);
  void SyncFromRecord() override;

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
};

class TCheckBoxA : public QWidget, public MeterWidget {
  Q_OBJECT
 public:
  TCheckBoxA(QWidget* parent, MeterScreen* screen, int slot);
  void SyncFromRecord() override;
  bool Checked() const { return checked_; }
  // The live value sets the mark; a click does not change it.
  void SetChecked(bool on);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  bool checked_ = false;
  bool checkedAtPress_ = false;
};

class TRadioButtonA : public QWidget, public MeterWidget {
  Q_OBJECT
 public:
  TRadioButtonA(QWidget* parent, MeterScreen* screen, int slot);
  void SyncFromRecord() override;
  int ItemIndex() const { return itemIndex_; }
  // Shows an item as selected (-1: none): the live value. Only a click of
  // the user on an item sends the click notification.
  void SetItemIndex(int index);
  // The item under a point of the group, -1 for none.
  int ItemAt(QPoint pos) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QRect ItemRect(int index) const;
  void Clicked();
  int itemIndex_ = -1;
};

class TLabeledEditA : public QWidget, public MeterWidget {
  Q_OBJECT
 public:
  TLabeledEditA(QWidget* parent, MeterScreen* screen, int slot);
  ~TLabeledEditA() override;
  void SyncFromRecord() override;
  void SetValueText(const QString& text);
  QPointer<TCaptionLabel> EditLabel;

 protected:
  void HideCompanions() override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void MoveFollowers() override;

 private:
  QString value_;
};

class TLineA : public TGlass, public MeterWidget {
  Q_OBJECT
 public:
  TLineA(QWidget* parent, MeterScreen* screen, int slot);
  void SyncFromRecord() override;
  bool Value() const { return value_; }
  void SetValue(bool v);
  // Style and width are the record's: set there and repainted.
  void SetStyle(uint8_t style);
  void SetLineWidth(uint8_t width);

 protected:
  void PaintOver(QPainter& p) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  bool value_ = false;
};

// The widget of one slot with its companions (nullptr for an empty slot or a
// kind without one: the zone lists and every set-B kind).
QWidget* CreateMeterWidget(QWidget* parent, MeterScreen* screen, int list, int slot);

}  // namespace zym

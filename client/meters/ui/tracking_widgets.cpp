/*
 * Turns the tracking records of a meter screen into live widgets and keeps their companion
 * controls in step. CreateTrackingWidget finds the record, builds the matching widget, places it,
 * lets InstallCompanions create the companions on the same parent, then shows it. After that
 * ApplyView writes the results of a tracking pass into them, and MoveFollowers and HideCompanions
 * act on the companions of a dragged or hidden widget. Widgets keep only list and slot and look
 * their record up again at each use, so code that needs it must cope with an empty slot.
 * Companions are held through QPointer because the common parent may delete them first.
 */
#include "client/meters/ui/tracking_widgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "client/canvas/canvas.h"
#include "client/meters/tracking_companions.h"

namespace zym {
namespace {

// A CompanionRect or a record's TTrackingHead.
template <typename Rect>
void PlaceAt(QWidget* w, const Rect& r) {
  // Works for both argument types because they share the fields Left, Top, Width and Height;
  // positions and sizes go through different conversions to screen units.
  w->setGeometry(ScreenCoord(r.Left), ScreenCoord(r.Top), ScreenSize(r.Width), ScreenSize(r.Height));
}

// A panel's face with a lowered inner bevel (dark top and left, light
// bottom and right).
void PaintLoweredPanel(QWidget* w, uint32_t face) {
  QPainter p(w);
  p.fillRect(w->rect(), ColorFromColorRef(face));
  // A panel under two pixels in either direction has no room for the bevel and shows its face
  // only.
  if (w->width() < 2 || w->height() < 2) return;
  Canvas c(p);
  DrawBevel(c, w->width(), w->height(), 0, 0);
}

void PaintCenteredCaption(QWidget* w, const QString& text) {
  if (text.isEmpty()) return;
  QPainter p(w);
  p.setPen(Qt::black);
  p.drawText(w->rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
}

// A companion text label on `parent` (none: kept without one until the
// owner's resize places it).
TCaptionLabel* NewLabel(QWidget* parent, const CompanionRect& at, const QString& text, bool transparent,
                        uint32_t background, const QFont& font, uint32_t fontColor, uint8_t alignment = 0) {
  // The label ignores the mouse, so a press on it reaches whatever lies beneath. Without a parent
  // it stays hidden, since Qt would show a parentless widget as a window of its own.
  auto* l = new TCaptionLabel(parent);
  PlaceAt(l, at);
  l->SetLook(alignment, transparent, background, font, fontColor);
  l->SetText(text);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (parent) l->show();
  return l;
}

// Deletes the labels that still exist. A label its parent has already destroyed reads as null
// here, and deleting null does nothing, so no label is freed twice.
template <std::size_t N>
void FreeAll(std::array<QPointer<TCaptionLabel>, N>& labels) {
  for (auto& l : labels) {
    delete l.data();
    l = nullptr;
  }
}

template <std::size_t N>
void HideAll(const std::array<QPointer<TCaptionLabel>, N>& labels) {
  for (const auto& l : labels)
    if (l) l->hide();
}

// Label k takes point k; a label that is gone is skipped without shifting the others. Sizes are
// left alone.
template <std::size_t N>
void MoveLabels(std::array<QPointer<TCaptionLabel>, N>& labels, const std::array<CompanionPoint, N>& at) {
  for (std::size_t k = 0; k < N; ++k) {
    if (labels[k]) labels[k]->move(ScreenCoord(at[k].Left), ScreenCoord(at[k].Top));
  }
}

// The labels' heights (0 where one is gone).
template <std::size_t N>
std::array<int32_t, N> Heights(const std::array<QPointer<TCaptionLabel>, N>& labels) {
  // A missing label keeps its index with height 0, so the array still lines up with the labels
  // when places are computed from it.
  std::array<int32_t, N> heights{};
  for (std::size_t k = 0; k < N; ++k) heights[k] = labels[k] ? labels[k]->height() : 0;
  return heights;
}

// Companions sit on the parent, so they take its font; a widget without a parent falls back to its
// own.
QFont ParentFont(QWidget* w) { return w->parentWidget() ? w->parentWidget()->font() : w->font(); }

}  // namespace

// ---- TZonePanel -------------------------------------------------------------------

TZonePanel::TZonePanel(QWidget* parent) : QWidget(parent) {}

void TZonePanel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

// The panel's painter is closed before the caption opens another, as Qt allows one active painter
// per widget at a time.
void TZonePanel::paintEvent(QPaintEvent*) {
  PaintLoweredPanel(this, kPanelFace);
  PaintCenteredCaption(this, caption_);
}

// ---- TRMTraceShapeA ---------------------------------------------------------------

TRMTraceShapeA::TRMTraceShapeA(QWidget* parent, MeterScreen* screen, int slot)
    : QWidget(parent), MeterWidget(this, screen, RMTraceShapeA, slot) {
  resize(17, 8);
}

// The companions are siblings of the shape, not its children, so Qt would not delete them along
// with it.
TRMTraceShapeA::~TRMTraceShapeA() {
  delete ZonePanel.data();
  FreeAll(Labels);
}

// Looked up at each call instead of being stored, so the widget follows the present contents of
// its slot. The screen must outlive the widget.
const TTraceShape* TRMTraceShapeA::Shape() const { return screen_->Meters.TraceShapeAt(list_, slot_); }

// With an empty slot the present companions stay untouched. Otherwise the old set is freed before
// the new one is made, so a repeated call replaces the companions and leaves no second set on the
// parent.
void TRMTraceShapeA::InstallCompanions() {
  const TTraceShape* s = Shape();
  if (!s) return;
  delete ZonePanel.data();
  FreeAll(Labels);
  const RMShapeCompanions at = RMShapeCompanionsOf(*s);
  QWidget* parent = parentWidget();
  ZonePanel = new TZonePanel(parent);
  PlaceAt(ZonePanel, at.ZonePanel);
  ZonePanel->SetCaption(MeterText(s->ZoneName));
  ZonePanel->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (parent) ZonePanel->show();
  const auto texts = RMShapeInitialTexts(*s);
  const QFont font = ParentFont(this);
  for (std::size_t k = 0; k < 7; ++k) {
    Labels[k] = NewLabel(parent, at.Labels[k], MeterText(texts[k]), true, kLightGrey, font, kRMLabelGrey);
  }
}

void TRMTraceShapeA::ApplyView(const TraceShapeAView& view) {
  // A pass governs only the horizontal extent; top and height are taken from the widget as it
  // stands, so a vertical drag is kept.
  const QRect want(ScreenCoord(view.ShapeLeft), y(), ScreenSize(view.ShapeWidth), height());
  if (geometry() != want) setGeometry(want);
  for (std::size_t k = 0; k < Labels.size(); ++k) {
    TCaptionLabel* l = Labels[k].data();
    if (!l) continue;
    if (l->x() != ScreenCoord(view.LabelsLeft)) l->move(ScreenCoord(view.LabelsLeft), l->y());
    // Labels beyond the texts of the view keep the text they have.
    if (k < view.Texts.size()) l->SetText(MeterText(view.Texts[k]));
    l->SetFontColor(view.LabelColor);
  }
}

void TRMTraceShapeA::paintEvent(QPaintEvent*) {
  const TTraceShape* s = Shape();
  if (!s) return;
  Canvas c(this);
  PaintShapeFigure(c, width(), height(), s->ShapeType, s->BorderWidth, s->BorderColor, true, s->FalseColor);
}

// The new places are computed from the shape's current corner, so this has to run after the shape
// itself has moved.
void TRMTraceShapeA::MoveFollowers() { MoveLabels(Labels, RMShapeFollowers(x(), y())); }

void TRMTraceShapeA::HideCompanions() {
  if (ZonePanel) ZonePanel->hide();
  HideAll(Labels);
}

ZYM_METER_MOUSE(TRMTraceShapeA)

// ---- TFMTraceShapeA, TDCTraceShapeA -------------------------------------------------

TStackTraceShapeA::TStackTraceShapeA(QWidget* parent, MeterScreen* screen, int list, int slot)
    : QWidget(parent), MeterWidget(this, screen, list, slot) {
  resize(17, 8);
  // The constructor's own set, made without a parent: the first resize
  // places it on the shape's parent.
  const auto at = OwnStackSet();
  const auto texts = OwnStackTexts();
  const QFont font = ParentFont(this);
  for (std::size_t k = 0; k < 6; ++k) {
    Labels[k] = NewLabel(nullptr, at[k], MeterText(texts[k]), true, kLightGrey, font, kStackLabelGrey);
  }
  // The bar takes its colour from the record, or green when the slot is empty. It is the seventh
  // label, index 6, and the text loops stop before it.
  const TTraceShape* s = Shape();
  Labels[6] = NewLabel(nullptr, at[6], QString(), false, s ? s->TrueColor : kGreen, font, 0);
}

TStackTraceShapeA::~TStackTraceShapeA() { FreeAll(Labels); }

const TTraceShape* TStackTraceShapeA::Shape() const { return screen_->Meters.TraceShapeAt(list_, slot_); }

// Must run after the shape has its final size, because that size is remembered as already handled.
// Take a shape placed at 120 by 20: the resize event Qt delivers on first showing finds 120 by 20
// remembered and leaves the loaded bar width alone. Had 17 by 8 been remembered, the event would
// stretch the bar to 120.
void TStackTraceShapeA::InstallCompanions() {
  const TTraceShape* s = Shape();
  if (!s) return;
  FreeAll(Labels);
  const StackCompanions at = StackCompanionsOf(*s);
  const auto texts = StackInitialTexts(s->Family);
  QWidget* parent = parentWidget();
  const QFont font = ParentFont(this);
  for (std::size_t k = 0; k < 6; ++k) {
    Labels[k] = NewLabel(parent, at.Labels[k], MeterText(texts[k]), true, kLightGrey, font, kStackLabelGrey);
  }
  Labels[6] = NewLabel(parent, at.Bar, QString(), false, s->TrueColor, font, 0);
  // The loaded set keeps its places until the shape's size changes.
  ruledSize_ = size();
}

// Only the first six labels receive texts; the bar is moved and sized horizontally and keeps its
// top and height.
void TStackTraceShapeA::ApplyView(const TraceShapeAView& view) {
  for (std::size_t k = 0; k < 6; ++k) {
    if (Labels[k] && k < view.Texts.size()) Labels[k]->SetText(MeterText(view.Texts[k]));
  }
  if (TCaptionLabel* bar = StripBar()) {
    // A strip that comes out negative is drawn as no bar.
    const QRect want(ScreenCoord(view.BarLeft), bar->y(), ScreenSize(view.BarWidth), bar->height());
    if (bar->geometry() != want) bar->setGeometry(want);
  }
}

// The size is recorded first, so a further event with the same size does nothing. Labels that
// already have a parent are not moved to another.
void TStackTraceShapeA::ResizeRule() {
  ruledSize_ = size();
  QWidget* parent = parentWidget();
  for (auto& l : Labels) {
    if (l && !l->parentWidget() && parent) {
      // Qt hides a widget when its parent changes, so the label has to be shown again.
      l->setParent(parent);
      l->show();
    }
  }
  if (TCaptionLabel* bar = StripBar()) bar->resize(width(), bar->height());
  update();
}

void TStackTraceShapeA::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Compares the current size, not the event's old one, because an event may arrive late for a
  // size already dealt with.
  if (size() != ruledSize_) ResizeRule();
}

void TStackTraceShapeA::paintEvent(QPaintEvent*) {
  PaintLoweredPanel(this, kLightGrey);
  if (const TTraceShape* s = Shape()) PaintCenteredCaption(this, MeterText(s->ZoneName));
}

// The places depend on the labels' present heights as well as on the shape's corner.
void TStackTraceShapeA::MoveFollowers() { MoveLabels(Labels, StackLabels(x(), y(), Heights(Labels))); }

void TStackTraceShapeA::HideCompanions() { HideAll(Labels); }

ZYM_METER_MOUSE(TStackTraceShapeA)

TFMTraceShapeA::TFMTraceShapeA(QWidget* parent, MeterScreen* screen, int slot)
    : TStackTraceShapeA(parent, screen, FMTraceShapeA, slot) {}

TDCTraceShapeA::TDCTraceShapeA(QWidget* parent, MeterScreen* screen, int slot)
    : TStackTraceShapeA(parent, screen, DCTraceShapeA, slot) {}

// ---- TCircleA -------------------------------------------------------------------------

TCircleA::TCircleA(QWidget* parent, MeterScreen* screen, int slot)
    : QWidget(parent), MeterWidget(this, screen, CircleA, slot) {
  resize(17, 8);
  // The record gives the starting colour only; from here on SetPenColor decides it, and a later
  // change of the record's BorderColor does not reach the pen.
  if (const TTraceCircle* c = Circle()) penColor_ = c->BorderColor;
}

TCircleA::~TCircleA() {
  delete NameLabel.data();
  NameLabel = nullptr;
}

const TTraceCircle* TCircleA::Circle() const { return screen_->Meters.CircleAt(list_, slot_); }

void TCircleA::HideCompanions() {
  if (NameLabel) NameLabel->hide();
}

void TCircleA::InstallCompanions() {
  const TTraceCircle* c = Circle();
  if (!c) return;
  delete NameLabel.data();
  NameLabel = NewLabel(parentWidget(), CircleNameLabelOf(*c), MeterText(c->DeviceName), true, kLightGrey,
                       ParentFont(this), 0, 2);
}

void TCircleA::SetPenColor(uint32_t color) {
  if (color == penColor_) return;
  penColor_ = color;
  update();
}

// Figure type and border width are read from the record at each paint, while the colour comes from
// penColor_.
void TCircleA::paintEvent(QPaintEvent*) {
  const TTraceCircle* c = Circle();
  if (!c) return;
  Canvas canvas(this);
  PaintShapeFigure(canvas, width(), height(), c->ShapeType, c->BorderWidth, penColor_, false, 0);
}

ZYM_METER_MOUSE(TCircleA)

// ---- TLabelTraceIdA -------------------------------------------------------------------

TLabelTraceIdA::TLabelTraceIdA(QWidget* parent, MeterScreen* screen, int slot)
    : TCaptionLabel(parent), MeterWidget(this, screen, LabelTraceIdA, slot) {
  resize(17, 8);
  SetText(QString::fromLatin1(kTraceLabelCaption));
  // The font has to be set here, before InstallCompanions copies it to the companions.
  if (const TTraceLabel* l = Label()) {
    SetLook(l->Alignment, l->Transparent, kLightGrey, MeterFont(l->FontName, l->FontSize, l->FontStyle),
            l->FontColor);
  }
}

TLabelTraceIdA::~TLabelTraceIdA() { FreeAll(Labels); }

const TTraceLabel* TLabelTraceIdA::Label() const { return screen_->Meters.TraceLabelAt(list_, slot_); }

void TLabelTraceIdA::HideCompanions() { HideAll(Labels); }

void TLabelTraceIdA::InstallCompanions() {
  const TTraceLabel* l = Label();
  if (!l) return;
  FreeAll(Labels);
  const TraceLabelCompanions at = TraceLabelCompanionsOf(*l);
  QWidget* parent = parentWidget();
  // Each companion takes a copy of the label's font.
  const QFont f = font();
  for (std::size_t k = 0; k < 5; ++k) {
    Labels[k] = NewLabel(parent, at.Info[k], QString::fromLatin1(kTraceLabelInfoTexts[k]), true, kLightGrey, f,
                         l->FontColor, l->Alignment);
  }
  // Names follow the five info labels: k = 0 fills Labels[5] and k = 7 fills Labels[12], the last
  // of the thirteen.
  for (std::size_t k = 0; k < 8; ++k) {
    Labels[5 + k] =
        NewLabel(parent, at.Names[k], MeterText(l->Smallint[k].Name), true, kLightGrey, f, l->FontColor, l->Alignment);
  }
}

void TLabelTraceIdA::ApplyView(const TraceLabelAView& view) {
  SetText(MeterText(view.Caption));
  for (std::size_t k = 0; k < 5; ++k) {
    if (Labels[k]) Labels[k]->SetText(MeterText(view.Info[k]));
  }
}

// Uses the label's own height and the heights of its companions, so the places fit the sizes in
// force at the time of the drag.
void TLabelTraceIdA::MoveFollowers() {
  MoveLabels(Labels, TraceLabelFollowers(x(), y(), height(), Heights(Labels)));
}

ZYM_METER_MOUSE(TLabelTraceIdA)

// ---- factory -------------------------------------------------------------------------------

namespace {

// A new tracking widget at its record's geometry, with its companions, shown.
template <typename W>
QWidget* Installed(W* w, const TTrackingHead& h) {
  // The order matters: companions are installed once the widget has its record's size, and showing
  // comes last so that the first paint finds everything in place.
  PlaceAt(w, h);
  w->InstallCompanions();
  w->show();
  return w;
}

}  // namespace

QWidget* CreateTrackingWidget(QWidget* parent, MeterScreen* screen, int list, int slot) {
  // Checked before anything is built, so an empty slot creates neither a widget nor companions.
  const TTrackingHead* h = screen->Meters.TrackingAt(list, slot);
  if (!h) return nullptr;
  switch (list) {
    case RMTraceShapeA:
      return Installed(new TRMTraceShapeA(parent, screen, slot), *h);
    case FMTraceShapeA:
      return Installed(new TFMTraceShapeA(parent, screen, slot), *h);
    case DCTraceShapeA:
      return Installed(new TDCTraceShapeA(parent, screen, slot), *h);
    case CircleA:
      return Installed(new TCircleA(parent, screen, slot), *h);
    case LabelTraceIdA:
      return Installed(new TLabelTraceIdA(parent, screen, slot), *h);
    default:
      return nullptr;
  }
}

}  // namespace zym

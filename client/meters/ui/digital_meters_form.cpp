#include "client/meters/ui/digital_meters_form.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "client/canvas/canvas.h"
#include "client/config/client_settings.h"
#include "client/meters/tracking_pass.h"
#include "client/meters/ui/meter_widgets.h"
#include "client/meters/ui/tracking_surface.h"
#include "common/client/language_texts.h"

namespace zym {
namespace {

TDigitalMetersForm*& FormInstance() {
  static TDigitalMetersForm* form = nullptr;
  return form;
}

// The creation order of the loader: the stacking order of the objects.
constexpr int kCreationOrder[] = {LabelA, BevelA,    EditA,     RectangleA,   RectangleB,   RectangleC,
                                  ShapeA, ButtonA,   CheckBoxA, RadioButtonA, LabeledEditA, LineA};

}  // namespace

// ---- MetersCanvas ----------------------------------------------------------------

MetersCanvas::MetersCanvas(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void MetersCanvas::SetBackground(const QImage& picture) {
  background_ = picture;
  update();
}

void MetersCanvas::FitObjects() {
  QRect bounds;
  for (QObject* child : children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) bounds |= w->geometry();
  }
  setMinimumSize(std::max(0, bounds.right() + 1), std::max(0, bounds.bottom() + 1));
}

void MetersCanvas::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  if (background_.isNull()) {
    p.fillRect(e->rect(), ColorFromColorRef(kLightGrey));
  } else {
    p.drawTiledPixmap(e->rect(), QPixmap::fromImage(background_), e->rect().topLeft());
  }
  if (overlay_ && !overlay_->isNull()) p.drawImage(QPoint(-x(), -y()), *overlay_);
}

void MetersCanvas::mousePressEvent(QMouseEvent* e) {
  if (OnMousePress) OnMousePress(e);
}

bool MetersCanvas::event(QEvent* e) {
  if (e->type() == QEvent::LayoutRequest) FitObjects();
  return QWidget::event(e);
}

// ---- TDigitalMetersForm ------------------------------------------------------------

TDigitalMetersForm::TDigitalMetersForm(QWidget* owner) : QDialog(owner) {
  setObjectName("DigitalMetersForm");
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  resize(1184, 667);
  setFont(CanvasFont("Arial", 12));
  // Centred on the main window (or the screen).
  const QRect around = owner ? owner->geometry()
                             : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                 : QRect(0, 0, 1184, 667));
  move(around.center() - rect().center());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  canvas_ = new MetersCanvas(scroll_);
  canvas_->OnMousePress = [this](QMouseEvent* e) { FormMouseDown(e); };
  scroll_->setWidget(canvas_);
  // The tracking surface stays at the visible corner: a scroll repaints it.
  for (QScrollBar* bar : {scroll_->horizontalScrollBar(), scroll_->verticalScrollBar()}) {
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      if (!trackingSurface_.isNull()) canvas_->update();
    });
  }
  layout->addWidget(scroll_);

  popupMenu2_ = new QMenu(this);
  newconfig1_ = popupMenu2_->addAction(QString(), [this] { Newconfig1Click(); });
  configOpen1_ = popupMenu2_->addAction(QString(), [this] { ConfigOpen1Click(); });
  save1_ = popupMenu2_->addAction(QString(), [this] { Save1Click(); });
  saveas1_ = popupMenu2_->addAction(QString(), [this] { Saveas1Click(); });
  popupMenu2_->addSeparator();
  removeAll1_ = popupMenu2_->addAction(QString(), [this] { Removealldigitalmeters1Click(); });
  // The designer's commands come with the designer; until then they show
  // disabled.
  showTree1_ = popupMenu2_->addAction(QString());
  showTree1_->setCheckable(true);
  setSize1_ = popupMenu2_->addAction(QString());
  mobileRange1_ = popupMenu2_->addAction(QString());
  mobileRange1_->setCheckable(true);
  popupMenu2_->addSeparator();
  shiftDown1_ = popupMenu2_->addAction(QString());
  shiftUp1_ = popupMenu2_->addAction(QString());
  shiftRight1_ = popupMenu2_->addAction(QString());
  shiftLeft1_ = popupMenu2_->addAction(QString());
  for (QAction* a : {showTree1_, setSize1_, mobileRange1_, shiftDown1_, shiftUp1_, shiftRight1_, shiftLeft1_}) {
    a->setEnabled(false);
  }
  SetCaptions();
}

TDigitalMetersForm::~TDigitalMetersForm() {
  for (auto& w : widgets_) delete w.data();
  if (FormInstance() == this) FormInstance() = nullptr;
}

void TDigitalMetersForm::SetCaptions() {
  const TLangStr& t = CurrentLangStr();
  if (screen_.LayoutFileName.empty()) setWindowTitle(MeterText(t.Label[69]));
  newconfig1_->setText(MeterText(t.Label[622]));
  configOpen1_->setText(MeterText(t.Popu[70] + "..."));
  save1_->setText(MeterText(t.Popu[71]));
  saveas1_->setText(MeterText(t.Popu[72] + "..."));
  removeAll1_->setText(MeterText(t.Popu[73]));
  showTree1_->setText(MeterText(t.Popu[74]));
  setSize1_->setText(MeterText(t.Message[88] + "..."));
  mobileRange1_->setText(MeterText(t.Label[769]));
  shiftDown1_->setText(MeterText(t.File[1]));
  shiftUp1_->setText(MeterText(t.File[2]));
  shiftRight1_->setText(MeterText(t.File[3]));
  shiftLeft1_->setText(MeterText(t.File[6]));
}

bool TDigitalMetersForm::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QDialog::event(e);
}

void TDigitalMetersForm::FormActivate() {
  SetCaptions();
  if (!LayoutSearched) {
    const std::string path = FindDefaultLayout();
    LayoutOpened = !path.empty() && DigitalMetersOpen(screen_, *this, path);
    LayoutSearched = true;
  }
}

void TDigitalMetersForm::FormMouseDown(QMouseEvent* e) {
  const QPoint global = QCursor::pos();
  if (e->button() != Qt::RightButton) return;
  popupMenu2_->popup(global);
}

void TDigitalMetersForm::Newconfig1Click() { zym::Newconfig1Click(screen_, *this); }

void TDigitalMetersForm::ConfigOpen1Click() { zym::ConfigOpen1Click(screen_, *this, DirDmc); }

void TDigitalMetersForm::Save1Click() { zym::Save1Click(screen_, *this); }

void TDigitalMetersForm::Saveas1Click() { zym::Saveas1Click(screen_, *this); }

void TDigitalMetersForm::Removealldigitalmeters1Click() { zym::Removealldigitalmeters1Click(screen_, *this); }

WindowPlace TDigitalMetersForm::Place() const {
  const QRect g = geometry();
  return {g.top(), g.left(), g.height(), g.width()};
}

void TDigitalMetersForm::SetPlace(const WindowPlace& p) {
  setGeometry(p.Left, p.Top, std::max(p.Width, 0), std::max(p.Height, 0));
}

int TDigitalMetersForm::ScrollX() const {
  const QScrollBar* b = scroll_->horizontalScrollBar();
  return b && b->isVisible() ? b->value() : 0;
}

int TDigitalMetersForm::ScrollY() const {
  const QScrollBar* b = scroll_->verticalScrollBar();
  return b && b->isVisible() ? b->value() : 0;
}

bool TDigitalMetersForm::SetBackground(const std::string& picture, std::string* error) {
  // The brush drops its picture first: a picture that fails leaves the plain colour.
  canvas_->SetBackground(QImage());
  if (picture.empty()) return true;
  QImageReader reader(QString::fromStdString(picture));
  QImage image;
  if (!reader.read(&image)) {
    if (error) *error = reader.errorString().toStdString();
    return false;
  }
  canvas_->SetBackground(image);
  return true;
}

void TDigitalMetersForm::SetCaption(const std::string& caption) { setWindowTitle(MeterText(caption)); }

bool TDigitalMetersForm::AskOverwrite(const std::string& path) {
  const QString text = tr("%1 already exists.\nDo you want to replace it?").arg(QString::fromStdString(path));
  return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void TDigitalMetersForm::PrepareTrackingSurface() {
  // A new surface for every load: nothing of the previous one is shown.
  trackingSurface_ = QImage();
  canvas_->SetOverlay(nullptr);
}

TrackingLayout TDigitalMetersForm::TrackingLayoutOfScreen() const {
  return TakeTrackingLayout(screen_.Meters, screen_.BTrackingPresent);
}

void TDigitalMetersForm::ApplyTrackingPicture(const TrackingPicture& picture) {
  if (!screen_.BTrackingPresent || picture.Generation != screen_.Meters.Generation()) return;
  const QSize size = scroll_->viewport()->size();
  if (trackingSurface_.size() != size) trackingSurface_ = QImage(size, QImage::Format_RGB32);
  PaintTrackingSurface(picture, trackingSurface_);
  canvas_->SetOverlay(&trackingSurface_);
}

void TDigitalMetersForm::MetersChanged() {
  trackingSurface_ = QImage();
  canvas_->SetOverlay(nullptr);
  for (auto& w : widgets_) delete w.data();
  widgets_.clear();
  for (const int list : kCreationOrder) {
    for (int n = 0; n < screen_.Meters.Count(list); ++n) {
      if (QWidget* w = CreateMeterWidget(canvas_, &screen_, list, n)) widgets_.emplace_back(w);
    }
  }
  canvas_->FitObjects();
  canvas_->update();
}

QWidget* TDigitalMetersForm::WidgetOf(int list, int slot) const {
  for (const auto& w : widgets_) {
    auto* m = dynamic_cast<MeterWidget*>(w.data());
    if (m && m->List() == list && m->Slot() == slot) return w.data();
  }
  return nullptr;
}

TDigitalMetersForm* DigitalMetersForm() { return FormInstance(); }

TDigitalMetersForm* CreateDigitalMetersForm(QWidget* owner) {
  if (!FormInstance()) FormInstance() = new TDigitalMetersForm(owner);
  return FormInstance();
}

void ShowDigitalMeters(QWidget* owner) {
  TDigitalMetersForm* form = CreateDigitalMetersForm(owner);
  form->exec();
}

}  // namespace zym

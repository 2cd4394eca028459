/*
 * Runs the operator screen, from its scrollable canvas and popup menu to the live values in its
 * widgets. Changes to the meter lists rebuild or sync widgets and publish new bindings; the
 * refresh pass works from these and posts a queued call that applies its results on the window
 * thread. The generation number of the lists ties both sides together, so a tracking picture made
 * for older lists is dropped. Closing can take two steps: a request is refused while feed threads
 * run, and a timer repeats the close once they have ended.
 */
#include "client/meters/ui/digital_meters_form.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "client/controls/ui/modal_loops.h"
#include "client/canvas/canvas.h"
#include "client/config/client_settings.h"
#include "client/meters/tracking_pass.h"
#include "client/meters/tracking_refresh.h"
#include "client/meters/ui/meter_designer_window.h"
#include "client/meters/ui/meter_property_window.h"
#include "client/meters/ui/meter_widgets.h"
#include "client/meters/ui/tracking_surface.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "platform/local_bus.h"

namespace zym {
namespace {

// Returns the pointer by reference, so creation can set it and the destructor can clear it through
// the same call.
TDigitalMetersForm*& FormInstance() {
  static TDigitalMetersForm* form = nullptr;
  return form;
}

// The creation order of the loader: the stacking order of the objects.
constexpr int kCreationOrder[] = {LabelA,       BevelA,        EditA,         RectangleA, RectangleB,
                                  RectangleC,   ShapeA,        ButtonA,       CheckBoxA,  RadioButtonA,
                                  LabeledEditA, LineA,         RMTraceShapeA, FMTraceShapeA, DCTraceShapeA,
                                  CircleA,      LabelTraceIdA};

}  // namespace

// ---- MetersCanvas ----------------------------------------------------------------

MetersCanvas::MetersCanvas(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void MetersCanvas::SetBackground(const QImage& picture) {
  background_ = picture;
  update();
}

// Children count whether visible or not. A child at x 100 that is 50 wide has right() 149 and asks
// for a minimum width of 150; the empty-screen hint alone asks for 576 by 76. With no children the
// null rectangle's right() is -1, which gives 0.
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
    // The offset keeps the tiles anchored at the canvas origin in partial repaints: for a picture
    // 128 wide, a repaint starting at x 300 begins with picture column 44.
    p.drawTiledPixmap(e->rect(), QPixmap::fromImage(background_), e->rect().topLeft());
  }
  // Scrolling moves the canvas to negative positions, so -x(), -y() is the visible corner in
  // canvas coordinates: scrolled right by 200, x() is -200 and the overlay is drawn at 200.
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
  // Uses the size set by resize() above: rect().center() is (591, 333), so around a centre of
  // (800, 450) the form goes to (209, 117).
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
  panes_ = new QSplitter(Qt::Horizontal, this);
  panes_->setChildrenCollapsible(true);
  panes_->addWidget(scroll_);
  layout->addWidget(panes_);

  // The actions are made without text; SetCaptions fills them in, here and again at each
  // activation.
  popupMenu2_ = new QMenu(this);
  newconfig1_ = popupMenu2_->addAction(QString(), [this] { Newconfig1Click(); });
  configOpen1_ = popupMenu2_->addAction(QString(), [this] { ConfigOpen1Click(); });
  save1_ = popupMenu2_->addAction(QString(), [this] { Save1Click(); });
  saveas1_ = popupMenu2_->addAction(QString(), [this] { Saveas1Click(); });
  popupMenu2_->addSeparator();
  removeAll1_ = popupMenu2_->addAction(QString(), [this] { Removealldigitalmeters1Click(); });
  // The designer's commands (meter_designer_window.cpp).
  showTree1_ = popupMenu2_->addAction(QString(), [this] { ShowsignaltreeOnOff1Click(*this); });
  showTree1_->setObjectName("ShowsignaltreeOnOff1");
  showTree1_->setCheckable(true);
  setSize1_ = popupMenu2_->addAction(QString(), [this] { Setheightandwidth1Click(*this); });
  setSize1_->setObjectName("Setheightandwidth1");
  mobileRange1_ = popupMenu2_->addAction(QString(), [this] { ShowmobilescreenrangeOnOff1Click(*this); });
  mobileRange1_->setObjectName("ShowmobilescreenrangeOnOff1");
  mobileRange1_->setCheckable(true);
  popupMenu2_->addSeparator();
  shiftDown1_ = popupMenu2_->addAction(QString(), [this] { MoveMeters(*this, 0, 5); });
  shiftDown1_->setObjectName("Shiftdown5mil1");
  shiftUp1_ = popupMenu2_->addAction(QString(), [this] { MoveMeters(*this, 0, -5); });
  shiftRight1_ = popupMenu2_->addAction(QString(), [this] { MoveMeters(*this, 5, 0); });
  shiftLeft1_ = popupMenu2_->addAction(QString(), [this] { MoveMeters(*this, -5, 0); });
  shiftUp1_->setObjectName("Shiftup5mil1");
  shiftRight1_->setObjectName("Shiftright5mil1");
  shiftLeft1_->setObjectName("Shiftleft5mil1");
  popupMenu2_->setObjectName("PopupMenu2");
  popupMenu2_->menuAction()->setObjectName("Screen1");
  // The signal tree can be shown or hidden by other means than this action, so the tick is read
  // from the tree itself just before the menu opens.
  connect(popupMenu2_, &QMenu::aboutToShow, this,
          [this] { showTree1_->setChecked(VarTreeOf(*this) && VarTreeOf(*this)->isVisible()); });
  // Without a layout the screen says how to reach its menu.
  emptyHint_ = new QLabel(canvas_);
  emptyHint_->setObjectName("EmptyScreenHint");
  emptyHint_->setWordWrap(true);
  emptyHint_->setGeometry(16, 16, 560, 60);
  // Lets a right press on the hint text reach the canvas below, which opens the menu the hint
  // speaks of.
  emptyHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetCaptions();

  // The live side: the feeds, the refresh pass and its hand-over to this
  // thread, the operator writes, the closing watch.
  feed_ = std::make_unique<MetersFeed>(buffer_);
  // Built from *feed_, so the feed has to exist first.
  refresher_ = std::make_unique<MeterRefresher>(*feed_);
  // Tracking: its pass follows the plain kinds on the refresh thread.
  trackingStep_ = std::make_unique<TrackingRefreshStep>();
  refresher_->SetPassStep(trackingStep_->AsPassStep());
  feed_->RegisterMessages();
  MeterFeedHooks hooks;
  // Joins the two halves: when the feed calls this hook, one refresh pass runs.
  hooks.Refresh = [this] { refresher_->Pass(); };
  feed_->SetHooks(std::move(hooks));
  // The refresh thread posts the call by name, not as a lambda: a slot
  // object made on that thread and freed on this one is handed over through
  // Qt's event queue, whose lock the thread sanitizer cannot see.
  refresher_->SetResultPoster([this] { QMetaObject::invokeMethod(this, "ApplyPendingResults", Qt::QueuedConnection); });
  // The hook captures nothing of the form, and it looks up the current connection configuration at
  // each write instead of keeping the one in use now.
  SetSignalWriteHook([](int16_t connectionNo, int16_t channel, const std::string& text) {
    TheWriteBackImages().Write(*CurrentConnectionConfig(), connectionNo, channel, text);
  });
  timer1_ = new QTimer(this);
  // Ticks from construction on, also while the form is hidden; Timer1Timer therefore checks
  // visibility before it closes anything.
  timer1_->setInterval(100);
  connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  timer1_->start();
  ListenOnBus();
}

TDigitalMetersForm::~TDigitalMetersForm() {
  if (TfrmProperty* editor = PropertyEditorOf(*this)) editor->DetachFromForm();
  // The threads end before anything they reach goes.
  feed_->RequestClose();
  feed_->Close();
  // The poster captures this form, so it is dropped before the form's members go.
  refresher_->SetResultPoster(nullptr);
  // The widgets were created with the address of screen_. Left to Qt they would be deleted as
  // children by the base class, after screen_ is gone. A QPointer whose widget has already gone is
  // null, and deleting null does nothing.
  for (auto& w : widgets_) delete w.data();
  // A form can also be constructed directly; destroying such a one must not clear the shared
  // instance.
  if (FormInstance() == this) FormInstance() = nullptr;
}

void TDigitalMetersForm::SetCaptions() {
  const TLangStr& t = CurrentLangStr();
  // Once a layout file is named, the title belongs to the layout and a later activation leaves it
  // alone.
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
  popupMenu2_->setTitle(MeterText(t.Label[kScreenMenuLabel]));
  emptyHint_->setText(MeterText(t.Label[kEmptyScreenLabel]));
  ShowEmptyHint();
}

// Both conditions are needed: a layout file without objects is not an empty screen, and neither
// are new objects that have no file yet.
bool TDigitalMetersForm::ScreenEmpty() const { return widgets_.empty() && screen_.LayoutFileName.empty(); }

void TDigitalMetersForm::ShowEmptyHint() { emptyHint_->setVisible(ScreenEmpty()); }

void TDigitalMetersForm::PopupScreenMenu(const QPoint& global) { popupMenu2_->popup(global); }

// Activation also comes when the user returns from another window or a message box, so
// FormActivate has to bear being run repeatedly.
bool TDigitalMetersForm::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QDialog::event(e);
}

void TDigitalMetersForm::FormActivate() {
  SetCaptions();
  if (!requestedLayout_.empty()) {
    // The layout asked for stands in for the default one; one that cannot be
    // opened says why and leaves the screen empty.
    const std::string path = std::exchange(requestedLayout_, std::string());
    LayoutOpened = DigitalMetersOpen(screen_, *this, path);
    // Set whether or not the requested layout opened, so a later activation does not load the
    // default layout over it.
    LayoutSearched = true;
    ShowEmptyHint();
  } else if (!LayoutSearched) {
    const std::string path = FindDefaultLayout();
    // An empty path means no default layout was found; the open is then skipped and LayoutOpened
    // is false.
    LayoutOpened = !path.empty() && DigitalMetersOpen(screen_, *this, path);
    LayoutSearched = true;
    ShowEmptyHint();
  }
  StartDigitalMetersThread();
}

void TDigitalMetersForm::showEvent(QShowEvent* e) {
  ShowMeterDesigner(*this);
  FormShow();
  QDialog::showEvent(e);
}

// Showing precedes activation, so the frame layout and the snapshot folders are set before
// FormActivate starts the feed threads.
void TDigitalMetersForm::FormShow() {
  feed_->SetLayout(ComputeMeterFrameLayout(CurrentConnectionConfig()));
  feed_->SetSnapshotFolders(ServerDataDir, ProgramDir);
  PublishBindings();
}

void TDigitalMetersForm::StartDigitalMetersThread() {
  // The copy thread reads the newest slot from the IndexMap (mapped once
  // per process; the main window's online link maps the same one).
  CreateIndexMap(MapRole::Reader);
  // Published before the start, so that the first pass already works from the lists as they are
  // now.
  PublishBindings();
  feed_->Start();
}

bool TDigitalMetersForm::FormCloseQuery() { return feed_->RequestClose(); }

void TDigitalMetersForm::FormClose() {
  feed_->Close();
  // A result of the last pass may still wait; the next showing starts afresh.
  refresher_->TakeResults();
}


void TDigitalMetersForm::done(int r) {
  // Every way of closing the dialog (close button, Escape, a command) passes
  // here: refused while a feed thread runs, granted by Timer1 later.
  if (!FormCloseQuery()) return;
  FormClose();
  // The base call hides the dialog and ends its modal loop. It comes after FormClose so that the
  // feed threads have been joined before the caller of the modal loop goes on.
  QDialog::done(r);
}

void TDigitalMetersForm::Timer1Timer() {
  // Catches list changes that came without MetersChanged or MeterEdited; with those the generation
  // has already been published.
  if (screen_.Meters.Generation() != publishedGeneration_) PublishBindings();
  // close() leads through QDialog's reject to done(), where the request is now granted because no
  // feed thread runs.
  if (feed_->Closing.load() && !feed_->Running() && isVisible()) close();
}

// The generation is noted and both tables are taken from the same lists in one call on the window
// thread, so the plain and the tracking bindings belong together. The stored number starts as all
// ones, which makes the first comparison differ from an ordinary count.
void TDigitalMetersForm::PublishBindings() {
  publishedGeneration_ = screen_.Meters.Generation();
  refresher_->PublishBindings(BuildMeterBindings(screen_.Meters));
  trackingStep_->Publish(TrackingLayoutOfScreen());
}

void TDigitalMetersForm::ApplyPendingResults() {
  const MeterResultsPtr results = refresher_->TakeResults();
  // Nothing waits when FormClose has already emptied the list while this call was still queued.
  if (!results) return;
  // Results of a pass over older lists can still arrive here; publishing first lets the next pass
  // use the new ones without waiting for the timer.
  if (screen_.Meters.Generation() != publishedGeneration_) PublishBindings();
  if (ApplyMeterResults(*results, screen_, byList_)) ++applied_;
  if (const TrackingPicture* picture = TrackingPictureOf(*results)) ApplyTrackingPicture(*picture);
}

bool TDigitalMetersForm::HandleBusMessage(uint32_t id, uint32_t wParam, uint32_t lParam) {
  return feed_->HandleBusMessage(id, wParam, lParam);
}

void TDigitalMetersForm::ListenOnBus() {
  bus_ = std::make_unique<platform::BusListener>();
  // If listening fails, no notifier is made and the form works on; messages can still enter
  // through HandleBusMessage.
  if (!bus_->Listen("TDigitalMetersForm")) return;
  bus_->SetHandlers(
      [this](uint32_t id, const platform::BusDatagram& m) { HandleBusMessage(id, m.value1, m.value2); }, {});
  // Watching the descriptor in Qt's event loop makes the bus handlers run on the window thread, so
  // they need no hand-over of their own.
  busNotifier_ = new QSocketNotifier(bus_->fd(), QSocketNotifier::Read, this);
  connect(busNotifier_, &QSocketNotifier::activated, this, [this] { bus_->DispatchPending(); });
}

void TDigitalMetersForm::FormMouseDown(QMouseEvent* e) {
  const QPoint global = QCursor::pos();
  if (e->button() != Qt::RightButton) return;
  showTree1_->setChecked(VarTreeOf(*this) && VarTreeOf(*this)->isVisible());
  popupMenu2_->popup(global);
}

// The zym:: prefix is needed here and in the four handlers below: the bare name would find the
// member itself, which hides the free function.
void TDigitalMetersForm::Newconfig1Click() { zym::Newconfig1Click(screen_, *this); }

void TDigitalMetersForm::ConfigOpen1Click() { zym::ConfigOpen1Click(screen_, *this, DirDmc); }

void TDigitalMetersForm::Save1Click() { zym::Save1Click(screen_, *this); }

void TDigitalMetersForm::Saveas1Click() { zym::Saveas1Click(screen_, *this); }

void TDigitalMetersForm::Removealldigitalmeters1Click() { zym::Removealldigitalmeters1Click(screen_, *this); }

// The values follow the order top, left, height, width, unlike setGeometry. geometry() leaves out
// the window frame, as setGeometry does, so saving and restoring a place does not shift the
// window.
WindowPlace TDigitalMetersForm::Place() const {
  const QRect g = geometry();
  return {g.top(), g.left(), g.height(), g.width()};
}

void TDigitalMetersForm::SetPlace(const WindowPlace& p) {
  setGeometry(p.Left, p.Top, std::max(p.Width, 0), std::max(p.Height, 0));
}

// A hidden bar counts as unscrolled. isVisible() is also false while the form itself is hidden, so
// the result is 0 then too.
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
  // No picture name is a success and leaves the plain colour.
  if (picture.empty()) return true;
  // A reader is used instead of loading the QImage directly because it can tell why a file failed.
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
  QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
  // With No as the default, pressing Enter without reading keeps the existing file.
  box.setDefaultButton(QMessageBox::No);
  return ExecModal(box) == QMessageBox::Yes;
}

bool TDigitalMetersForm::AskDiscardChanges() {
  const QString text = tr("The meters were changed since the layout was saved.\nDo you want to give up the changes?");
  QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
  // Here too Enter keeps what is there: the changes stay unless Yes is chosen.
  box.setDefaultButton(QMessageBox::No);
  return ExecModal(box) == QMessageBox::Yes;
}

void TDigitalMetersForm::keyPressEvent(QKeyEvent* e) {
  // The menu key (or Shift+F10) opens the screen menu whatever covers the view.
  if (e->key() == Qt::Key_Menu || (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier)) {
    e->accept();
    // A key press carries no useful position, so the menu opens 8 pixels inside the visible
    // corner, wherever the view is scrolled.
    PopupScreenMenu(scroll_->viewport()->mapToGlobal(QPoint(8, 8)));
    return;
  }
  // An operator screen stays on Escape; an empty one, opened without a
  // layout, closes like any dialog.
  if (e->key() == Qt::Key_Escape && !ScreenEmpty()) {
    // Returning without the base call keeps the dialog open, since QDialog would reject on Escape;
    // accepting also stops the key from passing on to a parent.
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TDigitalMetersForm::PrepareTrackingSurface() {
  // A new surface for every load: nothing of the previous one is shown.
  trackingSurface_ = QImage();
  // The canvas holds the address of trackingSurface_, not a copy; taking it away also asks for a
  // repaint, which removes the old picture from the screen.
  canvas_->SetOverlay(nullptr);
}

TrackingLayout TDigitalMetersForm::TrackingLayoutOfScreen() const {
  return TakeTrackingLayout(screen_.Meters, screen_.BTrackingPresent);
}

void TDigitalMetersForm::ApplyTrackingPicture(const TrackingPicture& picture) {
  // Slot numbers in a picture of another generation may now mean other objects, so neither its
  // views nor its surface are used.
  if (picture.Generation != screen_.Meters.Generation()) return;
  // The on-screen objects take their views whether or not a surface is drawn.
  ApplyTrackingAViews(picture.A, byList_);
  if (!screen_.BTrackingPresent) return;
  const QSize size = scroll_->viewport()->size();
  // The image is reallocated when the viewport size has changed and otherwise painted over in
  // place.
  if (trackingSurface_.size() != size) trackingSurface_ = QImage(size, QImage::Format_RGB32);
  PaintTrackingSurface(picture, trackingSurface_);
  // The address is the same each time; the call is still needed because it triggers the repaint.
  canvas_->SetOverlay(&trackingSurface_);
}

void TDigitalMetersForm::MetersChanged() {
  trackingSurface_ = QImage();
  canvas_->SetOverlay(nullptr);
  // A rebuild may run inside an event delivered to one of the widgets (a
  // press whose focus change ends an edit): they leave the screen now and
  // go once that event is over.
  for (auto& w : widgets_) {
    // A QPointer whose widget has already gone fails the cast and the test below, and is passed
    // over.
    if (auto* m = dynamic_cast<MeterWidget*>(w.data())) m->Retire();
    else if (w) w->deleteLater();
  }
  widgets_.clear();
  // The rows must not keep pointers to widgets that are about to be deleted.
  for (auto& row : byList_) row.clear();
  // Qt stacks a later sibling above the earlier ones, so LabelA objects lie at the bottom and
  // LabelTraceIdA objects on top.
  for (const int list : kCreationOrder) {
    auto& row = byList_[static_cast<std::size_t>(list)];
    // One entry per slot, null where no widget is made, so a slot number indexes the row directly:
    // three slots with the middle one empty give widget, null, widget. A negative count is cut to
    // 0, as the cast would turn it into a huge size.
    row.resize(static_cast<std::size_t>(std::max(screen_.Meters.Count(list), 0)));
    for (int n = 0; n < screen_.Meters.Count(list); ++n) {
      if (QWidget* w = CreateMeterWidget(canvas_, &screen_, list, n)) {
        widgets_.emplace_back(w);
        row[static_cast<std::size_t>(n)] = w;
      }
    }
  }
  PublishBindings();
  ShowEmptyHint();
  canvas_->FitObjects();
  canvas_->update();
}

void TDigitalMetersForm::MeterEdited(int list, int slot) {
  // A slot without a widget makes the cast give null; its bindings are still published below,
  // because the refresh may read the record all the same.
  if (auto* m = dynamic_cast<MeterWidget*>(WidgetOf(list, slot))) m->SyncFromRecord();
  PublishBindings();
  // The edit may have moved or resized the object, so the scroll range is worked out again.
  canvas_->FitObjects();
}

QWidget* TDigitalMetersForm::WidgetOf(int list, int slot) const { return MeterWidgetAt(byList_, list, slot); }

TDigitalMetersForm* DigitalMetersForm() { return FormInstance(); }

// The owner counts for the call that creates the form; later calls return the existing form and
// ignore theirs.
TDigitalMetersForm* CreateDigitalMetersForm(QWidget* owner) {
  if (!FormInstance()) FormInstance() = new TDigitalMetersForm(owner);
  return FormInstance();
}

void ShowDigitalMeters(QWidget* owner, const std::string& layout) {
  TDigitalMetersForm* form = CreateDigitalMetersForm(owner);
  // Has to come before the modal loop, since the form is activated inside it and takes the
  // requested path there.
  if (!layout.empty()) form->OpenLayoutAtActivation(layout);
  ExecModal(*form);
}

// The destructor resets the shared pointer, so the form can be created anew; without a form this
// deletes null and does nothing.
void DestroyDigitalMetersForm() { delete FormInstance(); }

}  // namespace zym

// TDigitalMetersForm: the operator screen of meter objects and its designer.
// A modal dialog, created once by the main window's launcher; the screen is
// a widget in a scroll area that grows to hold every object, so object
// positions are those of the unscrolled screen. While it is open its feed
// threads keep the online buffer current and the refresh pass computes
// what every meter shows; the results are applied here, on the window
// thread (one queued call at a time).
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "client/meters/layout_commands.h"
#include "client/meters/meter_feed.h"
#include "client/meters/meter_refresh.h"
#include "client/meters/ui/meter_apply.h"
#include "common/workspace_lock.h"

namespace zym::platform {
class BusListener;
}
class QSocketNotifier;
class QTimer;

class QAction;
class QLabel;
class QMenu;
class QPoint;
class QScrollArea;
class QSplitter;

namespace zym {

struct TrackingLayout;
struct TrackingPicture;
class TrackingRefreshStep;

// The screen under the meters: tiles the background picture (else light
// grey) and grows to hold every object.
class MetersCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit MetersCanvas(QWidget* parent);
  void SetBackground(const QImage& picture);
  const QImage& Background() const { return background_; }
  // Grows (or shrinks back to the viewport) to hold every child.
  void FitObjects();
  std::function<void(QMouseEvent*)> OnMousePress;
  // The tracking surface, shown at the visible top-left corner over the
  // background and under the meters; nullptr or a null image: none.
  void SetOverlay(const QImage* overlay) {
    overlay_ = overlay;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  bool event(QEvent*) override;

 private:
  QImage background_;
  const QImage* overlay_ = nullptr;
};

class TDigitalMetersForm : public QDialog, public LayoutHost {
  Q_OBJECT
 public:
  explicit TDigitalMetersForm(QWidget* owner = nullptr);
  ~TDigitalMetersForm() override;

  MeterScreen& Screen() { return screen_; }
  MetersCanvas* Canvas() const { return canvas_; }
  QScrollArea* ScrollArea() const { return scroll_; }
  QMenu* PopupMenu2() const { return popupMenu2_; }
  // The screen menu at a global point (a right press on the screen, the menu
  // key, the object menu's "Screen" item).
  void PopupScreenMenu(const QPoint& global);
  // No layout is shown and no object made: the screen shows how to go on and
  // Escape closes it.
  bool ScreenEmpty() const;
  QLabel* EmptyScreenHint() const { return emptyHint_; }
  // The meter widgets in creation order.
  const std::vector<QPointer<QWidget>>& MeterWidgets() const { return widgets_; }
  // The widget of a slot (for selection and the property editor): the plain
  // kinds and the set-A tracking kinds (TRMTraceShapeA, TFMTraceShapeA,
  // TDCTraceShapeA, TCircleA, TLabelTraceIdA of tracking_widgets.h; each a
  // MeterWidget). nullptr for an empty slot and the kinds without widgets.
  QWidget* WidgetOf(int list, int slot) const;

  // ---- Designer panes (meter_designer_window.cpp) ---------------------------
  // From the left: the screen, the property editor's pane, the signal tree's
  // pane; the designer fills the two panes at the first show.
  QSplitter* Panes() const { return panes_; }

  // ---- Tracking surface (window thread) -------------------------------------
  // The live refresh pass takes what it reads of the tracking objects with
  // TrackingLayoutOfScreen whenever Screen().Meters.Generation() changed,
  // runs TrackingPass::Refresh on its worker at its steps 2 and 3, and hands
  // the picture back here through ApplyTrackingPicture. The surface is
  // painted at the visible size (fill, then the picture) and shown fixed at
  // the visible top-left corner. A picture of another generation is
  // dropped; the set-A objects take its views (picture.A) whether or not the
  // layout holds B tracking kinds, the surface only when it does.
  TrackingLayout TrackingLayoutOfScreen() const;
  void ApplyTrackingPicture(const TrackingPicture& picture);
  const QImage& TrackingSurfaceImage() const { return trackingSurface_; }

  bool LayoutSearched = false;
  bool LayoutOpened = false;

  // Activation: captions, then once per run the layout asked for with
  // OpenLayoutAtActivation, else the default layout.
  void FormActivate();
  // The layout to open at the next activation in place of the default one
  // (the file named on the command line).
  void OpenLayoutAtActivation(const std::string& path) { requestedLayout_ = path; }
  void FormMouseDown(QMouseEvent* e);
  void Newconfig1Click();
  void ConfigOpen1Click() EXCLUDES(WorkspaceMutex);
  void Save1Click() EXCLUDES(WorkspaceMutex);
  void Saveas1Click() EXCLUDES(WorkspaceMutex);
  void Removealldigitalmeters1Click();

  // LayoutHost
  WindowPlace Place() const override;
  void SetPlace(const WindowPlace& place) override;
  int ScrollX() const override;
  int ScrollY() const override;
  void PrepareTrackingSurface() override;
  bool SetBackground(const std::string& picture, std::string* error) override;
  void SetCaption(const std::string& caption) override;
  bool AskOverwrite(const std::string& path) EXCLUDES(WorkspaceMutex) override;
  bool AskDiscardChanges() EXCLUDES(WorkspaceMutex) override;
  // Rebuilds every widget from the lists (the old ones go once the event
  // being delivered is over).
  void MetersChanged() override;
  // One object's record was edited (the property editor): its widget shows
  // the record in place, the refresh reads the new bindings. No widget is
  // made or deleted.
  void MeterEdited(int list, int slot);

  // ---- the live side ----
  MetersFeed& Feed() { return *feed_; }
  MeterRefresher& Refresher() { return *refresher_; }
  const MeterWidgetTable& WidgetTable() const { return byList_; }
  // Showing: the frame starts of the configuration in use.
  void FormShow();
  // Starts each feed thread that is not running (every activation).
  void StartDigitalMetersThread();
  bool Running() const { return feed_->Running(); }
  // The close request: Closing and both stop flags; refused while a feed
  // thread runs (Timer1 closes the form once both have ended).
  bool FormCloseQuery();
  // The close: joins both threads, clears Closing.
  void FormClose();
  // Every 100 ms: a new binding table when the lists changed; the delayed
  // close.
  void Timer1Timer();
  // Applies the waiting result list, if any. Posted by name from the refresh
  // thread: Qt then makes and frees the queued call itself.
  Q_INVOKABLE void ApplyPendingResults();
  // A registered message from the bus (the form's own listener, or passed on
  // by another window).
  bool HandleBusMessage(uint32_t id, uint32_t wParam, uint32_t lParam);
  QTimer* Timer1() const { return timer1_; }
  int AppliedResults() const { return applied_; }

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
  // Escape belongs to the designer's controls; the operator screen stays.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void SetCaptions();
  void ShowEmptyHint();
  static constexpr int kScreenMenuLabel = 867;
  static constexpr int kEmptyScreenLabel = 868;
  QLabel* emptyHint_ = nullptr;
  std::string requestedLayout_;
  void PublishBindings();
  void ListenOnBus();
  MeterScreen screen_;
  QScrollArea* scroll_ = nullptr;
  QSplitter* panes_ = nullptr;
  MetersCanvas* canvas_ = nullptr;
  QMenu* popupMenu2_ = nullptr;
  QImage trackingSurface_;  // the tracking surface; null: none
  QAction* newconfig1_ = nullptr;
  QAction* configOpen1_ = nullptr;
  QAction* save1_ = nullptr;
  QAction* saveas1_ = nullptr;
  QAction* removeAll1_ = nullptr;
  QAction* showTree1_ = nullptr;
  QAction* setSize1_ = nullptr;
  QAction* mobileRange1_ = nullptr;
  QAction* shiftDown1_ = nullptr;
  QAction* shiftUp1_ = nullptr;
  QAction* shiftRight1_ = nullptr;
  QAction* shiftLeft1_ = nullptr;
  std::vector<QPointer<QWidget>> widgets_;
  MeterWidgetTable byList_;
  SnapshotBuffer buffer_;
  std::unique_ptr<MetersFeed> feed_;
  std::unique_ptr<MeterRefresher> refresher_;
  uint64_t publishedGeneration_ = ~uint64_t{0};
  QTimer* timer1_ = nullptr;
  std::unique_ptr<platform::BusListener> bus_;
  QSocketNotifier* busNotifier_ = nullptr;
  int applied_ = 0;
  bool closeGranted_ = false;
  // ---- Tracking step of the live refresh (published with the bindings) ----
  std::unique_ptr<TrackingRefreshStep> trackingStep_;
};

// The form, created on first use with `owner` and kept for the run; nullptr
// before that.
TDigitalMetersForm* DigitalMetersForm();
TDigitalMetersForm* CreateDigitalMetersForm(QWidget* owner);
// What the main window's "Digital meters" command does: creates the form
// once and shows it modally; with `layout`, that layout opens in it.
void ShowDigitalMeters(QWidget* owner, const std::string& layout = {}) EXCLUDES(WorkspaceMutex);
// Ends the form with its feed threads (the program's end); the next
// ShowDigitalMeters makes a new one.
void DestroyDigitalMetersForm();

}  // namespace zym

// TDigitalMetersForm: the operator screen of meter objects and its designer.
// A modal dialog, created once by the main window's launcher; the screen is
// a widget in a scroll area that grows to hold every object, so object
// positions are those of the unscrolled screen. The live feed is a later
// step: the widgets show their records until it sets their values.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <vector>

#include "client/meters/layout_commands.h"

class QAction;
class QMenu;
class QScrollArea;

namespace zym {

struct TrackingLayout;
struct TrackingPicture;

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
  // The meter widgets in creation order.
  const std::vector<QPointer<QWidget>>& MeterWidgets() const { return widgets_; }
  QWidget* WidgetOf(int list, int slot) const;

  // ---- Tracking surface (window thread) -------------------------------------
  // The live refresh pass takes what it reads of the tracking objects with
  // TrackingLayoutOfScreen whenever Screen().Meters.Generation() changed,
  // runs TrackingPass::Refresh on its worker at its steps 2 and 3, and hands
  // the picture back here through ApplyTrackingPicture. The surface is
  // painted at the visible size (fill, then the picture) and shown fixed at
  // the visible top-left corner. A picture of another generation, or one
  // arriving while the layout holds no B tracking kinds, is dropped.
  TrackingLayout TrackingLayoutOfScreen() const;
  void ApplyTrackingPicture(const TrackingPicture& picture);
  const QImage& TrackingSurfaceImage() const { return trackingSurface_; }

  bool LayoutSearched = false;
  bool LayoutOpened = false;

  // Activation: captions, then the default layout once per run.
  void FormActivate();
  void FormMouseDown(QMouseEvent* e);
  void Newconfig1Click();
  void ConfigOpen1Click();
  void Save1Click();
  void Saveas1Click();
  void Removealldigitalmeters1Click();

  // LayoutHost
  WindowPlace Place() const override;
  void SetPlace(const WindowPlace& place) override;
  int ScrollX() const override;
  int ScrollY() const override;
  void PrepareTrackingSurface() override;
  bool SetBackground(const std::string& picture, std::string* error) override;
  void SetCaption(const std::string& caption) override;
  bool AskOverwrite(const std::string& path) override;
  void MetersChanged() override;

 protected:
  bool event(QEvent* e) override;

 private:
  void SetCaptions();
  MeterScreen screen_;
  QScrollArea* scroll_ = nullptr;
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
};

// The form, created on first use with `owner` and kept for the run; nullptr
// before that.
TDigitalMetersForm* DigitalMetersForm();
TDigitalMetersForm* CreateDigitalMetersForm(QWidget* owner);
// What the main window's "Digital meters" command does: creates the form
// once and shows it modally.
void ShowDigitalMeters(QWidget* owner);

}  // namespace zym

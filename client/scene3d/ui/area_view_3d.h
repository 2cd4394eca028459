// The three-dimensional view of one graph area: the GL scene over the whole
// client area, a control column on the right (mode, four rotations, area,
// save), a pan by dragging and a popup with the standard view. A 60 ms timer
// follows the trend display's time window.
#pragma once

#include <QDialog>
#include <vector>

#include "client/datafiles/analysis_file.h"
#include "client/scene3d/area_scene.h"
#include "common/datetime.h"
#include "common/workspace_lock.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;

namespace zym {

class Scene3DView;

class Tfrm3D : public QDialog {
 public:
  explicit Tfrm3D(QWidget* owner = nullptr);
  ~Tfrm3D() override;

  // Builds the scene of the chosen area (MaxMinCalc3D, then the routine of
  // TimeStampedMode) and hands it to the view; never throws.
  void Draw3D();
  // One legend field per curve slot, made on first need and kept.
  void VarInfoRefresh();

  // Handlers.
  void FormShow();
  void FormClose();
  void TrackBar1Change();
  void TrackBar2Change();
  void TrackBar3Change();
  void TrackBar4Change();
  void RadioGroup1Click();
  void ComboBox1Change();
  void FormMouseDown(Qt::MouseButton button, double x, double y);
  void FormMouseMove(double x, double y);
  void FormMouseUp();
  void FormMouseWheel();
  void ReDrawtostandview1Click();
  void BitBtn1Click() EXCLUDES(WorkspaceMutex);
  void Timer1Timer();

  // The window's state, for the launcher and the tests.
  bool Ready() const { return ready_; }
  void SetReady(bool on) { ready_ = on; }
  Area3DState& State() { return state_; }
  int BuildCount() const { return builds_; }
  Scene3DView* View() const { return view_; }
  // The legend field of slot i (1-based), nullptr while not made.
  QLineEdit* Legend(int i) const;

  QGroupBox* RadioGroup1 = nullptr;
  QButtonGroup* RadioButtons = nullptr;
  QSlider* TrackBar1 = nullptr;
  QSlider* TrackBar2 = nullptr;
  QSlider* TrackBar3 = nullptr;
  QSlider* TrackBar4 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* ReDrawtostandview1 = nullptr;
  QAction* Set3Dcolor1 = nullptr;
  QTimer* Timer1 = nullptr;

  // The radio group's choice, -1 when none.
  int ModeIndex() const;
  void SetModeIndex(int mode);
  // The four bars and their caption fields from the stored angles.
  void ShowAngles();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void Relabel();

  Scene3DView* view_ = nullptr;
  Area3DState state_;
  bool ready_ = false;
  bool dragging_ = false;
  double dragX_ = 0, dragY_ = 0, dragPanX_ = 0, dragPanY_ = 0;
  TDateTime lastViewStart_ = 0, lastViewEnd_ = 0;
  int builds_ = 0;
  std::vector<QLineEdit*> legends_;  // [0] = slot 1
};

// The client size of the window.
constexpr int kArea3DWidth = 1283;
constexpr int kArea3DHeight = 397;

// The window, made on first use with `mainWindow` as owner and kept for the
// rest of the run.
Tfrm3D& Area3DView(QWidget* mainWindow);
// What the menu entries do before showing: the saved mode and angles into
// the controls (nothing drawn meanwhile), the combo "1".."AreasInUse",
// CurrentArea clamped to it and selected. Returns the window.
Tfrm3D& PrepareArea3DView(QWidget* mainWindow);
// The "3D view" / "3D Analysis" entries: prepare, then show modally.
void Open3DAreaView(QWidget* mainWindow) EXCLUDES(WorkspaceMutex);

}  // namespace zym

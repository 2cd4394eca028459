// The small windows around the trend panel: the drag tip that follows the
// pointer while signals are dragged, the movable text marks on the panel,
// and the About window.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/controls/small_window_rules.h"
#include "client/trend/mouse_gestures.h"
#include "common/program.h"

namespace zym {

class TPanelA;

// ---- Drag tip ----

class TfrmDragTipAI : public QWidget, public DragTipView {
 public:
  explicit TfrmDragTipAI(QWidget* parent = nullptr);

  QLabel* Image1;  // analog signal picture, 17 x 17
  QLabel* Image2;  // Boolean signal picture, 17 x 15
  QLabel* Image3;  // text signal picture, 17 x 15
  QLabel* Label1;
  QListWidget* ListView1;
  QTimer* Timer1;  // 100 ms, runs while the tip may show (WakeOnInput)

  // What every tick of Timer1 calls, with the owner window, the form, its
  // label and its text, Boolean and analog pictures in this order. The
  // default asks the trend panel's rule to place the tip at the pointer.
  using Updater = std::function<void(WindowHandle owner, TfrmDragTipAI* form, QLabel* label, QLabel* textPicture,
                                     QLabel* boolPicture, QLabel* analogPicture)>;
  void SetUpdater(Updater updater) { updater_ = std::move(updater); }
  void SetOwnerHandle(WindowHandle owner) { owner_ = owner; }
  // Every tick updates the tip; one that leaves it hidden, with no drag
  // under way and no notice of the trend's to show, stops the timer.
  void Timer1Timer();
  // From now on the user's presses and keys anywhere in the program start
  // the timer (a drag, or a command that leaves a notice for the tip's
  // tick, begins with one): the tip is updated while it can show, and the
  // program sleeps while it cannot.
  void WakeOnInput();

  // DragTipView.
  void HideAt(int left) override;
  void Show(DragPicture picture, const std::string& label) override;
  void MoveTo(int left, int top) override;

  // The window's shape: every pixel but the white ones (white is the colour
  // key of the see-through tip).
  QRegion OpaqueRegion();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Updater updater_;
  WindowHandle owner_ = 0;
};

// Made at program start; its tip is wired to the panel and its timer runs
// while a drag may show it.
TfrmDragTipAI* CreateDragTip(TPanelA& panel, WindowHandle owner);

// ---- Text marks ----

class TMark : public QPlainTextEdit {
 public:
  explicit TMark(QWidget* parent = nullptr);

  int Tag = 0;
  QPointer<QMenu> PopupMenuA;
  // Published and never used by the program.
  std::string VarName, VarUnita;
  int32_t VarCon = 0, VarNo = 0;
  int16_t VarOffset = 0;
  float Varfactor = 0, VarValue = 0;

  int TextLines() const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  MarkDrag drag_;
};

// The marks of the panel; element 0 stays empty. Window-thread only.
extern std::vector<QPointer<TMark>> Marks;
extern uint16_t MarkCount;
// The mark whose menu opened last.
extern uint16_t CurrentMark;

// ---- About ----

class TfrmAbout : public QDialog {
 public:
  // Without owner; centred on `centreOn` (the main window) when shown.
  explicit TfrmAbout(QWidget* centreOn = nullptr);
  ~TfrmAbout() override;
  QLabel* Image1;
  QLabel* LabelVer;
  QPushButton* Button1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QWidget> centreOn_;
};

// The About command: a new window each time (the last one freed itself
// when it closed), shown modally.
void AboutZymClient(QWidget* owner) EXCLUDES(WorkspaceMutex);
// The window of the command, made but not yet shown.
TfrmAbout* OpenAbout(QWidget* owner);
// The window open now, null when none.
TfrmAbout* AboutWindow();

}  // namespace zym

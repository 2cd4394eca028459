// TfrmAlarm, the alarm window: the real-time page lists the events of this
// run, the history page the events read back from alarm log files. Its
// buttons switch checking, sounds and auto-scrolling. Created once (Alarm1)
// and kept until the program ends; closing only hides it.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <array>
#include <memory>
#include <string>

#include "client/alarms/alarm_grid.h"
#include "client/alarms/alarm_threads.h"
#include "common/workspace_lock.h"

class QTableView;
class QToolBar;
class QToolButton;

namespace zym {

class AlarmGridModel;
class TPanelA;

// How one cell of an alarm grid is painted.
enum class AlarmIcon { None, Red, Yellow, Green };
struct AlarmCellLook {
  uint32_t brush = 0;       // 0x00RRGGBB
  uint32_t textColor = 0;   // 0x00RRGGBB
  bool bold = false;
  bool buttonFace = false;  // the brush is the system's button face
  AlarmIcon icon = AlarmIcon::None;
  bool drawText = true;
  Qt::Alignment align = Qt::AlignCenter;
};
// The cell-drawing rule of both grids: colour by the row's level, the
// selection and the highlighted row, column 0 and row 0 as captions, the
// status icon in column 15.
AlarmCellLook AlarmCellStyle(const AlarmGrid& grid, int row, int col, bool selected, int highlightedRow);
// The 14 x 14 status images.
QPixmap AlarmStatusImage(AlarmIcon icon);

// Tabs drawn with their caption at left + 4, the active one bold at top + 5,
// the others at top + 3; size 8 for character set 1, else 9.
class AlarmTabBar : public QTabBar {
 public:
  explicit AlarmTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}
  QFont TabFont(int index) const;
  int CaptionTop(int index) const { return index == currentIndex() ? 5 : 3; }

 protected:
  QSize tabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* event) override;
};

class AlarmCellDelegate : public QStyledItemDelegate {
 public:
  AlarmCellDelegate(const AlarmGrid& grid, const int& highlighted, QObject* parent)
      : QStyledItemDelegate(parent), grid_(grid), highlighted_(highlighted) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const AlarmGrid& grid_;
  const int& highlighted_;
};

class TfrmAlarm : public QDialog {
 public:
  // `sound` plays the alarm waves; without one the window makes its own
  // Qt Multimedia player.
  explicit TfrmAlarm(QWidget* owner = nullptr, AlarmSound* sound = nullptr);
  ~TfrmAlarm() override;

  AlarmGrid& RealtimeGrid() { return grids_[0]; }
  AlarmGrid& HistoryGrid() { return grids_[1]; }
  QTableView* GridView(int page) const { return views_[static_cast<std::size_t>(page)]; }
  int HighlightedRow(int page) const { return highlighted_[static_cast<std::size_t>(page)]; }
  QTabWidget* PageControl1 = nullptr;
  AlarmTabBar* TabBar = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolButton *ToolButton1 = nullptr, *ToolButton9 = nullptr, *ToolButton2 = nullptr, *ToolButton3 = nullptr,
              *ToolButton4 = nullptr, *ToolButton5 = nullptr, *ToolButton6 = nullptr, *ToolButton7 = nullptr;

  void ToolButton1Click();
  void ToolButton9Click();
  void ToolButton2Click();
  void ToolButton3Click() EXCLUDES(WorkspaceMutex);
  void ToolButton4Click();
  void ToolButton5Click();
  void ToolButton6Click();
  void ToolButton7Click();
  // Waits for a history load started by ToolButton3 (for tests).
  void WaitHistoryLoaded() EXCLUDES(WorkspaceMutex);

  // FormCloseQuery: closing turns checking off.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void PageChanged();
  QTableView* ActiveView() const;
  AlarmGrid& ActiveGrid();
  void SelectGridRow(int page, int row, bool focus);

  std::array<AlarmGrid, 2> grids_;
  std::array<AlarmGridModel*, 2> models_{};
  std::array<QTableView*, 2> views_{};
  std::array<int, 2> highlighted_{};
  std::unique_ptr<AlarmSound> ownSound_;
  AlarmSound* sound_ = nullptr;
  AlarmWorkers workers_;
  std::unique_ptr<AlarmFileOpenThread> fileOpen_;
  std::string historyFolder_;
};

// The alarm window of the run, made on first use; `owner` is its parent then.
TfrmAlarm* AlarmWindow(QWidget* owner = nullptr);
// The main window's Alarm1 command: the window, shown modally.
void Alarm1Click(QWidget* owner) EXCLUDES(WorkspaceMutex);
// Ends the window of the run (at program end): its rows are written first.
void DestroyAlarmWindow();

// Lets the panel's time-stamped renderer check every drawn sample against
// the alarm limits.
void InstallAlarmCheck(TPanelA& panel);

}  // namespace zym

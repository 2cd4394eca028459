// The connection statistics window: signal counts of the configuration in
// memory and one grid row per connection. Every show lays the frames out
// again and recounts.
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>

#include "client/editors/connection_statistics.h"
#include "common/workspace_lock.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace zym {

class TForm13;

// Draws a cell as the statistics grid shows it: white, the selected cell and
// the marked row olive, header cells bold on the button face.
class StatisticsCellDelegate final : public QStyledItemDelegate {
 public:
  explicit StatisticsCellDelegate(TForm13* form);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TForm13* form_;
};

class TForm13 : public QDialog {
 public:
  explicit TForm13(QWidget* owner = nullptr);

  void FormShow();
  void FormResize();
  int MarkedRow() const { return marked_; }
  const ConnectionStatistics& Statistics() const { return stats_; }

  // Edit5 connections, Edit6 time base, Edit7 frame length, Edit1 AI,
  // Edit3 DI, Edit2 STRING, Edit4 TOTAL.
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7;
  QTableWidget* StringGrid1;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* Field(const char* name, const char* label, int x, int y, int labelWidth);
  ConnectionStatistics stats_;
  int marked_ = -1;
};

// The window of the run, made on first use without owner and sized to
// 0.618 of the screen width (at least 760) by 0.618 of that.
TForm13* ConnectionStatisticsWindow();
// "Amount Stat...": the window shown modally.
void ShowConnectionStatistics() EXCLUDES(WorkspaceMutex);

}  // namespace zym

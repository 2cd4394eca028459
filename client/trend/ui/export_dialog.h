// The export dialog (TfrmExport): the signal tree of the current
// configuration with a check mark per node, "With time stamp", and the
// binary and csv export buttons. Made on first use without owner and kept for
// the run; its tree and marks survive while the configuration stays the same.
#pragma once

#include <QDialog>
#include <QPoint>

#include "client/config/export_tree.h"
#include "client/config/ui/signal_tree_widget.h"
#include "common/workspace_lock.h"

class QCheckBox;
class QPushButton;
class QMenu;

namespace zym {

// The tree with the dialog's mouse rules: a press selects, a click on the
// state picture toggles the mark, a click on a caption never expands or
// collapses (the expand button does), a double click toggles levels 0 and 1.
class ExportTreeView final : public SignalTreeWidget {
 public:
  explicit ExportTreeView(QWidget* parent = nullptr);
  // The state picture's rectangle of an item (viewport coordinates).
  QRect StateImageRect(const QTreeWidgetItem* item) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QPoint pressAt_;
  bool pressed_ = false;
  QMenu* popup_ = nullptr;
};

class TfrmExport final : public QDialog {
 public:
  TfrmExport();

  ExportTreeView* TreeView1() const { return tree_; }
  QCheckBox* CheckBox1() const { return withStamps_; }
  QPushButton* BitBtn1() const { return binary_; }
  QPushButton* BitBtn2() const { return csv_; }
  QPushButton* BitBtn3() const { return exit_; }
  const ExportTreeMemo& Memo() const { return memo_; }

  // Texts, the time-stamp box, the tree rebuilt when the configuration
  // changed, the focus.
  void FormShow();
  void BitBtn1Click();  // binary
  void BitBtn2Click();  // csv
  void Collapsetree1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Export(bool asCsv);

  ExportTreeView* tree_;
  QCheckBox* withStamps_;
  QPushButton* binary_;
  QPushButton* csv_;
  QPushButton* exit_;
  ExportTreeMemo memo_;
};

// The dialog of the run (made on first call).
TfrmExport& ExportDialog();
// "Export data from file..." of the area popup: shows the dialog modally,
// then sets its window state back to normal. The File menu's item calls it.
void Exportdatafromfile1Click() EXCLUDES(WorkspaceMutex);
void Exportdatafromfile2Click();

}  // namespace zym

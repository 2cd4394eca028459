// The expert notes browser: the tree of topics and notes of every notes
// folder, the note's picture beside it and its text below.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "common/workspace_lock.h"

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace zym {

class TForm10 : public QDialog {
 public:
  explicit TForm10(QWidget* parent = nullptr);

  // Rebuilds the tree from the notes folders (as each show does).
  void RebuildTree();
  // Shows the note of `item`; the root and topics change nothing.
  void ShowNote(QTreeWidgetItem* item);
  void TreeView1DblClick();

  QTreeWidget* TreeView1 = nullptr;
  QSplitter* Splitter1 = nullptr;
  QSplitter* Splitter2 = nullptr;
  QLabel* Image1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QTreeWidgetItem* Root = nullptr;
  // The picture shown (null when none); the label scales it to its size.
  bool HasPicture() const;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::vector<std::string> folders_;
};

// The window of the run, created on first use.
TForm10& ExpertNotesForm(QWidget* owner);
// The menu row: creates the window once and shows it modally.
void Expertise1Click(QWidget* owner) EXCLUDES(WorkspaceMutex);

}  // namespace zym

// The server folder list dialog: twenty rows of folders saved as
// "ZymServer.ini" in the program folder, after which the main window
// rebuilds its "Select ZymServer" menu. Made once and kept for the run.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "common/workspace_lock.h"

class QPushButton;
class QTableWidget;

namespace zym {

class TFrmSetZymServerPath : public QDialog {
 public:
  explicit TFrmSetZymServerPath(QWidget* owner = nullptr);

  void FormShow();
  // Writes the file; on success rebuilds the server list and closes, on
  // failure stays open (the old file is kept).
  void BitBtn1Click();
  void BitBtn2Click() { close(); }
  // The folder cells as the file will hold them (interface code page).
  std::vector<std::string> Rows() const;

  QTableWidget* StringGrid1;
  QPushButton *BitBtn1, *BitBtn2;
  // Rebuilds the server folder list and its menu after a save; the main
  // window's ZymServerPathGet when the owner is the main window.
  std::function<void()> Rebuilt;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The dialog of the run, made on first use.
TFrmSetZymServerPath* ServerFolderListDialog(QWidget* owner = nullptr);
// The menu command "Set paths of ZymServer...": the dialog shown modally.
void ShowServerFolderList(QWidget* owner = nullptr) EXCLUDES(WorkspaceMutex);

}  // namespace zym

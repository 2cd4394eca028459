// The windows that collect data files before the main window opens them: the
// file-selection window (browse a folder, pick files), the search window
// (search a folder tree by name conditions) and the small date window of the
// search window's jump into the dated archive. Each is made on first use and
// kept for the run; the rules live in client/shell/file_search.h.
#pragma once

#include <QDate>
#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/workspace_lock.h"

class QCalendarWidget;
class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace zym {

// How the modal windows of this family run: ExecModal unless another runner
// is installed (it gets the dialog and returns its result).
using DialogRunner = std::function<int(QDialog&)>;
// test seam: the program runs them with exec(); tests answer the dialogs instead.
void SetDialogRunner(DialogRunner runner);
int RunDialog(QDialog& dialog) EXCLUDES(WorkspaceMutex);

// What the two picker windows share: folder tree, folder edit, file list,
// list memo and their buttons and popups.
class DataFilePicker : public QDialog {
  Q_OBJECT
 public:
  // The list's view styles, as the picture button's popup names them.
  enum ViewStyle { kIcon = 0, kList = 1, kReport = 2, kSmallIcon = 3 };

  QTreeView* TreeView1 = nullptr;
  QFileSystemModel* Folders = nullptr;
  QLineEdit* Edit1 = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button1 = nullptr;  // Add
  QPushButton* Button4 = nullptr;  // Clear
  QPushButton* OkButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QToolButton* UpButton = nullptr;
  QToolButton* StyleButton = nullptr;
  QMenu* ListPopup = nullptr;
  QMenu* TreePopup = nullptr;
  QMenu* StyleMenu = nullptr;

  // The folder selected in the tree (empty when none).
  std::string Folder() const;
  // Selects `folder` in the tree when it exists; false otherwise.
  bool SelectFolder(const std::string& folder);
  // The memo's lines (no empty ones).
  std::vector<std::string> MemoLines() const;
  void SetMemoLines(const std::vector<std::string>& lines);
  // Add: every selected list item deselected and its path added to the memo.
  void AddSelected();
  // Add, then close with OK.
  void AddAndAccept();
  void SelectAll();
  // Sort by a column; the direction flag is shared with the other window.
  void SortByColumn(int column);
  void SetViewStyle(int style);
  int ViewStyleIndex() const { return viewStyle_; }
  // Select and re-read the parent of the selected folder (not above "/").
  void UpFolder();
  // Re-reads the selected folder.
  void RefreshFolder();
  // Captions from the language tables (current language).
  virtual void Relabel();

 protected:
  DataFilePicker(QWidget* parent, std::array<int, 3> columnWidths);
  // The list and the buttons around it, after the subclass's own controls.
  void BuildCommon(QWidget* extraTop);
  // The path a list item stands for.
  virtual std::string ItemPath(const QTreeWidgetItem& item) const = 0;
  virtual void FolderChanged(const std::string& folder) = 0;
  void FillList(const std::vector<struct FileRow>& rows);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::array<int, 3> widths_;
  int viewStyle_ = kReport;
};

// TFormFileSelect: browse a folder and pick its "*.dat" files.
class TFormFileSelect : public DataFilePicker {
  Q_OBJECT
 public:
  explicit TFormFileSelect(QWidget* parent = nullptr);
  // Before showing: captions, fonts, and the tree at LastDataFolder.
  void PrepareShow(const std::string& caption);
  void Relabel() override;

 protected:
  std::string ItemPath(const QTreeWidgetItem& item) const override;
  void FolderChanged(const std::string& folder) override;
};

// TFormFileSearch: search a folder tree for data files by name.
class TFormFileSearch : public DataFilePicker {
  Q_OBJECT
 public:
  explicit TFormFileSearch(QWidget* parent = nullptr);
  std::array<QLineEdit*, 6> Conditions{};  // Condition1..Condition6
  std::array<QRadioButton*, 3> Kinds{};    // RadioGroup1
  QCheckBox* AppendFiles = nullptr;        // "Append files on multiselect"
  QLabel* Label1 = nullptr;                // "<=1000"
  QLabel* Label2 = nullptr;                // hit count
  QPushButton* BitBtn1 = nullptr;          // search
  QLabel* Image4 = nullptr;                // the archive picture (double click: date jump)

  // Before showing: captions, fonts, the tree at LastSearchFolder (else the
  // program folder), Condition1 focused.
  void PrepareShow(const std::string& caption);
  void Relabel() override;
  // BitBtn1Click: runs the search over Edit1's folder.
  void BitBtn1Click();
  int Kind() const;
  int HitCount() const { return hits_; }
  // The date jump: asks a date (TFormDate unless a test sets AskDate); on OK
  // Edit1 = ArchiveRoot/yyyy/yyyy-mm-dd and the search runs. Nothing when
  // the archive root is empty.
  void Image4DblClick() EXCLUDES(WorkspaceMutex);
  std::function<bool(QDate&)> AskDate;

 protected:
  std::string ItemPath(const QTreeWidgetItem& item) const override;
  void FolderChanged(const std::string& folder) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  int hits_ = 0;
};

// TFormDate: a month calendar at today and an OK button.
class TFormDate : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDate(QWidget* parent = nullptr);
  QCalendarWidget* MonthCalendar1 = nullptr;
  QPushButton* Btn1 = nullptr;
  void Relabel();
};

// The windows, made on first use and kept.
TFormFileSelect& FileSelectForm(QWidget* owner);
TFormFileSearch& FileSearchForm(QWidget* owner);
TFormDate& DateForm();

// The font of the interface: Liberation Sans ("Arial") at `size` points.
QFont PickerFont(int size);

}  // namespace zym

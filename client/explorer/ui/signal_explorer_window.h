// The signal explorer window `TForm5` ("Setup"): eleven pages of signal
// trees, the multi-selection that is dragged onto the trend panel, the
// double click that adds a signal in a new area, the signal search page and
// the find dialog `TForm6`. The main window docks it in its left panel and
// routes its find keys here (FindKey).
//
// The logic lives in client/editors/signal_explorer.h; this is the thin
// window side.
#pragma once

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QRubberBand>
#include <QStyledItemDelegate>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "client/controls/ui/modal_loops.h"
#include "client/config/ui/signal_tree_widget.h"
#include "client/editors/signal_explorer.h"
#include "common/workspace_lock.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QAction;
class QTabWidget;

namespace zym {

class TPanelA;
class TForm5;
class VarSelectMimeData;

// One tree of the explorer: the shared press, move, release, click,
// expansion and double-click behaviour.
class ExplorerTree final : public SignalTreeWidget {
 public:
  ExplorerTree(TForm5* form, int page, QWidget* parent);
  int Page() const { return page_; }
  TreeExpandFlags Flags;
  // The node's caption left edge (after its state picture), viewport x.
  int TextLeft(const QTreeWidgetItem* item) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  friend class TForm5;
  void Press(QMouseEvent* event, bool doubleClick);
  // The node stands where the page keeps its signals.
  bool AtSignalLevel(const TreeNode* node) const;
  void Release();
  void Click(const QPoint& pos);
  // Algorithm of the expand and collapse requests the user makes.
  bool ExpansionAllowed(QTreeWidgetItem* item, const QPoint& pos);
  void StartDrag();
  void EndBand();

  TForm5* form_;
  int page_;
  QPoint pressPos_;
  QPoint lastPos_{-1, -1};
  bool dragArmed_ = false;
  bool bandActive_ = false;
  QPoint bandStart_;
  TreeNode* lastMet_ = nullptr;
  QRubberBand* band_ = nullptr;
};

// Draws marked signals white on blue, the selected node white on the
// highlight colour, everything else black on white.
class MarkDelegate final : public QStyledItemDelegate {
 public:
  explicit MarkDelegate(ExplorerTree* tree);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  ExplorerTree* tree_;
};

// The find dialog: made once, kept for the run.
class TForm6 final : public QDialog {
 public:
  explicit TForm6(TForm5* explorer);
  QLineEdit* Edit1;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TForm5* explorer_;
};

class TForm5 final : public QWidget {
 public:
  explicit TForm5(QWidget* parent = nullptr);
  ~TForm5() override;

  // ---- What the main window wires ----
  // The trend panel the signals go to; installs its explorer hooks.
  void SetTrendPanel(TPanelA* panel);
  void SetMainWindow(QWidget* mainWindow) { mainWindow_ = mainWindow; }
  // Closing the explorer: the main window hides its dock panel and unchecks
  // its "Signal Tree" item.
  void SetCloseHook(std::function<void()> hook) { closeHook_ = std::move(hook); }
  // The tab texts and menu captions in the current language.
  void RetranslateTexts();

  // ---- Seams (tests and the main window) ----
  // Replaces the double-click add to the panel.
  std::function<void(const TVarSelect* signal, int column, QWidget* tree)> AddToTrend;
  // Replaces QDrag::exec; receives the drag's payload.
  std::function<void(const VarSelectMimeData& payload)> RunDrag;
  // Replaces the modal show of the find dialog.
  std::function<void(TForm6* dialog)> ExecFind;

  // ---- Operations ----
  void ClearTreeVarSelected();
  void PopupMenuEnable(TreeType type);
  void getBitStatus(TreeNode* node);
  // The search with the page's terms (Part of the Search page's triggers).
  void SearchSignals();
  // A find item of the menus: FindMode set, the dialog shown.
  void FindItem(int mode) EXCLUDES(WorkspaceMutex);
  // The main window's Ctrl+F/N/P/E (exactly Ctrl held).
  void FindKey(int mode) EXCLUDES(WorkspaceMutex);
  // TForm6.Button1Click.
  void RunFind();
  TForm6* FindDialog();

  int CurrentPage() const;
  ExplorerTree* Tree(int page) const;
  ExplorerTree* CurrentTree() const;
  QAction* Action(const std::string& name) const;

  ExplorerSelection Selection;

  // ---- Context-menu commands (signal_explorer_commands.cpp) ----
  // The menu items in the menus' order, before the find items.
  void InstallCommandItems();
  void RetranslateCommandItems();
  void AddConnectionClick();
  void InsertConnectionClick();
  void EditConnectionClick();
  void DeleteConnectionClick();
  void DeleteAllConnectionClick();
  void AddConnectionFromLogicalsClick();
  void OpenConfigFileClick();
  void ExportSignalTreeClick();
  void ExportConnectionClick() EXCLUDES(WorkspaceMutex);
  void EditSignalClick();
  void CopyClick();
  void PasteClick();
  void CopyTextClick();
  void CopyPortAndNameClick(bool withNumber);
  // One bit into `area` (hourglass around AddBitLogical).
  void AddLogical(int page, int bit, int area);
  void RefreshAfterAddLogical();
  void BitClick(int bit);
  void ShowBitsClick(int firstBit);
  void ReverseClick(bool integral);
  void MultiCoilClick(int style);  // 0 one area, 1 one area own Y axes, 2 one area per file
  void CollapseClick();
  void ConfigSystemClick();
  void AmountStatClick();
  void SetFontClick();
  void ResetFontClick();
  // The tree the signal commands work on: Signals on page 0, else Search.
  ExplorerTree* SignalCommandTree() const;

  // The last copied signal (all zero until a copy).
  TVar CopiedVar{};
  // Shows a dialog modally and returns its result (tests answer instead).
  std::function<int(QDialog* dialog)> ExecDialog = [](QDialog* d) { return ExecModal(*d); };
  // Every modal dialog of the explorer's commands runs through here.
  int RunModal(QDialog* dialog) EXCLUDES(WorkspaceMutex) { return ExecDialog(dialog); }
  // The font dialog: the chosen font and charset code, nothing on cancel.
  std::function<std::optional<std::pair<QFont, int>>(const QFont& start)> AskTreeFont;
  // The main window's charset switch (TForm1::CharsetSwitch).
  std::function<void()> CharsetSwitch;
  QComboBox* ComboBox1 = nullptr;

  QTabWidget* PageControl1 = nullptr;
  std::array<QWidget*, kExplorerPageCount> TabSheets{};
  std::array<ExplorerTree*, kExplorerPageCount> Trees{};
  ExplorerTree* TreeView1 = nullptr;
  ExplorerTree* TreeView2 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QComboBox* AndOr = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Image3 = nullptr;
  std::array<QMenu*, 4> PopupMenus{};

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class ExplorerTree;
  void PageChanged(int page);
  void DoubleClickAdd(ExplorerTree* tree, const QPoint& pos);
  void TipChanged(const std::vector<DragTipItem>& items);
  void LayoutSearchPage();
  void ShowSearchButton(QLabel* which);
  void PrepareFindDialog();
  bool FindStep() EXCLUDES(WorkspaceMutex);

  QPointer<TPanelA> panel_;
  QPointer<QWidget> mainWindow_;
  std::function<void()> closeHook_;
  std::unique_ptr<TForm6> find_;
  std::vector<std::unique_ptr<TreePopupMenu>> popups_;
};

// The explorer of the run, made on first use (null until then for Existing).
TForm5* SignalExplorer(QWidget* parent = nullptr);
TForm5* ExistingSignalExplorer();
void DestroySignalExplorer();

}  // namespace zym

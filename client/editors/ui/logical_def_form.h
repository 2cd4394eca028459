// The logical-signal editor: the defined logicals, the signals of the
// configuration and the function menu side by side, an expression line built
// by double clicks and checked while it is typed, and the settings of one
// logical. The full mode edits "Logicals.ini"; the expression-only mode edits
// one computed signal's expression for the signal editor.
#pragma once

#include <QColor>
#include <QDialog>
#include <string>

#include "client/editors/logical_editor.h"
#include "common/workspace_lock.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace zym {

class SignalTreeWidget;
class QMenuPopup;

class TFormLogicalDef : public QDialog {
 public:
  explicit TFormLogicalDef(QWidget* owner = nullptr);
  ~TFormLogicalDef() override;

  // Set by the opener before the show.
  bool ExpressionOnly = false;
  // Where "Add to trend" puts a logical (AddLogicalToArea in the program).
  LogicalAreaAdder AddToArea;

  // The expression-only mode for the signal editor: `text` and `name` shown,
  // the form run modally. True, with `text` replaced by the expression as
  // typed, when "&Save" accepted it; false, `text` untouched, otherwise.
  bool EditExpression(std::string& text, const std::string& name) EXCLUDES(WorkspaceMutex);
  // The full mode, run modally.
  void ShowFullEditor() EXCLUDES(WorkspaceMutex);

  // Handlers (public for the window's wiring and for tests).
  void FormShow();
  void FormClose();
  void TreeView1DblClick();
  void Collapsetree1Click();
  void Copy1Click();
  // A press on the logicals tree: `item` the node under the pointer (or none).
  void TreeView2MouseDown(Qt::MouseButton button, QTreeWidgetItem* item);
  void TreeView2DblClick();
  void Addtotrend1Click();
  void Addtotrend2Click();
  void Deletelogicalsignal1Click();
  void Collapse1Click();
  void TreeView3Changing(QTreeWidgetItem* item);
  void TreeView3DblClick();
  void Donotsort1Click();
  void Sortedby1Click();
  void txtExprChange();
  void ShowExpressionFault(const std::string& refusal);
  void Timer1Timer();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();
  void LogicalsToTreeView();
  void ExprRefresh(QTreeWidgetItem* item);
  void txtblank();

  // The fields as the logic sees them, and back.
  LogicalFields Fields() const;
  void SetFields(const LogicalFields& f);
  // The colour the expression line blinks with: white, or yellow after a failed check.
  QColor CheckColour() const { return checkColour_; }
  // The function entry last selected.
  std::string RememberedEntry() const { return entry_; }
  // Whether the next expand or collapse of the input / logicals tree is refused.
  bool InputExpandRefused() const { return refuse1_; }
  bool LogicalsExpandRefused() const { return refuse2_; }

  QPlainTextEdit *txtExpr, *Memo2;
  QLabel* lExprFault = nullptr;  // the reason of a refusal, under the expression
  QLineEdit *txtName, *txtNote, *txtUnit, *txtLen, *txtFFS, *txtTBase, *txtGroup, *txtGFlag, *txtHH, *txtHI, *txtLO,
      *txtLL, *txtMax, *txtMin, *txtHead_s, *txttail_s, *txtHead_m, *txttail_m, *txtDec, *txtArea, *txtDataFileNo,
      *txtjPort, *txtjCH, *txtjValue, *txtvPort, *txtvCH, *txttPort, *txttCH;
  QComboBox *txtStyle, *txtOpr, *txtAlarm, *Reverse, *Syn, *jOp;
  QLabel *lExpr, *lName, *lNote, *lUnit, *lStyle, *lLen, *lOpr, *lFFS, *lTBase, *lms, *lGroup, *lGFlag, *lAlarm, *lHH,
      *lHI, *lLO, *lLL, *lMax, *lMin, *lTree1, *lTree2, *lTree3;
  SignalTreeWidget* TreeView1;
  QTreeWidget *TreeView2, *TreeView3;
  QPushButton *Button1, *Button2, *Button3, *Button4;
  QTimer* Timer1;
  QMenu *PopupMenu1, *PopupMenu2, *PopupMenu3;
  QAction *Collapsetree1, *Copy1, *Addtotrend1, *Addtotrend2, *Deletelogicalsignal1, *Collapse1, *Donotsort1,
      *Sortedby1;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void BuildFields();
  void BuildTrees();
  void FillFunctionTree();
  void InsertIntoLine(const ExprEdit& edit);
  std::size_t CaretBytes() const;
  WindowHandle Handle() const;
  int32_t SelectedLogical() const;

  QColor checkColour_ = Qt::white;
  std::string entry_;
  bool refuse1_ = false;
  bool refuse2_ = false;
  int32_t pressedLogical_ = 0;
  bool saved_ = false;
  std::string savedText_;
  WindowHandle previousOwner_ = 0;
  bool ownerTaken_ = false;
  QMenuPopup* input_popup_ = nullptr;
};

// The editor, created without owner on first use and kept for the run.
TFormLogicalDef* LogicalDefForm();

// The main window's "Define logical signals" (tool button and Setup menu):
// the editor in its full mode, shown modally.
void ToolButton55Click();
void Definelogicalsignals1Click();

// Makes the single logical-signal form the expression editor of the signal
// editor (its expression-only mode). The program calls it once at start.
void InstallLogicalExpressionEditor();

}  // namespace zym

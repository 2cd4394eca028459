// The designer windows of the digital-meters form: the signal tree form
// TFrmVarTree with its tree menu (add commands) and the object menu of every
// meter, the size dialog TfrmHeghtWidth, and the form's designer commands
// (signal tree on/off, client size, shifts, mobile screen frame). The logic
// lives in client/meters/meter_designer.h; these windows carry it out and
// rebuild the meter widgets after a change.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>

#include "client/meters/meter_designer.h"
#include "common/workspace_lock.h"

class QLineEdit;
class QMenu;
class QFrame;

namespace zym {

class SignalTreeWidget;
class TDigitalMetersForm;

// Whether the next expand or collapse of a tree node is allowed.
extern bool ExpandAllowed;

class TFrmVarTree : public QWidget {
 public:
  explicit TFrmVarTree(TDigitalMetersForm* form);
  ~TFrmVarTree() override;

  SignalTreeWidget* TreeView1 = nullptr;
  QMenu* PopupMenu3 = nullptr;  // the tree menu
  QMenu* PopupMenu1 = nullptr;  // the object menu (every meter's Popup)
  int TreeDockWidth = 208;
  DesignerState State;

  // The tree menu's add commands by kind code; the double click.
  void Add(uint8_t kind);
  void TreeView1DblClick();
  // The object menu.
  void Property1Click();
  void Copyformat1Click();
  void Pasteformat1Click();
  void Astarget1Click();
  void ToTarget1Click(TargetCommand command);
  void Remove1Click();
  // Closing: stores the pane width and collapses the pane.
  void FormClose();
  // The selected node's texts.
  DesignerNode SelectedNode() const;

 private:
  void Changed();
  TDigitalMetersForm* form_;
};

// The size dialog: Edit2 width above Edit1 height; "Ok" sets the client
// height, then the width.
class TfrmHeghtWidth : public QDialog {
 public:
  explicit TfrmHeghtWidth(QWidget* owner);
  QLineEdit* Edit1 = nullptr;  // height
  QLineEdit* Edit2 = nullptr;  // width
  // Called with (height, width) by "Ok".
  std::function<void(int height, int width)> OnOk;
  void Button1Click();
};

// The designer of a form: created at its first show (the tree form docked
// and closed at every show).
TFrmVarTree* VarTreeOf(TDigitalMetersForm& form);
void ShowMeterDesigner(TDigitalMetersForm& form);
// The form's designer commands.
void ShowsignaltreeOnOff1Click(TDigitalMetersForm& form);
void Setheightandwidth1Click(TDigitalMetersForm& form) EXCLUDES(WorkspaceMutex);
void ShowmobilescreenrangeOnOff1Click(TDigitalMetersForm& form);
void MoveMeters(TDigitalMetersForm& form, int dx, int dy);
TfrmHeghtWidth* SizeDialogOf(TDigitalMetersForm& form);

}  // namespace zym

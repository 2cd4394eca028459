// The connection editor: one connection's fields on the first page, relabelled
// and enabled by the connection kind, reference pages for the kinds, Modbus
// and OPC, the capacity and the DL/T 645-2007 identifiers, and the two
// duplicate queries. Confirm leaves the connection as one header text; the
// editor itself never changes a connection.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "client/editors/connection_fields.h"
#include "client/editors/edited_connection.h"
#include "common/workspace_lock.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;

namespace zym {

class EnterChain;
class OwnerDrawnTabWidget;
class TreeNode;

class TfmConnection : public QDialog {
 public:
  explicit TfmConnection(QWidget* owner = nullptr);

  // Set by the caller before the show: the connection node for "edit" and
  // "insert", null for "add".
  TreeNode* ConnectionNode = nullptr;
  // The connection found for the node at the last show (data-file row and
  // port; looked up again in the configuration in use whenever needed).
  std::optional<ConnectionKey> EditedConnection;
  // What Confirm built.
  std::string HeaderText;

  // Handlers (public for the window's wiring and for tests).
  void FormShow();
  void FormActivate();
  void txtKindChange();
  void BitBtn1Click() EXCLUDES(WorkspaceMutex);
  void BitBtn2Click();
  void txtPortChange();
  void txtModbusFunCodeChange();
  void Timer1Timer();
  void Button1Click();
  void Button2Click();
  void Copy1Click();
  // A press on the grid: the right button selects the cell under the pointer
  // unless a range is selected.
  void StringGrid1MouseDown(Qt::MouseButton button, const QPoint& pos);

  // The fields as Confirm reads them.
  ConnectionFields Fields() const;

  OwnerDrawnTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4, *TabSheet5, *TabSheet6, *TabSheet7;
  QLineEdit *txtPort, *Edit1, *txtCH, *txtTBase, *txtPLC_IP, *txtKind, *txtNote, *txtPC_IP, *txtDB, *txtModbusRegAdr,
      *txtPLC_Mac, *txtMPI_DPNode, *txtMPI_DP, *txtOPCServer, *txtRetransmitIP, *txtgotoIP, *txtRetransmitInterval;
  QComboBox *txtSwap, *txtSlot, *txtBaudRate, *txtModbusFunCode, *txtStationAdr;
  QLabel *Label1, *Label4, *Label5, *Label6, *Label8, *Label9, *Label11, *lPLC_IP, *lPLC_IPExample, *lNote, *lNoteNote,
      *lPC_IP, *lPC_IPExample, *lSlot, *lDB, *lBaudRate, *L10, *lModbusFunCode, *lModbusRegAdr, *lPLC_Mac,
      *lPLC_MacExample, *lMPI_DPNode, *Label16, *Label17, *lMPI_DP, *LStationAdr, *lOPCServer, *Label13, *Label23,
      *lgotoIP, *Label21, *Label22;
  QPlainTextEdit *Memo11, *Memo12, *Memo13, *Memo14, *Memo21, *Memo25;
  QPushButton *Button1, *Button2, *BitBtn1, *BitBtn2;
  QTableWidget* StringGrid1;
  QTimer* Timer1;
  EnterChain* Enter;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildEditingPage();
  void BuildReferencePage(QWidget* sheet, int number);
  void BuildGrid();
  void FitValueColumn();
  void BuildEnterChain();
  void FormCreate();
  void FillFrom(const ConnectionFields& f);
  void RunQuery(bool names);
};

// The editor, created on first use with `owner` and kept for the run.
TfmConnection* ConnectionEditor(QWidget* owner);

}  // namespace zym

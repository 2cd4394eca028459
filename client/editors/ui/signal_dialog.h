// The signal editor: every field of one signal on three pages, the address
// checked while it is typed with hints for the connection's kind, the S7
// address builder and the expression editor on a double click. Confirm writes
// the signal into the configuration in use and relabels its tree node.
#pragma once

#include <QDialog>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/editors/signal_fields.h"
#include "common/workspace_lock.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zym {

class EnterChain;
class OwnerDrawnTabWidget;
class TreeNode;

class TfmVar : public QDialog {
 public:
  explicit TfmVar(QWidget* owner = nullptr);

  // Set by the caller before the show: a signal node (level 2).
  TreeNode* SignalNode = nullptr;
  // Found at the show.
  int16_t FileRow = 0;
  int32_t PortNumber = 0;
  int16_t ConnectionIndex = 0;
  int16_t Channel = 0;
  // The signal's place; none when the show found no signal.
  std::optional<SignalLocation> EditedConnection;
  uint16_t ConnectionKind = 0;
  // The address check's result, kept with the address memo's colour.
  bool NoteValid = true;

  // Handlers (public for the window's wiring and for tests).
  void FormShow();
  void BitBtn1Click();
  void BitBtn2Click();
  void NoteChange();
  void NoteDblClick() EXCLUDES(WorkspaceMutex);
  void StyleaChange();
  void S73Refresh();
  uint16_t GroupCalc() const;
  void CheckBoxMouseUp();
  void txtExpressionsDblClick();

  // A control of the field table (or "BitBtn1") by name; null for none.
  QWidget* Control(const std::string& name) const;
  // The contents of the field table's controls, in the table's order.
  std::vector<FieldValue> Values() const;

  OwnerDrawnTabWidget* PageControl1;
  QWidget *TabSheet1, *TabSheet2, *TabSheet3;
  QPlainTextEdit *Name, *Note, *txtExpressions, *S73;
  QLineEdit *Zym_symbol, *unita, *Offseta, *Factora, *StrLena, *Edit1, *txtRate, *txtModbusAdr, *txtGroup, *txtGFlag,
      *txtGFlag1, *HHa, *HIa, *LOa, *LLa, *txtMax, *txtMin, *txtTrendSecond, *txtspotCheck, *jPort, *jCH, *jValue,
      *vPort, *vCH, *tPort, *tCH;
  QComboBox *Stylea, *PLCBit, *ComboBox1, *Alarma, *Operationa, *Area, *jOp, *Reverse, *Syn;
  std::array<QCheckBox*, 16> CheckBoxes;
  QLabel *S71, *S72, *Label25, *Label26, *LName, *LNote;
  QPushButton *BitBtn1, *BitBtn2;
  EnterChain* Enter;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildPages();
  void BuildEnter();
  void Fill(const TVar& v);
  void ApplyTexts();
  void RunEnter(const std::string& control);
  QLabel* Label(const std::string& name) const;

  std::vector<QWidget*> fields_;  // by row of the field table
  std::map<std::string, QWidget*> controls_;
  std::map<std::string, QLabel*> labels_;
  bool filling_ = false;
  QObject* enterPressedIn_ = nullptr;  // the memo that had the last Enter's press
};

// The signal editor, created on first use with `owner` and kept for the run.
TfmVar* SignalEditor(QWidget* owner);

}  // namespace zym

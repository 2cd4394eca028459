// The statistics time, system time base and alignment dialogs.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>

#include "client/dialogs/dialog_values.h"
#include "client/controls/ui/dialog_base.h"
#include "common/workspace_lock.h"

namespace zym {

class SpinButton;
class OwnerDrawnTabWidget;

class TfrmSetStat : public ZymDialog {
 public:
  explicit TfrmSetStat(QWidget* owner = nullptr);
  void Relabel() override;
  void BitBtn1Click();
  std::array<QLabel*, 11> Labels{};  // Label1..Label10
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit6, *Edit7;
  SpinButton *SpinButton1, *SpinButton2, *SpinButton3, *SpinButton4;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
};
void ShowStatSetupDialog() EXCLUDES(WorkspaceMutex);
TfrmSetStat* StatSetupDialog();

class TfrmSetTimeBase : public ZymDialog {
 public:
  explicit TfrmSetTimeBase(QWidget* owner = nullptr);
  void Relabel() override;
  void BitBtn1Click();
  std::array<QLabel*, 7> Labels{};  // Label1..Label6
  QLineEdit *Edit1, *Edit2, *Edit3;
  SpinButton* SpinButton1;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
};
void ShowTimeBaseDialog() EXCLUDES(WorkspaceMutex);
TfrmSetTimeBase* TimeBaseDialog();
// What the panel does with the time-base change (show it on the button,
// apply, redraw); the default asks for a redraw.
void SetTimeBaseEffectHandler(std::function<void(const ViewEffect&)> handler);

class TfrmAlignSet : public ZymDialog {
 public:
  explicit TfrmAlignSet(QWidget* owner = nullptr);
  void Relabel() override;
  void BitBtn1Click();
  int Tag = 1;  // 1 align on time, 2 on length
  OwnerDrawnTabWidget* PageControl1;
  QComboBox* ComboBox1;
  QLineEdit* MaskEdit1;
  QLabel *Label1, *Memo1, *Memo2, *Example;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
};
// "Align based on time ..." (tag 1) and "Align based on length and so on ..." (tag 2).
void ShowAlignDialog(int tag) EXCLUDES(WorkspaceMutex);
TfrmAlignSet* AlignDialog();

}  // namespace zym

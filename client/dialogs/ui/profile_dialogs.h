// The flatness and crown dialogs, which turn the current area into a profile
// kind, and the two colour-legend windows the profile bars are shown in.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <vector>

#include "client/dialogs/dialog_values.h"
#include "client/controls/ui/dialog_base.h"
#include "client/trend/profile.h"
#include "common/workspace_lock.h"

namespace zym {

// The colour scales beside the dialogs' edits (top = maximum).
QImage FlatnessScalePicture(int width, int height);
QImage CrownScalePicture(int width, int height);

// TfrmFlatness (xy false) and TfrmFlatnessXY (xy true).
class FlatnessDialog : public ZymDialog {
 public:
  FlatnessDialog(bool xy, QWidget* owner = nullptr);
  void Relabel() override;
  void CheckBox1Click();
  void BitBtn1Click() EXCLUDES(WorkspaceMutex);
  const bool XY;
  std::vector<QLabel*> RoleLabels;  // the fixed curve-role captions
  QLabel *WidthStart, *WidthInterval, *PdiMax, *PdiMin, *LengthLabel;
  QCheckBox* CheckBox1;
  QLabel *MaxLabel, *MinLabel, *MaxUnit, *MinUnit, *ScaleTop, *ScaleBottom, *Scale;
  QLineEdit *MaxEdit, *MinEdit;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
};
using TfrmFlatness = FlatnessDialog;
using TfrmFlatnessXY = FlatnessDialog;

// TfrmCrown (xy false) and TfrmCrownXY (xy true).
class CrownDialog : public ZymDialog {
 public:
  CrownDialog(bool xy, QWidget* owner = nullptr);
  void Relabel() override;
  void CheckBox1Click();
  void BitBtn1Click();
  const bool XY;
  std::vector<QLabel*> RoleLabels;
  QLabel *TargetLabel, *WidthStart, *WidthInterval, *PdiUpper, *PdiLower, *LengthLabel;
  QCheckBox* CheckBox1;
  QWidget* RadioGroup1;
  QRadioButton *ByValue, *ByPercent;
  QLabel *UpperLabel, *LowerLabel, *ScaleTop, *ScaleBottom, *Scale;
  QLineEdit *UpperEdit, *LowerEdit;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
};
using TfrmCrown = CrownDialog;
using TfrmCrownXY = CrownDialog;

FlatnessDialog* FlatnessSetupDialog(bool xy);
CrownDialog* CrownSetupDialog(bool xy);
// "Flatness ...", "Flatness X-Y ...", "Crown...", "Crown X/Y...".
void ShowFlatnessDialog(bool xy) EXCLUDES(WorkspaceMutex);
void ShowCrownDialog(bool xy) EXCLUDES(WorkspaceMutex);

// TfrmCrownBar and TfrmFlatnessBar: a small topmost window painting the bar
// list of the profile at the cursor, back at its last place when reopened.
class CompanionBarWindow : public QWidget, public CompanionBarForm {
 public:
  explicit CompanionBarWindow(bool crown);
  ~CompanionBarWindow() override;
  void Relabel();
  bool Showing() const override { return isVisible(); }
  int ClientWidth() const override { return width(); }
  int ClientHeight() const override { return height(); }
  void ShowBars(const CompanionBarList& list) override;
  const CompanionBarList& Bars() const { return bars_; }
  std::array<QLabel*, 6> Labels{};  // Label1..Label5
  LegendLayout Layout;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Remember();
  const bool crown_;
  CompanionBarList bars_;
};
using TfrmCrownBar = CompanionBarWindow;
using TfrmFlatnessBar = CompanionBarWindow;

// The tool buttons "Crown profile" and "Flatness profile": made on first use
// (and registered with the bar updates), shown non-modally.
CompanionBarWindow* CrownBarWindow();
CompanionBarWindow* FlatnessBarWindow();
void ShowCrownBarWindow();
void ShowFlatnessBarWindow();

}  // namespace zym

// The area view dialogs: area Y range, width setup, mark width, area
// limits, line width, Boolean trace sizes, area comment, FFT style and the
// data search. Each is made on first use, kept, and shown modally by the
// function beside it; the rules are in client/dialogs/dialog_values.h.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <optional>
#include <utility>

#include "client/dialogs/dialog_values.h"
#include "client/controls/ui/dialog_base.h"
#include "common/workspace_lock.h"

namespace zym {

class TFormMaxMin : public ZymDialog {
 public:
  explicit TFormMaxMin(QWidget* owner = nullptr);
  void Relabel() override;
  bool Ok = false;
  QLabel *Label1, *Label2;
  QLineEdit *Edit1, *Edit2;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
};
// The range typed for the area, starting from max and min; nullopt on Cancel.
std::optional<std::pair<double, double>> AskAreaMaxMin(double max, double min) EXCLUDES(WorkspaceMutex);
TFormMaxMin* AreaMaxMinDialog();

class TfrmMoldWidthSetup : public ZymDialog {
 public:
  explicit TfrmMoldWidthSetup(QWidget* owner = nullptr);
  void Relabel() override;
  QLabel *Label3, *Label4, *Unit1, *Unit2;
  QCheckBox* CheckBox1;
  QLineEdit *Edit1, *Edit2;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
  void done(int r) override;
};
void ShowMoldWidthSetupDialog() EXCLUDES(WorkspaceMutex);
TfrmMoldWidthSetup* MoldWidthSetupDialog();

class TForm7 : public ZymDialog {
 public:
  explicit TForm7(QWidget* owner = nullptr);
  void Relabel() override;
  uint32_t MarkWidth = 0;
  int MarkLines = 1;
  MarkSize Result;
  QLabel* Label12;
  QLineEdit* MaskEdit1;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
};
// The new size of a mark of `width` pixels with `lines` text lines; nullopt on Cancel.
std::optional<MarkSize> AskMarkWidth(uint32_t width, int lines) EXCLUDES(WorkspaceMutex);
TForm7* MarkWidthDialog();

class TfrmSetHighLower : public ZymDialog {
 public:
  explicit TfrmSetHighLower(QWidget* owner = nullptr);
  void Relabel() override;
  void CheckBox1Click();
  QCheckBox* CheckBox1;
  QRadioButton *ByValue, *ByPercent;
  QWidget* RadioGroup1;
  std::array<QLabel*, 8> TimeCaptions, LengthCaptions;  // [0] heading, [1..7]
  std::array<QLabel*, 4> EditCaptions;
  std::array<QLineEdit*, 4> MaskEdits;
  QPushButton *BitBtn1, *BitBtn2, *BitBtn3;

 protected:
  void FormShow() override;
};
void ShowAreaLimitsDialog() EXCLUDES(WorkspaceMutex);
TfrmSetHighLower* AreaLimitsDialog();

class TfrmSetLineWidth : public ZymDialog {
 public:
  explicit TfrmSetLineWidth(QWidget* owner = nullptr);
  void Relabel() override;
  QLineEdit* Edit2;
  QPushButton* BitBtn1;

 protected:
  void FormShow() override;
};
void ShowLineWidthDialog() EXCLUDES(WorkspaceMutex);
TfrmSetLineWidth* LineWidthDialog();

class TfrmBOOLHeightInterval : public ZymDialog {
 public:
  explicit TfrmBOOLHeightInterval(QWidget* owner = nullptr);
  void Relabel() override;
  QLabel *Label1, *Label2, *Hint1, *Hint2;
  QLineEdit *Edit2, *Edit1;  // height, spacing
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
};
void ShowBoolHeightDialog() EXCLUDES(WorkspaceMutex);
TfrmBOOLHeightInterval* BoolHeightDialog();

class TFormAreaComment : public ZymDialog {
 public:
  explicit TFormAreaComment(QWidget* owner = nullptr);
  void Relabel() override;
  QLineEdit* Edit1;
  QPushButton* Button1;

 protected:
  void FormShow() override;
};
void ShowAreaCommentDialog() EXCLUDES(WorkspaceMutex);
TFormAreaComment* AreaCommentDialog();

class TFormFFTstyle : public ZymDialog {
 public:
  explicit TFormFFTstyle(QWidget* owner = nullptr);
  void Relabel() override;
  int ItemIndex() const;
  std::array<QRadioButton*, 5> Items;
  QLineEdit *Edit1, *Edit2;
  QPushButton *BitBtn1, *BitBtn2;

 protected:
  void FormShow() override;
};
struct FFTStyleAnswer {
  int item = 0;
  std::string f1, f2;
};
// The filter kind and frequencies chosen for the current area; nullopt on Cancel.
std::optional<FFTStyleAnswer> AskFFTStyle() EXCLUDES(WorkspaceMutex);
TFormFFTstyle* FFTStyleDialog();

class TfrmDataFind : public ZymDialog {
 public:
  explicit TfrmDataFind(QWidget* owner = nullptr);
  void Relabel() override;
  void BitBtn1Click();
  TDateTime FoundTime = 0;
  QLabel *Label1, *Label2;
  QComboBox* ComboBox1;
  QLineEdit* Edit2;
  QPushButton* BitBtn1;

 protected:
  void FormShow() override;

 private:
  int area_ = 0, curve_ = 0;
};
// Searches the picked curve; the time of the first match, 0 when none.
TDateTime FindDataOfPickedCurve() EXCLUDES(WorkspaceMutex);
TfrmDataFind* DataFindDialog();

}  // namespace zym

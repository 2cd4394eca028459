// The small modal dialogs that set the parameters of a derived kind of the
// current graph area (smoothing, derivation, smoothing with gain, integral,
// FFT filter) and the global Fast Fourier settings. They only read the
// fields and hand the numbers to kind_parameters.h, which writes the area and
// runs the computation and the redraw.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "common/workspace_lock.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace zym {

class EnterChain;

// A picture of the dialog drawn anew on every paint.
class DialogPicture : public QWidget {
 public:
  DialogPicture(QWidget* parent, std::function<void(QPainter&, const QRect&)> draw);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void(QPainter&, const QRect&)> draw_;
};

// What the six share: OK and Cancel with the interface texts, the font by
// the charset when shown, Cancel closing without a change.
class ParameterDialog : public QDialog {
 public:
  explicit ParameterDialog(QWidget* parent);
  QPushButton *BitBtn1, *BitBtn2;  // Ok, Cancel

 protected:
  void showEvent(QShowEvent* event) override;
  virtual void FormShow() = 0;
  virtual void BitBtn1Click() = 0;
  // A field shown with `text`, all selected and focused.
  static void ShowField(QLineEdit* edit, const QString& text);
  // Enter in a field runs its step instead of pressing the default button.
  EnterChain* keys_;
};

// Smoothing (PT1), derivation (DT1) and smoothing with derivation and gain
// (PDT1): one dialog class, three layouts.
class TfrmSmoothing : public ParameterDialog {
 public:
  enum Kind { PT1, DT1, PDT1 };
  TfrmSmoothing(Kind kind, QWidget* parent = nullptr);
  Kind kind() const { return kind_; }
  QLineEdit *MaskEdit1, *MaskEdit2 = nullptr, *MaskEdit3 = nullptr;
  // Smoothing and derivation: says so while the time constant breaks the
  // condition T/Tm > 10 that the dialog states; hidden while it holds.
  QLabel* Warning = nullptr;

  void FormShow() override;
  void BitBtn1Click() override;

 private:
  void UpdateWarning();
  double samplePeriod_ = 0;
  // A part drawn into a formula's text: an exponent right after `before`,
  // or a fraction centred in the blanks `gap` that follow `before`.
  struct FormulaPart {
    QLabel* formula;
    QString before, gap;
    QWidget* part;
  };
  Kind kind_;
  std::vector<FormulaPart> formulaParts_;
};

class TfrmPT : public TfrmSmoothing {
 public:
  explicit TfrmPT(QWidget* parent = nullptr) : TfrmSmoothing(PT1, parent) {}
};
class TfrmDT : public TfrmSmoothing {
 public:
  explicit TfrmDT(QWidget* parent = nullptr) : TfrmSmoothing(DT1, parent) {}
};
class TfrmPDT : public TfrmSmoothing {
 public:
  explicit TfrmPDT(QWidget* parent = nullptr) : TfrmSmoothing(PDT1, parent) {}
};

class TfrmSetIntegralPara : public ParameterDialog {
 public:
  explicit TfrmSetIntegralPara(QWidget* parent = nullptr);
  QLabel* Label1;
  QLineEdit* MaskEdit1;
  void FormShow() override;
  void BitBtn1Click() override;
};

// The FFT filter.
class TForm14 : public ParameterDialog {
 public:
  explicit TForm14(QWidget* parent = nullptr);
  QGroupBox* RadioGroup1;
  QButtonGroup* Items;
  QRadioButton* Item[4];
  QLineEdit *Edit1, *Edit2;
  QLabel* Label1;  // "Hz"
  QWidget* Picture[4];
  int ItemIndex() const;
  void FormShow() override;
  // Hides the fields and pictures the selected item does not use and focuses the first field.
  void RadioGroup1Click();
  void BitBtn1Click() override;
};

// The Fast Fourier settings.
class TForm2 : public ParameterDialog {
 public:
  explicit TForm2(QWidget* parent = nullptr);
  QLabel *Label1, *Label2, *Label3, *Label4;
  QLineEdit *Edit1, *Edit2;
  QToolButton *Up1, *Down1, *Up2, *Down2;
  void FormShow() override;
  void UpDown1Click(bool up);
  void UpDown2Click(bool up);
  void BitBtn1Click() override;
};

// The commands of the area menu: each creates its dialog on first use (the
// owner as the menu has it), keeps it and shows it modally.
void PT1(QWidget* mainWindow);
void DT1(QWidget* mainWindow);
void PDT1(QWidget* mainWindow);
void Integralthefirstcurve1(QWidget* mainWindow);
void BaseonFFT1();
void FastFouriersetup1(QWidget* mainWindow);
// The designer (filter_designer.h), centred on the main window.
void baseonFIRIIR1(QWidget* mainWindow) EXCLUDES(WorkspaceMutex);

}  // namespace zym

// The cylinder test forms: startup friction, step response and frequency
// band (one run per use, each into its own frame of a collecting document),
// and the hysteresis form with its memo of every run.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "client/reports/cylinder_evaluations.h"
#include "common/client/workspace_lock.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace zym {

// The common shape of the three run forms: a radio group of run positions,
// "Ok", one picture into frame ItemIndex + 1.
class CylinderRunForm : public QDialog {
  Q_OBJECT
 public:
  void SetArea(int area) { area_ = area; }
  int Area() const { return area_; }
  int ItemIndex() const;
  void SetItemIndex(int index);
  std::string ItemText() const;
  // Re-reads the radio items (system-language rule), as when the form is shown.
  void RefreshTexts();
  QPushButton* Button1 = nullptr;
  // The report run of "Ok".
  virtual void Button1Click() = 0;

 protected:
  CylinderRunForm(QWidget* parent, std::vector<int> itemRows, int columns, const char* templateName, int pictureWidth);
  void showEvent(QShowEvent* e) override;
  // The common steps 1-7 with the form's extra placeholders; `lines` are
  // written onto the picture (their places written back); `recordedMarks` is the marks flag of the
  // recorded-data renderer; `awaiting` are the placeholders of the other
  // runs, hidden until made. False when the run ended early.
  bool RunCommonSteps(bool recordedMarks, std::vector<PictureLine>* lines,
                      const std::vector<std::pair<std::string, std::string>>& extra,
                      const std::vector<std::string>& awaiting = {});
  int area_ = 1;
  std::vector<int> itemRows_;
  std::vector<QRadioButton*> radios_;
  QButtonGroup* group_ = nullptr;
  std::string templateName_;
  int pictureWidth_ = 672;
};

class TFormCylinderFrictional : public CylinderRunForm {
  Q_OBJECT
 public:
  explicit TFormCylinderFrictional(QWidget* parent = nullptr);
  void Button1Click() override;
};

class TFormCylinderStep : public CylinderRunForm {
  Q_OBJECT
 public:
  explicit TFormCylinderStep(QWidget* parent = nullptr);
  void Button1Click() override;
  // The evaluation of the last run (tests).
  const StepResult& LastResult() const { return last_; }
  const std::vector<PictureLine>& LastLines() const { return lines_; }

 private:
  StepResult last_;
  std::vector<PictureLine> lines_;
};

class TFormCylinderFrequency : public CylinderRunForm {
  Q_OBJECT
 public:
  explicit TFormCylinderFrequency(QWidget* parent = nullptr);
  void Button1Click() override;
  QPlainTextEdit* Memo = nullptr;
  const std::string& LastBandText() const { return band_; }

 private:
  std::string band_;
};

class TFormCylinderHysteresis : public QDialog {
  Q_OBJECT
 public:
  explicit TFormCylinderHysteresis(QWidget* parent = nullptr);
  void SetArea(int area) { area_ = area; }
  // Checks and evaluates the area; on success writes the report.
  void BitBtn1Click();
  // The report of the last evaluation.
  void Button1Click();
  QCheckBox* CheckBox2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  std::vector<std::string> MemoLines() const;
  const Strokes& LastStrokes() const { return strokes_; }
  const HysteresisResult& LastResult() const { return result_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void AddLine(const std::string& text);
  int area_ = 1;
  Strokes strokes_;
  HysteresisResult result_;
  TDateTime testStart_ = 0;
  double duration_ = 0;
};

}  // namespace zym

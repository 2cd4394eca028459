// The statistical-process-control window: the result lines of the last
// computation in two read-only columns, the limit fields and the X-bar/R
// charts. The trend panel hands it the cursor range (SpcFormView) while a
// cursor is dragged; the calculate button recomputes that range.
#pragma once

#include <QWidget>

#include <vector>

#include "client/analysis/spc.h"
#include "client/trend/cursor_statistics.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace zym {

class TfrmSPC : public QWidget, public SpcFormView {
  Q_OBJECT
 public:
  explicit TfrmSPC(QWidget* owner = nullptr);
  ~TfrmSPC() override;

  // SpcFormView, called with the workspace locked.
  bool Showing() const override { return isVisible(); }
  void SetSignalIndex(int index) override { signalIndex_ = index; }
  void SetSampleRange(int32_t first, int32_t last) override {
    first_ = first;
    last_ = last;
  }
  bool MeanAsTarget() const override;
  std::string TargetText() const override;
  void SetLimitTexts(const std::string& target, const std::string& upper, const std::string& lower) override;
  void SetTitle(const std::string& title) override;
  void SPCCalc() override REQUIRES(WorkspaceMutex);
  void Draw() override;

  void Button2Click();

  const analysis::SpcResults& Results() const { return results_; }
  const analysis::SpcGeometry& Geometry() const { return geo_; }
  const std::vector<analysis::SpcDrawOp>& Ops() const { return ops_; }
  QTextEdit* Memo1() const { return memo1_; }
  QTextEdit* Memo2() const { return memo2_; }
  QLabel* L5() const { return l5_; }
  QCheckBox* CheckBox1() const { return checkBox1_; }
  QLineEdit* Edit(int i) const { return i == 1 ? edit1_ : i == 2 ? edit2_ : edit3_; }
  QPushButton* Button2() const { return button2_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  analysis::PpmTableRows ppm_;
  analysis::SpcResults results_;
  analysis::SpcGeometry geo_;
  std::vector<analysis::SpcDrawOp> ops_;
  int signalIndex_ = 0;
  int32_t first_ = 0, last_ = 0;
  QTextEdit *memo1_ = nullptr, *memo2_ = nullptr;
  // The statistics labels of the last calculation, as SPCCalc gives them.
  std::vector<std::string> labels_;
  std::vector<std::string> LabelsInLanguage() const;
  QWidget* panel1_ = nullptr;
  QLabel *l1_ = nullptr, *l2_ = nullptr, *l3_ = nullptr, *l5_ = nullptr;
  QCheckBox* checkBox1_ = nullptr;
  QLineEdit *edit1_ = nullptr, *edit2_ = nullptr, *edit3_ = nullptr;
  QPushButton* button2_ = nullptr;
};

}  // namespace zym

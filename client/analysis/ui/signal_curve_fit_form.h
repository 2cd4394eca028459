// The two-signal curve-fit form: one displayed curve fitted as a polynomial
// of a transform of another, sample by sample over the visible span.
#pragma once

#include <QDialog>
#include <QImage>

#include <array>
#include <cstdint>
#include <vector>

#include "common/workspace_lock.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zym {

class TFormCurveFit : public QDialog {
  Q_OBJECT
 public:
  TFormCurveFit();

  uint8_t XTransform = 1;
  uint8_t FitTermCount = 3;
  std::vector<float> YRaw, XRaw;
  std::vector<double> XFitValues;

  void XSelect(int transform);   // b1..b6
  void yItemSelect(int terms);   // bb1..bb6
  void CurveFitB() EXCLUDES(WorkspaceMutex);
  // Reads both curves and transforms x; false when that fails (after the pair box, if any).
  bool DataPrepare() EXCLUDES(WorkspaceMutex);

  QComboBox* ComboBox1() const { return combo1_; }
  QComboBox* ComboBox2() const { return combo2_; }
  QPushButton* TransformButton(int i) const { return b_[static_cast<std::size_t>(i - 1)]; }
  QPushButton* TermButton(int i) const { return bb_[static_cast<std::size_t>(i - 1)]; }
  QLabel* Label1() const { return label1_; }
  QPlainTextEdit* Memo1() const { return memo1_; }
  const QImage& Plot() const { return plot_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QImage plot_;
  QComboBox *combo1_ = nullptr, *combo2_ = nullptr;
  std::array<QPushButton*, 6> b_{}, bb_{};
  QLabel *label1_ = nullptr, *label5_ = nullptr, *image1_ = nullptr;
  std::array<QLabel*, 6> lx_{}, ly_{};
  QPlainTextEdit* memo1_ = nullptr;
};

}  // namespace zym

/*
 * Fits one curve as a polynomial of a transform of another and shows the result as a plot, axis
 * values and a formula. Showing the form refills both curve lists. A click on a transform or term
 * button stores that choice and refits at once: the chosen pair is read under the workspace lock,
 * x is transformed, and the outcome goes to the widgets. The raw and transformed samples stay in
 * members between these steps, so the preparation has to succeed before the fit uses them.
 */
#include "client/analysis/ui/signal_curve_fit_form.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/analysis/curve_fit.h"
#include "client/analysis/ui/fit_plot.h"
#include "client/analysis/ui/ui_text.h"
#include "client/config/client_settings.h"
#include "client/trend/fit_sources.h"
#include "common/client/language_texts.h"

namespace zym {

namespace {
void SetBold(QPushButton* b, bool bold) {
  QFont f = b->font();
  f.setBold(bold);
  b->setFont(f);
}
}  // namespace

TFormCurveFit::TFormCurveFit()
    : QDialog(nullptr), plot_(analysis::kFitPlotWidth, analysis::kFitPlotHeight, QImage::Format_RGB32) {
  setModal(true);
  QFont f = font();
  // QFont needs a point size above zero, so an unset or negative setting falls back to 8.
  f.setPointSize(TreeFontSize > 0 ? TreeFontSize : 8);
  setFont(f);
  setWindowTitle("Curve fit");
  resize(800, 560);
  auto* label4 = new QLabel("y:", this);
  label4->setGeometry(10, 10, 20, 20);
  combo1_ = new QComboBox(this);
  combo1_->setGeometry(30, 10, 200, 22);
  auto* label3 = new QLabel("x:", this);
  label3->setGeometry(240, 10, 20, 20);
  combo2_ = new QComboBox(this);
  combo2_->setGeometry(260, 10, 200, 22);
  // The order is binding: position plus one is the number stored in XTransform, so "X = 1/x" is 2.
  const char* names[6] = {"X = x", "X = 1/x", "X = sqrt(x)", "X = cubt(x)", "X = exp(x)", "X = sin(x)"};
  for (int i = 0; i < 6; ++i) {
    b_[i] = new QPushButton(names[i], this);
    b_[i]->setGeometry(10, 50 + 28 * i, 100, 24);
    // Each button picks on its own; none is pressed by an Enter elsewhere.
    b_[i]->setAutoDefault(false);
    connect(b_[i], &QPushButton::clicked, this, [this, i] { XSelect(i + 1); });
    bb_[i] = new QPushButton(QString::number(i + 1), this);
    bb_[i]->setAutoDefault(false);
    bb_[i]->setGeometry(10 + 30 * i, 260, 26, 24);
    connect(bb_[i], &QPushButton::clicked, this, [this, i] { yItemSelect(i + 1); });
  }
  label5_ = new QLabel("Polynomial", this);
  label5_->setGeometry(10, 238, 150, 20);
  label1_ = new QLabel("Data quantity", this);
  label1_->setGeometry(480, 10, 200, 20);
  image1_ = new QLabel(this);
  image1_->setGeometry(230, 40, analysis::kFitPlotWidth, analysis::kFitPlotHeight);
  for (int k = 0; k < 6; ++k) {
    lx_[k] = new QLabel("0.0", this);
    // Six labels mark the ends of five equal intervals; multiplying before dividing keeps the
    // integer rounding below one pixel.
    lx_[k]->setGeometry(230 + analysis::kFitPlotWidth * k / 5 - 20, 405, 70, 16);
    ly_[k] = new QLabel("0.0", this);
    // Values rise upwards while pixel rows grow downwards, so k = 0 sits at the bottom edge. For k
    // = 5 the top is 40 - 8 = 32, which centres the 16 pixel label on the picture's upper edge at
    // 40.
    ly_[k]->setGeometry(180, 40 + analysis::kFitPlotHeight - analysis::kFitPlotHeight * k / 5 - 8, 48, 16);
  }
  auto* label8 = new QLabel("-- RawCurve", this);
  label8->setStyleSheet("color: rgb(255,0,0)");
  label8->setGeometry(230, 425, 150, 16);
  auto* label7 = new QLabel("-- FitCurve y=f(x)", this);
  label7->setStyleSheet("color: rgb(0,0,255)");
  label7->setGeometry(400, 425, 150, 16);
  memo1_ = new QPlainTextEdit(this);
  memo1_->setGeometry(230, 445, 550, 100);
  memo1_->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* memoMenu = new QMenu(this);
  memoMenu->addAction("Clear", this, [this] { memo1_->clear(); });
  memoMenu->addAction("Copy", this, [this] {
    memo1_->selectAll();
    memo1_->copy();
    // Moving the cursor to the end drops the selection that the copy needed.
    QTextCursor c = memo1_->textCursor();
    c.movePosition(QTextCursor::End);
    memo1_->setTextCursor(c);
  });
  connect(memo1_, &QPlainTextEdit::customContextMenuRequested, this,
          [this, memoMenu](const QPoint& p) { memoMenu->popup(memo1_->mapToGlobal(p)); });
  DrawFitFrame(plot_);
  image1_->setPixmap(QPixmap::fromImage(plot_));
}

void TFormCurveFit::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  const TLangStr& l = CurrentLangStr();
  setWindowTitle(UiText(SystemRuleLangStr().Label[59]));
  label1_->setText(UiText(l.Label[58]));
  label5_->setText(UiText(l.Label[66].substr(0, 10)));
  std::vector<std::string> entries;
  {
    // The lock covers only the reading; the lists are filled from the local copy after it is
    // released.
    MutexLock lock(WorkspaceMutex);
    entries = FitCurveEntries();
  }
  combo1_->clear();
  combo2_->clear();
  for (const std::string& s : entries) {
    // The item shows converted text but carries the raw entry as data, which is what DataPrepare
    // looks the curve up by.
    combo1_->addItem(UiText(s), QString::fromStdString(s));
    combo2_->addItem(UiText(s), QString::fromStdString(s));
  }
  // y starts on the first entry and x on the second; with a single entry x stays unselected.
  combo1_->setCurrentIndex(entries.empty() ? -1 : 0);
  combo2_->setCurrentIndex(entries.size() > 1 ? 1 : -1);
  bb_[2]->setFocus();
}

void TFormCurveFit::XSelect(int transform) {
  XTransform = static_cast<uint8_t>(transform);
  for (int i = 0; i < 6; ++i) SetBold(b_[i], i + 1 == transform);
  CurveFitB();
}

void TFormCurveFit::yItemSelect(int terms) {
  FitTermCount = static_cast<uint8_t>(terms);
  for (int i = 0; i < 6; ++i) SetBold(bb_[i], i + 1 == terms);
  CurveFitB();
}

bool TFormCurveFit::DataPrepare() {
  const std::string yEntry = combo1_->currentIndex() < 0 ? "" : combo1_->currentData().toString().toStdString();
  const std::string xEntry = combo2_->currentIndex() < 0 ? "" : combo2_->currentData().toString().toStdString();
  std::string problem;
  {
    // The lock ends with this block, so it is not held while the message box below is open.
    MutexLock lock(WorkspaceMutex);
    problem = FitCurvePair(yEntry, xEntry, YRaw, XRaw);
  }
  if (!problem.empty()) {
    ShowMessageBox(MessageBoxRequest{static_cast<WindowHandle>(winId()), SystemRuleLangStr().Message[0], problem,
                                     MessageIcon::Warning});
    return false;
  }
  XFitValues.assign(XRaw.size(), 0.0);
  // The first sample the transform rejects ends the preparation without a box here; CurveFitB
  // reports it.
  for (std::size_t i = 0; i < XRaw.size(); ++i)
    if (!analysis::TransformFitX(XTransform, XRaw[i], XFitValues[i])) return false;
  return true;
}

void TFormCurveFit::CurveFitB() {
  if (!DataPrepare()) {
    ShowMessageBox(MessageBoxRequest{static_cast<WindowHandle>(winId()), "System information", "There is data error!",
                                     MessageIcon::Warning});
    return;
  }
  const analysis::SignalFitOutcome out =
      analysis::SignalFit(static_cast<WindowHandle>(winId()), XRaw, YRaw, XFitValues, FitTermCount);
  // The count is updated even when no fit results; the earlier plot, axis values and formulas then
  // stay.
  label1_->setText(UiText(CurrentLangStr().Label[58]) + QString::number(out.pointCount));
  if (!out.fitted) return;
  for (int k = 0; k < 6; ++k) {
    lx_[k]->setText(QString::fromStdString(out.plot.lx[k]));
    ly_[k]->setText(QString::fromStdString(out.plot.ly[k]));
  }
  DrawFitPlot(plot_, out.plot);
  image1_->setPixmap(QPixmap::fromImage(plot_));
  // Appending keeps the formulas of earlier fits for comparison until the memo is cleared.
  memo1_->appendPlainText(QString::fromStdString(out.formula));
}

}  // namespace zym

// The stretch form: measured stretch (or stiffness) of one stand over the
// rolling force, force rise and drop apart, with the fitted curve from three
// editable coefficients and a report at the stand's mark forces. Modal,
// made once and kept; every showing starts at stand 0.
#pragma once

#include <QDialog>
#include <array>

#include "client/analysis/oil_film_fits.h"
#include "common/workspace_lock.h"

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

namespace zym {

class TfrmStrFit1 : public QDialog {
 public:
  explicit TfrmStrFit1(QWidget* owner = nullptr);
  ~TfrmStrFit1() override;

  void FormShow();
  // Buttons "F0".."F8".
  void StandClick(int stand);
  void StandCurves(int stand);
  // Button11 "Draw line".
  void DrawLine();
  void ClearMemo();
  void CopyMemo();
  void ZoomAll();

  int Stand() const { return stand_; }
  analysis::StretchKind Kind() const;
  analysis::StretchSide Side() const;

  QChart* Chart1 = nullptr;
  QChartView* ChartView = nullptr;
  QLineSeries* Series1 = nullptr;
  QLineSeries* Series2 = nullptr;
  QLineSeries* Series3 = nullptr;
  QValueAxis* AxisX = nullptr;
  QValueAxis* AxisY = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Image1 = nullptr;
  std::array<QPushButton*, 9> Buttons{};  // Button2..Button10 = "F0".."F8"
  QGroupBox* RadioGroup1 = nullptr;
  QButtonGroup* TypeButtons = nullptr;
  QRadioButton* StretchItem = nullptr;
  QRadioButton* StiffnessItem = nullptr;
  QGroupBox* RadioGroup2 = nullptr;
  QButtonGroup* SideButtons = nullptr;
  QLineEdit* txtC0 = nullptr;
  QLineEdit* txtC1 = nullptr;
  QLineEdit* txtC2 = nullptr;
  QLineEdit* txtC1a = nullptr;
  QLineEdit* txtC2a = nullptr;
  QPushButton* Button11 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* Zoomall1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  QAction* Clear1 = nullptr;
  QAction* Copy1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FitAxes();

  int stand_ = 0;
  analysis::StandCurveData data_;
};

constexpr int kStretchFormWidth = 839;
constexpr int kStretchFormHeight = 503;

// The formulas picture (S = C0 + C1 x F + C2 x sqrt F and the stiffness),
// drawn anew in black on white.
QPixmap StretchFormulaPicture(int width, int height);

TfrmStrFit1& StretchFitForm(QWidget* owner);
// The "Stretch FitB" command: the form, shown modally.
void ShowStretchFitForm(QWidget* owner) EXCLUDES(WorkspaceMutex);

}  // namespace zym

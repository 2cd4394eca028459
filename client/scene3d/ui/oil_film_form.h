// The oil-film form: the film thickness of one stand over force and speed in
// a fixed three-dimensional view, from the stand's theory table or its
// nine-term fit, with the measured film; the fit is written into the stand's
// file. Modal, made once and kept.
#pragma once

#include <QDialog>
#include <array>
#include <vector>

#include "common/workspace_lock.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace zym {

class Scene3DView;

class TFormStr : public QDialog {
 public:
  explicit TFormStr(QWidget* owner = nullptr);
  ~TFormStr() override;

  // The launcher's start values (kept; the drawing's view is fixed).
  void SetStartValues(int32_t a, int32_t b, int32_t c, int32_t d, double rotX, double rotY, double rotZ,
                      double rotXYZ, double panX, double panY);

  void FormShow();
  // Buttons "F0".."F9".
  void StandClick(int stand);
  void RadioGroup1Click();
  void Edit6Change();
  // Fits the current stand; false (nothing changed) when the fit fails.
  bool FitOilFilm();
  void DrawOilFilm();

  bool FitMode() const;
  int DrawCount() const { return draws_; }
  Scene3DView* View() const { return view_; }
  const std::vector<QLineEdit*>& ForceLabels() const { return forceLabels_; }
  const std::vector<QLineEdit*>& SpeedLabels() const { return speedLabels_; }

  std::array<QPushButton*, 10> Buttons{};  // Button1..Button10 = "F0".."F9"
  QGroupBox* RadioGroup1 = nullptr;
  QButtonGroup* RadioButtons = nullptr;
  QRadioButton* RawItem = nullptr;
  QRadioButton* FitItem = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QLineEdit* Edit7 = nullptr;
  QLineEdit* Edit8 = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void BoldStand(int stand);
  QLineEdit* NewAxisLabel();

  Scene3DView* view_ = nullptr;
  std::vector<QLineEdit*> forceLabels_, speedLabels_;
  std::array<double, 6> view_params_{30, -30, 0, 45, -0.3, -0.0};
  std::array<int32_t, 4> start_ints_{20, 700, 600, 500};
  int draws_ = 0;
};

constexpr int kOilFilmFormWidth = 1076;
constexpr int kOilFilmFormHeight = 607;

// The form, made on first use with `owner` and the launcher's start values,
// kept for the rest of the run.
TFormStr& OilFilmForm(QWidget* owner);
// The "Stretch FitA" command: the form, shown modally.
void ShowOilFilmForm(QWidget* owner) EXCLUDES(WorkspaceMutex);
// The same with the launcher's start values, applied when the form is made
// by this call.
void ShowOilFilmForm(QWidget* owner, const std::array<int32_t, 4>& startInts,
                     const std::array<double, 6>& startDoubles) EXCLUDES(WorkspaceMutex);
// "Create oil film and stretch curve table": the template tables (stand 10)
// written as "FxOilFilm.csv" in the program's folder; false when the file
// cannot be written.
bool CreateOilFilmTable();

}  // namespace zym

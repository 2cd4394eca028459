// The mill stiffness trace report window: report name, force threshold and
// expression; "Ok" checks the areas, fits both sides of each stand and writes
// the report with one chart per area.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QString>

#include <string>
#include <vector>

#include "common/workspace_lock.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace zym {

class TFrmStiffnessTrace : public QDialog {
 public:
  explicit TFrmStiffnessTrace(QWidget* parent = nullptr);

  QLineEdit* Edit1 = nullptr;  // report name
  QLineEdit* Edit2 = nullptr;  // ForceMin
  QRadioButton* Linear = nullptr;      // RadioGroup1 item 0
  QRadioButton* SquareRoot = nullptr;  // RadioGroup1 item 1
  QCheckBox* CheckBox2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  void FormShow();
  // The report run of "Ok"; true when a document was written.
  bool BitBtn1Click() EXCLUDES(WorkspaceMutex);
  QImage LastPicture;
  std::string LastPath;
  std::vector<int> LastAreas;  // areas with a result in the last run
  // The axis texts of the last picture: each text and where its baseline
  // starts (tests measure them with the picture's font).
  struct AxisText {
    QString text;
    QPoint baseline;
  };
  std::vector<AxisText> LastAxisTexts;

 protected:
  void showEvent(QShowEvent* e) override;
};

TFrmStiffnessTrace& StiffnessTraceForm(QWidget* owner);

}  // namespace zym

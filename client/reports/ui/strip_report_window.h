// The strip thickness report window: threshold, head and tail lengths and
// tolerance; "Ok" finds the strip, draws its chart, computes the statistics
// and writes the report from "StripTesk.docx".
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <string>

#include "common/workspace_lock.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zym {

class TFrmReport : public QDialog {
 public:
  explicit TFrmReport(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;        // the first curve's name
  QLineEdit* MaskEdit1 = nullptr;  // threshold
  QLineEdit* Edit1 = nullptr;      // head length
  QLineEdit* Edit2 = nullptr;      // tail length
  QLineEdit* Edit3 = nullptr;      // tolerance
  QComboBox* ComboBox1 = nullptr;  // ">" or "<"
  QCheckBox* CheckBox2 = nullptr;  // PDF beside the document
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  int32_t StripStart = 0;
  int32_t StripEnd = 0;
  double StripStartTime = 0;
  double StripEndTime = 0;

  // Sets the texts of the current language and the focus (as each show does).
  void FormShow();
  // The report run of "Ok"; true when a document was written.
  bool BitBtn1Click() EXCLUDES(WorkspaceMutex);
  // The chart and barcode of the last run (tests).
  QImage LastChart, LastBarcode;
  std::string LastPath;

 protected:
  void showEvent(QShowEvent* e) override;
};

// The window of the run, created on first use; `curveName` goes into Label1.
TFrmReport& StripReportForm(QWidget* owner);

// The EAN-13 barcode of twelve digits (check digit added), turned by 90
// degrees into a 70 x 100 picture with the code text under the bars.
QImage StripBarcodePicture(const std::string& twelveDigits);

}  // namespace zym

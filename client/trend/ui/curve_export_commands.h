// The window side of the curve exports and the view copies: the range
// dialog, the progress dialog of long jobs, and the commands of the graph
// area's popup menu that need the panel ("Cut this area data before x1",
// "Copy view", "Copy view and statistics"). The export commands themselves
// are window-free (client/trend/curve_exports.h).
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "client/trend/curve_exports.h"
#include "common/workspace_lock.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zym {

class TPanelA;

// "Setup export data range": lower and upper bound, the range curve's line,
// Ok and Cancel.
class TFormRange : public QDialog, public RangeDialogView {
 public:
  explicit TFormRange(QWidget* parent = nullptr);
  void ShowModal(bool asCsv, const std::string& curveLine) EXCLUDES(WorkspaceMutex) override;

  bool AsCsv = false;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs the range dialog (made on first use, kept for the run) and the
// progress dialog of long jobs (a QProgressDialog with Cancel).
void InstallExportDialogs();
// The range dialog once it was made; nullptr before.
TFormRange* ExistingRangeForm();

// "Cut this area data before x1", then the full redraw when the area changed.
void Cutthisareadatabeforex11Click(TPanelA& panel);
// "Copy view": the panel's composed picture to the clipboard.
void Copy1Click(TPanelA& panel);
// "Copy view and statistics": the picture with the grid's cells below it.
void Copyviewandstaticgrid1Click(TPanelA& panel);

// The cells of the statistics grid (rows from the header row on), up to the
// last column that holds a text, with the colour of each row's curve
// (0x00BBGGRR; row 0 black).
struct GridPictureRows {
  std::vector<std::vector<std::string>> cells;
  std::vector<uint32_t> colours;
};
GridPictureRows StatisticsGridPictureRows();
// The panel picture with the grid drawn below it.
QImage ViewWithStatistics(const QImage& panelPicture, const GridPictureRows& grid);

}  // namespace zym

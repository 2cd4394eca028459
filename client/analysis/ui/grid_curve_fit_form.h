// The grid curve-fit form: a polynomial through the points of the current
// area's first two curves or of an editable x/y grid, with x and y raised to
// powers first; the plot, the scale labels and one formula line per fit.
#pragma once

#include <QDialog>
#include <QImage>

#include <array>
#include <vector>

#include "client/analysis/curve_fit.h"
#include "client/trend/statistics_grid_text.h"
#include "common/workspace_lock.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace zym {

class TForm12 : public QDialog, public CurveFitTable {
  Q_OBJECT
 public:
  TForm12();

  // The area fit (Button1, Enter in the edits, a radio click).
  void AreaFit() EXCLUDES(WorkspaceMutex);
  // The grid fit (Button2).
  void GridFit();
  void SaveCsv() EXCLUDES(WorkspaceMutex);  // BitBtn2
  void LoadCsv() EXCLUDES(WorkspaceMutex);  // BitBtn1

  // The statistics grid's interface.
  int RowCount() const override { return grid_.RowCount(); }
  std::string Cell(int column, int row) const override { return grid_.Cell(column, row); }
  void SetCell(int column, int row, const std::string& text) override;
  void AppendRow() override;

  analysis::FitGrid& Grid() { return grid_; }
  void GridChanged();  // shows the grid's cells again

  // Widgets, for the window's tests.
  QTableWidget* Table() const { return table_; }
  QLineEdit* Edit2() const { return edit2_; }
  QLineEdit* Edit3() const { return edit3_; }
  QLineEdit* Edit4() const { return edit4_; }
  QLabel* Label1() const { return label1_; }
  QRadioButton* Radio(int i) const { return radio_[static_cast<std::size_t>(i)]; }
  QPushButton* Button1() const { return button1_; }
  QPushButton* Button2() const { return button2_; }
  QPlainTextEdit* Memo1() const { return memo1_; }
  const QImage& Plot() const { return plot_; }
  QLabel* ScaleX(int k) const { return lx_[static_cast<std::size_t>(k)]; }
  QLabel* ScaleY(int k) const { return ly_[static_cast<std::size_t>(k)]; }
  // The grid menu's commands in their order ("Copy" .. "Clear all data").
  QAction* GridCommand(int i) const { return gridActions_[static_cast<std::size_t>(i)]; }
  QAction* MemoCommand(int i) const { return memoActions_[static_cast<std::size_t>(i)]; }

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void SetTexts();
  void RunFit(const std::vector<float>& x, const std::vector<float>& y);
  void PlaceExponentRow();
  void PlaceRadioRow();

  analysis::FitGrid grid_;
  bool filling_ = false;
  QImage plot_;
  QTableWidget* table_ = nullptr;
  QLineEdit *edit2_ = nullptr, *edit3_ = nullptr, *edit4_ = nullptr;
  QLabel *label1_ = nullptr, *label2_ = nullptr, *label3_ = nullptr, *label4_ = nullptr, *label5_ = nullptr,
         *label6_ = nullptr, *label7_ = nullptr, *label8_ = nullptr, *image1_ = nullptr;
  QLabel* group_ = nullptr;
  std::array<QRadioButton*, 4> radio_{};
  QPushButton *button1_ = nullptr, *button2_ = nullptr, *bitBtn1_ = nullptr, *bitBtn2_ = nullptr;
  QPlainTextEdit* memo1_ = nullptr;
  std::array<QLabel*, 6> lx_{}, ly_{};
  QMenu* gridMenu_ = nullptr;
  QMenu* memoMenu_ = nullptr;
  std::array<QAction*, 11> gridActions_{};
  std::array<QAction*, 2> memoActions_{};
};

}  // namespace zym

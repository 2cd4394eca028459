// The statistics window docked below the trend panel: the statistics grid,
// the navigator and an empty chart page. The grid shows the table the cursor
// statistics fill; the navigator shows area 1 over the whole data span with a
// frame that moves or resizes the shown window.
#pragma once

#include <QAbstractTableModel>
#include <QAction>
#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <vector>

#include "client/trend/refresh_pipeline.h"
#include "client/trend/statistics_grid_text.h"

namespace zym {

// The grid table as a model. It shows the table as it was at the last
// Reload, taken whole under the workspace lock, so that every cell drawn
// belongs to the same fill (a repaint of one cell never mixes in a newer one).
class StatisticsGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Row 0 and column 0 are the fixed row and column: the view shows them as
  // its headers, which stay in place while the cells scroll.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Takes the table afresh: rows that stay keep the view's selection.
  void Reload() EXCLUDES(WorkspaceMutex);
  // The row of this curve is drawn yellow.
  int highlightArea = 0, highlightSlot = 0;

 private:
  struct ShownRow {
    GridRow cells;
    TGridRowCurve curve;
    QColor colour;  // text colour of the data cells
  };
  std::vector<ShownRow> rows_;
};

class NavigatorPanel;

class TfrmSingalGrid : public QWidget, public NavigatorView {
  Q_OBJECT
 public:
  explicit TfrmSingalGrid(QWidget* parent = nullptr);
  ~TfrmSingalGrid() override;

  // What the window needs of its surroundings.
  struct Hooks {
    std::function<void()> redrawAreas;               // AllRefresh
    std::function<void()> closed;                    // hide the dock, uncheck "Statistics"
    std::function<CurveFitTable*()> curveFit;        // creates the curve-fit form on first use
    // Draws the navigator picture (area 1 over [start, end]) at w x h.
    std::function<QImage(int w, int h, TDateTime start, TDateTime end, bool stamped)> drawNavigator;
    // A mouse move over the grid ends an area move with its grip (MovedArea := 0).
    std::function<void()> movedAreaCleared;
  };
  // Keeps a navigator painter already installed when `hooks` has none.
  void SetHooks(Hooks hooks) {
    if (!hooks.drawNavigator) hooks.drawNavigator = std::move(hooks_.drawNavigator);
    hooks_ = std::move(hooks);
  }
  // The trend panel draws the navigator picture.
  void SetNavigatorPainter(decltype(Hooks::drawNavigator) painter) { hooks_.drawNavigator = std::move(painter); }
  // The curve the panel's mouse highlights: its grid row is yellow. (0, 0) for none.
  void SetHighlightedCurve(int area, int slot);
  QLineEdit* Edit1() const { return edit1_; }

  QTabWidget* Pages() const { return pages_; }
  QTableView* Grid() const { return grid_; }
  // The text the grid draws in a cell at its present width: a number too
  // wide for the cell in a shorter form (statistics_grid_text.h).
  QString ShownText(int row, int column) const;
  NavigatorPanel* Navigator() const { return navigator_; }
  QMenu* PopupMenu() const { return menu_; }
  // Re-reads the grid table and repaints (the program calls it when the
  // table was announced changed).
  void GridChanged();
  // Makes (row, column) the current cell once the grid shows that row: at
  // once, or after the fill that makes it has reached the window.
  void SetCurrentCellWhenShown(int row, int column);
  // The texts of headers, tabs and menu items in the current language.
  void Relabel();

  // Menu commands.
  void CopySelected(bool convert);
  void CopyGrid();
  void ExportCsv();
  void StandardWidth();
  void AddToFit(int column);

  // NavigatorView.
  bool PageShown() const override;
  int PanelWidth() const override;
  int PanelHeight() const override;
  void RefreshMarker() override;
  void DrawNavigator(int width, int height, TDateTime start, TDateTime end, bool stamped)
      REQUIRES(WorkspaceMutex) override;

  // Cell marks for "Copy selected", [row][column].
  std::vector<GridMarkRow> GridMarks;
  int SelectedRow = 0, PrevSelectedRow = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void MarkSelection();
  std::vector<GridRow> Rows() const;

  Hooks hooks_;
  QTabWidget* pages_ = nullptr;
  QTableView* grid_ = nullptr;
  StatisticsGridModel* model_ = nullptr;
  NavigatorPanel* navigator_ = nullptr;
  QWidget* chart_ = nullptr;
  QMenu* menu_ = nullptr;
  std::array<QAction*, 7> actions_{};
  int clickedColumn_ = 0, clickedRow_ = 0;
  QLineEdit* edit1_ = nullptr;
  bool settingWidths_ = false;
  bool navigatorRedrawQueued_ = false;
  int pendingRow_ = -1, pendingColumn_ = 1;
};

// The navigator surface: the picture of area 1 with the window frame over it.
class NavigatorPanel : public QWidget {
  Q_OBJECT
 public:
  explicit NavigatorPanel(QWidget* parent = nullptr);
  void SetPicture(QImage picture);
  NavigatorFrame& Frame() { return frame_; }
  // NavigatorRefresh: the frame's bottom follows the height.
  void NavigatorRefresh();
  std::function<void()> released;  // a drag ended: redraw the areas
  std::function<void()> resized;   // its size changed: the picture must follow
  // After each of its paints (the trend panel asks for its own paint).
  std::function<void()> painted;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  NavigatorFrame frame_;
  QImage picture_;
};
// The navigator panel of the statistics form.
using TPanelB = NavigatorPanel;

}  // namespace zym

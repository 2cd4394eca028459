// The statistics grid's texts for the clipboard and the csv export, the cell
// transfer into the curve-fit table and the navigator's frame dragging: the
// window logic of the grid form without widgets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/trend/cursor_statistics.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

using GridMarkRow = std::array<uint8_t, kGridColumns>;

// Every cell from row 0 and column 0; tab between cells, CR LF between rows,
// no line end after the last.
std::string GridClipboardText(const std::vector<GridRow>& rows);
// The marked cells of rows 1.. and columns 1.. in row order. With `convert`
// the first copied cell becomes its duration in milliseconds.
std::string SelectedCellsText(const std::vector<GridRow>& rows, const std::vector<GridMarkRow>& marks, bool convert);
// Every cell followed by ",", each line ended by CR LF. A cell holding a
// comma, a double quote, CR or LF is quoted (quotes doubled) so that it
// stays one field; every other cell is written as it is.
std::string GridCsvText(const std::vector<GridRow>& rows);
// A grid cell's text for a cell too narrow for it (`fits` tells whether a
// text fits): a number keeps its value and loses digits instead, first
// decimals (while at least two significant digits stay), then in exponent
// form ("2.1E-4"); "#" when not even one digit fits. A trailing "%" stays.
// Anything that is not a number comes back as it is.
std::string FitNumberText(const std::string& text, const std::function<bool(const std::string&)>& fits);
// ".csv" appended unless the name ends in it, letter case ignored.
std::string CsvFileName(const std::string& chosen);
// The save dialog, then the file; a file that cannot be written gives the
// "Cannot create file!" box. False when cancelled or failed.
bool ExportGridCsv(WindowHandle owner, const std::vector<GridRow>& rows) EXCLUDES(WorkspaceMutex);

// The table of the curve-fit form as the grid fills it: rows of texts, column
// 0 the row number, 1 x, 2 y.
class CurveFitTable {
 public:
  virtual ~CurveFitTable() = default;
  virtual int RowCount() const = 0;
  virtual std::string Cell(int column, int row) const = 0;
  virtual void SetCell(int column, int row, const std::string& text) = 0;
  virtual void AppendRow() = 0;
};
// "Add to Curve fit.x" (column 1) or ".y" (column 2): a new row when that
// column of the last row holds something, then the clicked cell's text
// there when the cell lies in a data row and column.
void AddCellToFit(CurveFitTable& fit, int fitColumn, const std::vector<GridRow>& rows, int cellColumn,
                  int cellRow);

// ---- Navigator frame ----

constexpr int kNavTolerance = 3;
enum class NavCursor { kNormal, kSizeWE, kMove };

struct NavigatorFrame {
  int32_t NavLeft = 0, NavRight = 0, NavBottom = 0;
  bool NavLeftDrag = false, NavRightDrag = false, NavMoveDrag = false;
  int32_t NavGrabLeft = 0, NavGrabRight = 0;
  bool Dragging() const { return NavLeftDrag || NavRightDrag || NavMoveDrag; }
};
// A press at (x, y) in a panel `height` high picks an edge or the frame.
void NavigatorPress(NavigatorFrame& f, int x, int y, int height);
// A move: the cursor to show, and while dragging the frame's edges and the
// view window (true when they changed). `width` is the panel's width.
struct NavMoveResult {
  NavCursor cursor = NavCursor::kNormal;
  bool changed = false;
};
NavMoveResult NavigatorMove(NavigatorFrame& f, int x, int y, int width, int height, int scaleMargin,
                            int barGraphWidth) REQUIRES(WorkspaceMutex);
// A release: true when a drag ended (the areas are redrawn for the new window).
bool NavigatorRelease(NavigatorFrame& f);

}  // namespace zym

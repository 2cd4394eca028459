// What the statistics grid shows, and what a fresh pass of the cursor
// statistics over the current cursors and curves would make it show: the
// journeys and the monkey compare the two.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QTableView>

#include <utility>
#include <vector>

#include "client/controls/ui/ui_text.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/ui/statistics_grid_window.h"

namespace zym {

using GridTexts = std::vector<std::vector<QString>>;

// The cells of the grid as its view draws them (the display role), row by row.
inline GridTexts ShownGrid(const TfrmSingalGrid& grid) {
  const QAbstractItemModel& m = *grid.Grid()->model();
  GridTexts out(static_cast<std::size_t>(m.rowCount()));
  for (int r = 0; r < m.rowCount(); ++r)
    for (int c = 0; c < m.columnCount(); ++c) out[static_cast<std::size_t>(r)].push_back(m.data(m.index(r, c)).toString());
  return out;
}

// The rows a fresh computation gives now: the cursor statistics and a fill
// that makes every row anew. The program's table is put back afterwards, so
// the check changes nothing the grid shows.
inline GridTexts FreshGrid() {
  MutexLock lock(WorkspaceMutex);
  const StatisticsGridTable table = StatisticsGrid;
  const auto rowCurves = GridRowCurve;
  const bool rebuild = GridRebuild;
  GridRebuild = true;
  CursorStatistics();
  RefreshStatisticsGrid();
  GridTexts out;
  for (const GridRow& row : StatisticsGrid.rows) {
    out.emplace_back();
    for (const std::string& cell : row) out.back().push_back(AnsiToQString(cell));
  }
  StatisticsGrid = table;
  GridRowCurve = rowCurves;
  GridRebuild = rebuild;
  return out;
}

// The first difference of two grids, for a failure message.
inline std::string GridDifference(const GridTexts& shown, const GridTexts& fresh) {
  if (shown.size() != fresh.size())
    return "the grid shows " + std::to_string(shown.size()) + " rows, a fresh fill makes " + std::to_string(fresh.size());
  for (std::size_t r = 0; r < shown.size(); ++r)
    for (std::size_t c = 0; c < shown[r].size() && c < fresh[r].size(); ++c)
      if (shown[r][c] != fresh[r][c])
        return "row " + std::to_string(r) + " (" + fresh[r][1].toStdString() + ") column " + std::to_string(c) +
               ": shown \"" + shown[r][c].toStdString() + "\", fresh \"" + fresh[r][c].toStdString() + "\"";
  return {};
}

// The grid's rows as text, one line each (cells separated by '|'), for a
// failure message.
inline std::string GridText(const GridTexts& grid) {
  std::string out;
  for (const std::vector<QString>& row : grid) {
    for (const QString& cell : row) out += cell.toStdString() + "|";
    out += "\n";
  }
  return out;
}

}  // namespace zym

// What the statistics grid shows, and what a fresh pass of the cursor
// statistics over the current cursors and curves would make it show: the
// journeys and the monkey compare the two.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "client/controls/ui/ui_text.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/curve_data.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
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

// The first statistics cell a grid row shows otherwise than the curve's
// samples give, worked out here from the samples and their stamps directly
// (every sample of the curve is looked at, none found from an estimate):
// on an even clock the samples whose step (one period from the sample's
// time, the last sample's too) meets the stretch between the cursors'
// times, on stamps those from one period before the earlier cursor's time
// up to the later one's, in whatever order the stamps run. Num, Ymax, Ymin and Average
// of the time areas' rows (Num "Skipped" over the statistics limit);
// empty when all agree or the grid shows no statistics.
inline std::string IndependentDifference(const GridTexts& shown) {
  MutexLock lock(WorkspaceMutex);
  // The statistics cells are filled only while both the statistics and the
  // values are on.
  if (!StatisticsEnabled(DynamicStatOn) || !StatisticsEnabled(DynamicGridRefreshOn)) return {};
  const int pw = PlotWidth == 1 ? 2 : PlotWidth;
  const int px1 = PlotX(CursorX1, PanelLayout), px2 = PlotX(CursorX2, PanelLayout);
  for (std::size_t r = 1; r < shown.size() && r <= static_cast<std::size_t>(kMaxGridRowCurves); ++r) {
    const int a = GridRowCurve[r].Area, c = GridRowCurve[r].Slot;
    if (a < 1 || a > kMaxAreas || c < 1 || c > kCurvesPerArea) continue;
    const TGraphArea& g = GraphAreas[static_cast<std::size_t>(a)];
    if (IsXYKind(g) || IsFFTKind(g) || IsFilterKind(g)) continue;
    const TAreaCurve& k = AreaCurves[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)];
    if (k.CurveClass == kClassText || !IsValidSignalIndex(k.SignalIndex)) continue;
    const std::size_t si = static_cast<std::size_t>(k.SignalIndex);
    const double P = k.Period;
    const int64_t stored = DisplaySignals[si].Count;
    const int64_t n = si < Samples.size() ? std::min<int64_t>(std::max<int64_t>(stored, 0), static_cast<int64_t>(Samples[si].size())) : 0;
    const std::span<const float> values = CurveValues(g, static_cast<int>(si), static_cast<int32_t>(n));
    // The cursors' times on the area's window.
    const auto at = [&](int x) { return g.OwnStart + (x - 1.0) * (g.OwnEnd - g.OwnStart) / (pw - 1.0); };
    const double t1 = at(px1), t2 = at(px2);
    const double tlo = std::min(t1, t2), thi = std::max(t1, t2);
    const double spanMs = (thi - tlo) * 86400000.0;
    const double firstPeriod = AreaCurves[static_cast<std::size_t>(a)][1].Period;
    const bool allowed = spanMs <= StatTime || (firstPeriod > 0 && spanMs / firstPeriod <= 600000);
    int64_t count = 0;
    double max = -3.4e38, min = 3.4e38, sum = 0;
    const auto take = [&](int64_t j) {
      if (j < 0 || static_cast<std::size_t>(j) >= values.size()) return;
      const double v = values[static_cast<std::size_t>(j)];
      ++count;
      sum += v;
      max = std::max(max, v);
      min = std::min(min, v);
    };
    if (n >= 2 && P > 0 && allowed) {
      if (!TimeStampedMode) {
        // Sample j at the signal's start + j periods; it counts when its
        // step, one period from its time, meets the stretch from the earlier
        // cursor's time to the later one's (times within a microsecond of
        // each other are one time).
        const TDisplaySignal& d = DisplaySignals[si];
        const double day = 86400000.0, same = 1e-3 / day;
        for (int64_t j = 0; j < n; ++j) {
          const double tj = d.StartTime + static_cast<double>(j) * P / day;
          const double next = d.StartTime + static_cast<double>(j + 1) * P / day;
          if (next > tlo + same && tj < thi - same) take(j);
        }
      } else if (const std::vector<TDateTime>* st = CurveStamps(k)) {
        const int64_t m = std::min<int64_t>(n, static_cast<int64_t>(st->size()));
        const double low = tlo - P / 86400000.0;
        for (int64_t j = 0; j < m; ++j)
          if (low <= (*st)[static_cast<std::size_t>(j)] && (*st)[static_cast<std::size_t>(j)] < thi) take(j);
      }
    }
    const std::vector<QString>& row = shown[r];
    if (row.size() <= 13) continue;
    const std::string where = "row " + std::to_string(r) + " (" + row[1].toStdString() + ") ";
    // A curve without samples (its signal is not in the open recording)
    // has an empty row, not zeros.
    if (n == 0) {
      if (!row[12].isEmpty()) return where + "Num: shown \"" + row[12].toStdString() + "\" for a curve without samples";
      continue;
    }
    // Cursors over more than the statistics limit: nothing is computed, and
    // the Num cell says so.
    if (n >= 2 && P > 0 && !allowed) {
      const QString notComputed = AnsiToQString(CurrentLangStr().Label[kNotComputedText]);
      if (row[12] != notComputed)
        return where + "Num: shown \"" + row[12].toStdString() + "\" over the statistics limit";
      continue;
    }
    if (row[12] != QString::number(count))
      return where + "Num: shown \"" + row[12].toStdString() + "\", from the samples " + std::to_string(count);
    if (count == 0) continue;
    const auto text = [&](double v) { return AnsiToQString(FormatFigure(static_cast<int8_t>(k.Decimals), v, 1e12)); };
    if (row[8] != text(max))
      return where + "Ymax: shown \"" + row[8].toStdString() + "\", from the samples " + text(max).toStdString();
    if (row[9] != text(min))
      return where + "Ymin: shown \"" + row[9].toStdString() + "\", from the samples " + text(min).toStdString();
    // The average to the digits shown (the sums may add in another order).
    const QString average = row[13];
    // A sum that is no number (a processed curve that diverged) is shown as
    // the value's own text says it.
    if (!std::isfinite(sum / static_cast<double>(count))) {
      if (average != text(sum / static_cast<double>(count)))
        return where + "Average: shown \"" + average.toStdString() + "\", from the samples no number";
      continue;
    }
    bool ok = false;
    const double shownMean = average.toDouble(&ok), mean = sum / static_cast<double>(count);
    // Half a unit of the last digit shown, in either form ("12.345", "-1.57E-003").
    const int e = std::max(average.indexOf('E'), average.indexOf('e'));
    const QString mantissa = e < 0 ? average : average.left(e);
    const int point = mantissa.indexOf('.');
    const int decimals = point < 0 ? 0 : static_cast<int>(mantissa.size()) - point - 1;
    const int exponent = e < 0 ? 0 : average.mid(e + 1).toInt();
    // Besides, the two sums' own rounding: up to a rounding of the largest
    // value per sample each, which is all a mean near zero shows
    // ("-8.58E-016" against 0 for a sine over whole periods).
    const double rounding = 2 * std::numeric_limits<double>::epsilon() * static_cast<double>(count) *
                            std::max(std::fabs(max), std::fabs(min));
    const double tolerance =
        0.5 * std::pow(10.0, exponent - decimals) * (1 + 1e-9) + 1e-6 * std::fabs(mean) + rounding;
    if (!ok || std::fabs(shownMean - mean) > tolerance)
      return where + "Average: shown \"" + average.toStdString() + "\", from the samples " + std::to_string(mean);
  }
  return {};
}

// The cells between the name and the unit of every row are empty: what the
// grid shows while the cursors are off.
inline std::string CursorCellsLeft(const GridTexts& shown) {
  for (std::size_t r = 1; r < shown.size(); ++r)
    for (std::size_t c = 2; c + 1 < shown[r].size(); ++c)
      if (!shown[r][c].isEmpty())
        return "row " + std::to_string(r) + " column " + std::to_string(c) + " shows \"" + shown[r][c].toStdString() + "\"";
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

/*
 * Keeps the rows of an alarm table in memory and tells an optional listener when rows or texts
 * change. A change of the row count is announced before the rows move and confirmed after it,
 * while a new text or a selection made through SelectRow is reported once it is done. Row indexes
 * outside the grid are ignored or clamped, and neither cutting nor erasing takes row 0 away.
 */
#include "client/alarms/alarm_grid.h"

#include <algorithm>
#include <utility>

namespace zym {

AlarmGrid::AlarmGrid() : rows_(2) {}

void AlarmGrid::SetRowCount(int count) {
  count = std::max(count, 1);
  const int old = RowCount();
  // Growing from 2 rows to 5 announces rows 2..4; cutting back to 2 announces the same rows as
  // leaving.
  if (count > old) {
    if (listener_) listener_->RowsAboutToBeInserted(old, count - 1);
    rows_.resize(static_cast<std::size_t>(count));
    if (listener_) listener_->RowsInserted();
  } else if (count < old) {
    if (listener_) listener_->RowsAboutToBeRemoved(count, old - 1);
    rows_.resize(static_cast<std::size_t>(count));
    if (listener_) listener_->RowsRemoved();
  }
}

const std::string& AlarmGrid::Cell(int row, int col) const {
  // Static, so the reference returned for a cell outside the grid stays valid after the call.
  static const std::string empty;
  if (row < 0 || row >= RowCount() || col < 0 || col >= kColumns) return empty;
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void AlarmGrid::SetCell(int row, int col, std::string text) {
  if (row < 0 || row >= RowCount() || col < 0 || col >= kColumns) return;
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
  if (listener_) listener_->RowsChanged(row, row);
}

void AlarmGrid::SetRow(int row, Row texts) {
  if (row < 0 || row >= RowCount()) return;
  rows_[static_cast<std::size_t>(row)] = std::move(texts);
  if (listener_) listener_->RowsChanged(row, row);
}

void AlarmGrid::ClearRow(int row) { SetRow(row, Row{}); }

void AlarmGrid::AppendRows(std::vector<Row> rows) {
  if (rows.empty()) return;
  const int old = RowCount();
  if (listener_) listener_->RowsAboutToBeInserted(old, old + static_cast<int>(rows.size()) - 1);
  for (Row& r : rows) rows_.push_back(std::move(r));
  if (listener_) listener_->RowsInserted();
}

void AlarmGrid::EraseRows(int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, RowCount() - 1);
  if (first > last) return;
  if (listener_) listener_->RowsAboutToBeRemoved(first, last);
  rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
  if (listener_) listener_->RowsRemoved();
  // Only rows that held a number keep one: the trailing empty row stays empty.
  for (int r = first; r < RowCount(); ++r) {
    // With events in rows 1..4 and the empty row 5, erasing 1..2 moves events 3 and 4 up to show 1
    // and 2.
    std::string& no = rows_[static_cast<std::size_t>(r)][0];
    if (!no.empty()) no = std::to_string(r);
  }
  if (first < RowCount() && listener_) listener_->RowsChanged(first, RowCount() - 1);
  if (currentRow_ >= RowCount()) currentRow_ = RowCount() - 1;
}

void AlarmGrid::SelectRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  currentRow_ = row;
  if (listener_) listener_->RowSelected(row);
}

}  // namespace zym

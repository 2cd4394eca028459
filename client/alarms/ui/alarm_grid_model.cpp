/*
 * Shows an AlarmGrid through Qt's table model interface and passes the grid's change notices on as
 * model signals. Reads go straight to the grid with the row shifted by one, so no cell is copied
 * here. The model is the grid's listener from construction to destruction, so the grid must
 * outlive it.
 */
#include "client/alarms/ui/alarm_grid_model.h"

#include <algorithm>

#include "client/alarms/ui/alarm_ui_text.h"

namespace zym {

AlarmGridModel::AlarmGridModel(AlarmGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
  grid_.SetListener(this);
}

AlarmGridModel::~AlarmGridModel() { grid_.SetListener(nullptr); }

int AlarmGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(grid_.RowCount() - 1, 0);
}

int AlarmGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : AlarmGrid::kColumns; }

QVariant AlarmGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return AlarmUiText(grid_.Cell(index.row() + 1, index.column()));
}

QVariant AlarmGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return AlarmUiText(grid_.Cell(0, section));
  return AlarmUiText(grid_.Cell(section + 1, 0));
}

// Qt needs each begin call before the rows change and its end call after, with model rows: grid
// rows 5 to 7 are announced as 4 to 6.
void AlarmGridModel::RowsAboutToBeInserted(int first, int last) { beginInsertRows({}, first - 1, last - 1); }
void AlarmGridModel::RowsInserted() { endInsertRows(); }
void AlarmGridModel::RowsAboutToBeRemoved(int first, int last) { beginRemoveRows({}, first - 1, last - 1); }
void AlarmGridModel::RowsRemoved() { endRemoveRows(); }

void AlarmGridModel::RowsChanged(int first, int last) {
  // A change of rows 0 to 3 refreshes the header and then model rows 0 to 2; a change of row 0
  // alone stops after the header, because first becomes 1 and passes last.
  if (first == 0) emit headerDataChanged(Qt::Horizontal, 0, AlarmGrid::kColumns - 1);
  first = std::max(first, 1);
  if (first <= last && last - 1 < rowCount())
    emit dataChanged(index(first - 1, 0), index(last - 1, AlarmGrid::kColumns - 1));
}

void AlarmGridModel::RowSelected(int row) {
  if (onSelect_) onSelect_(row);
}

}  // namespace zym

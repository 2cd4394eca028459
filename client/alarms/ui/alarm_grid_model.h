// The Qt face of an AlarmGrid: grid rows 1.. are the table's rows 0..,
// row 0 (the captions) is the horizontal header.
#pragma once

#include <QAbstractTableModel>
#include <functional>

#include "client/alarms/alarm_grid.h"

namespace zym {

class AlarmGridModel : public QAbstractTableModel, private AlarmGridListener {
 public:
  AlarmGridModel(AlarmGrid& grid, QObject* parent = nullptr);
  ~AlarmGridModel() override;

  AlarmGrid& Grid() const { return grid_; }
  // Called when the program selects a grid row.
  void SetSelectHandler(std::function<void(int row)> handler) { onSelect_ = std::move(handler); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  void RowsAboutToBeInserted(int first, int last) override;
  void RowsInserted() override;
  void RowsAboutToBeRemoved(int first, int last) override;
  void RowsRemoved() override;
  void RowsChanged(int first, int last) override;
  void RowSelected(int row) override;

  AlarmGrid& grid_;
  std::function<void(int)> onSelect_;
};

}  // namespace zym

// The model behind both grids of the alarm window: rows of 18 texts, the
// captions in row 0. The real-time grid always ends in one empty row after its
// last event. Only the window's (GUI) thread touches a grid; a window that
// shows it listens for changes.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zym {

class AlarmGridListener {
 public:
  virtual ~AlarmGridListener() = default;
  // Around a change of the row count (rows added or taken at the end, or
  // removed from `first` on). Counts include row 0.
  virtual void RowsAboutToBeInserted(int first, int last) = 0;
  virtual void RowsInserted() = 0;
  virtual void RowsAboutToBeRemoved(int first, int last) = 0;
  virtual void RowsRemoved() = 0;
  // Texts of rows first..last changed (row 0: the captions).
  virtual void RowsChanged(int first, int last) = 0;
  // The grid's selected row changed to `row` by the program.
  virtual void RowSelected(int row) = 0;
};

class AlarmGrid {
 public:
  static constexpr int kColumns = 18;
  using Row = std::array<std::string, kColumns>;

  // Captions and one empty row, like a fresh TStringGrid of row count 2.
  AlarmGrid();

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Grows with empty rows or cuts at the end; at least 1 (the captions).
  void SetRowCount(int count);

  // An empty text for a cell outside the grid.
  const std::string& Cell(int row, int col) const;
  void SetCell(int row, int col, std::string text);
  const Row& RowAt(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  void SetRow(int row, Row texts);
  void ClearRow(int row);
  // Appends rows at the end.
  void AppendRows(std::vector<Row> rows);
  // Takes rows first..last out; the rows below move up. Column 0 keeps
  // showing the row index, so it is renumbered from `first` on.
  void EraseRows(int first, int last);

  // The selected row (the grid's Row); the program's selections are passed
  // to the listener, the window's own ones come in through NoteCurrentRow.
  int CurrentRow() const { return currentRow_; }
  void SelectRow(int row);
  void NoteCurrentRow(int row) { currentRow_ = row; }

  // Whether the grid is shown (its page active): auto-scrolling selects new
  // rows only then.
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }

  void SetListener(AlarmGridListener* listener) { listener_ = listener; }

 private:
  std::vector<Row> rows_;
  int currentRow_ = 1;
  bool visible_ = true;
  AlarmGridListener* listener_ = nullptr;
};

}  // namespace zym

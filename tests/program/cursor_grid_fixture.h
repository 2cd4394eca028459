#pragma once

// What the journeys through the cursors and the statistics grid share: the
// grid shown with the cursors on, a cursor dragged by its grip, and a grid
// cell read as the number it shows.

#include <QApplication>
#include <QString>

#include <cmath>

#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "common/view_changes.h"
#include "program/program_fixture.h"

namespace zym::testing_support {

// A grid cell read as a number, and the half unit of its last shown digit.
struct ShownNumber {
  double value = NAN, halfUnit = 0;
};
inline ShownNumber Number(const QString& text) {
  ShownNumber n;
  bool ok = false;
  n.value = text.toDouble(&ok);
  if (!ok) n.value = NAN;
  const int point = text.indexOf('.');
  const int decimals = point < 0 ? 0 : static_cast<int>(text.size()) - point - 1;
  n.halfUnit = 0.5 * std::pow(10.0, -decimals) + 1e-9;
  return n;
}

class CursorGridTest : public ProgramTest {
 protected:
  // View, Statistics and F11: the grid shown, the cursors on.
  TfrmSingalGrid& GridWithCursors() {
    TfrmSingalGrid& grid = *Window().StatisticsGrid();
    if (!grid.isVisible()) Trigger("SignalGrid1");
    EXPECT_TRUE(grid.isVisible());
    Key(Qt::Key_F11);
    MutexLock lock(WorkspaceMutex);
    EXPECT_TRUE(CursorsOn);
    return grid;
  }
  // Drags cursor 1 or 2 by its grip at the top of area 1 to panel x `to`.
  void DragCursor(int cursor, int to) {
    int from = 0, top = 0;
    {
      MutexLock lock(WorkspaceMutex);
      from = cursor == 1 ? CursorX1 : CursorX2;
      top = PanelLayout.CursorLineTop[1] + 4;
    }
    DragOnPanel({from, top}, {to, top});
    DeliverAnnouncedChanges();
    QApplication::processEvents();
  }
};

}  // namespace zym::testing_support

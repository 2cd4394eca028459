// The statistics grid and the signal explorer docked beside the trend panel:
// the View commands that show or close them, and the hosts that hide when
// their window floats away.
#pragma once

#include <QPointer>
#include <QSplitter>
#include <QTreeView>
#include <QWidget>

namespace zym {

constexpr int kMinStatisticsDockHeight = 80;

// Statistics (ToolButton37, SignalGrid1): closes the grid window when it is
// visible; else shows it docked into `host` (Panel5, client-filling), shows
// the host at least 80 high and puts the splitter so that the host gets
// that height plus the handle. Returns whether the window is now visible
// (the check mark of SignalGrid1).
bool ToggleStatisticsDock(QWidget* grid, QWidget* host, QSplitter* splitter);

// Signal Tree (ToolButton11, ShowSignalTree1): nothing while curves are
// rebuilt or an area is drawn; closes the explorer when visible; else shows
// it docked into `host` (Panel2) and, when its first page is active, focuses
// its tree. Returns whether the explorer is now visible.
bool ToggleSignalTreeDock(QWidget* explorer, QWidget* host, QTreeView* tree, bool firstPageActive);

// Panel2UnDock, Panel5UnDock: `host` hides as soon as `form` leaves it (is
// re-parented elsewhere or floats as a window of its own).
void HideHostWhenUndocked(QWidget* form, QWidget* host);

// Puts `form` into `host`, filling it.
void DockInto(QWidget* form, QWidget* host);

}  // namespace zym

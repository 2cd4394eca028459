// What a drop on the trend panel does to the trend tables: a signal from
// the explorer becomes a new curve (in a new area after a time row, placed
// by the legend half it was dropped on), and a curve dragged from a legend
// line moves to another area, another place of its own area, a new area of
// its own, or off the chart. The panel carries out the redraws the results
// ask for once it has let the workspace lock go.
#pragma once

#include <string>

#include "client/trend/area_editing.h"
#include "client/trend/curve_loading.h"
#include "client/trend/mouse_gestures.h"
#include "common/client/workspace_lock.h"

namespace zym {

// ---- Signal drop ----

struct SignalDropStart {
  bool place = false;          // AddCurve the curve below
  bool busy = false;           // CurvesBusy was set: dropped at once
  bool areasFull = false;      // a new area was asked for where 32 are used
  int target = 0;
  NewCurve curve;
};
// Steps 1..6 of a signal drop at (x, y). With `place` CurvesBusy is taken
// (-1); the caller calls AddCurve without the lock and then FinishSignalDrop,
// which gives the flag back.
SignalDropStart BeginSignalDrop(PointerButton button, int x, int y, const AreaGraphicsHooks& hooks)
    REQUIRES(WorkspaceMutex);

struct SignalDropEnd {
  int target = 0;
  bool added = false;
  int placed = 0;              // the slot the new curve took
  int before = 0;              // moved after curve `before` (its lower half), 0 otherwise
  bool highlight = false;
  bool spectrum = false;       // ComputeAreaSpectrum(target) (last signal only)
};
// Steps 7..8 and the tables' part of 9 after AddCurve returned `added`.
SignalDropEnd FinishSignalDrop(int target, bool added, bool last, int x, int y) REQUIRES(WorkspaceMutex);
// The drop point of the next signal once the legends are laid out again:
// the upper half of the curve just placed, or the lower half of the curve it
// was moved after. (-1, -1) when nothing was placed.
struct DropPoint {
  int x = -1, y = -1;
};
DropPoint NextDropPoint(const SignalDropEnd& end) REQUIRES(WorkspaceMutex);

// ---- Curve drop ----

// A curve drag ends here: a press picked a legend line, the left button was
// released and no signal is dragged.
bool CurveDropPending(PointerButton button) REQUIRES(WorkspaceMutex);
// The release point lies in no plot, no time row and not under the last area.
bool OutsideChart(int x, int y) REQUIRES(WorkspaceMutex);

struct CurveDropResult {
  bool changed = false;        // highlight, grid rebuild, full redraw
  bool removed = false;        // taken off the chart: also the area buttons
  bool paintOnly = false;      // dropped on its own legend line
  std::string messageCaption;  // a refusal to show (empty: none)
  std::string messageText;
};
// Steps 1..9 of a curve drop at (x, y).
CurveDropResult CurveDrop(int x, int y, const AreaGraphicsHooks& hooks) REQUIRES(WorkspaceMutex);

}  // namespace zym

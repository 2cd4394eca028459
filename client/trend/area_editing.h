// Editing of the graph areas and their curves: resetting an area to the
// plain time view, emptying it, deleting it (later areas move up one place),
// removing and recolouring a curve, adding a signal as a new area, and the
// statistics-grid rows of the current area. The tables change here; the
// panel owns the pictures, so it hands in how an area's pictures move, are
// cleared or reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

// The curve a right click on a legend line picked: the area shown, the curve
// slot and the area the press was in.
extern int32_t PickedArea GUARDED_BY(WorkspaceMutex);
extern int32_t PickedCurve GUARDED_BY(WorkspaceMutex);
extern int32_t PickedPressArea GUARDED_BY(WorkspaceMutex);
// -1 while areas are moved or merged: the online redraw skips its work
// meanwhile (merge), the idle repaint stays quiet (move).
extern std::atomic<int32_t> AreaMoveBusy;
extern std::atomic<int32_t> AreaMergeBusy;

// Move-grip colours of an area and of the current area.
constexpr uint32_t kGripColour = 0x00A8BCB7;         // RGB(183, 188, 168)
constexpr uint32_t kCurrentGripColour = 0x00E9AF7D;  // RGB(125, 175, 233)

// What the panel does with an area's pictures; the defaults handle the
// cache keys only.
struct AreaGraphicsHooks {
  std::function<void(int from, int to)> copyCache;  // CopyAreaCache
  std::function<void(int area)> clearGraphics;      // ClearAreaGraphics
  std::function<void(int area)> resetGraphics;      // ResetAreaGraphics
  std::function<void(int area)> deletePictures;     // picture and cursor layer freed
};
AreaGraphicsHooks KeyOnlyGraphicsHooks();

// Back to the standard time view; Energy, the further parameters, the FFT
// type, column, height and the limit values stay.
void ResetAreaKind(int area) REQUIRES(WorkspaceMutex);
// All 116 slots empty, the area's key height 0, factor 0.96.
void ClearAreaCurves(int area) REQUIRES(WorkspaceMutex);
// Areas r + 1..AreasInUse move up onto r..; the last used one is emptied.
void MoveAreasUp(int r, const AreaGraphicsHooks& hooks) REQUIRES(WorkspaceMutex);

// Removes slot c of area a (later slots move up one place); when area a has
// no curve left, area r is removed. Counts are left to the next full redraw.
void RemoveCurve(int a, int r, int c, const AreaGraphicsHooks& hooks) REQUIRES(WorkspaceMutex);
// The picked curve removed; false without a valid pick.
bool RemoveSignal(const AreaGraphicsHooks& hooks) REQUIRES(WorkspaceMutex);
// The picked curve's colour, pen and brush; false without a valid pick.
bool SetCurveColor(uint32_t colour) REQUIRES(WorkspaceMutex);

// The tables' part of deleting area a (samples forgotten unless the areas
// are time-stamped, pens freed, later areas moved up, the rest reset).
// Returns true when no area is used afterwards (the panel then shows only
// the scheme's background). The caller holds AreaMergeBusy around it.
bool DeleteAreaTables(int area, const AreaGraphicsHooks& hooks) REQUIRES(WorkspaceMutex);

// Every area back to an empty standard time view.
void ClearAllAreas() REQUIRES(WorkspaceMutex);

// The rows of the statistics grid that show the current area: first the row
// before its curves, then its last row (each 1 when the count is 0). A row
// is selected only when it is below rowCount: -1 otherwise.
std::pair<int, int> CurrentAreaGridRows(int rowCount) REQUIRES(WorkspaceMutex);

// The signal explorer's double click: the selected signal (nullptr for a
// group node) goes into a new area after the used ones, in `column`. Returns
// false without adding when curves are being rebuilt.
bool AddSignalAsNewArea(WindowHandle owner, const TVarSelect* signal, int column) EXCLUDES(WorkspaceMutex);

}  // namespace zym

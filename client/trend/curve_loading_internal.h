// The pieces of the curve loading that adding a logical to an area shares
// with AddCurve and the panel load. Internal to the trend library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "client/model/trend_records.h"
#include "client/trend/curve_loading.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

// The display-signal index for a new curve: the next one while the table has
// room. Past 3713 the lowest index that no curve in use and no expression
// input holds is used again, emptied first; 0 when none is free.
int NextSignalIndex() REQUIRES(WorkspaceMutex);

// Puts `curve` into the next slot of its area with a new display signal
// (colour of the slot, solid pen of width 1, solid brush): the display
// signal and the slot number, or {0, 0} when the area is full or beyond 32
// or no display signal is free.
std::pair<int, int> PlaceCurve(const NewCurve& curve) REQUIRES(WorkspaceMutex);

// A signal with no start yet starts with the first opened file.
void StartWithFirstFile(TDisplaySignal& d) REQUIRES(WorkspaceMutex);

// Reads the inputs of computed curve [a][c] that hold nothing yet and
// evaluates its expression into display signal s, unless the workspace was
// replaced since `generation`. `expanded` is the expression, normalised and
// expanded (nullptr: the installed logical table's entry of the curve's
// channel). With `interval` > 0 that is the sample interval the expression is
// evaluated with and the period the inputs are read with, and the curve keeps
// its period; otherwise the inputs' connection gives both.
void LoadExpressionCurve(WindowHandle owner, int a, int c, int s, uint64_t generation,
                         const std::string* expanded, double interval) EXCLUDES(WorkspaceMutex);

}  // namespace zym

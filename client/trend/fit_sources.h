// Where the analysis windows take curve values from: one value rule for an
// area's curves by the area's kind, the points of the grid fit's area source,
// the curve lists of the two-signal fit and the reading of a curve pair. The
// routines return the text of the box to show, so that the caller shows it
// with the workspace free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/client/workspace_lock.h"

namespace zym {

// Value `index` of curve slot `slot` of `area` as the area shows it: the
// derived values of the smoothing, derivative, integral and energy kinds, the
// spectral value of the FFT kinds, the samples of the plain kinds and the
// filter output's magnitude (negative where its real part is) of the filter
// kinds. 0 outside the arrays.
float AreaCurveValue(int area, int slot, int32_t index) REQUIRES(WorkspaceMutex);

// The visible values of curve `slot` of `area` (first to last visible
// sample of its display signal). False when the slot has no display signal.
bool VisibleCurveValues(int area, int slot, std::vector<float>& out) REQUIRES(WorkspaceMutex);

// The grid fit's area source: x from curve 1 and y from curve 2 of `area`.
// Empty when the points are filled, else the warning to show.
std::string AreaFitPoints(int area, std::vector<float>& x, std::vector<float>& y) REQUIRES(WorkspaceMutex);

// "area,curve,name" of every curve of every area in use.
std::vector<std::string> FitCurveEntries() REQUIRES(WorkspaceMutex);

// The y and x curves named by two list entries, read by the value rule.
// Empty when both are read and equally long, else the pair warning.
std::string FitCurvePair(const std::string& yEntry, const std::string& xEntry, std::vector<float>& yRaw,
                         std::vector<float>& xRaw) REQUIRES(WorkspaceMutex);

}  // namespace zym

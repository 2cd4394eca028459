// What the cursors, the readout and the Y mark read off the curves: the area
// under a panel point, the value a pixel row stands for, the value and text
// of a curve at a plot x, and the time at the mouse. Lookups never fail:
// anything not found gives 0 or an empty text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/model/trend_records.h"
#include "common/client/workspace_lock.h"

namespace zym {

// The used area whose plot (or the time row below it) holds panel point
// (x, y), scanning from the last used area down; 0 for none.
int AreaUnderPoint(int x, int y) REQUIRES(WorkspaceMutex);
// The point lies inside the panel less its margin.
bool InsidePanel(int x, int y) REQUIRES(WorkspaceMutex);

// The value pixel row y of the area stands for on the curve's scale (the
// spectrum range for the FFT and FFT-filter kinds): the inverse of the
// renderers' y mapping.
double ValueAtPixelRow(int area, int curve, int y) REQUIRES(WorkspaceMutex);

// Value of curve [area][slot] at plot x, recording the sample index in
// CursorIndex[cursor] (0 the mouse, 1 and 2 the cursors); 0 and the index
// -1 where no sample is found (the first curve of an X-Y area gives the X
// value there and no index).
float CurveValueAtCursor(int area, int slot, int x, int cursor) REQUIRES(WorkspaceMutex);
// Text of a text curve at plot x; CursorIndex[cursor] is set (-1 where
// there is none).
std::string CurveTextAtCursor(int area, int slot, int cursor, int x) REQUIRES(WorkspaceMutex);

// The spectrum kinds' lookup (value of a spectral line at plot x, setting
// CursorIndex). Installed by the spectrum module; without it 0.
using SpectrumCursorLookup = std::function<float(int area, int slot, int x, int cursor)>;
void SetSpectrumCursorLookup(SpectrumCursorLookup lookup);

// Time at plot x of the view window.
TDateTime MouseTimeAt(int x) REQUIRES(WorkspaceMutex);

// The period of a curve's connection (CurveConnectionPeriod), else the
// curve's own.
double ConnectionPeriodOf(const TAreaCurve& k) REQUIRES(WorkspaceMutex);

}  // namespace zym

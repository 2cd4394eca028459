// Lookups on the trend tables that the panel, the main window and the
// analysis forms make: which display signal shows a signal, which sample lies
// at a time, which Y axes an area has, which scale column lies under the
// mouse. All of them read the workspace; the caller holds WorkspaceMutex.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/trend/layout.h"
#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

// Display-signal index of the first curve of areas 1..AreasInUse showing
// [port:channel] (of data-file row `row` while the configuration is taken
// from the data files), else of such an expression input; 0 when none.
int FindSignalIndex(int32_t port, int16_t channel, int16_t row) REQUIRES(WorkspaceMutex);

// Sample of curve [area][curve] at time t (a time within a microsecond
// before a sample's time counts as that sample's): 0 at or before the
// signal's start, for a zero period or outside the tables.
int32_t SampleIndexAtTime(int area, int curve, TDateTime t) REQUIRES(WorkspaceMutex);

// y0 + (y1 - y0) (x - x0) / (x1 - x0) when x0 < x1, else y0.
double InterpolateLinear(int32_t x, int32_t x0, int32_t x1, double y0, double y1);

// True when the curve's class is analog (5).
bool AreaCurveIsAnalog(int area, int curve) REQUIRES(WorkspaceMutex);
// True for the numeric class and data-type codes 0..6, 10, 11, 18 and 19.
bool IsAnalogCurve(uint8_t code);

// The smallest Y-axis number 1..116 that no slot of the area (in use or not)
// carries; 0 when all are taken or the area lies outside 1..32.
int FreeCurveNumber(int area) REQUIRES(WorkspaceMutex);

// Undoes what an analysis did to an area before another kind is applied: the
// analog curves get back every loaded sample, and the kind flags are cleared
// (BaseView and AltView stay).
void ResetAreaAnalysis(int area) REQUIRES(WorkspaceMutex);

// Gives the curves of each Y-axis group of the area one shown range: the
// largest ShownMax and smallest ShownMin of the group. The X curve of the X-Y
// kinds takes no part.
void ApplyAxisGroupRanges(int area) REQUIRES(WorkspaceMutex);

// The n-th Y-axis number of the area, counting runs of equal numbers above 0
// over its 116 slots; 0 when there are fewer.
int AxisNumberAt(int area, int n) REQUIRES(WorkspaceMutex);

// Where an area stands on the panel, as the layout placed it.
struct AreaPickPlace {
  int32_t left = 0;      // the area's left pixel
  int32_t plotLeft = 0;  // the first pixel of its plot
  int32_t top = 0;
  int32_t axes = 0;      // Y axes the layout gave the area
};

// Width of one scale column of an area with several Y axes.
constexpr int32_t kScaleColumnWidth = 22;

// What the last PickYAxis found.
struct ScalePickState {
  int32_t x = 0;
  int32_t y = 0;
  int16_t area = 0;   // 0: none
  int16_t axis = 0;
  bool found = false; // set only for a scale column of an area with several axes
};
extern ScalePickState ScalePick GUARDED_BY(WorkspaceMutex);

// Finds the Y scale under panel pixel (x, y). `places` holds the placement of
// area k at index k (index 0 unused; areas beyond its end are not searched);
// `scaleMargin` is the width of the scale strip of an area with one axis.
// Nothing is searched while the Y scales are hidden or `skip` is set.
void PickYAxis(int32_t x, int32_t y, bool skip, std::span<const AreaPickPlace> places,
               int32_t scaleMargin) REQUIRES(WorkspaceMutex);

// One line of the curve list: its caption and its sub-items.
struct CurveListItem {
  std::string caption;
  std::vector<std::string> subItems;
};
// Sort order of two lines by a column: 0 the captions, 1 the first sub-items
// as integers, k >= 2 sub-item k - 1 as case-sensitive text. Descending
// negates.
int CompareCurveListItems(const CurveListItem& a, const CurveListItem& b, int column, bool ascending);

}  // namespace zym

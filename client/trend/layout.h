// Where the graph areas of the trend panel lie: heights, columns, the left and
// top pixels of each area and its plot, the width of the Y-scale strip and of
// the plots, and the panel's own size inside its scrolling frame. Pure
// arithmetic over the area table; the window reads the frame size and the
// scroll-bar width and hands them in.
#pragma once

#include <array>
#include <cstdint>

#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"

namespace zym {

constexpr int kTimeRowHeight = 13;    // the time row under every plot
constexpr int kMinAreaHeight = 60;    // lower areas are raised to it
constexpr int kMaxColumns = 4;
constexpr int kButtonStripWidth = 16; // close button and move grips left of every area

struct TAreaRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TAreaRect&) const = default;
};

struct TPanelLayout {
  // Kept between layouts.
  int32_t RowsPerColumn = 1;            // set by the column toggle
  int32_t ButtonStripWidth = kButtonStripWidth;
  int32_t PanelMargin = 30;             // 1 once the panel's graphics exist
  // Results.
  std::array<int32_t, kMaxAreas + 1> AxesInArea{};  // [1..32]
  int32_t MaxAxes = 0;
  int32_t MaxCurvesInArea = 0;
  int32_t ScaleMargin = 60;
  int32_t BarGraphWidth = 0;
  int32_t PanelWidth = 0, PanelHeight = 0;
  int32_t InnerWidth = 0, InnerHeight = 0;
  int32_t PlotWidth = 0;
  int32_t AreaBitmapWidth = 0;
  int32_t PlotChars = 0;
  std::array<int32_t, kMaxColumns + 1> ColumnPlotX{};  // [1..4]
  std::array<int32_t, kMaxColumns + 1> ColumnX{};      // [1..4] left pixel of each column
  std::array<int32_t, kMaxAreas + 1> AreaX{};           // [1..32]
  std::array<int32_t, kMaxAreas + 1> AreaPlotX{};
  std::array<int32_t, kMaxAreas + 1> AreaY{};
  std::array<int32_t, kMaxAreas + 1> AreaBottom{};      // [0..32], 0 is PanelMargin
  std::array<TAreaRect, kMaxAreas + 1> AreaRect{};
  std::array<int32_t, kMaxAreas + 1> CursorLineTop{};
  std::array<int32_t, kMaxAreas + 1> CursorLineBottom{};
  std::array<uint8_t, kMaxColumns + 1> AreasInColumn{};  // [1..4]
};

// The layout the panel and every renderer use.
extern TPanelLayout PanelLayout GUARDED_BY(WorkspaceMutex);

struct LayoutInput {
  int32_t FrameWidth = 0;        // the scrolling frame's client size without scroll bars
  int32_t FrameHeight = 0;
  int32_t ScrollBarWidth = 17;   // the style's scroll-bar extent
  int32_t AreasInUse = 0;
  int32_t ColumnCount = 1;
  bool YScaleShown = true;
  bool BarGraphOn = false;
};

// Fills AxesInArea and MaxAxes: per area the number of times a slot's AxisNo
// is positive and differs from the last counted one (so an axis whose curves
// are not neighbours counts again).
void CountAxes(const AreaCurveTable& curves, TPanelLayout& out);
// The largest of the 32 curve counts (0 when all are empty).
int MaxCurvesPerArea(const std::array<int32_t, kMaxAreas + 1>& curveCounts);
// AreasInColumn[c] for c = 1..4 over the used areas.
void CountAreasPerColumn(const std::array<TGraphArea, kMaxAreas + 1>& areas, int areasInUse,
                         TPanelLayout& out);
// Recomputes every result and returns the column count that holds afterwards
// (a multi-column layout whose first area has no column falls back to 1).
// Writes the areas' Height, FixedHeight and Column as the layout rules say.
int LayoutAreas(const LayoutInput& in, std::array<TGraphArea, kMaxAreas + 1>& areas,
                const AreaCurveTable& curves, const std::array<int32_t, kMaxAreas + 1>& curveCounts,
                TPanelLayout& out);
// A cursor stays on a plot: panel x moved onto the plot of the column it
// lies in (the nearest column when it lies beside them all), between the
// plot's first time pixel (plot x 1, the window's start) and its last (plot
// x PlotWidth, the window's end). A cursor released past either edge lies on
// that edge, and its plot x (PlotX) never falls into another column.
int CursorOnPlot(int x, const TPanelLayout& layout, int columnCount);
// Column 1..4 whose plot lies left of x; 0 in the single-column layout.
int ColumnAtX(int x, int columnCount, const TPanelLayout& layout);
// True when area a is the lowest used area of its column and of a kind that
// shows the time row there.
bool ShowsTimeRow(int a, int areasInUse, const std::array<TGraphArea, kMaxAreas + 1>& areas);
// The composition copies an area's time row when ShowsTimeRow holds or the
// area draws its own x axis.
bool CopiesTimeRow(int a, int areasInUse, const std::array<TGraphArea, kMaxAreas + 1>& areas);

// The same over the workspace: lays out the used areas into PanelLayout, and
// sets the view global PlotWidth and ColumnCount.
void LayoutPanelAreas(int frameWidth, int frameHeight, int scrollBarWidth) REQUIRES(WorkspaceMutex);

}  // namespace zym

// Drawing routines for one graph area on any canvas: the Y scales, the
// horizontal, vertical and time grids, the value bar, the kind title, the
// curve legend and the time row. The trend panel draws its scales and
// horizontal grid with them; the report pictures, which draw an area into a
// picture of their own, use all of them. Every routine reads the trend tables
// and the layout; the caller holds WorkspaceMutex.
#pragma once

#include <QFont>

#include <cstdint>

#include "client/canvas/canvas.h"
#include "client/model/drawing_resources.h"
#include "client/model/trend_records.h"
#include "client/trend/curve_data.h"
#include "client/trend/column_rule.h"
#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

struct TrendFonts {
  QFont vertical;  // Y-scale labels, written at 90 degrees
  QFont label;     // grid labels, titles, legends
  QFont small;     // the time row
};
// Verdana 12; Arial 12 for the Chinese character set (134), else 14; Arial 11.
TrendFonts MakeTrendFonts(int charset);

// The scheme of ColourScheme (2 when out of range).
const TColourScheme& CurrentScheme() REQUIRES(WorkspaceMutex);
// Colour of a pen or brush handle; `fallback` for a bad handle.
uint32_t HandleColour(uint32_t handle, uint32_t fallback);

void DrawYAxisScales(int area, Canvas& c, int left, int h, const TrendFonts& fonts) REQUIRES(WorkspaceMutex);
void DrawHorizontalGrid(int area, Canvas& c, int left, int h, int w, const TrendFonts& fonts)
    REQUIRES(WorkspaceMutex);
void DrawVerticalGrid(int area, Canvas& c, int left, int w, int scaleMargin) REQUIRES(WorkspaceMutex);
void DrawTimeTicks(int area, Canvas& c, int left, int bottomY, int w, int xOffset, double spanMs)
    REQUIRES(WorkspaceMutex);
// Report value bar; stores y and the margin in BarValueY / BarMargin first.
void DrawValueBar(int valueY, int area, int curve, int h, int off1, int off2, int off3, Canvas& c, int margin)
    REQUIRES(WorkspaceMutex);
void DrawAreaKindTitle(int area, Canvas& c, int offsets, int areaHeight, const TrendFonts& fonts)
    REQUIRES(WorkspaceMutex);
void DrawCurveLegend(int area, Canvas& c, int x0, int h, int textWidth, int scaleMargin, const TrendFonts& fonts)
    REQUIRES(WorkspaceMutex);
void DrawTimeAxisRow(int area, Canvas& c, int right, uint32_t brushColour, int top, int w, int offsets,
                     TDateTime windowStart, const TrendFonts& fonts) REQUIRES(WorkspaceMutex);

// Replays the pen moves of the column rule (lines in one batch, points as
// circles of radius 2) in the canvas's current pen and brush.
void DrawPath(Canvas& c, const PathOps& ops);

}  // namespace zym

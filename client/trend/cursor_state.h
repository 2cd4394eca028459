// State of the cursors, the readout and the refresh pipeline that the panel,
// the statistics and the mouse handling share: the x1/x2 and y1/y2 cursors,
// the readout window and Y mark, the statistics switches, the refresh flags
// and the navigator's remembered inputs. Everything is guarded by the
// workspace lock, as the tables it describes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"
#include "common/client/workspace_lock.h"

namespace zym {

template <typename T>
using CurveSlots = std::array<std::array<T, kCurvesPerArea + 1>, kMaxAreas + 1>;  // [1..32][1..116]

// ---- x1/x2 cursors ----
extern bool CursorsOn GUARDED_BY(WorkspaceMutex);
extern int32_t CursorX1 GUARDED_BY(WorkspaceMutex);      // panel x
extern int32_t CursorX2 GUARDED_BY(WorkspaceMutex);
extern int32_t CursorPlotX1 GUARDED_BY(WorkspaceMutex);  // x inside the plot
extern int32_t CursorPlotX2 GUARDED_BY(WorkspaceMutex);
// The cursor positions in the unit of the area computed last (time, X value or frequency).
extern double CursorTime1 GUARDED_BY(WorkspaceMutex);
extern double CursorTime2 GUARDED_BY(WorkspaceMutex);
// Texts of the text curves at x1 and x2 (values: Cursor1Values in draw_geometry.h).
extern CurveSlots<std::string> Cursor1Texts GUARDED_BY(WorkspaceMutex);
extern CurveSlots<std::string> Cursor2Texts GUARDED_BY(WorkspaceMutex);
// Set while the user drags a cursor (the mouse handling).
extern bool Cursor1Grabbed GUARDED_BY(WorkspaceMutex);
extern bool Cursor2Grabbed GUARDED_BY(WorkspaceMutex);

// ---- y1/y2 cursors ----
extern bool YCursorsOn GUARDED_BY(WorkspaceMutex);
extern int32_t Y1CursorX GUARDED_BY(WorkspaceMutex), Y1CursorY GUARDED_BY(WorkspaceMutex);
extern int32_t Y2CursorX GUARDED_BY(WorkspaceMutex), Y2CursorY GUARDED_BY(WorkspaceMutex);
struct TYBox {
  int16_t Area = 0;  // 0: no box drawn
  int32_t X = 0, Y = 0, Height = 0;
  int32_t DrawnY = 0;  // y of the cursor's line
};
extern TYBox Y1Box GUARDED_BY(WorkspaceMutex);
extern TYBox Y2Box GUARDED_BY(WorkspaceMutex);

// ---- Readout window and Y mark ----
extern bool ReadoutOn GUARDED_BY(WorkspaceMutex);
extern bool YMarkOn GUARDED_BY(WorkspaceMutex);
extern int32_t MouseX GUARDED_BY(WorkspaceMutex), MouseY GUARDED_BY(WorkspaceMutex);
extern int32_t LastReadoutX GUARDED_BY(WorkspaceMutex), LastReadoutY GUARDED_BY(WorkspaceMutex);
extern uint8_t ReadoutArea GUARDED_BY(WorkspaceMutex);
extern int32_t ReadoutX GUARDED_BY(WorkspaceMutex), ReadoutY GUARDED_BY(WorkspaceMutex);
extern int32_t ReadoutHeight GUARDED_BY(WorkspaceMutex);
extern int16_t BoxWidth GUARDED_BY(WorkspaceMutex);
extern TDateTime MouseTime GUARDED_BY(WorkspaceMutex);

// ---- Statistics switches ----
extern bool DynamicStatOn GUARDED_BY(WorkspaceMutex);         // statistics while online playback runs
extern bool DynamicGridRefreshOn GUARDED_BY(WorkspaceMutex);  // grid values while online playback runs
extern bool GridRebuild GUARDED_BY(WorkspaceMutex);           // the next fill rebuilds rows, names, units
extern double StatTime GUARDED_BY(WorkspaceMutex);            // ms
constexpr double kDefaultStatTime = 600000.0;
// Curves whose statistics the last pass left uncomputed because the cursors
// span more than the statistics limit allows: their rows say so rather
// than count nothing.
extern CurveSlots<bool> StatisticsSkipped GUARDED_BY(WorkspaceMutex);
extern std::array<std::string, kMaxAreas + 1> AreaX1Text GUARDED_BY(WorkspaceMutex);
extern std::array<std::string, kMaxAreas + 1> AreaX2Text GUARDED_BY(WorkspaceMutex);
extern std::array<std::string, kMaxAreas + 1> AreaSpanText GUARDED_BY(WorkspaceMutex);

// ---- Refresh pipeline ----
extern std::atomic<bool> ShuttingDown;       // the program is closing
extern std::atomic<int32_t> AllRefreshRunning;  // -1 while the full redraw runs
extern int32_t AlignRedraw GUARDED_BY(WorkspaceMutex);  // one-shot: redraw the aligned stamped areas
extern bool NavigatorDragging GUARDED_BY(WorkspaceMutex);
extern int32_t NavMarkerLeft GUARDED_BY(WorkspaceMutex), NavMarkerRight GUARDED_BY(WorkspaceMutex);
extern int32_t NavigatorCurveCount GUARDED_BY(WorkspaceMutex);
extern bool NavigatorDirty GUARDED_BY(WorkspaceMutex);

// Every value above back to its start value (the atomics stay).
void ResetCursorState() REQUIRES(WorkspaceMutex);

}  // namespace zym

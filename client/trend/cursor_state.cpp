/*
 * Defines the shared cursor, readout, statistics and navigator variables with their start values,
 * and one function that restores them. The start values stand twice, in the definitions and in
 * ResetCursorState, so a change to one must be made in the other. The reset takes no lock itself;
 * its caller must already hold the workspace lock.
 */
#include "client/trend/cursor_state.h"

namespace zym {

bool CursorsOn = false;
int32_t CursorX1 = 0, CursorX2 = 0, CursorPlotX1 = 0, CursorPlotX2 = 0;
double CursorTime1 = 0, CursorTime2 = 0;
CurveSlots<std::string> Cursor1Texts, Cursor2Texts;
bool Cursor1Grabbed = false, Cursor2Grabbed = false;
bool YCursorsOn = false;
int32_t Y1CursorX = 0, Y1CursorY = 0, Y2CursorX = 0, Y2CursorY = 0;
TYBox Y1Box, Y2Box;
bool ReadoutOn = false, YMarkOn = false;
int32_t MouseX = 0, MouseY = 0, LastReadoutX = -1, LastReadoutY = -1;
uint8_t ReadoutArea = 0;
int32_t ReadoutX = 0, ReadoutY = 0, ReadoutHeight = 0;
int16_t BoxWidth = 0;
TDateTime MouseTime = 0;
bool DynamicStatOn = false, DynamicGridRefreshOn = true, GridRebuild = true;
// In ms: a time area spanning 1200000 ms exceeds this, yet is still computed at a 10 ms period,
// being 120000 samples.
double StatTime = kDefaultStatTime;
CurveSlots<bool> StatisticsSkipped{};
std::array<std::string, kMaxAreas + 1> AreaX1Text, AreaX2Text, AreaSpanText;
// RefreshStatisticsGrid returns at once while this is set, so a reset that cleared it would let
// grid fills resume during closing.
std::atomic<bool> ShuttingDown{false};
std::atomic<int32_t> AllRefreshRunning{0};
int32_t AlignRedraw = 0;
bool NavigatorDragging = false;
int32_t NavMarkerLeft = 0, NavMarkerRight = 0, NavigatorCurveCount = 0;
bool NavigatorDirty = false;

void ResetCursorState() {
  CursorsOn = false;
  CursorX1 = CursorX2 = CursorPlotX1 = CursorPlotX2 = 0;
  CursorTime1 = CursorTime2 = 0;
  for (auto& row : Cursor1Texts) row.fill({});
  for (auto& row : Cursor2Texts) row.fill({});
  Cursor1Grabbed = Cursor2Grabbed = false;
  YCursorsOn = false;
  Y1CursorX = Y1CursorY = Y2CursorX = Y2CursorY = 0;
  Y1Box = Y2Box = {};
  ReadoutOn = YMarkOn = false;
  MouseX = MouseY = 0;
  LastReadoutX = LastReadoutY = -1;
  ReadoutArea = 0;
  ReadoutX = ReadoutY = ReadoutHeight = 0;
  BoxWidth = 0;
  MouseTime = 0;
  DynamicStatOn = false;
  DynamicGridRefreshOn = true;
  // Makes the next RefreshStatisticsGrid rewrite row numbers, captions and units, which otherwise
  // keep their old text.
  GridRebuild = true;
  StatTime = kDefaultStatTime;
  StatisticsSkipped = {};
  AreaX1Text.fill({});
  AreaX2Text.fill({});
  AreaSpanText.fill({});
  AlignRedraw = 0;
  NavigatorDragging = false;
  NavMarkerLeft = NavMarkerRight = NavigatorCurveCount = 0;
  NavigatorDirty = false;
}

}  // namespace zym

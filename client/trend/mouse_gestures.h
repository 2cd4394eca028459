// The trend panel's pointer gestures without widgets: the pointer-state
// globals, the hit tests over the layout, and what a press, a move, a
// release or a double click does to the trend tables and the view. Every
// function runs under WorkspaceMutex and returns what the panel still has to
// do on screen (pop a menu up, highlight a curve, redraw) once it has let the
// lock go.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_editing.h"
#include "client/trend/layout.h"
#include "common/client/workspace_lock.h"

namespace zym {

// ---- Pointer state ----
extern int16_t PressY GUARDED_BY(WorkspaceMutex);
extern int32_t PressArea GUARDED_BY(WorkspaceMutex);     // area whose plot held the last press, 0 none
extern int32_t SelectedArea GUARDED_BY(WorkspaceMutex);  // the statistics grid's highlighted curve
extern int32_t SelectedCurve GUARDED_BY(WorkspaceMutex);
extern int32_t DragArea GUARDED_BY(WorkspaceMutex);      // curve picked on a legend line, 0 none
extern int32_t DragCurve GUARDED_BY(WorkspaceMutex);
extern int16_t ResizeArea GUARDED_BY(WorkspaceMutex);    // area whose bottom edge is dragged
extern int32_t ResizeStartHeight GUARDED_BY(WorkspaceMutex);
extern bool Resizing GUARDED_BY(WorkspaceMutex);         // the panel's resizing flag
extern uint8_t ZoomRectOn GUARDED_BY(WorkspaceMutex);
extern TAreaRect ZoomRect GUARDED_BY(WorkspaceMutex);
extern int32_t ZoomStartX GUARDED_BY(WorkspaceMutex), ZoomStartY GUARDED_BY(WorkspaceMutex);
extern int32_t ZoomAnchorX GUARDED_BY(WorkspaceMutex);
extern int32_t PanOn GUARDED_BY(WorkspaceMutex);
extern int32_t PanX GUARDED_BY(WorkspaceMutex), PanPlotWidth GUARDED_BY(WorkspaceMutex);
extern TDateTime PanViewStart GUARDED_BY(WorkspaceMutex), PanViewEnd GUARDED_BY(WorkspaceMutex);
// Set by the main window's grip handler to the grip's area; the panel's
// next move carries the move out.
extern std::atomic<int32_t> MovedArea;
extern int16_t HighlightArea GUARDED_BY(WorkspaceMutex);  // picture with a curve highlight to undo
extern bool Y1Grabbed GUARDED_BY(WorkspaceMutex);
extern bool Y2Grabbed GUARDED_BY(WorkspaceMutex);
// The drop of one signal drag: the area of its first signal and the Y-axis
// number all its signals share.
extern int16_t DropArea GUARDED_BY(WorkspaceMutex);
extern int16_t DropAxis GUARDED_BY(WorkspaceMutex);
extern int32_t DropTarget GUARDED_BY(WorkspaceMutex);

// Every value above back to its start value.
void ResetPointerState() REQUIRES(WorkspaceMutex);

// ---- Hit tests (panel pixels, over PanelLayout and the used areas) ----
int UsedAreas() REQUIRES(WorkspaceMutex);
// First used area whose plot rectangle holds (x, y) strictly inside.
int PlotAreaAt(int x, int y) REQUIRES(WorkspaceMutex);
// First used area whose 13-pixel time row under the plot holds (x, y).
int TimeRowAreaAt(int x, int y) REQUIRES(WorkspaceMutex);
// First used area whose five pixels under the plot (over the whole area
// width) hold (x, y): the resize edge.
int ResizeEdgeAt(int x, int y) REQUIRES(WorkspaceMutex);
// Curve slot of area a whose legend line's upper half holds (x, y) with the
// press rule (left - 1 <= x <= right, top <= y <= bottom); 0 for none or
// while the names are hidden.
int PressLegendHit(int area, int x, int y) REQUIRES(WorkspaceMutex);
// The first legend entry of area a, in curve order, holding (x, y) with the
// drop rules: upper half with its edges (left - 1 < x < right, top <= y <=
// bottom), lower half without them.
struct LegendSpot {
  int area = 0;
  int curve = 0;
  bool lower = false;
};
LegendSpot DropLegendSearch(int area, int x, int y) REQUIRES(WorkspaceMutex);

// ---- Cursor picks ----
void PickXCursor(int x, int y) REQUIRES(WorkspaceMutex);
void PickYCursor(int x, int y) REQUIRES(WorkspaceMutex);

// ---- Press ----
enum class PointerButton { kLeft, kRight, kMiddle };
enum class PopupChoice { kNone, kCurveMenu, kAreaMenu };
// The area popup's check marks: 0..25 MenuItemA..MenuItemZ, then the
// "Set high lower limit..." and "Show or hide area grid" items. MenuItemB
// (index 1) is never touched.
constexpr int kAreaMenuItems = 28;
std::array<bool, kAreaMenuItems> AreaMenuChecks(int area) REQUIRES(WorkspaceMutex);

struct PressResult {
  bool stopPlayback = false;        // disable the playback timer
  bool highlightCurrentArea = false;
  bool gridRepaint = false;
  int highlightArea = 0, highlightCurve = 0;  // HighlightCurve wanted (left button on a legend line)
  std::string dragTipItem;          // one item for the drag tip's list
  PopupChoice popup = PopupChoice::kNone;
  std::array<bool, kAreaMenuItems> checks{};
  bool confine = false;             // confine the pointer to confineRect
  TAreaRect confineRect;
};
// Steps 4..12 of a press at (x, y), after the reset, the middle-button zoom
// and the idle wait. `defaultCursor`: the panel shows the default arrow.
PressResult PressSteps(PointerButton button, int x, int y, bool defaultCursor) REQUIRES(WorkspaceMutex);

// ---- Move ----
// The hover cursor of (x, y): 0 the default arrow, else the index 1..16 of
// the panel's cursor set, the pair already chosen by ColourScheme.
int HoverCursor(int x, int y) REQUIRES(WorkspaceMutex);
// Cursor index of a pair "light/dark" by ColourScheme.
int SchemeCursor(int light, int dark) REQUIRES(WorkspaceMutex);
// The edge cursors: 11 on a resize edge, 16 on a pan row; 0 otherwise.
int EdgeCursor(int x, int y) REQUIRES(WorkspaceMutex);
// Step 10: the pan follows x, pinned to the data span. True when the view moved.
bool PanMove(int x) REQUIRES(WorkspaceMutex);
// Step 11: the Y-axis drag shifts every curve of the picked axis. True when
// anything shifted.
bool YAxisDragMove(int y) REQUIRES(WorkspaceMutex);
// Step 8: the zoom rectangle spans the fixed corner and (x, y).
void ZoomRectMove(int x, int y) REQUIRES(WorkspaceMutex);
// The hover marker (six points) of the legend half under (x, y) of area a,
// all zero when none. `lowerHalf` picks the half the marker points at.
std::array<int, 12> LegendHoverMarker(int area, int x, int y) REQUIRES(WorkspaceMutex);

// ---- Area move by its grip ----
struct GripMoveResult {
  bool moved = false;          // tables changed: highlight, grid rebuild, full redraw
  std::string messageCaption;  // a refusal to show (empty: none)
  std::string messageText;
};
// Merge into the area under the pointer or move to the time row under it.
// AreaMergeBusy is held while it runs and cleared on every path.
GripMoveResult MoveAreaByGrip(int moved, int x, int y, const AreaGraphicsHooks& hooks) REQUIRES(WorkspaceMutex);

// ---- Release ----
// Step 4: the resize ends; the new height is at least 60.
void ResizeRelease(int y) REQUIRES(WorkspaceMutex);
// Step 6 after the spectra: the view zooms to the rectangle's columns, a
// history step is pushed, PressArea's shown range narrows to the dragged
// rows. True when the view changed.
bool ApplyZoomRect(int x, int y) REQUIRES(WorkspaceMutex);
// Step 7: the end of every release.
void EndRelease() REQUIRES(WorkspaceMutex);

// ---- Double click ----
void ResetVerticalScaling() REQUIRES(WorkspaceMutex);

// ---- Drag tip ----
enum class DragPicture { kAnalog, kBoolean, kText };
// What the drag-tip window offers the panel.
class DragTipView {
 public:
  virtual ~DragTipView() = default;
  // The form and its controls hidden, the form moved to `left`.
  virtual void HideAt(int left) = 0;
  // The form, the picture and the label shown; the label text set.
  virtual void Show(DragPicture picture, const std::string& label) = 0;
  virtual void MoveTo(int left, int top) = 0;
};
// Shows, hides and moves the tip for the pointer at screen (x, y); reports
// a pending too-many-areas notice first.
void UpdateDragTip(DragTipView& tip, int screenX, int screenY);

}  // namespace zym

/*
 * Turns presses, moves and releases of the pointer on the trend panel into changes of the shared
 * workspace. A press hit-tests against PanelLayout and stores its start values in the globals
 * below; the move functions read them to pan, shift or stretch the zoom rectangle, and the release
 * functions apply the result before EndRelease clears it. The layout therefore has to be current
 * before a press, and WorkspaceMutex is held around the hit tests. Dropping an area by its grip is
 * handled apart from this, by merging or reordering whole area records.
 */
#include "client/trend/mouse_gestures.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "client/model/drag_state.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/panel_requests.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/view_commands.h"
#include "common/client/language_texts.h"
#include "common/format.h"

namespace zym {

// Panel y of the last press, the base for both the height in ResizeRelease and the vertical part
// of ApplyZoomRect.
int16_t PressY = 0;
int32_t PressArea = 0;
int32_t SelectedArea = 0;
int32_t SelectedCurve = 0;
int32_t DragArea = 0;
int32_t DragCurve = 0;
int16_t ResizeArea = 0;
int32_t ResizeStartHeight = 0;
bool Resizing = false;
uint8_t ZoomRectOn = 0;
TAreaRect ZoomRect;
int32_t ZoomStartX = 0, ZoomStartY = 0;
int32_t ZoomAnchorX = 0;
// 0 when no pan runs, -1 after a left press on a time row.
int32_t PanOn = 0;
int32_t PanX = 0, PanPlotWidth = 0;
TDateTime PanViewStart = 0, PanViewEnd = 0;
std::atomic<int32_t> MovedArea{0};
int16_t HighlightArea = 0;
bool Y1Grabbed = false;
bool Y2Grabbed = false;
int16_t DropArea = 0;
int16_t DropAxis = -1;
int32_t DropTarget = 0;

// Leaves the grabbed X cursors, DragKind and DragText alone; EndRelease clears those.
void ResetPointerState() {
  PressY = 0;
  PressArea = SelectedArea = SelectedCurve = 0;
  DragArea = DragCurve = 0;
  ResizeArea = 0;
  ResizeStartHeight = 0;
  Resizing = false;
  ZoomRectOn = 0;
  ZoomRect = {};
  ZoomStartX = ZoomStartY = ZoomAnchorX = 0;
  PanOn = PanX = PanPlotWidth = 0;
  PanViewStart = PanViewEnd = 0;
  MovedArea.store(0);
  HighlightArea = 0;
  Y1Grabbed = Y2Grabbed = false;
  DropArea = 0;
  DropAxis = -1;
  DropTarget = 0;
}

namespace {

constexpr int kGripZone = 12;    // the handle at each end of a cursor line
constexpr int kEdgeRows = 6;     // the resize edge under a plot, exclusive bounds

std::size_t U(int v) { return static_cast<std::size_t>(v); }

// Right end of an area: strip, scale, plot and bar graph.
int AreaRight(int a) REQUIRES(WorkspaceMutex) {
  // With AreaX 30, strip 16, scale 60, plot 800 and no bar graph the right end is 906.
  const TPanelLayout& L = PanelLayout;
  return L.AreaX[U(a)] + L.ButtonStripWidth + L.ScaleMargin + L.PlotWidth + L.BarGraphWidth;
}

bool InCursorHandle(int i, int y) REQUIRES(WorkspaceMutex) {
  // For a line from 100 to 300 the handles are rows 100 to 112 and 288 to 300, ends included.
  const int top = PanelLayout.CursorLineTop[U(i)];
  const int bottom = PanelLayout.CursorLineBottom[U(i)];
  return (top <= y && y <= top + kGripZone) || (bottom - kGripZone <= y && y <= bottom);
}

bool InYHandle(const TYBox& box, int x, int y) REQUIRES(WorkspaceMutex) {
  // A box whose Area is 0 is never hit. With the plot at 100 and 500 wide, x must lie in 100 to
  // 112 or 588 to 600, and y within 3 rows of the drawn line.
  const int a = box.Area;
  if (a < 1 || a > kMaxAreas) return false;
  const int px = PanelLayout.AreaPlotX[U(a)];
  const int pw = PanelLayout.PlotWidth;
  const bool ends = (px <= x && x <= px + kGripZone) || (px + pw - kGripZone <= x && x <= px + pw);
  return ends && std::abs(y - box.DrawnY) <= 3;
}

bool IsSpectrumKind(const TGraphArea& g) {
  return g.FFTAmplitude || g.FFTPhase || g.FFTdB || g.LowPass || g.HighPass || g.BandPass || g.BandStop;
}

std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Sets the drag text and a kind of 11, 21 or 31 that UpdateDragTip later turns into a picture.
// Boolean signals are written with a dot between port and channel, the others with a colon. The
// name in the tip item is trimmed only when there is no note.
void SetLegendDrag(const TAreaCurve& k, std::string& tipItem) {
  const int port = k.Port, channel = k.Channel;
  const std::string name = k.Name.str();
  const int cls = k.CurveClass;
  if (cls == kClassBool) {
    SetDragText("[" + std::to_string(port) + "." + std::to_string(channel) + "]" + name);
    DragKind = 21;
  } else if (cls == kClassText) {
    SetDragText("[" + std::to_string(port) + ":" + std::to_string(channel) + "]" + name);
    DragKind = 31;
  } else {
    SetDragText("[" + std::to_string(port) + ":" + std::to_string(channel) + "]" + name);
    DragKind = 11;
  }
  const std::string note = Trimmed(k.Note.str());
  if (!note.empty())
    tipItem = Format("%d:%d:", port, channel) + name + "(" + note + ")";
  else
    tipItem = Format("%d:%d:%s", port, channel, Trimmed(name));
}

}  // namespace

// ---- Hit tests ----

int UsedAreas() REQUIRES(WorkspaceMutex) { return std::clamp<int>(AreasInUse, 0, kMaxAreas); }

// The border pixels do not count as inside. The first matching area wins, and 0 means no plot was
// hit.
int PlotAreaAt(int x, int y) {
  for (int i = 1; i <= UsedAreas(); ++i) {
    const TAreaRect& r = PanelLayout.AreaRect[U(i)];
    if (r.Left < x && x < r.Right && r.Top < y && y < r.Bottom) return i;
  }
  return 0;
}

int TimeRowAreaAt(int x, int y) {
  const TPanelLayout& L = PanelLayout;
  for (int i = 1; i <= UsedAreas(); ++i) {
    // With the bottom at 200, rows 201 to 212 hit.
    const int left = L.AreaPlotX[U(i)];
    const int bottom = L.AreaBottom[U(i)];
    if (left < x && x < left + L.PlotWidth && bottom < y && y < bottom + kTimeRowHeight) return i;
  }
  return 0;
}

int ResizeEdgeAt(int x, int y) {
  for (int i = 1; i <= UsedAreas(); ++i) {
    // With the bottom at 200, rows 201 to 205 hit. Over the plot these rows also belong to the
    // time row, so one press can start both a resize and a pan; PanMove then gives way to the
    // resize.
    const int bottom = PanelLayout.AreaBottom[U(i)];
    if (PanelLayout.AreaX[U(i)] < x && x < AreaRight(i) && bottom < y && y < bottom + kEdgeRows) return i;
  }
  return 0;
}

// Tests only the upper box of each entry, borders included and one pixel further to the left.
// Returns the curve's slot, or 0 when names are hidden or nothing is hit.
int PressLegendHit(int area, int x, int y) {
  if (!NamesShown || area < 1 || area > kMaxAreas) return 0;
  const int n = std::clamp<int>(AreaCurveCount[U(area)], 0, kCurvesPerArea);
  for (int c = 1; c <= n; ++c) {
    const TAreaRect& u = LegendBoxes[U(area)][U(c)].Upper;
    if (u.Left - 1 <= x && x <= u.Right && u.Top <= y && y <= u.Bottom) return c;
  }
  return 0;
}

// Tells the upper half of an entry (last member false) from the lower half (true). The upper box
// is tested first and includes its bottom row, while the lower one excludes its top row, so a row
// shared by both counts as upper.
LegendSpot DropLegendSearch(int area, int x, int y) {
  if (area < 1 || area > kMaxAreas) return {};
  const int n = std::clamp<int>(AreaCurveCount[U(area)], 0, kCurvesPerArea);
  for (int c = 1; c <= n; ++c) {
    const TLegendBoxes& b = LegendBoxes[U(area)][U(c)];
    if (b.Upper.Left - 1 < x && x < b.Upper.Right && b.Upper.Top <= y && y <= b.Upper.Bottom)
      return {area, c, false};
    if (b.Lower.Left - 1 < x && x < b.Lower.Right && b.Lower.Top < y && y < b.Lower.Bottom) return {area, c, true};
  }
  return {};
}

// ---- Cursor picks ----

void PickXCursor(int x, int y) {
  // The two tests are independent, so cursors close together are both taken: with the cursors at
  // 200 and 212, a press at 205 in a handle row grabs both.
  Cursor1Grabbed = Cursor2Grabbed = false;
  if (!CursorsOn) return;
  for (int i = 1; i <= UsedAreas(); ++i) {
    if (!InCursorHandle(i, y)) continue;
    if (std::abs(x - CursorX1) <= 10) Cursor1Grabbed = true;
    if (std::abs(x - CursorX2) <= 10) Cursor2Grabbed = true;
  }
}

void PickYCursor(int x, int y) {
  Y1Grabbed = Y2Grabbed = false;
  if (!YCursorsOn) return;
  Y1Grabbed = InYHandle(Y1Box, x, y);
  Y2Grabbed = InYHandle(Y2Box, x, y);
}

// ---- Press ----

std::array<bool, kAreaMenuItems> AreaMenuChecks(int area) {
  // Indexed by item letter, 'A' at 0 to 'Z' at 25, with two more entries behind them. 'B' is never
  // set, and an area out of range gives all entries clear.
  std::array<bool, kAreaMenuItems> m{};
  if (area < 1 || area > kMaxAreas) return m;
  const TGraphArea& g = GraphAreas[U(area)];
  const bool fft = g.FFTAmplitude;
  const int type = g.FFTType;
  auto set = [&m](char item, bool on) { m[U(item - 'A')] = on; };
  set('A', g.FixedHeight);
  set('C', g.PlainTrend);
  set('D', g.TimeAlign);
  set('E', g.XYAlign);
  set('F', g.XY);
  set('G', fft && type == 0);
  set('J', fft && type == 1);
  set('K', fft && type == 2);
  set('V', fft && type == 3);
  set('X', fft && type == 4);
  set('W', fft && type == 5);
  set('Y', fft && type == 6);
  set('H', g.FFTPhase);
  set('I', g.FFTdB);
  set('N', g.PT1);
  set('O', g.DT1);
  set('P', g.PDT1);
  set('R', g.Profile == 1);
  set('L', g.Profile == 2);
  set('Q', g.ProfileXY == 1);
  set('M', g.ProfileXY == 2);
  set('S', g.WidthAdjust);
  set('T', g.Derivative);
  set('Z', g.Integral);
  set('U', g.Energy);
  m[26] = g.LimitsShown;
  m[27] = !g.GridOff;
  return m;
}

PressResult PressSteps(PointerButton button, int x, int y, bool defaultCursor) {
  PressResult r;
  const bool left = button == PointerButton::kLeft;
  const bool right = button == PointerButton::kRight;
  const TPanelLayout& L = PanelLayout;
  PressY = static_cast<int16_t>(std::clamp(y, -32768, 32767));
  // 4. Resize grab.
  ResizeArea = 0;
  // Height is stored before any movement, so the release can work from the total distance since
  // the press.
  if (const int a = ResizeEdgeAt(x, y)) {
    ResizeArea = static_cast<int16_t>(a);
    GraphAreas[U(a)].FixedHeight = 1;
    ResizeStartHeight = GraphAreas[U(a)].Height;
    Resizing = true;
  }
  // 5. The Y scale under the pointer (left button only).
  {
    // One more than the used areas, because entry 0 is a filler that keeps the areas numbered from
    // 1.
    std::vector<AreaPickPlace> places(U(UsedAreas() + 1));
    for (int a = 1; a <= UsedAreas(); ++a)
      places[U(a)] = {L.AreaX[U(a)], L.AreaPlotX[U(a)], L.AreaY[U(a)], L.AxesInArea[U(a)]};
    PickYAxis(x, y, !left, places, L.ScaleMargin);
  }
  // 6. A press on a plot or a time row stops playback.
  if (PlotAreaAt(x, y) > 0 || TimeRowAreaAt(x, y) > 0) {
    // The zoom step further down tests this flag again, so it is this store that lets a press on a
    // plot both stop playback and start the rectangle.
    PlaybackStopped.store(-1);
    r.stopPlayback = true;
  }
  // 7.
  PickXCursor(x, y);
  PickYCursor(x, y);
  // 8.
  DragArea = DragCurve = 0;
  // Stays set until EndRelease, as ApplyZoomRect uses it to find the area to zoom vertically. A
  // press outside the plots makes it and CurrentArea 0 but leaves the selection as it was.
  PressArea = PlotAreaAt(x, y);
  CurrentArea = PressArea;
  if (PressArea > 0) {
    // A change of area selects its first curve; a left press on a legend line then replaces that
    // with the curve hit.
    if (PressArea != SelectedArea) {
      SelectedArea = PressArea;
      SelectedCurve = 1;
    }
    SpectrumRecompute = !IsSpectrumKind(GraphAreas[U(PressArea)]);
    r.highlightCurrentArea = true;
    // 9. Legend lines.
    if (const int c = PressLegendHit(PressArea, x, y)) {
      const TAreaCurve& k = AreaCurves[U(PressArea)][U(c)];
      if (left) {
        SetLegendDrag(k, r.dragTipItem);
        SelectedArea = CurrentArea;
        SelectedCurve = c;
        r.gridRepaint = true;
      }
      DragArea = PressArea;
      DragCurve = c;
      if (left) {
        r.highlightArea = PressArea;
        r.highlightCurve = c;
      }
      if (right) {
        PickedArea = PressArea;
        PickedCurve = c;
        PickedPressArea = PressArea;
        r.popup = PopupChoice::kCurveMenu;
      }
      return r;
    }
    // 10. The area popup.
    if (right) {
      r.checks = AreaMenuChecks(CurrentArea);
      r.popup = PopupChoice::kAreaMenu;
      return r;
    }
  }
  // 11. Zoom rectangle.
  if (!Cursor1Grabbed && !Cursor2Grabbed && defaultCursor && (!TimeStampedMode || PlaybackStopped.load() != 0)) {
    // Kept as panel x, and set even when no rectangle is started; ApplyZoomRect converts it to
    // plot x.
    ZoomAnchorX = x;
    if (left && CurrentArea > 0 && CurrentArea <= kMaxAreas && PlaybackStopped.load() != 0) {
      const int a = CurrentArea;
      const int plotLeft = L.AreaX[U(a)] + L.ButtonStripWidth + L.ScaleMargin;
      r.confine = true;
      r.confineRect = {plotLeft, L.AreaY[U(a)], plotLeft + L.PlotWidth, L.AreaY[U(a)] + GraphAreas[U(a)].Height};
      ZoomStartX = x;
      ZoomStartY = y;
      ZoomRect = {x, y, x, y};
      ZoomRectOn = 1;
    }
  }
  // 12. Pan along a time row.
  if (left) {
    if (TimeRowAreaAt(x, y) > 0) {
      // PanMove scales by the width and span saved here, so every step of one pan uses the same
      // time per pixel.
      PanX = x;
      PanPlotWidth = PlotWidth;
      PanViewStart = ViewStart;
      PanViewEnd = ViewEnd;
      PanOn = -1;
    }
  }
  return r;
}

// ---- Move ----

int SchemeCursor(int light, int dark) { return ColourScheme == 2 || ColourScheme == 3 ? light : dark; }

int HoverCursor(int x, int y) {
  // Later tests override earlier ones: a Y cursor handle wins over an X cursor, which wins over a
  // legend entry. The 5 pixels for an X cursor are half the reach PickXCursor allows, so a press
  // can grab a cursor slightly beyond where this shape shows.
  int cursor = 0;
  if (const int a = PlotAreaAt(x, y)) {
    if (const int c = PressLegendHit(a, x, y)) {
      const int cls = AreaCurves[U(a)][U(c)].CurveClass;
      cursor = cls == kClassBool ? SchemeCursor(2, 6) : cls == kClassText ? SchemeCursor(9, 10) : SchemeCursor(1, 5);
    }
  }
  if (CursorsOn) {
    for (int i = 1; i <= UsedAreas(); ++i) {
      if (!InCursorHandle(i, y)) continue;
      if (std::abs(x - CursorX1) <= 5) cursor = SchemeCursor(3, 7);
      if (std::abs(x - CursorX2) <= 5) cursor = SchemeCursor(4, 8);
    }
  }
  if (InYHandle(Y1Box, x, y)) cursor = SchemeCursor(12, 14);
  if (InYHandle(Y2Box, x, y)) cursor = SchemeCursor(13, 15);
  return cursor;
}

int EdgeCursor(int x, int y) {
  const TPanelLayout& L = PanelLayout;
  int cursor = 0;
  for (int i = 1; i <= UsedAreas(); ++i) {
    // With the bottom at 200, rows 201 to 205 give 11 across the whole area and rows 207 to 212
    // give 16 over the plot and bar graph.
    const int bottom = L.AreaBottom[U(i)];
    const int right = AreaRight(i);
    if (L.AreaX[U(i)] < x && x < right && bottom < y && y < bottom + kEdgeRows) cursor = 11;
    if (L.AreaX[U(i)] + L.ButtonStripWidth + L.ScaleMargin < x && x < right && bottom + kEdgeRows < y &&
        y < bottom + kTimeRowHeight)
      cursor = 16;
  }
  return cursor;
}

bool PanMove(int x) {
  if (PanOn == 0 || ResizeArea > 0 || x == PanX || PanPlotWidth <= 0) return false;
  // Moves the view by the distance since the last call, as PanX is advanced each time. With a span
  // of 2 days, a plot 800 wide and a move from x 400 to 360, the view goes 0.1 day later.
  const double d = (PanViewEnd - PanViewStart) * (PanX - x) / PanPlotWidth;
  ViewStart += d;
  ViewEnd += d;
  PanX = x;
  const double span = PanViewEnd - PanViewStart;
  // Keeps the span and lays one edge of the view on the data. For data 0 to 10, a view of -1 to 3
  // becomes 0 to 4. A view wider than the data cannot fit, so the edge with the smaller excess is
  // aligned: -1.5 to 10.5 becomes -2 to 10.
  if (ViewStart < DataStart) {
    if (DataStart - ViewStart <= DataEnd - ViewEnd) {
      ViewStart = DataStart;
      ViewEnd = DataStart + span;
    } else {
      ViewEnd = DataEnd;
      ViewStart = DataEnd - span;
    }
  } else if (ViewEnd > DataEnd) {
    if (ViewEnd - DataEnd <= ViewStart - DataStart) {
      ViewEnd = DataEnd;
      ViewStart = DataEnd - span;
    } else {
      ViewStart = DataStart;
      ViewEnd = DataStart + span;
    }
  }
  SpectrumRecompute = true;
  return true;
}

bool YAxisDragMove(int y) {
  const int a = ScalePick.area;
  if (a < 1 || a > kMaxAreas || y == ScalePick.y) return false;
  const int h = GraphAreas[U(a)].Height;
  if (h <= 0) return false;
  const int axis = ScalePick.axis;
  // Shift counts ten-thousandths of the area height, positive upwards, so it keeps its proportion
  // when the height changes. In an area 200 high, 10 pixels up add 500. The same amount goes to
  // each curve on the picked axis, which keeps them aligned with one another.
  const int delta = (ScalePick.y - y) * 10000 / h;
  for (int c = 1; c <= kCurvesPerArea; ++c) {
    TAreaCurve& k = AreaCurves[U(a)][U(c)];
    if (k.AxisNo == axis) {
      const int32_t shift = k.Shift;
      k.Shift = shift + delta;
    }
  }
  // The next call measures from here; without this the whole distance would be added again on each
  // move.
  ScalePick.y = y;
  AreaDirty[U(a)] = 1;
  return true;
}

void ZoomRectMove(int x, int y) {
  if (!ZoomRectOn || PlaybackStopped.load() == 0) return;
  // Sorted on each move, so dragging up or to the left still gives Left <= Right and Top <=
  // Bottom.
  ZoomRect = {std::min(ZoomStartX, x), std::min(ZoomStartY, y), std::max(ZoomStartX, x), std::max(ZoomStartY, y)};
}

std::array<int, 12> LegendHoverMarker(int area, int x, int y) {
  // Six x,y pairs; all zeros means no marker. The upper half of an entry puts the line at its top,
  // the lower half at its bottom. For a half from x 120 to 220 and a line at 50, the triangle is
  // 110,46 then 110,54 then 116,50, and the line ends at 220,50.
  std::array<int, 12> m{};
  if (!NamesShown || area < 1 || area > kMaxAreas) return m;
  const int n = std::clamp<int>(AreaCurveCount[U(area)], 0, kCurvesPerArea);
  for (int c = 1; c <= n; ++c) {
    const TLegendBoxes& b = LegendBoxes[U(area)][U(c)];
    const TAreaRect* half = nullptr;
    int lineY = 0;
    if (b.Upper.Left - 1 <= x && x <= b.Upper.Right && b.Upper.Top <= y && y <= b.Upper.Bottom) {
      half = &b.Upper;
      lineY = b.Upper.Top;
    } else if (b.Lower.Left - 1 <= x && x <= b.Lower.Right && b.Lower.Top <= y && y <= b.Lower.Bottom) {
      half = &b.Lower;
      lineY = b.Lower.Bottom;
    }
    if (half == nullptr) continue;
    // A small triangle left of the entry pointing at the gap the drop would
    // fill, and a line along that gap.
    const int l = half->Left - 10;
    m = {l, lineY - 4, l, lineY + 4, l + 6, lineY, l, lineY, l + 6, lineY, half->Right, lineY};
    return m;
  }
  return m;
}

// ---- Area move by its grip ----

namespace {

// Overwrites place `to` and leaves `from` as it was, so callers shifting several areas must start
// next to the place already saved.
void CopyAreaBlock(int from, int to, const AreaGraphicsHooks& hooks) REQUIRES(WorkspaceMutex) {
  AreaCurves[U(to)] = AreaCurves[U(from)];
  GraphAreas[U(to)] = GraphAreas[U(from)];
  AreaYFactor[U(to)] = AreaYFactor[U(from)];
  if (hooks.copyCache) hooks.copyCache(from, to);
}

// The saved area goes to place `to`; its pictures are drawn anew.
struct SavedArea {
  std::array<TAreaCurve, kCurvesPerArea + 1> curves;
  TGraphArea record;
  float factor;
};

SavedArea SaveArea(int a) REQUIRES(WorkspaceMutex) { return {AreaCurves[U(a)], GraphAreas[U(a)], AreaYFactor[U(a)]}; }

void PlaceSaved(const SavedArea& s, int to, const AreaGraphicsHooks& hooks) REQUIRES(WorkspaceMutex) {
  AreaCurves[U(to)] = s.curves;
  GraphAreas[U(to)] = s.record;
  AreaYFactor[U(to)] = s.factor;
  // SavedArea carries no cached pictures, and the shift may have put a neighbour's into this
  // place, so the graphics are reset and both keys cleared.
  if (hooks.resetGraphics) hooks.resetGraphics(to);
  AreaDirty[U(to)] = 1;
  ViewKeyReset[U(to)] = 1;
  SpanKeyReset[U(to)] = 1;
}

}  // namespace

// A drop on another area's plot merges area m into it; a drop on a time row moves m to that place.
// A drop on m's own plot changes nothing. The counts are refreshed first because the hit tests and
// the slot sums depend on them.
GripMoveResult MoveAreaByGrip(int m, int x, int y, const AreaGraphicsHooks& hooks) {
  GripMoveResult r;
  AreaMoveBusy.store(-1);
  RecountAreaCurves();
  AreasInUse = UsedAreaCount();
  const int q = PlotAreaAt(x, y);
  const int p = TimeRowAreaAt(x, y);
  if (m >= 1 && m <= UsedAreas() && (q > 0 || p > 0)) {
    if (q > 0 && q != m) {
      // The online redraw keeps away while slots move; cleared on every path.
      AreaMergeBusy.store(-1);
      const int nm = AreaCurveCount[U(m)], nq = AreaCurveCount[U(q)];
      // Refused as a whole rather than in part: with 116 slots, 100 and 16 curves fit, 100 and 17
      // do not.
      if (nm + nq > kCurvesPerArea) {
        const TLangStr& t = SystemRuleLangStr();
        r.messageCaption = t.Message[0];
        r.messageText = t.Message[37] + std::to_string(kCurvesPerArea) + " !";
      } else {
        for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[U(m)][U(c)].Shift = 0;
        // Appends behind the target's own curves, which relies on those filling slots 1 to nq.
        for (int c = 1; c <= nm; ++c) AreaCurves[U(q)][U(nq + c)] = AreaCurves[U(m)][U(c)];
        ViewKeyReset[U(q)] = 1;
        SpanKeyReset[U(q)] = 1;
        AreaDirty[U(q)] = 1;
        MoveAreasUp(m, hooks);
        RecountAreaCurves();
        AreasInUse = UsedAreaCount();
        // Closing the gap left by m moves later areas down by one number: 2 dropped on 5 ends as
        // 4, while 5 dropped on 2 stays 2.
        CurrentArea = m < q ? q - 1 : q;
        GridRebuild = true;
        r.moved = true;
      }
      AreaMergeBusy.store(0);
    } else if (p > 0) {
      const SavedArea saved = SaveArea(m);
      // Each loop reads a place before overwriting it. Moving 2 to 4 copies 3 to 2 and 4 to 3;
      // moving 4 to 2 copies 3 to 4 and 2 to 3. The saved area then fills the place left over.
      // When p equals m nothing is shifted, but the area is still redrawn and may change column.
      if (p > m) {
        for (int k = m + 1; k <= p; ++k) CopyAreaBlock(k, k - 1, hooks);
      } else if (p < m) {
        for (int k = m - 1; k >= p; --k) CopyAreaBlock(k, k + 1, hooks);
      }
      PlaceSaved(saved, p, hooks);
      // ColumnAtX gives 0 in a single-column layout, and the stored column is then kept.
      if (const int column = ColumnAtX(x, ColumnCount, PanelLayout); column > 0)
        GraphAreas[U(p)].Column = static_cast<uint8_t>(column);
      CurrentArea = p;
      GridRebuild = true;
      r.moved = true;
    }
  }
  MovedArea.store(0);
  AreaMoveBusy.store(0);
  return r;
}

// ---- Release ----

void ResizeRelease(int y) {
  const int a = ResizeArea;
  if (a < 1 || a > kMaxAreas) return;
  // Moving down makes the area higher. From a height of 200 pressed at y 300, a release at 250
  // gives 150, and one at 100 gives 60 because of the minimum.
  GraphAreas[U(a)].Height = static_cast<int16_t>(std::clamp(ResizeStartHeight + y - PressY, kMinAreaHeight, 32767));
  AreaDirty[U(a)] = 1;
  ResizeArea = 0;
}

// Returns false when the chosen time span is too short, with view and history unchanged. True
// means the time range was zoomed, even if the vertical part was left out.
bool ApplyZoomRect(int x, int y) {
  const int pw = PlotWidth;
  if (pw <= 0) return false;
  // Converts the anchor in place from panel x to plot x, so each call needs a new press before it.
  ZoomAnchorX = PlotX(ZoomAnchorX, PanelLayout);
  const int xr = PlotX(x, PanelLayout);
  const int l = std::min(ZoomAnchorX, xr), r = std::max(ZoomAnchorX, xr);
  // For a view of 10 days on a plot 800 wide, pixels 200 to 600 select day 2.5 to day 7.5.
  const TDateTime t1 = ViewStart + (ViewEnd - ViewStart) * l / pw;
  const TDateTime t2 = ViewStart + (ViewEnd - ViewStart) * r / pw;
  double specStart = 0, specEnd = SpecWindowEnd;
  if (!SpectrumRecompute) {
    specStart = SpecWindowStart + (SpecWindowEnd - SpecWindowStart) * l / pw;
    specEnd = SpecWindowStart + (SpecWindowEnd - SpecWindowStart) * r / pw;
  }
  // Tested before anything of the view is written. The negated form also rejects a NaN span.
  if (!((t2 - t1) * kMsPerDay > 2e-8 * ConnMinTimeBase)) return false;
  ZoomTop = std::clamp(ZoomTop, 1, kZoomSteps);
  // Saves the current view at the present step and the new one at the next. On the last step both
  // go to the same entry, so the new view is the one kept there.
  ZoomHistory[U(ZoomTop)] = {ViewStart, ViewEnd, SpecWindowStart, SpecWindowEnd};
  ViewStart = t1;
  ViewEnd = t2;
  TimeBase = (t2 - t1) * kMsPerDay / pw;
  SpecWindowStart = specStart;
  SpecWindowEnd = specEnd;
  if (ZoomTop < kZoomSteps) ++ZoomTop;
  ZoomHistory[U(ZoomTop)] = {ViewStart, ViewEnd, SpecWindowStart, SpecWindowEnd};
  if (ViewStart == ViewEnd) ViewEnd = ViewStart + 1.0 / kMsPerDay;

  // The vertical zoom inverts the renderers' mapping, so the rows between
  // the press and the release fill the area's used height.
  const int a = PressArea;
  if (a < 1 || a > kMaxAreas || AutoScaleOn[U(a)]) return true;
  const TGraphArea& g = GraphAreas[U(a)];
  const double h = g.Height;
  const double f = AreaYFactor[U(a)];
  if (h <= 0 || f == 0) return true;
  const int bottom = PanelLayout.AreaBottom[U(a)];
  // Rows are counted upwards from the area's bottom, so the lower of the two points gives the new
  // minimum whichever way the pointer was dragged.
  const double lo = bottom - std::max<int>(y, PressY);
  const double hi = bottom - std::min<int>(y, PressY);
  const bool spectrum = UsesSpectrumRange(g);
  const int n = std::clamp<int>(AreaCurveCount[U(a)], 0, kCurvesPerArea);
  for (int c = 1; c <= n; ++c) {
    const TAreaCurve& k = AreaCurves[U(a)][U(c)];
    TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
    if (d == nullptr) continue;
    const int32_t shift = k.Shift;
    // The curve's shift in pixels, the inverse of what YAxisDragMove stores: 500 at height 200
    // gives 10. The 64-bit product cannot overflow.
    const double kk = static_cast<int>(static_cast<int64_t>(shift) * g.Height / 10000);
    const double max = spectrum ? d->SpecMax : d->ShownMax;
    const double min = spectrum ? d->SpecMin : d->ShownMin;
    // Value per pixel of the used height. With h 200, f 0.96 and a range of 0 to 96 it is 0.5, and
    // the unused margin below is 4 pixels. Without shift, rows 52 to 100 then become the range 24
    // to 48.
    const double unit = (max - min) / h / f;
    const float newMin = static_cast<float>(unit * (lo - (1 - f) / 2 * h - kk) + min);
    const float newMax = static_cast<float>(unit * (hi - (1 - f) / 2 * h - kk) + min);
    if (spectrum) {
      d->SpecMax = newMax;
      d->SpecMin = newMin;
    } else {
      d->ShownMax = newMax;
      d->ShownMin = newMin;
    }
  }
  return true;
}

// Must follow ApplyZoomRect: with PressArea cleared, that would zoom the time range only. The
// selection outlasts the release.
void EndRelease() {
  DragKind = 0;
  DragText.clear();
  ZoomRectOn = 0;
  Cursor1Grabbed = Cursor2Grabbed = false;
  Y1Grabbed = Y2Grabbed = false;
  DragArea = DragCurve = PressArea = 0;
}

// ---- Double click ----

void ResetVerticalScaling() {
  for (int a = 1; a <= UsedAreas(); ++a) {
    AutoScaleOn[U(a)] = 1;
    GraphAreas[U(a)].AutoScale = 1;
    for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[U(a)][U(c)].Shift = 0;
    // Leaves 2 percent of the height free above and below the curves, 4 pixels each in an area 200
    // high.
    AreaYFactor[U(a)] = 0.96f;
    AreaDirty[U(a)] = 1;
  }
}

// ---- Drag tip ----

void UpdateDragTip(DragTipView& tip, int screenX, int screenY) {
  // Drops the drag before the notice is shown, and DragKind is read only afterwards.
  if (AreasFullNoticePending()) {
    LeftButtonDown = 0;
    ResetDragState();
    ShowAreasFullNotice();
  }
  const int kind = DragKind;
  if (kind == 0) {
    tip.HideAt(-300);
    return;
  }
  // The kinds 11, 21 and 31 come from SetLegendDrag and share their pictures with 1, 2 and 3. Any
  // other nonzero kind only moves the tip.
  if (kind == 1 || kind == 11) tip.Show(DragPicture::kAnalog, DragText);
  else if (kind == 2 || kind == 21) tip.Show(DragPicture::kBoolean, DragText);
  else if (kind == 3 || kind == 31) tip.Show(DragPicture::kText, DragText);
  tip.MoveTo(screenX + 12, screenY);
}

}  // namespace zym

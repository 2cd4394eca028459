// Keys of the trend panel's area picture caches. An area picture is reused
// while nothing that shows in it changed: the view key covers the last full
// redraw of every area, the full-span key of each area the last drawing of
// that area over the whole data span (its picture is kept by the panel).
// Everything here is guarded by the workspace lock, as the tables it reads.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"

namespace zym {

// Per-area redraw request: set by every command that changes an area's kind,
// limits, scale or look; cleared by ViewCacheHit.
extern std::array<uint8_t, kMaxAreas + 1> AreaDirty GUARDED_BY(WorkspaceMutex);
// One-shot requests of the curve commands (a curve removed, moved or
// recoloured): the next test of each cache fails once and clears its request.
extern std::array<uint8_t, kMaxAreas + 1> ViewKeyReset GUARDED_BY(WorkspaceMutex);
extern std::array<uint8_t, kMaxAreas + 1> SpanKeyReset GUARDED_BY(WorkspaceMutex);
// Menu "Enable UPA": the equidistant renderer marks every sample with a point.
extern Bool8 EnableUPA GUARDED_BY(WorkspaceMutex);

// The items of one curve slot that a cached picture depends on.
struct TCurveKey {
  int32_t Port = 0;
  int16_t Channel = 0;
  int16_t SignalIndex = 0;
  int16_t AxisNo = 0;
  uint32_t Color = 0;
  double FullMin = 0;
  double FullMax = 0;
  int32_t FirstVisible = 0;  // restored on a full-span hit, not compared
  int32_t LastVisible = 0;
  uint8_t LineWidth = 0;
  int32_t Shift = 0;
  // The curve's last drawn value, which its legend line reads: a picture
  // taken from a cache brings back its own (restored, not compared).
  float LastValue = std::numeric_limits<float>::quiet_NaN();
};

struct TAreaKeyItems {
  uint8_t KindCode = 0;
  float YFactor = 0.96f;
  int32_t CurveCount = 0;
  int16_t Height = 0;
  bool GridShown = false;  // the area's own grid state
  bool LimitsShown = false;
};

// Items every area shares.
struct TViewItems {
  int32_t ScaleMargin = 0;
  int32_t BarGraphWidth = 0;
  int16_t BarStyle = 0;
  int32_t PlotWidth = 0;
  int32_t ColourScheme = 0;
  Bool8 YScaleShown = 0;
  Bool8 NamesShown = 0;
  Bool8 EnableUPA = 0;
  int32_t ColumnCount = 0;
  int32_t ZoomTop = 0;
  uint8_t BoolHeight = 0;
  uint8_t BoolSpacing = 0;
  TDateTime DataStart = 0, DataEnd = 0;
  TDateTime ViewStart = 0, ViewEnd = 0;
};

struct TAreaCacheKey {
  bool Saved = false;
  TViewItems View;
  TAreaKeyItems Area;
  std::array<TCurveKey, kCurvesPerArea + 1> Curves{};  // [1..116]
};

// The view key: one entry per area, saved together at the end of a full redraw.
extern std::array<TAreaCacheKey, kMaxAreas + 1> ViewKeys GUARDED_BY(WorkspaceMutex);
// The full-span key of each area.
extern std::array<TAreaCacheKey, kMaxAreas + 1> SpanKeys GUARDED_BY(WorkspaceMutex);

// One number for an area's kind; Energy is not part of it.
uint8_t AreaKindCode(const TGraphArea& a);
uint8_t AreaKindCode(int area) REQUIRES(WorkspaceMutex);

// Stores the view key of areas 1..AreasInUse from the current state.
void SaveViewKey() REQUIRES(WorkspaceMutex);
// The same for one area, drawn on its own (a load draws its areas as their
// curves come in).
void SaveAreaViewKey(int area) REQUIRES(WorkspaceMutex);
// Only while [start, end] is the whole data span: slot >= 1 stores that curve
// slot's items, slot 0 the area's items. True when the area's items were
// stored, so the caller keeps a copy of the area's picture with them.
bool SaveAreaKey(int area, int slot, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
// Writes one slot's items into both keys of an area (a curve dropped into a
// new single-curve area), with the Y factor and the area's height.
void SetCurveCacheKey(const TAreaCurve& curve, const TGraphArea& areaRecord, int slot, int area,
                      float yFactor) REQUIRES(WorkspaceMutex);
// Area `to` receives the keys of area `from`, which keeps its own.
void CopyAreaCacheKeys(int from, int to) REQUIRES(WorkspaceMutex);
// Forgets the key of an area's full-span picture: no picture is kept for it.
void ForgetSpanKey(int area) REQUIRES(WorkspaceMutex);
// Forgets an area's keys: every slot (Clear) or the slots in use (Reset).
void ClearAreaCacheKeys(int area) REQUIRES(WorkspaceMutex);
void ResetAreaCacheKeys(int area) REQUIRES(WorkspaceMutex);
// Every key and request back to its start value.
void ResetAllCacheKeys() REQUIRES(WorkspaceMutex);

// True when the picture drawn at the last full redraw still shows the area as
// it is now; the curves' last drawn values are then restored from the key. A
// miss clears AreaDirty[area].
bool ViewCacheHit(int area) REQUIRES(WorkspaceMutex);
// True when the area is drawn over the whole data span and its saved key
// matches; the curves' visible ranges and last drawn values are then restored
// from the key and the caller copies the saved picture back.
bool FullSpanCacheHit(int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);

}  // namespace zym

/*
 * Edits the tables behind the areas: it empties, removes, recolours and adds curves and keeps the
 * used areas packed from 1 upwards. Removing a curve or an area ends in MoveAreasUp, which shifts
 * the later areas down by one number and calls the hooks so that cache keys or pictures move along
 * with the tables. Commands on the picked curve read the three pick values, then clear them
 * together. The table functions work on state guarded by WorkspaceMutex, while AddSignalAsNewArea
 * takes that lock itself and uses CurvesBusy to cover the whole add.
 */
#include "client/trend/area_editing.h"

#include <algorithm>
#include <cstring>

#include "client/model/pen_brush.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/refresh_pipeline.h"

namespace zym {

int32_t PickedArea = 0;
int32_t PickedCurve = 0;
int32_t PickedPressArea = 0;
std::atomic<int32_t> AreaMoveBusy{0};
std::atomic<int32_t> AreaMergeBusy{0};

// Hooks that move and clear only the cache keys, with no pictures behind them. Thread safety
// analysis is off in the lambdas because a std::function cannot carry the lock requirement;
// whoever calls the hooks must hold WorkspaceMutex.
AreaGraphicsHooks KeyOnlyGraphicsHooks() {
  AreaGraphicsHooks h;
  h.copyCache = [](int from, int to) NO_THREAD_SAFETY_ANALYSIS { CopyAreaCacheKeys(from, to); };
  h.clearGraphics = [](int a) NO_THREAD_SAFETY_ANALYSIS { ClearAreaCacheKeys(a); };
  h.resetGraphics = [](int a) NO_THREAD_SAFETY_ANALYSIS { ResetAreaCacheKeys(a); };
  h.deletePictures = [](int) {};
  return h;
}

namespace {

bool ValidArea(int a) { return a >= 1 && a <= kMaxAreas; }

// Clears only the items that identify the signal. Shift and GFlag stay, so callers that need them
// cleared do it themselves.
void EmptySlot(TAreaCurve& k) {
  k.Port = 0;
  k.Channel = 0;
  k.SignalIndex = 0;
  k.AxisNo = 0;
}

// Scans the slots rather than reading AreaCurveCount, because RemoveCurve asks right after
// shifting slots, before any recount.
bool AreaHasCurves(int a) REQUIRES(WorkspaceMutex) {
  for (int c = 1; c <= kCurvesPerArea; ++c)
    if (IsSlotInUse(AreaCurves[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)])) return true;
  return false;
}

// Zeroing the handles makes a second call do nothing, which matters when two slots of an area show
// the same signal.
void FreePenBrush(TDisplaySignal& d) {
  const uint32_t pen = d.Pen, brush = d.Brush;
  if (pen != 0) DeletePenBrush(pen);
  if (brush != 0) DeletePenBrush(brush);
  d.Pen = 0;
  d.Brush = 0;
}

void Call(const std::function<void(int)>& f, int a) {
  if (f) f(a);
}

}  // namespace

void ResetAreaKind(int area) {
  if (!ValidArea(area)) return;
  TGraphArea& g = GraphAreas[static_cast<std::size_t>(area)];
  // Offsets 3..27 hold every kind flag beside the base view, the reserved
  // ones included.
  auto* bytes = reinterpret_cast<uint8_t*>(&g);
  // Clears from TimeAlign up to, but not including, AutoScale, so it depends on the field order of
  // TGraphArea: a field placed between the two is cleared as well. PlainTrend must be set after
  // this, not before.
  std::memset(bytes + offsetof(TGraphArea, TimeAlign), 0,
              offsetof(TGraphArea, AutoScale) - offsetof(TGraphArea, TimeAlign));
  g.BaseView = 1;
  g.AltView = 0;
  g.PlainTrend = 1;
  g.AutoScale = 0;
  g.AlignOp = 0;
  g.KindParam = 0;
  g.Integral = 0;
  g.FixedHeight = 0;
  g.LimitsShown = 0;
  g.GridOff = 0;
  g.LimitFromCurves = 0;
  g.LimitAbsolute = 0;
  g.CrownByPDI = 0;
  g.FlatnessByPDI = 0;
  g.CrownByValue = 0;
}

void ClearAreaCurves(int area) {
  if (!ValidArea(area)) return;
  for (int c = 1; c <= kCurvesPerArea; ++c) {
    TAreaCurve& k = AreaCurves[static_cast<std::size_t>(area)][static_cast<std::size_t>(c)];
    EmptySlot(k);
    k.GFlag = 0;
    k.Shift = 0;
  }
  // Drops the saved height, so that the view key no longer describes the area as it was drawn.
  ViewKeys[static_cast<std::size_t>(area)].Area.Height = 0;
  GraphAreas[static_cast<std::size_t>(area)].FixedHeight = 0;
  AreaYFactor[static_cast<std::size_t>(area)] = 0.96f;
}

void MoveAreasUp(int r, const AreaGraphicsHooks& hooks) {
  if (!ValidArea(r)) return;
  const int last = std::min(AreasInUse, kMaxAreas);
  // Runs upwards so that each area is read before it is overwritten. With 4 areas in use and r =
  // 2, area 3 goes to 2 and 4 to 3, then area 4 is emptied below. AreasInUse itself is not changed
  // here.
  for (int k = r; k < last; ++k) {
    const auto to = static_cast<std::size_t>(k), from = static_cast<std::size_t>(k + 1);
    AreaCurves[to] = AreaCurves[from];
    GraphAreas[to] = GraphAreas[from];
    AreaYFactor[to] = AreaYFactor[from];
    if (hooks.copyCache) hooks.copyCache(k + 1, k);
  }
  // False when no area is in use, as `last` is then 0.
  if (ValidArea(last)) {
    ClearAreaCurves(last);
    Call(hooks.clearGraphics, last);
  }
}

// `a` is the area that loses slot c; `r` is where the later areas close up if `a` has no curve
// left.
void RemoveCurve(int a, int r, int c, const AreaGraphicsHooks& hooks) {
  if (a <= 0 || r <= 0 || c <= 0 || !ValidArea(a)) return;
  auto& block = AreaCurves[static_cast<std::size_t>(a)];
  if (c <= kCurvesPerArea) {
    // Closes the gap so that the slots stay contiguous: removing slot 3 moves 4 to 3, 5 to 4 and
    // so on, and the last slot is then emptied.
    for (int s = c; s < kCurvesPerArea; ++s) block[static_cast<std::size_t>(s)] = block[static_cast<std::size_t>(s + 1)];
    EmptySlot(block[kCurvesPerArea]);
  }
  // The two caches are tested separately, and each test clears only its own request, so both must
  // be set.
  ViewKeyReset[static_cast<std::size_t>(a)] = 1;
  SpanKeyReset[static_cast<std::size_t>(a)] = 1;
  if (!AreaHasCurves(a)) MoveAreasUp(r, hooks);
}

bool RemoveSignal(const AreaGraphicsHooks& hooks) {
  if (PickedArea <= 0 || PickedCurve <= 0 || PickedPressArea <= 0) return false;
  RemoveCurve(PickedPressArea, PickedArea, PickedCurve, hooks);
  // Read before the pick is cleared on the next line.
  CurrentArea = PickedPressArea;
  PickedArea = PickedCurve = PickedPressArea = 0;
  GridRebuild = true;
  return true;
}

bool SetCurveColor(uint32_t colour) {
  if (PickedArea <= 0 || PickedCurve <= 0 || PickedPressArea <= 0) return false;
  const TAreaCurve* k = FindAreaCurve(PickedArea, PickedCurve);
  TDisplaySignal* d = k != nullptr ? FindDisplaySignal(k->SignalIndex) : nullptr;
  if (d != nullptr) {
    d->Color = colour;
    // The old handles go before new ones are stored, as overwriting them would lose the only
    // reference held here.
    FreePenBrush(*d);
    d->Pen = CreateSolidPen(colour, std::clamp<int>(d->LineWidth, 1, kMaxLineWidth));
    d->Brush = CreateSolidBrush(colour);
  }
  if (ValidArea(PickedArea)) {
    AreaDirty[static_cast<std::size_t>(PickedArea)] = 1;
    SpanKeyReset[static_cast<std::size_t>(PickedArea)] = 1;
  }
  // The pick is used up and true returned even when no display signal was found for it.
  CurrentArea = PickedPressArea;
  PickedArea = PickedCurve = PickedPressArea = 0;
  return true;
}

bool DeleteAreaTables(int area, const AreaGraphicsHooks& hooks) {
  if (!TimeStampedMode && ValidArea(area)) {
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      const int si = AreaCurves[static_cast<std::size_t>(area)][static_cast<std::size_t>(c)].SignalIndex;
      if (si < kMaxSignalIndex) {
        if (TDisplaySignal* d = FindDisplaySignal(si)) d->Count = 0;
      }
    }
  }
  if (ValidArea(area)) {
    // Pictures and pens are released while the slots still name this area's signals; MoveAreasUp
    // below overwrites those slots.
    Call(hooks.deletePictures, area);
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      const int si = AreaCurves[static_cast<std::size_t>(area)][static_cast<std::size_t>(c)].SignalIndex;
      if (si < kMaxSignalIndex) {
        if (TDisplaySignal* d = FindDisplaySignal(si)) FreePenBrush(*d);
      }
    }
    AreaDirty[static_cast<std::size_t>(area)] = 1;
    GraphAreas[static_cast<std::size_t>(area)].FixedHeight = 0;
    // Areas area + 1..AreasInUse move up; the last used one is emptied.
    MoveAreasUp(area, hooks);
  } else if (ValidArea(AreasInUse)) {
    ClearAreaCurves(AreasInUse);
    Call(hooks.clearGraphics, AreasInUse);
  }
  // Starts at the old AreasInUse, the area just vacated, so the recount must come after this loop.
  // With 4 areas in use, areas 4 to kMaxAreas are reset; max() keeps the start at 1 when none is
  // in use.
  for (int a = std::max(AreasInUse, 1); a <= kMaxAreas; ++a) {
    ResetAreaKind(a);
    Call(hooks.resetGraphics, a);
  }
  RecountAreaCurves();
  AreasInUse = UsedAreaCount();
  GridRebuild = true;
  return AreasInUse == 0;
}

void ClearAllAreas() {
  for (int a = 1; a <= kMaxAreas; ++a) {
    ResetAreaKind(a);
    ClearAreaCurves(a);
  }
}

// Both numbers are running curve counts, with 0 replaced by 1. With 2 curves in area 1 and 3 in
// area 2, current area 2 gives 2 and 5; in a grid of 5 rows the 5 is out of range and becomes -1.
// Current area 1 gives 1 and 2.
std::pair<int, int> CurrentAreaGridRows(int rowCount) {
  auto curvesUpTo = [](int last) REQUIRES(WorkspaceMutex) {
    int n = 0;
    for (int a = 1; a <= std::min(last, kMaxAreas); ++a) n += AreaCurveCount[static_cast<std::size_t>(a)];
    return n == 0 ? 1 : n;
  };
  const int first = curvesUpTo(CurrentArea - 1);
  const int last = curvesUpTo(CurrentArea);
  return {first < rowCount ? first : -1, last < rowCount ? last : -1};
}

bool AddSignalAsNewArea(WindowHandle owner, const TVarSelect* signal, int column) {
  while (DrawingBusy.load()) WaitIdle(15);
  if (CurvesBusy.load() != 0) return false;
  // Held at -1 until AddCurve has returned, so another call made meanwhile gives up with false.
  CurvesBusy.store(-1);
  NewCurve nc;
  bool add = false;
  {
    MutexLock lock(WorkspaceMutex);
    const int n = UsedAreaCount();
    if (signal != nullptr && n < kMaxAreas) {
      DragKind = 1;
      SetDragText(signal->Name + "[" + signal->Note + "][" + signal->Unit + "]");
      RecountAreaCurves();
      // Used areas are packed from 1, so n + 1 is the first free one.
      const auto area = static_cast<std::size_t>(n + 1);
      // EmptySlot leaves old shifts in place, and the new curve must not inherit one.
      for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[area][static_cast<std::size_t>(c)].Shift = 0;
      GraphAreas[area].Column = static_cast<uint8_t>(std::clamp(column, 1, 4));
      GraphAreas[area].FixedHeight = 0;
      nc.name = signal->Name;
      nc.note = signal->Note;
      nc.unit = signal->Unit;
      nc.channelCount = signal->ChannelCount;
      nc.port = signal->Port;
      nc.signalClass = static_cast<uint8_t>(signal->Class);
      nc.channel = signal->Channel;
      nc.area = static_cast<int16_t>(n + 1);
      nc.connIndex = signal->ConnIndex;
      nc.stringLength = signal->Length;
      nc.offset = signal->Offset;
      nc.gain = signal->Gain;
      nc.period = signal->Period;
      nc.connKind = signal->ConnKind;
      nc.axisNo = static_cast<int16_t>(FreeCurveNumber(n + 1));
      nc.scaleMax = signal->Max;
      nc.scaleMin = signal->Min;
      nc.gFlag = signal->GFlag;
      nc.alarm = signal->Alarm;
      nc.hh = signal->HH;
      nc.hi = signal->HI;
      nc.lo = signal->LO;
      nc.ll = signal->LL;
      nc.fileRow = signal->FileRow;
      nc.decimals = signal->Decimals;
      add = true;
    }
  }
  bool added = false;
  // Runs after the block above has released WorkspaceMutex; nc carries copies of the signal's
  // items across that gap.
  if (add) added = AddCurve(owner, nc);
  CurvesBusy.store(0);
  MutexLock lock(WorkspaceMutex);
  GridRebuild = true;
  return added;
}

}  // namespace zym

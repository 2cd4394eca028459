/*
 * Carries out the end of a drag on the trend chart, either new signals dropped in or an existing
 * curve moved, by shifting slots in AreaCurves and whole areas in the parallel area tables. A
 * signal drop runs in two halves: BeginSignalDrop picks or opens the area and fills a NewCurve,
 * the caller adds it, and FinishSignalDrop moves it to the legend line under the pointer.
 * CurvesBusy stays -1 between the halves, so a drop that was told to place must be finished.
 * CurveDrop does its work in one call. Changed areas are marked stale, and GridRebuild is set for
 * the redraw.
 */
#include "client/trend/drop_actions.h"

#include <algorithm>

#include "client/model/drag_state.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/derived_curves.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/records.h"

namespace zym {
namespace {

std::size_t U(int v) { return static_cast<std::size_t>(v); }

bool ValidArea(int a) { return a >= 1 && a <= kMaxAreas; }

int AreaRight(int a) REQUIRES(WorkspaceMutex) {
  const TPanelLayout& L = PanelLayout;
  return L.AreaX[U(a)] + L.ButtonStripWidth + L.ScaleMargin + L.PlotWidth + L.BarGraphWidth;
}

void AreasFullMessage(std::string& caption, std::string& text) {
  const TLangStr& t = SystemRuleLangStr();
  caption = t.Message[0];
  text = t.Message[23] + std::to_string(kMaxAreas) + " !";
}

void MarkStale(int a) REQUIRES(WorkspaceMutex) {
  if (!ValidArea(a)) return;
  // All three marks are set together for each area whose slots changed. A move between areas
  // therefore marks the source as well as the target.
  ViewKeyReset[U(a)] = 1;
  SpanKeyReset[U(a)] = 1;
  AreaDirty[U(a)] = 1;
}

// Slots pos..115 move down one place (slot 116 is overwritten); k goes to pos.
void InsertSlot(int a, int pos, const TAreaCurve& k) REQUIRES(WorkspaceMutex) {
  auto& block = AreaCurves[U(a)];
  pos = std::clamp(pos, 1, kCurvesPerArea);
  // Runs from the end so that each slot is copied before it is overwritten. k must not refer into
  // this same block, since the shift would change it first; the callers pass a copy.
  for (int s = kCurvesPerArea; s > pos; --s) block[U(s)] = block[U(s - 1)];
  block[U(pos)] = k;
}

// Slot c leaves area a: later slots move up one place, the last is emptied.
void TakeSlot(int a, int c) REQUIRES(WorkspaceMutex) {
  auto& block = AreaCurves[U(a)];
  for (int s = c; s < kCurvesPerArea; ++s) block[U(s)] = block[U(s + 1)];
  // Only these four fields are zeroed; the rest of the last slot keeps its old contents.
  TAreaCurve& last = block[kCurvesPerArea];
  last.Port = 0;
  last.Channel = 0;
  last.SignalIndex = 0;
  last.AxisNo = 0;
}

int CountOf(int a) REQUIRES(WorkspaceMutex) {
  int n = 0;
  // Gives the highest used slot, not the number of used ones: slots 1, 2 and 4 give 4. It reads
  // the slots themselves, so it is right straight after TakeSlot, before AreaCurveCount is
  // recounted.
  for (int c = 1; c <= kCurvesPerArea; ++c)
    if (IsSlotInUse(AreaCurves[U(a)][U(c)])) n = c;
  return n;
}

// An analog curve at slot `pos` of area a takes the axis of the neighbour at
// slot `neighbour` when that one is analog, else the first free number.
void AxisFromNeighbour(int a, int pos, int neighbour) REQUIRES(WorkspaceMutex) {
  TAreaCurve& k = AreaCurves[U(a)][U(pos)];
  if (k.CurveClass != kClassAnalog) return;
  const TAreaCurve* n = neighbour >= 1 && neighbour <= kCurvesPerArea ? &AreaCurves[U(a)][U(neighbour)] : nullptr;
  if (n != nullptr && IsSlotInUse(*n) && n->CurveClass == kClassAnalog) {
    k.AxisNo = n->AxisNo;
  } else {
    // Cleared first so that the curve's own old number is no longer in the table when
    // FreeCurveNumber searches it.
    k.AxisNo = 0;
    k.AxisNo = static_cast<int16_t>(FreeCurveNumber(a));
  }
}

void DeleteEmptiedArea(int a, const AreaGraphicsHooks& hooks) REQUIRES(WorkspaceMutex) {
  AreaMergeBusy.store(-1);
  DeleteAreaTables(a, hooks);
  AreaMergeBusy.store(0);
}

void SetColumnAt(int a, int x) REQUIRES(WorkspaceMutex) {
  // A point that belongs to no column leaves the area's column as it was.
  if (const int column = ColumnAtX(x, ColumnCount, PanelLayout); column > 0)
    GraphAreas[U(a)].Column = static_cast<uint8_t>(column);
}

}  // namespace

// ---- Signal drop ----

SignalDropStart BeginSignalDrop(PointerButton button, int x, int y, const AreaGraphicsHooks& hooks) {
  SignalDropStart r;
  DragArea = DragCurve = PressArea = 0;
  // Another operation holds the curves: the drop is refused with busy set, and CurvesBusy is left
  // alone because this call does not own it.
  if (CurvesBusy.load() != 0) {
    DragKind = 0;
    ZoomRectOn = 0;
    r.busy = true;
    return r;
  }
  ZoomRectOn = 0;
  const TVarSelect& s = DraggedSignal;
  const int16_t connIndex =
      ConfigMode == 3 ? s.ConnIndex : PortIndex(*CurrentConnectionConfig(), s.Port);
  // Refused before CurvesBusy is taken, so there is nothing to release on this path.
  if (button != PointerButton::kLeft || s.Port < 0 || s.Channel <= 0) return r;
  // Held from here on. The area-limit path below gives it back itself; on success FinishSignalDrop
  // does.
  CurvesBusy.store(-1);
  DragKind = 0;

  RecountAreaCurves();
  const int n = UsedAreaCount();
  int target = 1;
  if (n > 0 && DropArea == 0) {
    // Without a hit below, the signal gets a new area after the last one, or joins the last one
    // when the chart is full.
    target = n < kMaxAreas ? n + 1 : n;
    const TPanelLayout& L = PanelLayout;
    for (int i = n; i >= 1; --i) {
      const bool inX = L.AreaX[U(i)] <= x && x < AreaRight(i);
      if (!inX) continue;
      const int bottom = L.AreaBottom[U(i)];
      if (bottom - GraphAreas[U(i)].Height < y && y <= bottom) {
        target = i;
        break;
      }
      if (bottom < y && y < bottom + kTimeRowHeight) {
        if (n < kMaxAreas) {
          AreasInUse = n;
          // Works from the last area down so that none is overwritten before it is copied. With
          // four areas and a drop on the time row of area 2, area 4 goes to 5 and 3 to 4, and area
          // 3 is then emptied for the new curve. Tables, Y factor and cache must move together.
          for (int k = n; k >= i + 1; --k) {
            AreaCurves[U(k + 1)] = AreaCurves[U(k)];
            GraphAreas[U(k + 1)] = GraphAreas[U(k)];
            AreaYFactor[U(k + 1)] = AreaYFactor[U(k)];
            if (hooks.copyCache) hooks.copyCache(k, k + 1);
          }
          ResetAreaKind(i + 1);
          if (hooks.resetGraphics) hooks.resetGraphics(i + 1);
          ClearAreaCurves(i + 1);
          if (hooks.clearGraphics) hooks.clearGraphics(i + 1);
          target = i + 1;
        } else {
          target = 0;
        }
        break;
      }
    }
  }
  if (target == 0 && DropArea == 0) {
    // No 33rd area: the drag ends with the area-limit notice.
    r.areasFull = true;
    CurvesBusy.store(0);
    ResetDragState();
    return r;
  }
  // An area already set in DropArea bypasses the whole search above, and the signal goes there
  // wherever the pointer is.
  if (DropArea == 0) DropArea = static_cast<int16_t>(target);
  target = DropArea;
  // -1 asks for a free axis number. The number found is stored in DropAxis, so it stays in force
  // until that is reset.
  if (DropAxis == -1) DropAxis = static_cast<int16_t>(FreeCurveNumber(target));
  RecountAreaCurves();

  NewCurve& nc = r.curve;
  nc.name = s.Name;
  nc.note = s.Note;
  nc.unit = s.Unit;
  nc.channelCount = s.ChannelCount;
  nc.port = s.Port;
  nc.signalClass = static_cast<uint8_t>(s.Class);
  nc.channel = s.Channel;
  nc.area = static_cast<int16_t>(target);
  nc.connIndex = connIndex;
  nc.stringLength = s.Length;
  nc.offset = s.Offset;
  nc.gain = s.Gain;
  nc.period = s.Period;
  nc.connKind = s.ConnKind;
  nc.axisNo = DropAxis;
  nc.scaleMax = s.Max;
  nc.scaleMin = s.Min;
  nc.gFlag = s.GFlag;
  nc.alarm = s.Alarm;
  nc.hh = s.HH;
  nc.hi = s.HI;
  nc.lo = s.LO;
  nc.ll = s.LL;
  nc.fileRow = s.FileRow;
  nc.decimals = s.Decimals;
  r.place = true;
  r.target = target;
  return r;
}

SignalDropEnd FinishSignalDrop(int target, bool added, bool last, int x, int y) {
  SignalDropEnd r;
  r.target = target;
  r.added = added;
  // The count must include the curve just added, because its slot is read from AreaCurveCount
  // below.
  RecountAreaCurves();
  if (added && ValidArea(target)) {
    SetColumnAt(target, x);
    r.highlight = true;
    // The derived curves are computed once, after the last signal of the drop, and not for each
    // signal.
    if (last) {
      r.spectrum = true;
      ComputeFilterCurves(target);
      ComputeDerivativeCurves(target);
      ComputeIntegralCurves(target);
      ComputeEnergyCurves(target);
    }
    // Where inside the legend: the drop point's legend half.
    DragArea = target;
    DragCurve = AreaCurveCount[U(target)];
    PressArea = target;
    r.placed = DragCurve;
    const LegendSpot spot = DropLegendSearch(target, x, y);
    const int b = spot.curve;
    // The new curve stands last, so only a legend line above it calls for a move. A hit on its own
    // line leaves it in place.
    if (b > 0 && b < DragCurve && DragCurve <= kCurvesPerArea) {
      const TAreaCurve moved = AreaCurves[U(target)][U(DragCurve)];
      TakeSlot(target, DragCurve);
      const int pos = spot.lower ? b + 1 : b;
      InsertSlot(target, pos, moved);
      AxisFromNeighbour(target, pos, spot.lower ? b : pos + 1);
      r.placed = pos;
      r.before = spot.lower ? b : 0;
      MarkStale(target);
      CurrentArea = target;
    }
  }
  ResetDragState();
  GridRebuild = true;
  DragArea = DragCurve = PressArea = 0;
  // Also reached when nothing was added, so a failed add still releases the curves.
  CurvesBusy.store(0);
  return r;
}

DropPoint NextDropPoint(const SignalDropEnd& end) {
  if (!end.added || !ValidArea(end.target)) return {};
  if (end.before > 0) {
    const TAreaRect& lower = LegendBoxes[U(end.target)][U(end.before)].Lower;
    return {lower.Left, lower.Top + 4};
  }
  if (end.placed < 1 || end.placed > kCurvesPerArea) return {};
  const TAreaRect& upper = LegendBoxes[U(end.target)][U(end.placed)].Upper;
  return {upper.Left, upper.Top + 4};
}

// ---- Curve drop ----

bool CurveDropPending(PointerButton button) {
  const int kind = DragKind;
  // Both halves of a signal drop zero these three fields, so a finished signal drop cannot pass
  // for a curve drop.
  return DragArea > 0 && DragCurve > 0 && PressArea > 0 && button == PointerButton::kLeft &&
         (kind == 0 || kind == 11 || kind == 21 || kind == 31);
}

namespace {

bool UnderLastArea(int x, int y) REQUIRES(WorkspaceMutex) {
  const int u = UsedAreas();
  if (u < 1) return false;
  const TPanelLayout& L = PanelLayout;
  const int left = L.AreaPlotX[U(u)];
  return left < x && x < left + L.PlotWidth && y > L.InnerHeight && y > L.AreaBottom[U(u)];
}

}  // namespace

bool OutsideChart(int x, int y) {
  return PlotAreaAt(x, y) == 0 && TimeRowAreaAt(x, y) == 0 && !UnderLastArea(x, y);
}

CurveDropResult CurveDrop(int x, int y, const AreaGraphicsHooks& hooks) {
  CurveDropResult r;
  RecountAreaCurves();
  AreasInUse = UsedAreaCount();
  const int S = DragArea, c = DragCurve, u = UsedAreas();
  // Every way out of CurveDrop runs this, so the drag never outlives the call and the counts match
  // the changed tables.
  auto end = [&]() REQUIRES(WorkspaceMutex) {
    DragArea = DragCurve = PressArea = 0;
    DragKind = 0;
    ZoomRectOn = 0;
    RecountAreaCurves();
    AreasInUse = UsedAreaCount();
  };
  // Checked against fresh counts: a curve that vanished during the drag ends it with nothing
  // changed.
  if (!ValidArea(S) || c < 1 || c > AreaCurveCount[U(S)]) {
    end();
    return r;
  }
  // 1. Off the chart: removed.
  if (OutsideChart(x, y)) {
    RemoveCurve(S, S, c, hooks);
    DragArea = DragCurve = PressArea = CurrentArea = 0;
    ResetDragState();
    GridRebuild = true;
    r.changed = r.removed = true;
    end();
    return r;
  }
  // 2. Target, or a new area of its own after a time row or below the last area.
  int t = 0;
  for (int i = 1; i <= u; ++i)
    if (const TAreaRect& a = PanelLayout.AreaRect[U(i)]; a.Left < x && x < a.Right && a.Top < y && y < a.Bottom) t = i;
  // A point in no area rectangle counts as the area after the last, held at kMaxAreas.
  if (t == 0) t = std::min(u + 1, kMaxAreas);
  // A curve that is alone in its area frees that area by leaving, so the total does not grow and a
  // full chart still allows the move.
  const bool newAreaAllowed = AreaCurveCount[U(S)] < 2 || u < kMaxAreas;
  const TPanelLayout& L = PanelLayout;
  for (int i = 1; i <= u; ++i) {
    const bool timeRow = L.AreaPlotX[U(i)] < x && x < L.AreaPlotX[U(i)] + L.PlotWidth && L.AreaBottom[U(i)] < y &&
                         y < L.AreaBottom[U(i)] + kTimeRowHeight;
    const bool below = i == u && UnderLastArea(x, y);
    if (!timeRow && !below) continue;
    if (!newAreaAllowed) {
      AreasFullMessage(r.messageCaption, r.messageText);
      DragArea = DragCurve = DropTarget = 0;
      ResetDragState();
      end();
      return r;
    }
    // Copied before RemoveCurve, which can empty the source area and move the later ones up, so
    // the old indices no longer hold afterwards.
    const TAreaCurve curve = AreaCurves[U(S)][U(c)];
    const TGraphArea record = GraphAreas[U(S)];
    const float factor = AreaYFactor[U(S)];
    const bool only = AreaCurveCount[U(S)] < 2;
    RemoveCurve(S, S, c, hooks);
    RecountAreaCurves();
    AreasInUse = UsedAreaCount();
    int place = 0;
    if (timeRow) {
      place = i + 1;
      // With areas 1 to 4, a lone curve in area 1 and a drop on the time row of area 3, the
      // removal turns area 3 into 2, so the new place is 3 and not 4.
      if (only && S <= i) place = i;  // the emptied S moved the areas up
      for (int k = UsedAreas(); k >= place; --k) {
        AreaCurves[U(k + 1)] = AreaCurves[U(k)];
        GraphAreas[U(k + 1)] = GraphAreas[U(k)];
        AreaYFactor[U(k + 1)] = AreaYFactor[U(k)];
        if (hooks.copyCache) hooks.copyCache(k, k + 1);
      }
    } else {
      place = only ? u : u + 1;
    }
    ClearAreaCurves(place);
    if (hooks.clearGraphics) hooks.clearGraphics(place);
    AreaCurves[U(place)][1] = curve;
    // The new area takes over the whole record and the Y factor of the source area, so the curve
    // keeps its area settings.
    GraphAreas[U(place)] = record;
    AreaYFactor[U(place)] = factor;
    if (timeRow || only) SetColumnAt(place, x);
    if (hooks.resetGraphics) hooks.resetGraphics(place);
    MarkStale(place);
    CurrentArea = i;
    GridRebuild = true;
    r.changed = true;
    end();
    return r;
  }
  // 3. The last legend line under the point, over all used areas.
  LegendSpot hit;
  // With names hidden, hit stays empty and branches 4 to 6 cannot apply. Only a drop in the
  // curve's own area then has an effect.
  if (NamesShown)
    for (int a = 1; a <= u; ++a)
      if (const LegendSpot s = DropLegendSearch(a, x, y); s.curve > 0) hit = s;
  const int m = hit.area, b = hit.curve;
  const bool room = ValidArea(t) && AreaCurveCount[U(t)] < kCurvesPerArea;
  const bool only = AreaCurveCount[U(S)] < 2;
  if (t != PressArea && room && NamesShown && m == 0) {
    // 4. Another area's plot: appended.
    TAreaCurve k = AreaCurves[U(S)][U(c)];
    // A fresh axis number keeps the moved curve from sharing an axis with a curve of the target
    // that happens to have the same number.
    if (k.CurveClass == kClassAnalog) k.AxisNo = static_cast<int16_t>(FreeCurveNumber(t));
    AreaCurves[U(t)][U(AreaCurveCount[U(t)] + 1)] = k;
    ResetAreaKind(t);
    TakeSlot(S, c);
    CurrentArea = t;
    MarkStale(t);
    MarkStale(S);
    if (only) {
      DeleteEmptiedArea(S, hooks);
      // Deleting area S moves the later areas up by one, so a target behind it is now t - 1.
      if (S < t) CurrentArea = t - 1;
    }
    GridRebuild = true;
    r.changed = true;
  } else if (t != PressArea && room && NamesShown && m > 0 && b > 0) {
    // 5. Another area's legend line: before or after curve b.
    const TAreaCurve k = AreaCurves[U(S)][U(c)];
    const int pos = hit.lower ? b + 1 : b;
    InsertSlot(m, pos, k);
    AxisFromNeighbour(m, pos, hit.lower ? b : pos + 1);
    TakeSlot(S, c);
    CurrentArea = t;
    MarkStale(m);
    MarkStale(S);
    if (only) {
      DeleteEmptiedArea(S, hooks);
      if (S < t) CurrentArea = t - 1;
    }
    // Runs after the deletion because CurrentArea now holds the adjusted index of the target.
    ResetAreaKind(CurrentArea);
    if (hooks.resetGraphics && ValidArea(CurrentArea)) hooks.resetGraphics(CurrentArea);
    GridRebuild = true;
    r.changed = true;
  } else if (t == PressArea && NamesShown && m > 0 && b > 0) {
    // 6. Another place in the same area.
    if (b == c) {
      r.paintOnly = true;
    } else {
      const TAreaCurve k = AreaCurves[U(t)][U(c)];
      TakeSlot(t, c);
      const int pos = (hit.lower ? b + 1 : b) - (c < b ? 1 : 0);
      InsertSlot(t, pos, k);
      AxisFromNeighbour(t, pos, hit.lower ? pos - 1 : pos + 1);
      MarkStale(t);
      CurrentArea = t;
      GridRebuild = true;
      r.changed = true;
    }
  } else if (t == PressArea) {
    // 7. The same area without a legend line: to the last place.
    TAreaCurve k = AreaCurves[U(t)][U(c)];
    TakeSlot(t, c);
    // AreaCurveCount still has the old value here, so the slots are counted afresh. Taking curve 2
    // out of five leaves four, and the curve goes to slot 5.
    const int last = CountOf(t) + 1;
    k.AxisNo = 0;
    AreaCurves[U(t)][U(last)] = k;
    // Done after the curve is stored with axis 0, so that the search sees the final slots without
    // its old number.
    if (k.CurveClass == kClassAnalog) AreaCurves[U(t)][U(last)].AxisNo = static_cast<int16_t>(FreeCurveNumber(t));
    MarkStale(t);
    CurrentArea = t;
    GridRebuild = true;
    r.changed = true;
  }
  // 8. A full target received nothing.
  end();
  return r;
}

}  // namespace zym

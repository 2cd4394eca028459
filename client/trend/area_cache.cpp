/*
 * Decides whether the picture of a plot area made earlier still matches what would be drawn now.
 * Each area has two keys, one in ViewKeys for the view and one in SpanKeys for the whole data
 * span, holding the settings, area items and curve items of the picture. The save functions copy
 * these from the live state; the hit functions build them anew, compare and, on a match, put back
 * the values stored with the picture. Nothing here locks WorkspaceMutex: the helpers need the
 * caller to hold it.
 */
#include "client/trend/area_cache.h"

#include <algorithm>
#include <limits>

#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"

namespace zym {

// Areas are numbered from 1, so element 0 of these arrays is not used here. AreaDirty makes both
// caches miss; the two reset flags each make their own cache miss once and are cleared by that
// miss.
std::array<uint8_t, kMaxAreas + 1> AreaDirty{};
std::array<uint8_t, kMaxAreas + 1> ViewKeyReset{};
std::array<uint8_t, kMaxAreas + 1> SpanKeyReset{};
Bool8 EnableUPA = 0;
std::array<TAreaCacheKey, kMaxAreas + 1> ViewKeys{};
std::array<TAreaCacheKey, kMaxAreas + 1> SpanKeys{};

namespace {

bool ValidArea(int area) { return area >= 1 && area <= kMaxAreas; }

int CurveCountOf(int area) REQUIRES(WorkspaceMutex) {
  // Clamped so that loops over the slots stay inside the key's arrays whatever the stored count
  // says.
  return std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea);
}

TViewItems CurrentViewItems() REQUIRES(WorkspaceMutex) {
  TViewItems v;
  v.ScaleMargin = PanelLayout.ScaleMargin;
  v.BarGraphWidth = PanelLayout.BarGraphWidth;
  v.BarStyle = BarStyle;
  v.PlotWidth = PlotWidth;
  v.ColourScheme = ColourScheme;
  v.YScaleShown = YScaleShown;
  v.NamesShown = NamesShown;
  v.EnableUPA = EnableUPA;
  v.ColumnCount = ColumnCount;
  // Narrowed the same way for saving and for comparing, so the two sides stay comparable.
  v.ZoomTop = static_cast<int16_t>(ZoomTop);
  v.BoolHeight = BoolHeight;
  v.BoolSpacing = BoolSpacing;
  v.DataStart = DataStart;
  v.DataEnd = DataEnd;
  v.ViewStart = ViewStart;
  v.ViewEnd = ViewEnd;
  return v;
}

TAreaKeyItems CurrentAreaItems(int area) REQUIRES(WorkspaceMutex) {
  const TGraphArea& g = GraphAreas[area];
  TAreaKeyItems k;
  k.KindCode = AreaKindCode(g);
  k.YFactor = AreaYFactor[area];
  k.CurveCount = CurveCountOf(area);
  k.Height = g.Height;
  k.GridShown = g.GridOff == 0;
  k.LimitsShown = g.LimitsShown != 0;
  return k;
}

TCurveKey CurrentCurveKey(int area, int slot) REQUIRES(WorkspaceMutex) {
  const TAreaCurve& c = AreaCurves[area][slot];
  TCurveKey k;
  k.Port = c.Port;
  k.Channel = c.Channel;
  k.SignalIndex = c.SignalIndex;
  k.AxisNo = c.AxisNo;
  k.Shift = c.Shift;
  if (const TDisplaySignal* s = FindDisplaySignal(c.SignalIndex)) {
    k.Color = s->Color;
    k.FullMin = s->FullMin;
    k.FullMax = s->FullMax;
    k.FirstVisible = s->FirstVisible;
    k.LastVisible = s->LastVisible;
    k.LineWidth = s->LineWidth;
  }
  k.LastValue = LastDrawnValue[area][slot];
  return k;
}

// The legends of a picture taken from a cache read the values it was drawn
// with, not those of the view drawn last.
void RestoreLastValues(const TAreaCacheKey& key, int area) REQUIRES(WorkspaceMutex) {
  for (int c = 1; c <= CurveCountOf(area); ++c) LastDrawnValue[area][c] = key.Curves[c].LastValue;
}

// Everything of a slot that shows in the picture (the visible range follows
// from the window and is not compared).
bool SameCurve(const TCurveKey& a, const TCurveKey& b) {
  // LastValue is left out as well: it is a result of drawing, given back on a hit, and the NaN of
  // a cleared slot would never equal anything.
  return a.Port == b.Port && a.Channel == b.Channel && a.SignalIndex == b.SignalIndex &&
         a.AxisNo == b.AxisNo && a.Color == b.Color && a.FullMin == b.FullMin && a.FullMax == b.FullMax &&
         a.LineWidth == b.LineWidth && a.Shift == b.Shift;
}

// Items both caches compare.
bool SameCommonView(const TViewItems& a, const TViewItems& b) {
  return a.BarGraphWidth == b.BarGraphWidth && a.BarStyle == b.BarStyle && a.PlotWidth == b.PlotWidth &&
         a.ColourScheme == b.ColourScheme && a.YScaleShown == b.YScaleShown &&
         a.NamesShown == b.NamesShown && a.EnableUPA == b.EnableUPA && a.BoolHeight == b.BoolHeight &&
         a.BoolSpacing == b.BoolSpacing && a.ViewStart == b.ViewStart && a.ViewEnd == b.ViewEnd;
}

bool SameAreaShape(const TAreaKeyItems& a, const TAreaKeyItems& b) {
  return a.KindCode == b.KindCode && a.YFactor == b.YFactor && a.CurveCount == b.CurveCount &&
         a.Height == b.Height;
}

bool SameCurves(const TAreaCacheKey& key, int area) REQUIRES(WorkspaceMutex) {
  for (int c = 1; c <= CurveCountOf(area); ++c)
    if (!SameCurve(key.Curves[c], CurrentCurveKey(area, c))) return false;
  return true;
}

void ClearKey(TAreaCacheKey& key, int lastSlot) {
  // This alone rules out a hit until the next save, whatever the other items hold.
  key.Saved = false;
  key.Area = TAreaKeyItems{};
  key.Area.YFactor = 0.96f;
  key.Area.Height = 0;
  for (int c = 1; c <= lastSlot; ++c) {
    key.Curves[c].Port = 0;
    key.Curves[c].Channel = 0;
    key.Curves[c].SignalIndex = 0;
    key.Curves[c].AxisNo = 0;
    key.Curves[c].LastValue = std::numeric_limits<float>::quiet_NaN();
  }
}

}  // namespace

uint8_t AreaKindCode(const TGraphArea& a) {
  // The first flag set wins when several are, so the order of the tests is the ranking:
  // WidthAdjust together with XY gives 28. The reserved kinds give 25 down to 18, the highest
  // index first, and 29 ranks between 6 and 5. No flag at all gives 0.
  if (a.WidthAdjust) return 28;
  if (a.ProfileXY) return 27;
  if (a.Profile) return 26;
  for (int i = 7; i >= 0; --i)
    if (a.ReservedKinds[i]) return static_cast<uint8_t>(18 + i);
  if (a.BandStop) return 17;
  if (a.BandPass) return 16;
  if (a.HighPass) return 15;
  if (a.LowPass) return 14;
  if (a.PDT1) return 13;
  if (a.DT1) return 12;
  if (a.PT1) return 11;
  if (a.FFTdB) return 10;
  if (a.FFTPhase) return 9;
  if (a.FFTAmplitude) return 8;
  if (a.XY) return 7;
  if (a.XYAlign) return 6;
  if (a.Integral) return 29;
  if (a.Derivative) return 5;
  if (a.TimeAlign) return 4;
  if (a.PlainTrend) return 3;
  if (a.AltView) return 2;
  return a.BaseView ? 1 : 0;
}

uint8_t AreaKindCode(int area) { return ValidArea(area) ? AreaKindCode(GraphAreas[area]) : 0; }

namespace {
void SaveOneViewKey(int a, const TViewItems& view) REQUIRES(WorkspaceMutex) {
  TAreaCacheKey& key = ViewKeys[a];
  key.Saved = true;
  key.View = view;
  key.Area = CurrentAreaItems(a);
  for (int c = 1; c <= CurveCountOf(a); ++c) key.Curves[c] = CurrentCurveKey(a, c);
}
}  // namespace

void SaveViewKey() {
  const TViewItems view = CurrentViewItems();
  const int n = std::clamp<int>(AreasInUse, 0, kMaxAreas);
  for (int a = 1; a <= n; ++a) SaveOneViewKey(a, view);
}

void SaveAreaViewKey(int area) {
  if (!ValidArea(area)) return;
  SaveOneViewKey(area, CurrentViewItems());
}

bool SaveAreaKey(int area, int slot, TDateTime start, TDateTime end) {
  if (!ValidArea(area) || start != DataStart || end != DataEnd) return false;
  TAreaCacheKey& key = SpanKeys[area];
  // The key is filled in steps: a slot from 1 up stores that curve and returns false; slot 0
  // stores the settings and area items, marks the key saved and returns true. Any other slot
  // changes nothing.
  if (slot >= 1 && slot <= kCurvesPerArea) {
    key.Curves[slot] = CurrentCurveKey(area, slot);
    return false;
  }
  if (slot != 0) return false;
  key.View = CurrentViewItems();
  key.Area = CurrentAreaItems(area);
  key.Saved = true;
  return true;
}

void SetCurveCacheKey(const TAreaCurve& curve, const TGraphArea& areaRecord, int slot, int area,
                      float yFactor) {
  if (!ValidArea(area) || slot < 1 || slot > kCurvesPerArea) return;
  // Both keys are patched in place and Saved is left alone, so a key that was never saved still
  // gives no hit.
  for (TAreaCacheKey* key : {&ViewKeys[area], &SpanKeys[area]}) {
    TCurveKey& k = key->Curves[slot];
    k.Port = curve.Port;
    k.Channel = curve.Channel;
    k.SignalIndex = curve.SignalIndex;
    k.AxisNo = curve.AxisNo;
    k.Shift = curve.Shift;
    k.LastValue = LastDrawnValue[area][slot];
    key->Area.YFactor = yFactor;
    key->Area.Height = areaRecord.Height;
  }
  if (const TDisplaySignal* s = FindDisplaySignal(curve.SignalIndex)) {
    ViewKeys[area].Curves[slot].FullMin = s->FullMin;
    ViewKeys[area].Curves[slot].FullMax = s->FullMax;
  }
}

void CopyAreaCacheKeys(int from, int to) {
  if (!ValidArea(from) || !ValidArea(to) || from == to) return;
  // Saved goes along with the rest, so the copy can give a hit at once; the dirty and reset flags
  // stay with their areas.
  ViewKeys[to] = ViewKeys[from];
  SpanKeys[to] = SpanKeys[from];
}

void ForgetSpanKey(int area) {
  if (ValidArea(area)) SpanKeys[area].Saved = false;
}

void ClearAreaCacheKeys(int area) {
  if (!ValidArea(area)) return;
  // Clears every slot, where ResetAreaCacheKeys stops at the number of curves now in the area.
  ClearKey(ViewKeys[area], kCurvesPerArea);
  ClearKey(SpanKeys[area], kCurvesPerArea);
}

void ResetAreaCacheKeys(int area) {
  if (!ValidArea(area)) return;
  ClearKey(ViewKeys[area], CurveCountOf(area));
  ClearKey(SpanKeys[area], CurveCountOf(area));
}

void ResetAllCacheKeys() {
  AreaDirty.fill(0);
  ViewKeyReset.fill(0);
  SpanKeyReset.fill(0);
  ViewKeys.fill(TAreaCacheKey{});
  SpanKeys.fill(TAreaCacheKey{});
}

bool ViewCacheHit(int area) {
  if (!ValidArea(area)) return false;
  // Every miss below clears AreaDirty, so one mark costs one miss. The lambda repeats REQUIRES
  // because thread safety analysis checks it as a function of its own.
  const auto miss = [&]() REQUIRES(WorkspaceMutex) {
    AreaDirty[area] = 0;
    return false;
  };
  const TAreaCacheKey& key = ViewKeys[area];
  if (AreaDirty[area] || !key.Saved) return miss();
  const TViewItems now = CurrentViewItems();
  // The area's own grid against its own saved state: comparing it with
  // "some area shows its grid" would keep a picture with the wrong grid.
  if (!SameCommonView(key.View, now) || key.View.ScaleMargin != now.ScaleMargin ||
      key.View.ColumnCount != now.ColumnCount || key.View.ZoomTop != now.ZoomTop ||
      key.Area.GridShown != (GraphAreas[area].GridOff == 0))
    return miss();
  // Tested only after the settings match; a miss above leaves the flag set for a later call.
  if (ViewKeyReset[area]) {
    ViewKeyReset[area] = 0;
    return miss();
  }
  if (!SameAreaShape(key.Area, CurrentAreaItems(area)) || !SameCurves(key, area)) return miss();
  RestoreLastValues(key, area);
  return true;
}

bool FullSpanCacheHit(int area, TDateTime start, TDateTime end) {
  // AreaDirty is read but not cleared here; ViewCacheHit does that. The bounds must equal the data
  // span exactly.
  if (!ValidArea(area) || AreaDirty[area] || start != DataStart || end != DataEnd) return false;
  const TAreaCacheKey& key = SpanKeys[area];
  if (!key.Saved) return false;
  const TViewItems now = CurrentViewItems();
  const TAreaKeyItems area_now = CurrentAreaItems(area);
  if (!SameCommonView(key.View, now) || key.View.DataStart != now.DataStart ||
      key.View.DataEnd != now.DataEnd || key.Area.GridShown != area_now.GridShown ||
      key.Area.LimitsShown != area_now.LimitsShown)
    return false;
  if (SpanKeyReset[area]) {
    SpanKeyReset[area] = 0;
    return false;
  }
  if (!SameAreaShape(key.Area, area_now) || !SameCurves(key, area)) return false;
  // The visible range stored with the picture goes back into the signals, as the picture is being
  // reused. A signal that sits in two slots ends with the range of the later one.
  for (int c = 1; c <= CurveCountOf(area); ++c) {
    if (TDisplaySignal* s = FindDisplaySignal(AreaCurves[area][c].SignalIndex)) {
      s->FirstVisible = key.Curves[c].FirstVisible;
      s->LastVisible = key.Curves[c].LastVisible;
    }
  }
  RestoreLastValues(key, area);
  return true;
}

}  // namespace zym

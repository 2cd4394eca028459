/*
 * Applies menu commands to the shared trend tables: kinds and switches in GraphAreas, slots in
 * AreaCurves, ranges and pens in DisplaySignals, raw values in Samples. A command checks its area
 * or pick, edits the tables and ends in Redraw, which builds the effect the panel acts on later;
 * an empty effect means there is nothing to draw. AreaDirty is the link to the picture cache: it
 * makes an area draw afresh after a change that the cache key does not hold. The last functions
 * only answer or set view positions and return no effect.
 */
#include "client/trend/area_commands.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_editing.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/derived_curves.h"
#include "client/trend/draw_geometry.h"
#include "common/convert.h"
#include "client/model/sample_summary.h"

namespace zym {
namespace {

constexpr float kDefaultYFactor = 0.96f;

std::size_t U(int i) { return static_cast<std::size_t>(i); }
bool ValidArea(int a) { return a >= 1 && a <= kMaxAreas; }
// AreasInUse is clamped so that loops over 1..UsedCount() stay inside the per-area arrays.
int UsedCount() REQUIRES(WorkspaceMutex) { return std::clamp<int>(AreasInUse, 0, kMaxAreas); }

// With the default 0 no area is marked, since 0 is not a valid area. Callers use that form when
// they have marked the areas themselves, or when the change already shows in the cache key, such
// as a new height.
AreaCommandEffect Redraw(int dirtyArea = 0) REQUIRES(WorkspaceMutex) {
  if (ValidArea(dirtyArea)) AreaDirty[U(dirtyArea)] = 1;
  AreaCommandEffect e;
  e.redraw = true;
  return e;
}

void ClearShifts(int area) REQUIRES(WorkspaceMutex) {
  for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[U(area)][U(c)].Shift = 0;
}

// Shared by the six FFTType kinds. The flags are set after ResetAreaAnalysis, so the reset cannot
// undo them. The spectrum is not computed here: spectrumArea asks the caller to do that before the
// redraw.
AreaCommandEffect SpectrumType(int area, uint8_t type) REQUIRES(WorkspaceMutex) {
  ResetAreaAnalysis(area);
  TGraphArea& g = GraphAreas[U(area)];
  g.FFTAmplitude = 1;
  g.FFTType = type;
  g.AutoScale = 1;
  AreaCommandEffect e = Redraw(area);
  e.spectrumArea = area;
  return e;
}

// The display signal behind the picked curve, or null without a full pick.
const TAreaCurve* PickedAreaCurve() REQUIRES(WorkspaceMutex) {
  // All three pick values must be positive; a partly set pick counts as none.
  if (PickedArea <= 0 || PickedCurve <= 0 || PickedPressArea <= 0) return nullptr;
  return FindAreaCurve(PickedArea, PickedCurve);
}

// Hands the picked signal's sample vector to `rewrite` by reference, so the change is made in
// place and every curve that reads this signal sees it. A missing curve, a bad index or an empty
// vector returns before anything is touched.
template <typename Rewrite>
AreaCommandEffect RewritePickedSamples(Rewrite rewrite) REQUIRES(WorkspaceMutex) {
  const TAreaCurve* k = PickedAreaCurve();
  if (!k) return {};
  const int press = PickedPressArea;
  // Text curves skip the rewrite but still reach the Redraw below.
  if (k->CurveClass != kClassText) {
    const int s = k->SignalIndex;
    if (!IsValidSignalIndex(s) || U(s) >= Samples.size() || Samples[U(s)].empty()) return {};
    rewrite(Samples[U(s)]);
    // Must follow the rewrite, to announce that the stored values differ from before.
    NoteSamplesChanged();
  }
  return Redraw(press);
}

}  // namespace

// ---- Kind of one area ----

AreaCommandEffect ApplyAreaKind(int area, AreaKindCommand command) {
  if (!ValidArea(area)) return {};
  TGraphArea& g = GraphAreas[U(area)];
  switch (command) {
    case AreaKindCommand::kTimeBased:
      ResetAreaAnalysis(area);
      g.PlainTrend = 1;
      break;
    case AreaKindCommand::kDerivative:
      ResetAreaAnalysis(area);
      g.Derivative = 1;
      // Derivative and energy curves are computed at once, under the lock, whereas the spectrum
      // kinds below leave their computation to the caller through spectrumArea.
      ComputeDerivativeCurves(area);
      g.AutoScale = 1;
      break;
    case AreaKindCommand::kEnergy:
      ResetAreaAnalysis(area);
      g.Energy = 1;
      ComputeEnergyCurves(area);
      g.AutoScale = 1;
      break;
    case AreaKindCommand::kWidthAdjust:
      ResetAreaAnalysis(area);
      g.WidthAdjust = 1;
      break;
    case AreaKindCommand::kXY:
      g.AutoScale = 1;
      ClearShifts(area);
      AreaYFactor[U(area)] = kDefaultYFactor;
      ResetAreaAnalysis(area);
      g.XY = 1;
      break;
    case AreaKindCommand::kPowerSpectralDensity:
      return SpectrumType(area, 1);
    case AreaKindCommand::kAverageFluctuation:
      return SpectrumType(area, 2);
    case AreaKindCommand::kFundamentalAmplitude:
      return SpectrumType(area, 3);
    case AreaKindCommand::kFundamentalPhaseDifference:
      return SpectrumType(area, 4);
    case AreaKindCommand::kFundamentalFrequency:
      return SpectrumType(area, 5);
    case AreaKindCommand::kHalfPeakToPeak:
      return SpectrumType(area, 6);
  }
  return Redraw(area);
}

AreaCommandEffect ApplyFFTStyle(int area, SpectrumKind kind, int style, std::string_view f1Text,
                                std::string_view f2Text) {
  if (!ValidArea(area)) return {};
  ResetAreaAnalysis(area);
  TGraphArea& g = GraphAreas[U(area)];
  switch (kind) {
    case SpectrumKind::kAmplitude: g.FFTAmplitude = 1; break;
    case SpectrumKind::kPhase: g.FFTPhase = 1; break;
    case SpectrumKind::kDB: g.FFTdB = 1; break;
  }
  // Type 0 keeps these plain spectra apart from SpectrumType, which stores 1 to 6.
  g.FFTType = 0;
  g.AutoScale = 1;
  // At most one filter flag ends up set; style 0, or a value outside 1..4, clears all four.
  g.LowPass = style == 1;
  g.HighPass = style == 2;
  g.BandPass = style == 3;
  g.BandStop = style == 4;
  float f1 = AbsStrToFloat(f1Text);
  float f2 = AbsStrToFloat(f2Text);
  // Keeps KindParam as the lower limit. Texts "50" and "-10" become 50 and 10 as absolute values,
  // are swapped, and are stored as 10 and 50.
  if (f1 > f2) std::swap(f1, f2);
  g.KindParam = f1;
  g.KindParam2 = f2;
  AreaCommandEffect e = Redraw(area);
  e.spectrumArea = area;
  return e;
}

// ---- Display switches ----

AreaCommandEffect AutoScaleArea(int area) {
  if (!ValidArea(area)) return {};
  AutoScaleOn[U(area)] = 1;
  GraphAreas[U(area)].AutoScale = 1;
  ClearShifts(area);
  AreaYFactor[U(area)] = kDefaultYFactor;
  return Redraw(area);
}

// The maximum comes first in the pair, the same order in which ApplyAreaRange takes its texts.
std::pair<double, double> AreaRangePreset(int area) {
  const TAreaCurve* k = FindAreaCurve(area, 1);
  const TDisplaySignal* d = k ? FindDisplaySignal(k->SignalIndex) : nullptr;
  if (!d) return {0.0, 0.0};
  const double max = d->ShownMax, min = d->ShownMin;
  return {max, min};
}

AreaCommandEffect ApplyAreaRange(int area, std::string_view maxText, std::string_view minText) {
  if (!ValidArea(area)) return {};
  const double max = StrToFloatSafe(maxText);
  const double min = StrToFloatSafe(minText);
  AutoScaleOn[U(area)] = 0;
  // The stored count is clamped because it is used directly as a slot index limit.
  const int n = std::clamp<int>(AreaCurveCount[U(area)], 0, kCurvesPerArea);
  for (int c = 1; c <= n; ++c) {
    // The range belongs to the display signal, not to the slot, so the same signal shown in
    // another slot takes the new range too. Slots without a display signal are passed over.
    if (TDisplaySignal* d = FindDisplaySignal(AreaCurves[U(area)][U(c)].SignalIndex)) {
      d->ShownMax = max;
      d->ShownMin = min;
    }
  }
  return Redraw(area);
}

AreaCommandEffect ToggleAreaGrid(int area) {
  if (!ValidArea(area)) return {};
  TGraphArea& g = GraphAreas[U(area)];
  g.GridOff = g.GridOff ? 0 : 1;
  return Redraw(area);
}

AreaCommandEffect SetReciprocalFrequency(bool checked) {
  ReciprocalFrequency = checked;
  for (int i = 1; i <= UsedCount(); ++i) {
    const TGraphArea& g = GraphAreas[U(i)];
    // ReciprocalFrequency is not among the cache key's items, so the spectrum areas have to be
    // marked here; otherwise their old pictures could be reused. Other kinds stay unmarked.
    if (g.FFTAmplitude || g.FFTPhase || g.FFTdB) AreaDirty[U(i)] = 1;
  }
  return Redraw();
}

AreaCommandEffect SetDrawAllXCurve(bool checked) {
  DrawAllXCurve = checked ? 0xFF : 0;
  for (int i = 1; i <= UsedCount(); ++i) {
    const TGraphArea& g = GraphAreas[U(i)];
    // The same reasoning as for SetReciprocalFrequency, here for the two X-Y kinds.
    if (g.XYAlign || g.XY) AreaDirty[U(i)] = 1;
  }
  return Redraw();
}

// ---- All used areas ----

AreaCommandEffect ApplyAllAreasKind(AllAreasKind kind) {
  for (int i = 1; i <= UsedCount(); ++i) {
    ResetAreaAnalysis(i);
    AreaDirty[U(i)] = 1;
    TGraphArea& g = GraphAreas[U(i)];
    const int32_t op = g.AlignOp;
    // An AlignOp of 1, 2 or 3 that is still there after the reset is kept by the align kinds; any
    // other value becomes 1. So 2 stays 2, and 0 turns into 1.
    const bool knownOp = op == 1 || op == 2 || op == 3;
    switch (kind) {
      case AllAreasKind::kTimeBased: g.PlainTrend = 1; break;
      case AllAreasKind::kTimeAlign:
        if (!knownOp) g.AlignOp = 1;
        g.TimeAlign = 1;
        break;
      case AllAreasKind::kXY: g.XY = 1; break;
      case AllAreasKind::kXYAlign:
        if (!knownOp) g.AlignOp = 1;
        g.XYAlign = 1;
        break;
    }
  }
  AlignRedraw = -1;
  return Redraw();
}

AreaCommandEffect CancelAutoScaleAll() {
  for (int i = 1; i <= UsedCount(); ++i) {
    // Both the area's AutoScaleOn entry and its AutoScale flag go off; AutoScaleArea sets the same
    // pair.
    AutoScaleOn[U(i)] = 0;
    GraphAreas[U(i)].AutoScale = 0;
    AreaDirty[U(i)] = 1;
  }
  AreaCommandEffect e = Redraw();
  e.watchdogTick = true;
  return e;
}

// ---- Curve data ----

AreaCommandEffect NegatePickedCurve() {
  return RewritePickedSamples([](std::vector<float>& v) {
    for (float& x : v) x = -x;
  });
}

AreaCommandEffect ReversePickedCurve() {
  return RewritePickedSamples([](std::vector<float>& v) { std::reverse(v.begin(), v.end()); });
}

// ---- Heights ----

AreaCommandEffect ToggleFixedHeight(int area) {
  if (!ValidArea(area)) return {};
  TGraphArea& g = GraphAreas[U(area)];
  g.FixedHeight = g.FixedHeight ? 0 : 1;
  // Fixing a height changes no size, so there is nothing to draw; only releasing it asks for a
  // redraw.
  if (g.FixedHeight) return {};
  return Redraw();
}

AreaCommandEffect SpaceAreasEqually(int frameClientHeight) {
  const int columns = std::max<int>(ColumnCount, 1);
  // Rounds up: 5 areas in 2 columns give (5 + 2 - 1) / 2 = 3 rows. With no area in use the result
  // would be 0, and the next line raises it to 1 to keep the division below valid.
  int rows = (UsedCount() + columns - 1) / columns;
  if (rows < 1) rows = 1;
  PanelLayout.RowsPerColumn = rows;
  int h = (frameClientHeight - 2 * PanelLayout.PanelMargin - rows * kTimeRowHeight) / rows;
  // The upper limit is the largest value the int16_t Height can hold. The lower limit wins over
  // the frame size, so with many rows the areas together may be taller than the frame.
  h = std::clamp(h, kMinAreaHeight, 32767);
  for (int i = 1; i <= UsedCount(); ++i) {
    GraphAreas[U(i)].Height = static_cast<int16_t>(h);
    GraphAreas[U(i)].FixedHeight = 0;
  }
  return Redraw();
}

AreaCommandEffect FixAllToCurrentHeight() {
  if (!ValidArea(CurrentArea)) return {};
  const int16_t h = GraphAreas[U(CurrentArea)].Height;
  for (int i = 1; i <= UsedCount(); ++i) {
    GraphAreas[U(i)].Height = h;
    GraphAreas[U(i)].FixedHeight = 1;
  }
  return Redraw();
}

// ---- Line widths and Boolean traces ----

AreaCommandEffect ToggleLineWidths() {
  bool anyWide = false;
  // Looks at every display signal, shown or not, and stops at the first wide one. Widths 1, 1 and
  // 3 therefore all become 1, and the next call makes them all 3.
  for (int s = 1; s <= kMaxSignalIndex && !anyWide; ++s) anyWide = DisplaySignals[U(s)].LineWidth > 1;
  const uint8_t width = anyWide ? 1 : 3;
  for (int s = 1; s <= kMaxSignalIndex; ++s) DisplaySignals[U(s)].LineWidth = width;
  for (int i = 1; i <= UsedCount(); ++i) {
    const int n = std::clamp<int>(AreaCurveCount[U(i)], 0, kCurvesPerArea);
    for (int c = 1; c <= n; ++c) {
      TDisplaySignal* d = FindDisplaySignal(AreaCurves[U(i)][U(c)].SignalIndex);
      if (!d) continue;
      const uint32_t colour = d->Color;
      // A signal shown in two slots gets one pen: the old handles are freed first.
      DeletePenBrush(d->Pen);
      DeletePenBrush(d->Brush);
      // The pen depends on the width and has to be made anew. LineWidth is part of each curve's
      // cache key, so no area is marked dirty.
      d->Pen = CreateSolidPen(colour, std::clamp<int>(d->LineWidth, 1, kMaxLineWidth));
      d->Brush = CreateSolidBrush(colour);
    }
  }
  return Redraw();
}

AreaCommandEffect ToggleBoolSizes() {
  if (BoolHeight == 6 && BoolSpacing == 3) {
    BoolHeight = 16;
    BoolSpacing = 16;
  } else {
    BoolHeight = 6;
    BoolSpacing = 3;
  }
  for (int i = 1; i <= UsedCount(); ++i) AreaDirty[U(i)] = 1;
  return Redraw();
}

// ---- Grip drop frame ----

std::optional<DropFrame> GripDropFrame(int x, int y) {
  for (int i = 1; i <= UsedCount(); ++i) {
    const TAreaRect& r = PanelLayout.AreaRect[U(i)];
    // The comparisons are strict, so a point exactly on an edge is not inside. For a rectangle
    // with left 100, top 50, right 500 and bottom 250, the point (300, 150) gives the frame 100,
    // 50, 499, 250, while y = 250 matches neither this test nor the next.
    if (r.Left < x && x < r.Right && r.Top < y && y < r.Bottom) return DropFrame{r.Left, r.Top, r.Right - 1, r.Bottom};
    if (r.Left < x && x < r.Right && r.Bottom < y && y < r.Bottom + kTimeRowHeight)
      return DropFrame{r.Left, r.Top + GraphAreas[U(i)].Height, r.Right - 1, r.Bottom + kTimeRowHeight - 1};
  }
  return std::nullopt;
}

// ---- Find data ----

bool CentreViewOnFoundTime(TDateTime t) {
  if (t == 0 || t == ViewStart) return false;
  const TAreaCurve* k = FindAreaCurve(PickedArea, PickedCurve);
  const double p = k ? k->Period : 0.0;
  // The period is in milliseconds and the view times are in days, hence the division. A period of
  // 100 ms gives half a second on each side of t. Without a picked curve the period is 0 and both
  // ends fall on t.
  ViewStart = t - 5 * p / kMsPerDay;
  ViewEnd = t + 5 * p / kMsPerDay;
  if (ViewStart < DataStart) ViewStart = DataStart;
  if (ViewEnd > DataEnd) ViewEnd = DataEnd;
  // Covers a time well before the data: ViewStart has been raised to DataStart while ViewEnd still
  // lies before it, so the view opens up to the end of the data.
  if (ViewEnd < ViewStart) ViewEnd = DataEnd;
  return true;
}

void PlaceDefaultCursors() {
  const TPanelLayout& L = PanelLayout;
  const int base = L.PanelMargin + L.ButtonStripWidth + L.ScaleMargin;
  CursorX1 = base + L.PlotWidth / 4;
  // Multiplying before dividing keeps the rounding small: a PlotWidth of 802 puts the cursors at
  // base + 200 and base + 601.
  CursorX2 = base + L.PlotWidth * 3 / 4;
}

}  // namespace zym

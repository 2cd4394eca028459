// What the trend renderers compute before they draw: the drawing globals the
// time rows and legends read, pixel positions of values and times, scale and
// grid label texts, the strip tops of text and Boolean curves, the limits of
// an area, area titles, legend texts and hit boxes. No drawing here: the
// panel (client/trend/ui) and the report pictures (client/trend/draw) draw
// with these through the canvas layer.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"
#include "client/trend/layout.h"
#include "common/client/workspace_lock.h"

namespace zym {

// ---- Globals of the time row, the grid, the legend and the value bars ----

// Time of one labelled grid step (ms); the renderers set it to the time of
// 100 pixels of their window.
extern double GridTimeStep GUARDED_BY(WorkspaceMutex);
// Milliseconds per pixel of the picture being drawn.
extern double MsPerPixelView GUARDED_BY(WorkspaceMutex);
// From the window start to the first grid step (ms); playback moves it.
extern double FirstTickOffset GUARDED_BY(WorkspaceMutex);
// Pixels per line of the report legend.
extern uint8_t LegendPitch GUARDED_BY(WorkspaceMutex);
// Pixels per line of the panel legend ("Switch variable name font size").
extern uint8_t LegendLineHeight GUARDED_BY(WorkspaceMutex);
// Menu "Draw all X curve": X-Y and energy areas also draw their curve 1.
extern Bool8 DrawAllXCurve GUARDED_BY(WorkspaceMutex);
// Frequency rows show periods ("%.1f ms") instead of frequencies.
extern bool ReciprocalFrequency GUARDED_BY(WorkspaceMutex);

template <typename T>
using CurveGrid = std::array<std::array<T, kCurvesPerArea + 1>, kMaxAreas + 1>;  // [1..32][1..116]

// Value of the last drawn sample of each analog or Boolean curve.
extern CurveGrid<float> LastDrawnValue GUARDED_BY(WorkspaceMutex);
// Report value bars: the last value y and margin handed to each curve's bar.
extern CurveGrid<int16_t> BarValueY GUARDED_BY(WorkspaceMutex);
extern CurveGrid<int16_t> BarMargin GUARDED_BY(WorkspaceMutex);
// Panel value bars: the margin, kept so that the bars can be redrawn alone
// (their value y is BarValueY as well).
extern CurveGrid<int16_t> BarTop GUARDED_BY(WorkspaceMutex);
// Values of each curve at the x1 and x2 cursors (the cursor statistics fill them).
extern CurveGrid<float> Cursor1Values GUARDED_BY(WorkspaceMutex);
extern CurveGrid<float> Cursor2Values GUARDED_BY(WorkspaceMutex);

// Upper and lower hit box of one legend line, panel coordinates.
struct TLegendBoxes {
  TAreaRect Upper;
  TAreaRect Lower;
};
extern CurveGrid<TLegendBoxes> LegendBoxes GUARDED_BY(WorkspaceMutex);

// Every global above back to its start value.
void ResetTrendDrawState() REQUIRES(WorkspaceMutex);

// ---- Pixel arithmetic ----

constexpr double kMsPerDay = 86400000.0;
// Pixel positions are held within this range, whatever the data.
constexpr int kPixelLimit = 32000;

// Rounds half to even and holds the result within +-kPixelLimit; NaN gives 0.
// Here rather than out of line: a curve's drawing calls these for every
// pixel column.
inline int RoundPixel(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);  // the default rounding mode: half to even
  if (r <= -kPixelLimit) return -kPixelLimit;
  if (r >= kPixelLimit) return kPixelLimit;
  return static_cast<int>(r);
}
// Truncates toward zero, held within +-kPixelLimit; NaN gives 0.
inline int TruncPixel(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::trunc(v);
  if (r <= -kPixelLimit) return -kPixelLimit;
  if (r >= kPixelLimit) return kPixelLimit;
  return static_cast<int>(r);
}

// Integer between a and b for v in [lo, hi]: 0 when hi = lo, a when hi < lo,
// a when v <= lo (or NaN), b when v >= hi, else a + trunc((v - lo)(b - a) / (hi - lo)).
int ValueToPixel(int a, int b, double hi, double lo, double v);

// Value shown at pixel row y of an area of height H with Y factor yf and the
// curve's shift s (already (Shift x H) div 10000).
double ValueAtRow(double max, double min, float yf, int h, int y, int s);
// (Shift x H) div 10000, truncating toward zero.
int ShiftPixels(int32_t shift, int h);

// The mapping of analog values to pixel rows of one curve:
// y = round(H - (v - min) H / r yf - E) - shift, r = max - min as a single
// (1 when narrower than 1e-10), E = H (1 - yf) / 2 as a single.
struct YMapping {
  double h = 0;
  double min = 0;
  double scale = 0;  // H / r * yf
  double e = 0;
  int shift = 0;
  int Y(float v) const {
    const int y = RoundPixel(h - (static_cast<double>(v) - min) * scale - e) - shift;
    return std::clamp(y, -kPixelLimit, kPixelLimit);
  }
  // The inverse before rounding: the value whose unrounded row is g.
  double ValueAtUnrounded(double g) const;
};
YMapping MakeYMapping(double shownMax, double shownMin, float yf, int h, int32_t shift);
// E of an area: the empty margin above and below the curves.
float EmptyMargin(int h, float yf);

// ---- Label texts ----

// Y-scale label by M = max(|max|, |min|): "%.2f" up to 100, "%.1f" up to
// 1000, "%.0f" up to 10000, else "0e+0".
std::string ScaleLabelText(double value, double m);
// Grid label: "%.3f" (fewer decimals where the room asks for it), or
// "0.000e+0" beyond 999,999.99.
std::string GridLabelText(double value, int decimals = 3);

// ---- Strips, limits, legend width, plot x ----

// Report form: bottom - 13 - 10 (extra + the text and Boolean curves after `curve`).
int ReportBoolStripTop(int area, int curve, int bottom, int extra) REQUIRES(WorkspaceMutex);
// Panel form: bottom - (BoolHeight + BoolSpacing)(N - k + extra) - 13, N the
// text and Boolean curves of the area, `curve` the k-th of them (0 when analog).
int BoolStripTop(int area, int curve, int bottom, int extra) REQUIRES(WorkspaceMutex);

// HH, HI, LO, LL of the curve from its area's limit setting (absolute, or
// percents of LimitTarget; four zero percents become 2, 1, -1, -2 first).
void ApplyAreaLimits(int area, int curve) REQUIRES(WorkspaceMutex);

// 50 when fixed, else max(50, 5 x the characters of text).
int LegendWidth(const std::string& text, bool fixed);

// Panel x to x inside the plot of its column.
int PlotX(int x, const TPanelLayout& layout);

// ---- Titles ----

// The panel's title of an area: the last kind test that holds wins.
std::string AreaTitleText(const TGraphArea& g);
// The report's title of an area: the first kind that applies wins.
std::string AreaKindTitleText(const TGraphArea& g);

// ---- Time grid and rows ----

// Kinds whose time row shows times.
bool IsTimeRowKind(const TGraphArea& g);
// Colour of the time row's texts at the grid steps (last test wins).
uint32_t TimeRowColour(const TGraphArea& g);

// One labelled grid step k of a window.
struct GridStep {
  int k = 0;
  double ms = 0;  // k x GridTimeStep + FirstTickOffset
  double p = 0;   // ms / MsPerPixelView
};
// Steps 0..n, n = round((|FirstTickOffset| + w MsPerPixelView) / GridTimeStep);
// none unless GridTimeStep and MsPerPixelView are above 0. Steps past the
// plot's right edge and steps far left of it are left out (they draw
// nothing).
std::vector<GridStep> GridSteps(double gridTimeStep, double msPerPixelView, double firstTickOffset, int w);
// The steps the time row labels: those whose grid line lies under the plot
// (0 <= p <= w). A line left of the plot names a time the plot does not
// show; its label, moved inside, would stand where the plot's own first
// times are.
std::vector<GridStep> LabelledGridSteps(double gridTimeStep, double msPerPixelView, double firstTickOffset, int w);
// The three grid lines of the panel's time grid, each x only when strictly
// between x0 and x0 + w; none unless span, MsPerPixelView and GridTimeStep > 0.
std::vector<int> TimeGridLineXs(double gridTimeStep, double msPerPixelView, double firstTickOffset, int w,
                                double span, int x0);
// The report's tick lines (rounded positions, two per step).
std::vector<int> TimeTickXs(double gridTimeStep, double msPerPixelView, double firstTickOffset, int w,
                            double span, int x0);

// Text of a frequency label: "%.3f Hz", or "%.1f ms" of 1000 / f; 0 counts as 1.
std::string FrequencyLabelText(double f, bool reciprocal);

// ---- Legend ----

// Value text of a legend line while the cursors are on (empty for text curves).
std::string LegendValueText(int area, int curve) REQUIRES(WorkspaceMutex);
// "[port:channel]name" with the data-file prefix under ConfigMode 3 and ":note".
std::string LegendNameText(int area, int curve) REQUIRES(WorkspaceMutex);
// The text that widens the hit boxes of a reused picture.
std::string LegendBoxText(int area, int curve) REQUIRES(WorkspaceMutex);
// True when curve slot c of the area gets a legend line (hit boxes).
bool LegendLineShown(int area, int curve, int h) REQUIRES(WorkspaceMutex);
// Sets both hit boxes of line c; bx is AreaPlotX + 23, the right edge from
// LegendWidth of the text (fixedWidth: the VarWidthFixed setting).
void SetLegendBoxes(int area, int curve, const std::string& text, bool fixedWidth) REQUIRES(WorkspaceMutex);
// The hit boxes of every line of the area, without drawing.
void UpdateLegendBoxes(int area, bool fixedWidth) REQUIRES(WorkspaceMutex);
// Axis mark of a legend line: 0 none (not analog), -1 the short line of the
// first curve of its axis, else the earlier curve p the bracket starts at.
int LegendAxisMark(int area, int curve) REQUIRES(WorkspaceMutex);

}  // namespace zym

/*
 * Holds the numbers, texts and boxes that trend drawing needs, computed from the area and curve
 * tables without touching a canvas. Values become rows either through ValueToPixel or through a
 * YMapping built once for a curve, and times become columns through GridSteps, on which the label,
 * grid line and tick functions build. The legend functions read the per-curve grids
 * LastDrawnValue, Cursor1Values and Cursor2Values, so these must be filled before the texts are
 * asked for. UpdateLegendBoxes combines the line test, the text and the box geometry to refresh
 * LegendBoxes. Whatever reads the shared tables runs under WorkspaceMutex.
 */
#include "client/trend/draw_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/pen_brush.h"
#include "client/trend/area_flags.h"
#include "client/trend/curve_data.h"
#include "common/client/groups.h"
#include "common/convert.h"

namespace zym {

// These start values are repeated in ResetTrendDrawState. Change both together, or a reset leaves
// a state that differs from a fresh start.
double GridTimeStep = 2000.0;
double MsPerPixelView = 0.0;
double FirstTickOffset = 0.0;
uint8_t LegendPitch = 16;
uint8_t LegendLineHeight = 16;
Bool8 DrawAllXCurve = 0;
bool ReciprocalFrequency = false;
CurveGrid<float> LastDrawnValue{};
CurveGrid<int16_t> BarValueY{};
CurveGrid<int16_t> BarMargin{};
CurveGrid<int16_t> BarTop{};
CurveGrid<float> Cursor1Values{};
CurveGrid<float> Cursor2Values{};
CurveGrid<TLegendBoxes> LegendBoxes{};

void ResetTrendDrawState() {
  GridTimeStep = 2000.0;
  MsPerPixelView = 0.0;
  FirstTickOffset = 0.0;
  LegendPitch = 16;
  LegendLineHeight = 16;
  DrawAllXCurve = 0;
  ReciprocalFrequency = false;
  LastDrawnValue = {};
  BarValueY = {};
  BarMargin = {};
  BarTop = {};
  Cursor1Values = {};
  Cursor2Values = {};
  LegendBoxes = {};
}

// ---- Pixel arithmetic ----

int ValueToPixel(int a, int b, double hi, double lo, double v) {
  // Equal limits are caught first, so the division below never sees a zero range. The result may
  // run downward: with a = 100, b = 0, hi = 10, lo = 0 and v = 3.37 the step is trunc(-33.7) =
  // -33, which gives row 67.
  if (hi == lo) return 0;
  if (hi < lo) return a;
  if (!(v > lo)) return a;  // also NaN
  if (v >= hi) return b;
  const double r = std::trunc((v - lo) * (static_cast<double>(b) - a) / (hi - lo));
  const double x = a + r;
  // Between a and b by construction; held there against rounding.
  const double lower = std::min(a, b), upper = std::max(a, b);
  return static_cast<int>(std::clamp(x, lower, upper));
}

int ShiftPixels(int32_t shift, int h) {
  // The product is formed in 64 bits because shift times height can exceed an int. A shift of
  // -2500 at height 333 gives -832500 / 10000 = -83.
  const int64_t s = static_cast<int64_t>(shift) * h / 10000;  // C++ division truncates toward zero
  return static_cast<int>(std::clamp<int64_t>(s, -kPixelLimit, kPixelLimit));
}

double ValueAtRow(double max, double min, float yf, int h, int y, int s) {
  const double f = yf;
  // Row (1 - f) / 2 * h is where the maximum lies when s is 0. With max 10, min 0, yf 0.5 and h
  // 200, row 50 gives 10 and row 150 gives 10 - 100 * 10 / 0.5 / 200 = 0. Both yf and h are
  // divisors and must not be zero.
  return max + ((1.0 - f) / 2.0 * h - y - s) * (max - min) / f / h;
}

float EmptyMargin(int h, float yf) { return static_cast<float>(h) * (1.0f - yf) / 2.0f; }

YMapping MakeYMapping(double shownMax, double shownMin, float yf, int h, int32_t shift) {
  YMapping m;
  float r = static_cast<float>(shownMax - shownMin);
  // Written as a negated comparison so that NaN and a reversed range (max below min) also fall
  // back to 1, which keeps the scale finite and positive for a positive yf.
  if (!(r >= 1e-10f)) r = 1.0f;  // narrower than 1e-10, or not a number
  m.h = h;
  m.min = shownMin;
  m.scale = static_cast<double>(h) / r * yf;
  m.e = EmptyMargin(h, yf);
  m.shift = ShiftPixels(shift, h);
  return m;
}

// Solves the row formula of Y for the value, leaving the shift out. A row that came from Y needs
// the shift added back before it is passed as g.
double YMapping::ValueAtUnrounded(double g) const { return min + (h - e - g) / scale; }

// ---- Label texts ----

std::string ScaleLabelText(double value, double m) {
  // The format follows m, the magnitude of the whole scale, and not the single value, so the
  // labels of one axis share their number of decimals. The bounds are inclusive: m = 100 still
  // gets two decimals.
  if (m <= 100) return FormatFixed(value, 2);
  if (m <= 1000) return FormatFixed(value, 1);
  if (m <= 10000) return FormatFixed(value, 0);
  return FormatFloatExponent(value, 0);
}

std::string GridLabelText(double value, int decimals) {
  if (std::fabs(value) > 999999.99) return FormatFloatExponent(value, 3);
  return FormatFixed(value, std::clamp(decimals, 0, 3));
}

// ---- Strips, limits, legend width, plot x ----

namespace {

bool IsStripCurve(const TAreaCurve& c) { return c.CurveClass == kClassText || c.CurveClass == kClassBool; }

int CurveCountOf(int area) REQUIRES(WorkspaceMutex) {
  // An unknown area counts as empty and a count outside the table is held at its edge, which keeps
  // the loops over slots 1..n inside AreaCurves.
  if (area < 1 || area > kMaxAreas) return 0;
  return std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea);
}

}  // namespace

int ReportBoolStripTop(int area, int curve, int bottom, int extra) {
  int after = 0;
  const int n = CurveCountOf(area);
  // Later strips lie nearer the bottom, so each one that follows lifts this curve by 10 pixels.
  // With bottom 300, extra 0 and two strip curves after it, the top is 300 - 13 - 20 = 267.
  for (int c = std::max(curve + 1, 1); c <= n; ++c)
    if (IsStripCurve(AreaCurves[area][c])) ++after;
  return bottom - 13 - 10 * (extra + after);
}

int BoolStripTop(int area, int curve, int bottom, int extra) {
  int count = 0, k = 0;
  const int n = CurveCountOf(area);
  for (int c = 1; c <= n; ++c) {
    if (!IsStripCurve(AreaCurves[area][c])) continue;
    ++count;
    if (c == curve) k = count;
  }
  // k stays 0 when the curve is not a strip curve, which puts the result above all strips of the
  // area. For three strips, the first of them, a pitch of 12, extra 0 and bottom 300, the top is
  // 300 - 24 - 13 = 263.
  const int pitch = static_cast<int>(BoolHeight) + static_cast<int>(BoolSpacing);
  return bottom - pitch * (count - k + extra) - 13;
}

void ApplyAreaLimits(int area, int curve) {
  TGraphArea* g = FindGraphArea(area);
  TAreaCurve* c = FindAreaCurve(area, curve);
  if (!g || !c) return;
  if (g->LimitAbsolute) {
    c->HH = g->LimitHH;
    c->HI = g->LimitHI;
    c->LO = g->LimitLO;
    c->LL = g->LimitLL;
    return;
  }
  // The defaults are written into the area record itself, so they remain there as its percents
  // after this call.
  if (g->LimitHH == 0 && g->LimitHI == 0 && g->LimitLO == 0 && g->LimitLL == 0) {
    g->LimitHH = 2;
    g->LimitHI = 1;
    g->LimitLO = -1;
    g->LimitLL = -2;
  }
  const float t = c->LimitTarget;
  // The absolute value keeps HH above LL for a negative target. With target -200 and percents 2
  // and -2, a is 2, HH is -196 and LL is -204.
  const float a = std::fabs(t * 0.01f);
  c->HH = a * g->LimitHH + t;
  c->HI = a * g->LimitHI + t;
  c->LO = a * g->LimitLO + t;
  c->LL = a * g->LimitLL + t;
}

int LegendWidth(const std::string& text, bool fixed) {
  if (fixed) return 50;
  // The length is capped before the cast and the multiplication, so a huge text cannot overflow
  // the int. The size is in bytes, so a multi-byte character counts more than once.
  return std::max<int>(50, static_cast<int>(std::min<std::size_t>(text.size(), 100000)) * 5);
}

int PlotX(int x, const TPanelLayout& L) {
  const int step = L.ButtonStripWidth + L.ScaleMargin + L.PlotWidth + L.BarGraphWidth;
  if (step > 0) {
    // Rounds up to whole columns: with a step of 500, an excess of 1 to 500 pixels takes off one
    // step and 501 takes off two. A step of zero skips this, as it would be the divisor.
    const int64_t over = static_cast<int64_t>(x) - (L.PanelMargin + L.AreaBitmapWidth);
    if (over > 0) x -= static_cast<int>((over + step - 1) / step) * step;  // the columns it lies right of
  }
  return x - L.PanelMargin - L.ButtonStripWidth - L.ScaleMargin;
}

// ---- Titles ----

std::string AreaTitleText(const TGraphArea& g) {
  const std::string n = std::to_string(g.FFTLines);
  std::string t;
  // The tests run from weakest to strongest and each one that holds overwrites t, so their order
  // is the priority. An area with both LowPass and Derivative set ends as "Derivative".
  if (g.FFTAmplitude) {
    switch (g.FFTType) {
      case 1: t = "Power spectral density"; break;
      case 2: t = "Average fluctuation frequencies"; break;
      case 3: t = "FFT:Fundamental amplitude"; break;
      case 4: t = "FFT:Fundamental phase difference"; break;
      case 5: t = "FFT:Fundamental frequency"; break;
      case 6: t = "FFT:half of Peak to Peak"; break;
      default: t = "FFT:Amplitude " + n; break;
    }
  }
  if (g.FFTPhase) t = "FFT:Phase " + n;
  if (g.FFTdB) t = "FFT:db " + n;
  if (g.LowPass) t = "FFT:LowPass " + n;
  if (g.HighPass) t = "FFT:HighPass " + n;
  if (g.BandPass) t = "FFT:BandPass " + n;
  if (g.BandStop) t = "FFT:BandStop " + n;
  if (g.PT1) t = "Smoothing";
  if (g.DT1) t = "Derivation";
  if (g.PDT1) t = "Smoothing and Derivation";
  if (g.Derivative) t = "Derivative";
  if (g.Integral) t = "Integral the first curve";
  if (g.Energy) t = "Energy chart";
  if (g.ProfileXY == 1) t = "Flatness X-Y";
  if (g.ProfileXY == 2) t = "Crown X-Y";
  if (g.Profile == 1) t = "Flatness";
  if (g.Profile == 2) t = "Crown";
  if (g.XY) t = "X - Y";
  if (g.XYAlign) t = "X-Y Align";
  if (g.TimeAlign) t = "Time Align";
  return t;
}

std::string AreaKindTitleText(const TGraphArea& g) {
  // Tests the kinds in exactly the reverse order of AreaTitleText and returns at the first hit, so
  // both pick the same kind. A new kind must take the matching place in both. The texts differ on
  // purpose of form only for Derivative and the FFT kinds, which carry no line count here.
  if (g.TimeAlign) return "Time Align";
  if (g.XYAlign) return "X-Y Align";
  if (g.XY) return "X - Y";
  if (g.Profile == 2) return "Crown";
  if (g.Profile == 1) return "Flatness";
  if (g.ProfileXY == 2) return "Crown X-Y";
  if (g.ProfileXY == 1) return "Flatness X-Y";
  if (g.Energy) return "Energy chart";
  if (g.Integral) return "Integral the first curve";
  if (g.Derivative) return "Acceleration";
  if (g.PDT1) return "Smoothing and Derivation";
  if (g.DT1) return "Derivation";
  if (g.PT1) return "Smoothing";
  if (g.BandStop) return "FFT:BandStop";
  if (g.BandPass) return "FFT:BandPass";
  if (g.HighPass) return "FFT:HighPass";
  if (g.LowPass) return "FFT:LowPass";
  if (g.FFTdB) return "FFT:db";
  if (g.FFTPhase) return "FFT:Phase";
  if (g.FFTAmplitude) return "FFT:Amplitude";
  return {};
}

// ---- Time grid and rows ----

bool IsTimeRowKind(const TGraphArea& g) {
  return !HasKindFlag(g) || g.TimeAlign || g.Profile != 0 || g.PT1 || g.DT1 || g.PDT1 || g.WidthAdjust || g.LowPass ||
         g.HighPass || g.BandPass || g.BandStop || g.Derivative || g.Integral || g.Energy;
}

uint32_t TimeRowColour(const TGraphArea& g) {
  uint32_t c = RGB(0, 0, 255);
  if (g.TimeAlign) c = RGB(0, 128, 0);
  if (g.XY) c = RGB(255, 0, 0);
  if (g.XYAlign) c = RGB(255, 255, 0);
  return c;
}

std::vector<GridStep> GridSteps(double step, double mspp, double first, int w) {
  std::vector<GridStep> out;
  // The negated comparisons reject NaN along with zero and negative values, since both numbers are
  // divisors below.
  if (!(step > 0) || !(mspp > 0) || !std::isfinite(step) || !std::isfinite(mspp) || !std::isfinite(first))
    return out;
  // Adding the size of the offset lets a negative first still reach the right edge. With step
  // 2000, 20 ms per pixel, first -500 and w 600, n is round(6.25) = 6, and step 6 stands at 11500
  // ms, pixel 575.
  const double n = std::nearbyint((std::fabs(first) + w * mspp) / step);
  // Steps far left of the plot draw no line and no label: a first offset of
  // many steps (an offset kept from a coarser grid) starts at the first step
  // that can reach the plot, not after millions of steps that cannot.
  const double skipped = std::floor((-first - step - 200 * mspp) / step);
  // With first -100000, step 2000 and 20 ms per pixel, the start is step 47, at pixel -300. The
  // limit n + 1 makes the loop empty when no step can reach the plot, and 2e9 keeps the cast
  // within an int.
  const int k0 = skipped > 0 ? static_cast<int>(std::min({skipped, n + 1, 2e9})) : 0;
  for (int k = k0; k <= n; ++k) {
    GridStep s;
    s.k = k;
    s.ms = k * step + first;
    s.p = s.ms / mspp;
    if (s.p - 40 > w + 1.0) break;  // right of the plot: nothing more to draw or label
    out.push_back(s);
  }
  return out;
}

std::vector<GridStep> LabelledGridSteps(double step, double mspp, double first, int w) {
  std::vector<GridStep> out = GridSteps(step, mspp, first, w);
  std::erase_if(out, [w](const GridStep& s) { return !(s.p >= 0 && s.p <= w); });
  return out;
}

std::vector<int> TimeGridLineXs(double step, double mspp, double first, int w, double span, int x0) {
  std::vector<int> xs;
  if (!(span > 0)) return xs;
  for (const GridStep& s : GridSteps(step, mspp, first, w)) {
    // One line stands at the step and one half a step to either side, the latter two scaled by
    // span over the plot width. With step 2000, 20 ms per pixel, w 600, span 12000 and first 0,
    // step 1 gives 100, 50 and 150. Step 2 gives 150 again, so the list can hold duplicates.
    const int cand[3] = {TruncPixel(s.ms / mspp) + x0, TruncPixel(w * (s.ms - step / 2) / span) + x0,
                         TruncPixel(w * (s.ms + step / 2) / span) + x0};
    for (int x : cand)
      if (x > x0 && x < x0 + w) xs.push_back(x);
  }
  return xs;
}

std::vector<int> TimeTickXs(double step, double mspp, double first, int w, double span, int x0) {
  std::vector<int> xs;
  if (!(span > 0)) return xs;
  for (const GridStep& s : GridSteps(step, mspp, first, w)) {
    // Rounds where TimeGridLineXs truncates: a step at pixel 49.6 gives 50 here and 49 there.
    const int cand[3] = {RoundPixel(s.ms / mspp) + x0, RoundPixel(w * (s.ms - step / 2) / span) + x0,
                         RoundPixel(w * (s.ms + step / 2) / span) + x0};
    for (int x : cand)
      if (x > x0 && x < x0 + w) xs.push_back(x);
  }
  return xs;
}

std::string FrequencyLabelText(double f, bool reciprocal) {
  // Zero is replaced before the division, so it reads "1.000 Hz" or "1000.0 ms".
  if (f == 0) f = 1;
  if (reciprocal) return FormatFixed(1000.0 / f, 1) + " ms";
  return FormatFixed(f, 3) + " Hz";
}

// ---- Legend ----

namespace {

std::string Bracketed(int32_t port, int16_t channel, const std::string& name) {
  return "[" + std::to_string(port) + ":" + std::to_string(channel) + "]" + name;
}

std::string Trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string Value(const TAreaCurve& c, float v) { return FormatValue(static_cast<int8_t>(c.Decimals), v, 1e12f); }

const char* Bit(float v) { return v > 0 ? "1" : "0"; }

}  // namespace

std::string LegendValueText(int area, int curve) {
  const TAreaCurve* c = FindAreaCurve(area, curve);
  const TGraphArea* g = FindGraphArea(area);
  if (!c || !g) return {};
  // No samples (the signal is not in the open recording): no values to show.
  const TDisplaySignal* d = FindDisplaySignal(c->SignalIndex);
  if (!d || d->Count <= 0) return {};
  const float v1 = Cursor1Values[area][curve], v2 = Cursor2Values[area][curve];
  const float last = LastDrawnValue[area][curve];
  // As in the statistics grid, no number where there is no value: a cursor
  // that meets no sample of the curve, or a curve that drew none.
  const int32_t i1 = c->CursorIndex[1], i2 = c->CursorIndex[2];  // packed fields: copied
  // Curve 1 of an X-Y area shows its cursor values even when its cursor indices are negative.
  const bool xValue = IsXYKind(*g) && curve == 1;
  // NaN in LastDrawnValue is the mark of a curve that drew no sample, and it leaves the last field
  // empty.
  const bool at1 = i1 >= 0 || xValue, at2 = i2 >= 0 || xValue, drawn = !std::isnan(last);
  if (c->CurveClass == kClassAnalog) {
    std::string unit = c->Unit.str();
    if (g->FFTAmplitude && g->FFTType == 5) unit = "Hz";
    else if ((g->FFTAmplitude && g->FFTType == 4) || g->FFTPhase) unit = "Degree";
    else if (g->FFTdB) unit = "DB";
    // The fields are x1, x2, their difference and the last value. A missing number leaves its
    // field empty but keeps the two-space separators, so the order stays readable. The difference
    // needs both cursors.
    return "[" + (at1 ? Value(*c, v1) : "") + "  " + (at2 ? Value(*c, v2) : "") + "  " +
           (at1 && at2 ? FormatFigure(static_cast<int8_t>(c->Decimals), static_cast<double>(v2) - v1, 1e12) : "") + "  " + (drawn ? Value(*c, last) : "") + unit + "]";
  }
  if (c->CurveClass == kClassBool)
    return "[" + std::string(at1 ? Bit(v1) : "") + "  " + (at2 ? Bit(v2) : "") + "  " +
           (at1 && at2 ? FormatFixed(static_cast<double>(v2) - v1, 0) : "") + "  " + (drawn ? Bit(last) : "") + "]";
  return {};
}

std::string LegendNameText(int area, int curve) {
  const TAreaCurve* c = FindAreaCurve(area, curve);
  if (!c) return {};
  const int row = c->FileRow;
  std::string name = c->Name.str();
  if (ConfigMode == 3 && row >= 0 && row < OpenedDataFileCount && row < static_cast<int>(OpenedDataFiles.size()))
    name = FileNamePrefix(OpenedDataFiles[static_cast<std::size_t>(row)].FileName.str()) + "." + name;
  std::string text = Bracketed(c->Port, c->Channel, name);
  if (!c->Note.empty()) text += ":" + c->Note.str();
  return text;
}

std::string LegendBoxText(int area, int curve) {
  const TAreaCurve* c = FindAreaCurve(area, curve);
  if (!c) return {};
  if (c->CurveClass == kClassBool)
    return "[" + std::to_string(c->Port) + "." + std::to_string(c->Channel) + "]" + Trimmed(c->Name.str());
  std::string text = Bracketed(c->Port, c->Channel, c->Name.str());
  if (!c->Note.empty()) text += ":" + c->Note.str();
  if (c->CurveClass == kClassAnalog) text += "[" + Value(*c, LastDrawnValue[area][curve]) + c->Unit.str() + "]";
  return text;
}

bool LegendLineShown(int area, int curve, int h) {
  const TAreaCurve* c = FindAreaCurve(area, curve);
  // The height test drops lines that would not fit: in an area 100 pixels high, curve 8 passes (96
  // < 100) and curve 9 does not.
  return c && c->Port >= -1 && c->Channel > 0 && c->SignalIndex > 0 && 12 * curve < h;
}

void SetLegendBoxes(int area, int curve, const std::string& text, bool fixedWidth) {
  if (area < 1 || area > kMaxAreas || curve < 1 || curve > kCurvesPerArea) return;
  const TGraphArea& g = GraphAreas[area];
  const int lh = LegendLineHeight;
  const int bx = PanelLayout.AreaPlotX[area] + 23;
  const int by = PanelLayout.AreaBottom[area] - g.Height + (curve - 1) * lh + 7;
  // A plot position left of pixel 1 gets right edge 0, so the box has no usable width.
  const int right = bx < 1 ? 0 : bx + LegendWidth(text, fixedWidth);
  TLegendBoxes& b = LegendBoxes[area][curve];
  // Each line is split into halves: at line height 16 the upper box spans by to by + 8 and the
  // lower one by + 9 to by + 17.
  b.Upper = {bx, by, right, by + lh / 2};
  b.Lower = {bx, by + lh / 2 + 1, right, by + 2 * (lh / 2) + 1};
}

void UpdateLegendBoxes(int area, bool fixedWidth) {
  const TGraphArea* g = FindGraphArea(area);
  if (!g) return;
  const int h = g->Height;
  const int n = CurveCountOf(area);
  // Lines that fail the test are skipped, not cleared, so their boxes keep what was stored before.
  for (int c = 1; c <= n; ++c)
    if (LegendLineShown(area, c, h)) SetLegendBoxes(area, c, LegendBoxText(area, c), fixedWidth);
}

int LegendAxisMark(int area, int curve) {
  const TAreaCurve* c = FindAreaCurve(area, curve);
  if (!c || c->CurveClass != kClassAnalog) return 0;
  const int16_t axis = c->AxisNo;
  // Searches backward, so the nearest earlier curve with the same axis wins. For axis numbers 1,
  // 2, 1, curve 2 gives -1 and curve 3 gives 1.
  for (int p = curve - 1; p >= 1; --p) {
    const int16_t other = AreaCurves[area][p].AxisNo;
    if (other == axis) return p;
  }
  return -1;
}

}  // namespace zym

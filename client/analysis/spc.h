// Statistical process control of one curve between the two time cursors: a
// Shewhart X-bar/R chart with capability indices (SPCCalc), and the chart
// geometry drawn from its results (SpcChartOps). No widgets here: the window
// feeds the samples and the three limit texts, shows the memo lines and
// replays the drawing operations on its canvas.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zym::analysis {

// Control-chart constants by subgroup size 0..20 (ISO 7870-2), three decimals.
extern const std::array<float, 21> kSpcA2;
extern const std::array<float, 21> kSpcD3;
extern const std::array<float, 21> kSpcD4;
extern const std::array<float, 21> kSpcd2;

struct PpmRow {
  float cpk;  // threshold
  float ppm;  // estimated nonconforming parts per million at that Cpk
};
constexpr int kPpmRows = 162;
using PpmTableRows = std::array<PpmRow, kPpmRows>;
// Rows 1..12 as tabulated, rows 13..162 from the two-sided normal tail at 3 Cpk.
PpmTableRows MakePpmTable();
// The ppm of the last row whose threshold is <= cpk; 800000 when none is.
float EstimatedPpm(const PpmTableRows& table, float cpk);
// "D", "C", "B", "A", "A+" or "A++".
std::string CapabilityGrade(float index);

constexpr int kSpcMaxBins = 18;

// What the window keeps of the last computation; Draw reads it.
struct SpcResults {
  int16_t n = 0;          // subgroup size
  int32_t g = 0;          // group count
  int32_t sampleCount = 0;
  std::vector<double> xBar;
  double grandMean = 0;
  std::vector<float> r;
  double rBar = 0;
  float CLx = 0, UCLx = 0, LCLx = 0, CLr = 0, UCLr = 0, LCLr = 0;
  float rMax = 0, rMin = 0;
  float sampleMax = 0, sampleMin = 0;
  double sigma = 0;
  float xTop = 0, xBottom = 0, rTop = 0, rBottom = 0;
  uint8_t binCount = 0;
  double binWidth = 0;
  std::array<float, kSpcMaxBins> bins{};
  float USL = 0, LSL = 0, SL = 0, T = 0;
  float Ca = 0, Cp = 0, Pp = 0, Cpk = 0, Ppk = 0;
  std::string cpkGrade, ppkGrade;
  float ppm = 0;
};

struct SpcInputs {
  bool signalValid = false;        // the signal index names a sample array
  std::span<const float> samples;  // that array
  int32_t first = 0, last = -1;    // inclusive range
  std::string target, upper, lower;  // the three edit fields
  int32_t chartWidth = 0;          // W: the group count a subgroup size must not pass
};

// The two text columns: labels (left) and values (right), line for line.
struct SpcMemo {
  std::vector<std::string> labels;
  std::vector<std::string> values;
};

inline constexpr const char* kSpcRawDataError = "The raw data is error!";

// Computes everything from the inputs into `r` and gives the memo lines. A
// range that is unusable (fewer samples than one subgroup of 5, no sample
// array, a first index outside it) gives the single error line and leaves the
// results as they were but for the counts. A last index beyond the array is
// cut to its end.
SpcMemo SPCCalc(SpcResults& r, const SpcInputs& in, const PpmTableRows& ppm);

// ---- Chart geometry ----

struct SpcGeometry {
  int32_t W = 0;   // chart width
  int32_t HX = 0;  // X chart height
  int32_t L = 0;   // left edge of both charts
  int32_t BX = 0;  // X chart base line
  int32_t LR = 0;  // R chart left edge
  int32_t BR = 0;  // R chart base line
  int32_t HR = 0;  // R chart height
};
// The geometry of a client area of the given size right of a panel ending at `left`.
SpcGeometry MakeSpcGeometry(int32_t left, int32_t outerWidth, int32_t clientHeight);

// Screen rectangles for placing the SPC window (right and bottom exclusive).
struct SpcRect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t right() const { return left + width; }
  int32_t bottom() const { return top + height; }
};
struct SpcPoint {
  int32_t x = 0, y = 0;
};
// Where the SPC window (its frame `window`, at its remembered place) opens:
// there, unless it would cover a cursor grip (`grips`, the tops of the
// cursor lines on the screen, with a few pixels around them); else beside
// the main window where the screen has room; else in a lower, then an upper
// corner of the trend that leaves the grips free; else at the free place
// nearest the remembered one, beside or between the grips; else, on the
// screen, where it covers the fewest of them. The cursors stay in reach.
SpcRect SpcWindowPlace(const SpcRect& window, const SpcRect& mainWindow, const SpcRect& trend,
                       const SpcRect& screen, const std::vector<SpcPoint>& grips);

// Colours (0x00BBGGRR) and pens of the charts.
inline constexpr uint32_t kSpcSilver = 0xC0C0C0;
inline constexpr uint32_t kSpcBar = 0x008000;
inline constexpr uint32_t kSpcBlue = 0xFF0000;
inline constexpr uint32_t kSpcRed = 0x0000FF;
inline constexpr uint32_t kSpcGreen = 0x00FF00;
inline constexpr uint32_t kSpcDotted = 0x804144;  // RGB 68, 65, 128
inline constexpr uint32_t kSpcBlack = 0x000000;

// One drawing step, replayed in order on a canvas.
struct SpcDrawOp {
  enum Kind : uint8_t {
    kFill,       // [x, x2) x [y, y2) with `color`
    kSolidPen,   // select a solid 1-pixel pen of `color`
    kDottedPen,  // select the dotted pen (`color`)
    kMoveTo,
    kLineTo,     // from the current position to (x, y), end pixel left out
    kTextColor,
    kText,       // `text` with its top-left corner at (x, y)
  };
  Kind kind;
  int32_t x = 0, y = 0, x2 = 0, y2 = 0;
  uint32_t color = 0;
  std::string text;
  // A label standing above its line (13 pixels above it): the window puts
  // it as high as its font needs to stay clear of the line.
  bool above = false;
};

// The whole chart picture of the results: background, histogram, limit
// lines and labels, polylines, normal curve with the sigma levels, axis and
// R chart. Coordinates that are not finite (no computation yet, a zero
// range, sigma 0) are left out: a line to such a point is not drawn and the
// next point starts anew.
std::vector<SpcDrawOp> SpcChartOps(const SpcResults& r, const SpcGeometry& geo, int32_t clientWidth,
                                   int32_t clientHeight);

}  // namespace zym::analysis

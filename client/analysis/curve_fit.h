// The two curve-fit windows without widgets: the point grid of the grid fit
// with its commands and csv files, the fit of grid or area points raised to
// powers (any basis), the fit of one signal against a transform of another,
// the formula lines and the plot geometry. Message boxes go through the
// message sink; the windows show what the results hold.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/program.h"

namespace zym::analysis {

// ---- The point grid ----

// The cells of the grid: row 0 the header ("", "x", "y"), every other row a
// point with its number in column 0. Always at least one data row.
class FitGrid {
 public:
  using Row = std::array<std::string, 3>;
  FitGrid();

  int RowCount() const { return static_cast<int>(cells_.size()); }  // header included
  int DataRows() const { return RowCount() - 1; }
  const std::string& Cell(int column, int row) const;
  void SetCell(int column, int row, const std::string& text);
  void SetRowCount(int rows);  // header included; never below 2
  void Renumber();

  // The data cell the commands work on (row >= 1, column 1 or 2).
  int GridRow = 1;
  int GridCol = 1;

  // The menu's commands.
  std::string CopyCell() const;  // the current cell's text
  void Paste(std::string_view clipboard);
  std::string WholeText() const;  // tabs between cells, CR LF between rows
  void AddRow();                  // the new last row becomes current
  void InsertRow();
  void DeleteCurrentRow();
  void DeleteEndRow();
  void DeleteAllRows();
  void ClearCurrentCell();
  void ClearCurrentRow();
  void ClearAll();

  // Points of the grid: empty or unreadable cells give 0.
  void Points(std::vector<float>& x, std::vector<float>& y) const;

  // x,y CR LF per data row; a cell holding a comma, a double quote, CR or LF
  // is quoted so that it reads back as one field.
  std::string CsvText() const;
  // One data row per record of the text (nothing when it has none).
  void LoadCsvText(std::string_view text);

 private:
  std::vector<Row> cells_;
};

// The records of csv text: lines ended by CR LF, CR or LF (a last line
// without an end counts); a field in double quotes may hold commas, quotes
// (doubled) and line ends. Unquoted fields are trimmed.
std::vector<std::vector<std::string>> ReadCsvRecords(std::string_view text);
// The lines of a text as a memo holds them.
std::vector<std::string> SplitLines(std::string_view text);

// ".csv" appended unless the name ends in it, letter case ignored.
std::string FitCsvName(const std::string& chosen);
// Writes the grid; the "Cannot create file!" or "Cannot write file!" box
// with the path when that fails.
bool SaveFitGrid(WindowHandle owner, const FitGrid& grid, const std::string& path);
// Reads the file into the grid; false when it cannot be read.
bool LoadFitGrid(FitGrid& grid, const std::string& path);

// ---- Fits ----

constexpr int kFitPlotWidth = 550;
constexpr int kFitPlotHeight = 361;
constexpr int kMaxGridTerms = 50;

struct PlotPoint {
  int x = 0, y = 0;
  bool operator==(const PlotPoint&) const = default;
};
// Raw points in red and fitted points in blue, and the scale labels.
struct FitPlot {
  std::vector<PlotPoint> raw;
  std::vector<PlotPoint> fit;
  std::array<std::string, 6> lx, ly;
};

// The plot pixel of a value on a scale from lo to hi over `size` pixels; a
// zero range maps to 0.
int PlotColumn(double v, double lo, double hi, int width);
int PlotRow(double v, double lo, double hi, int height);
// lo, lo + (hi - lo) k / 5 .., hi, each FormatValue with 5 decimals, limit 1e8.
std::array<std::string, 6> ScaleLabels(float lo, float hi);

// "y = c0 + c1x - c2x^2 ..." (powers of `variable`), or for the other bases
// "y = c0 + c1*H1(x) ..." naming the basis; coefficients as Single by
// FormatValueAuto with limit 1e12.
std::string FormulaLine(const std::vector<double>& c, uint8_t basisCode, const std::string& variable,
                        double xMin = 0, double xMax = 0);

struct GridFitInput {
  std::vector<float> x, y;
  std::string xExponent = "1.0", yExponent = "1.0", terms = "3";  // Edit3, Edit4, Edit2
  int item = 0;  // 0 PowerPoly, 1 Hermite, 2 Legendre, 3 Chebyshev
  int width = kFitPlotWidth, height = kFitPlotHeight;
};
struct GridFitOutcome {
  std::string xExponent, yExponent;  // the rewritten exponent edits
  bool countShown = false;           // Label1 shows the point count
  int32_t pointCount = 0;
  bool termsShown = false;           // Edit2 rewritten
  std::string terms;
  bool fitted = false;               // plot, labels and formula are new
  std::vector<double> coefficients;
  FitPlot plot;
  std::string formula;
};
// The fit of the grid form, steps 1 to 11; boxes through the message sink.
GridFitOutcome GridFit(WindowHandle owner, const GridFitInput& in);

// X = x, 1/x, sqrt(x), cbrt(x), exp(x), sin(x) for transforms 1..6; false
// when the value is not finite.
bool TransformFitX(int transform, float x, double& out);

struct SignalFitOutcome {
  int32_t pointCount = 0;
  bool fitted = false;
  std::vector<double> coefficients;
  FitPlot plot;
  std::string formula;
};
// The fit of one signal against a transform of another (the values already
// prepared: xFit the transformed x); boxes through the message sink.
SignalFitOutcome SignalFit(WindowHandle owner, const std::vector<float>& xRaw, const std::vector<float>& yRaw,
                           const std::vector<double>& xFit, int terms, int width = kFitPlotWidth,
                           int height = kFitPlotHeight);

}  // namespace zym::analysis

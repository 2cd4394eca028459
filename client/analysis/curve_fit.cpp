/*
 * Holds the x and y points of a curve fit as text cells, moves them to and from the clipboard and
 * CSV files, and fits curves to them. GridFit takes numeric points, raises them to the chosen
 * exponents, has the TDataFit engine solve for coefficients and turns the result into pixel
 * positions, scale labels and a formula line. SignalFit does the same for measured curves, always
 * with plain powers, and takes the fit's abscissas separately from those it plots. Both return an
 * outcome whose fitted flag is set only at the very end, so a refused fit can be told from a
 * finished one.
 */
#include "client/analysis/curve_fit.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "client/analysis/data_fit.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "platform/atomic_file.h"

namespace zym::analysis {

namespace {

void Box(WindowHandle owner, const std::string& text, MessageIcon icon = MessageIcon::Information) EXCLUDES(WorkspaceMutex) {
  const TLangStr& l = SystemRuleLangStr();
  ShowMessageBox(MessageBoxRequest{owner, l.Message[0], text, icon});
}

// Cell returns a reference, so an out-of-range request needs a string that outlives the call.
const std::string kEmpty;

}  // namespace

// ---- The point grid ----

FitGrid::FitGrid() : cells_(2) {
  cells_[0] = {"", "x", "y"};
  Renumber();
}

const std::string& FitGrid::Cell(int column, int row) const {
  // Row 0 holds the headings and column 0 the row numbers. The returned reference is good only
  // until the rows are resized or moved.
  if (row < 0 || row >= RowCount() || column < 0 || column > 2) return kEmpty;
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void FitGrid::SetCell(int column, int row, const std::string& text) {
  if (row < 0 || row >= RowCount() || column < 0 || column > 2) return;
  cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

void FitGrid::SetRowCount(int rows) {
  // At least the heading row and one data row remain, and the current row is pulled back into
  // range. New rows are blank, their number included, so the caller has to number them.
  cells_.resize(static_cast<std::size_t>(std::max(rows, 2)));
  GridRow = std::clamp(GridRow, 1, DataRows());
}

void FitGrid::Renumber() {
  for (int r = 1; r < RowCount(); ++r) cells_[static_cast<std::size_t>(r)][0] = std::to_string(r);
}

std::string FitGrid::CopyCell() const { return Cell(GridCol, GridRow); }

void FitGrid::Paste(std::string_view clipboard) {
  std::string text(clipboard);
  // Tabs become commas so that cells copied from a spreadsheet and comma-separated text are split
  // the same way.
  std::replace(text.begin(), text.end(), '\t', ',');
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty()) return;
  // With the current row at 3 and 4 lines to paste, rows 3 to 6 are needed; the grid then gets 7
  // rows, counting the headings. It grows when too short but is not cut when longer.
  const int needed = GridRow + static_cast<int>(lines.size()) - 1;
  if (DataRows() < needed) SetRowCount(needed + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = GridRow + static_cast<int>(i);
    SetCell(0, row, std::to_string(row));
    // From column 1 a line fills both x and y; from elsewhere its first field goes into y and x is
    // left as it is.
    if (GridCol == 1) {
      SetCell(1, row, GetField(lines[i], 1, ","));
      SetCell(2, row, GetField(lines[i], 2, ","));
    } else {
      SetCell(2, row, GetField(lines[i], 1, ","));
    }
  }
}

std::string FitGrid::WholeText() const {
  std::string out;
  for (int r = 1; r < RowCount(); ++r) {
    // The line break stands between rows and not after the last one, so pasting the text back adds
    // no extra row.
    if (r > 1) out += "\r\n";
    out += Cell(1, r) + "\t" + Cell(2, r);
  }
  return out;
}

void FitGrid::AddRow() {
  cells_.emplace_back();
  GridRow = DataRows();
  Renumber();
}

void FitGrid::InsertRow() {
  const int at = std::clamp(GridRow, 1, DataRows());
  // The blank row takes the current row's place and the old one moves down. GridRow is unchanged,
  // so it now points to the blank row.
  cells_.insert(cells_.begin() + at, Row{});
  Renumber();
}

void FitGrid::DeleteCurrentRow() {
  // The last data row is emptied and not removed, because other methods use cells_[1] without
  // checking that it exists.
  if (DataRows() <= 1) {
    cells_[1][1].clear();
    cells_[1][2].clear();
    return;
  }
  const int at = std::clamp(GridRow, 1, DataRows());
  cells_.erase(cells_.begin() + at);
  GridRow = std::clamp(GridRow, 1, DataRows());
  Renumber();
}

void FitGrid::DeleteEndRow() {
  if (DataRows() < 2) {
    cells_[1][1].clear();
    cells_[1][2].clear();
  } else {
    cells_.pop_back();
    // The current row may have been the one just removed, so it is moved to the new last row.
    GridRow = std::clamp(GridRow, 1, DataRows());
  }
  Renumber();
}

void FitGrid::DeleteAllRows() {
  cells_.resize(2);
  cells_[1][1].clear();
  cells_[1][2].clear();
  GridRow = 1;
  Renumber();
}

void FitGrid::ClearCurrentCell() {
  // Column 0 holds the row number and is left alone.
  if (GridCol == 1 || GridCol == 2) SetCell(GridCol, GridRow, "");
}

void FitGrid::ClearCurrentRow() {
  SetCell(1, GridRow, "");
  SetCell(2, GridRow, "");
}

void FitGrid::ClearAll() {
  for (int r = 1; r < RowCount(); ++r) {
    cells_[static_cast<std::size_t>(r)][1].clear();
    cells_[static_cast<std::size_t>(r)][2].clear();
  }
}

void FitGrid::Points(std::vector<float>& x, std::vector<float>& y) const {
  x.clear();
  y.clear();
  // Every data row gives a point, rows with blank cells included, so x and y have the same length
  // and count towards the number of points.
  for (int r = 1; r < RowCount(); ++r) {
    x.push_back(StrToFloatSafe(Cell(1, r)));
    y.push_back(StrToFloatSafe(Cell(2, r)));
  }
}

namespace {

// Quotes a cell only when it holds a comma, quote or line break: 3,5 is written as "3,5", and a
// quote inside is doubled. ReadCsvRecords undoes both.
std::string CsvCell(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string FitGrid::CsvText() const {
  std::string out;
  // Neither the headings nor the row numbers are written, and LoadCsvText accordingly takes the
  // first record as data.
  for (int r = 1; r < RowCount(); ++r) out += CsvCell(Cell(1, r)) + "," + CsvCell(Cell(2, r)) + "\r\n";
  return out;
}

void FitGrid::LoadCsvText(std::string_view text) {
  const std::vector<std::vector<std::string>> records = ReadCsvRecords(text);
  // Text without records leaves the present points untouched.
  if (records.empty()) return;
  // One row more than the records, for the headings in row 0, which resizing keeps. Fields after
  // the second are ignored and missing ones become blank.
  cells_.resize(records.size() + 1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    Row& row = cells_[i + 1];
    row[1] = records[i].size() > 0 ? records[i][0] : std::string();
    row[2] = records[i].size() > 1 ? records[i][1] : std::string();
  }
  GridRow = std::clamp(GridRow, 1, DataRows());
  Renumber();
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR followed by LF counts as one break, so "a\r\nb\r\n" gives two lines. Since nothing
    // follows the last break, no empty line is added, but a blank line in between is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<std::vector<std::string>> ReadCsvRecords(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;      // the field began with a quote
  bool inQuotes = false;    // inside the quotes now
  bool started = false;     // something of the current record was read
  auto endField = [&] {
    // Blanks around a plain field are dropped, while those inside quotes belong to the value.
    record.push_back(quoted ? field : Trim(field));
    field.clear();
    quoted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    started = true;
    if (inQuotes) {
      if (c == '"') {
        // Two quotes in a row inside a quoted field stand for one, so "2""3" reads as 2"3. A
        // single quote ends the quoted part; commas and line breaks before it are ordinary text.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          inQuotes = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    // A quote opens a quoted field only if nothing but blanks came before it, and those blanks are
    // dropped. In the middle of a plain field it is kept as a character.
    if (c == '"' && !quoted && Trim(field).empty()) {
      field.clear();
      quoted = inQuotes = true;
    } else if (c == ',') {
      endField();
    } else if (c == '\r' || c == '\n') {
      endField();
      records.push_back(std::move(record));
      record.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // Cleared after a line break so that a file ending in one gets no extra empty record; a last
      // line without a break is still added after the loop.
      started = false;
    } else if (!quoted) {
      field += c;  // text after a closing quote is dropped
    }
  }
  if (started) {
    endField();
    records.push_back(std::move(record));
  }
  return records;
}

std::string FitCsvName(const std::string& chosen) {
  if (chosen.size() >= 4) {
    std::string tail = chosen.substr(chosen.size() - 4);
    // Only the copy of the ending is lowered, so "a.CSV" is returned unchanged, while "data.txt"
    // becomes "data.txt.csv".
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    if (tail == ".csv") return chosen;
  }
  return chosen + ".csv";
}

bool SaveFitGrid(WindowHandle owner, const FitGrid& grid, const std::string& path) {
  const TLangStr& l = SystemRuleLangStr();
  platform::AtomicFileWriter w;
  if (!w.Open(path, 0644)) {
    Box(owner, path + "\r\r" + l.Message[1]);
    return false;
  }
  // A failed write and a failed commit give the same message, which differs from the one for a
  // file that could not be opened.
  if (!w.Write(grid.CsvText()) || !w.Commit()) {
    Box(owner, path + "\r\r" + l.Label[503] + "!");
    return false;
  }
  return true;
}

bool LoadFitGrid(FitGrid& grid, const std::string& path) {
  // Binary mode leaves the line breaks to ReadCsvRecords. The grid is changed only after the whole
  // file has been read; an empty file returns true and leaves the points as they are.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return false;
  grid.LoadCsvText(text.str());
  return true;
}

// ---- Fits ----

namespace {

int SaturatedRound(double v) {
  if (std::isnan(v)) return 0;
  // The clamp comes before the conversion because converting a double outside the range of int is
  // undefined. In the default rounding mode halves go to the even number, so 200.5 gives 200.
  return static_cast<int>(std::nearbyint(std::clamp(v, -32768.0, 32767.0)));
}

}  // namespace

int PlotColumn(double v, double lo, double hi, int width) {
  // With all values equal there is no range to divide by, so each point goes to the left edge.
  if (!(hi - lo != 0)) return 0;
  return SaturatedRound((v - lo) * width / (hi - lo));
}

int PlotRow(double v, double lo, double hi, int height) {
  if (!(hi - lo != 0)) return height;
  // Pixel rows count downwards, so lo lands on height and hi on 0: 2.5 in a range of 0 to 10 on
  // 200 pixels gives 200 - 50 = 150. Without a range the points lie on the bottom edge.
  return SaturatedRound(height - (v - lo) * height / (hi - lo));
}

std::array<std::string, 6> ScaleLabels(float lo, float hi) {
  std::array<std::string, 6> out;
  out[0] = FormatValue(5, lo, 1e8f);
  // The inner labels are fifths of the range, so 0 to 10 is labelled 0, 2, 4, 6, 8, 10. The
  // difference is taken in double because it could overflow a float.
  for (int k = 1; k <= 4; ++k)
    out[k] = FormatValue(5, static_cast<float>(lo + (static_cast<double>(hi) - lo) * k / 5.0), 1e8f);
  out[5] = FormatValue(5, hi, 1e8f);
  return out;
}

std::string FormulaLine(const std::vector<double>& c, uint8_t code, const std::string& variable, double xMin,
                        double xMax) {
  auto num = [](double v) { return FormatValueAuto(static_cast<float>(v), 1e12f); };
  std::string line = "y = ";
  if (!c.empty()) line += num(c[0]);
  static const char kFamily[4] = {' ', 'H', 'P', 'T'};
  // Codes 2 and 3 are fitted on a normalised variable, so their terms are written in u, and u is
  // defined at the end of the line.
  const std::string arg = code >= 2 ? "u" : variable;
  for (std::size_t j = 1; j < c.size(); ++j) {
    const float cj = static_cast<float>(c[j]);
    // The sign goes into the operator and the size is printed without it. Apart from number
    // formatting, coefficients 1, -2 and 0.5 with code 0 give y = 1 - 2x + 0.5x^2.
    line += cj < 0 ? " - " : " + ";
    line += num(std::fabs(cj));
    if (code == 0) {
      line += variable;
      if (j >= 2) line += "^" + std::to_string(j);
    } else if (code <= 3) {
      line += std::string("*") + kFamily[code] + std::to_string(j) + "(" + arg + ")";
    }
  }
  if (code == 2 || code == 3) {
    // This u runs from -1 at the smallest x to 1 at the largest, so a reader needs both limits to
    // evaluate the formula.
    line += ", u = (2" + variable + " - " + variable + "max - " + variable + "min)/(" + variable + "max - " +
            variable + "min), " + variable + "min = " + num(xMin) + ", " + variable + "max = " + num(xMax);
  }
  return line;
}

namespace {

// The curve of the coefficients at the engine's own abscissas (normalised
// for Legendre and Chebyshev), summed in ascending degree.
std::vector<double> FittedValues(const TDataFit& fit, const std::vector<double>& c) {
  const TArray1d& u = fit.X();
  std::vector<double> f(u.size());
  std::vector<double> phi(c.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    double s = 0;
    if (fit.BasisCode() == 0) {
      for (std::size_t j = 0; j < c.size(); ++j) s += c[j] * RaiseToIntPower(u[i], static_cast<int32_t>(j));
    } else {
      BasisValues(fit.BasisCode(), u[i], static_cast<int32_t>(c.size()), phi.data());
      for (std::size_t j = 0; j < c.size(); ++j) s += c[j] * phi[j];
    }
    f[i] = s;
  }
  return f;
}

// Runs the engine; false when it found no coefficients (it has shown why).
bool Solve(const std::vector<double>& x, const std::vector<double>& y, int terms, uint8_t code,
           std::vector<double>& c, std::vector<double>& fitted) {
  TDataFit fit;
  fit.SetPointCount(static_cast<int32_t>(x.size()));
  fit.SetTermCount(terms);
  fit.SetBasis(code);
  fit.SetX(x);
  fit.SetY(y);
  if (!fit.Solve()) return false;
  fit.GetCoefficients(c);
  fitted = FittedValues(fit, c);
  return true;
}

void TakeIn(float v, float& lo, float& hi) {
  // Both limits start out reversed, so the first value replaces each of them; a NaN fails both
  // comparisons and changes neither.
  if (v < lo) lo = v;
  if (v > hi) hi = v;
}

}  // namespace

GridFitOutcome GridFit(WindowHandle owner, const GridFitInput& in) {
  BusyCursor busy;
  const TLangStr& l = SystemRuleLangStr();
  GridFitOutcome out;
  const float xe = StrToFloatSafe(in.xExponent), ye = StrToFloatSafe(in.yExponent);
  // The outcome is filled in step by step, so an early return still hands back what was settled by
  // then, such as the exponents as they were read.
  out.xExponent = FormatValue(5, xe, 1e12f);
  out.yExponent = FormatValue(5, ye, 1e12f);
  const std::size_t n = std::min(in.x.size(), in.y.size());
  std::vector<double> x(n), y(n);
  float xMin = 3.4e38f, xMax = -3.4e38f, yMin = 3.4e38f, yMax = -3.4e38f;
  // An infinite power (a zero to a negative exponent) is refused like one
  // without a value: neither can be fitted nor plotted.
  for (std::size_t i = 0; i < n; ++i) {
    // A negative value with a fractional exponent has no real power and comes out as NaN: -4 to
    // the power 0.5 is refused.
    x[i] = std::pow(static_cast<double>(in.x[i]), static_cast<double>(xe));
    if (!std::isfinite(x[i])) {
      Box(owner, l.Message[4]);
      return out;
    }
    TakeIn(static_cast<float>(x[i]), xMin, xMax);
  }
  for (std::size_t i = 0; i < n; ++i) {
    y[i] = std::pow(static_cast<double>(in.y[i]), static_cast<double>(ye));
    if (!std::isfinite(y[i])) {
      Box(owner, l.Message[5]);
      return out;
    }
    TakeIn(static_cast<float>(y[i]), yMin, yMax);
  }
  out.countShown = true;
  out.pointCount = static_cast<int32_t>(n);
  uint32_t m = StrToCardinalSafe(in.terms);
  if (m > kMaxGridTerms) m = kMaxGridTerms;
  if (m < 1) m = 1;
  out.termsShown = true;
  out.terms = std::to_string(m);
  // There must be more points than terms: 3 terms need at least 4 points. As m is at least 1 here,
  // an empty grid is refused too.
  if (static_cast<int64_t>(m) >= static_cast<int64_t>(n)) {
    Box(owner, l.Message[7]);
    return out;
  }
  const uint8_t code = static_cast<uint8_t>(std::clamp(in.item, 0, 3));
  std::vector<double> fitted;
  if (!Solve(x, y, static_cast<int>(m), code, out.coefficients, fitted)) {
    out.coefficients.clear();
    return out;
  }
  // The fitted curve can rise above or fall below the points, so the vertical scale is widened to
  // hold both.
  for (double f : fitted) TakeIn(static_cast<float>(f), yMin, yMax);
  out.plot.lx = ScaleLabels(xMin, xMax);
  out.plot.ly = ScaleLabels(yMin, yMax);
  for (std::size_t i = 0; i < n; ++i) {
    // The curve is evaluated at the same x values as the points, so both share one pixel column.
    const int px = PlotColumn(x[i], xMin, xMax, in.width);
    out.plot.raw.push_back({px, PlotRow(y[i], yMin, yMax, in.height)});
    out.plot.fit.push_back({px, PlotRow(fitted[i], yMin, yMax, in.height)});
  }
  double lo = 0, hi = 0;
  if (n > 0) {
    // The formula gets the limits in double precision, not the float ones used for the scales.
    lo = *std::min_element(x.begin(), x.end());
    hi = *std::max_element(x.begin(), x.end());
  }
  out.formula = FormulaLine(out.coefficients, code, "x", lo, hi);
  out.fitted = true;
  return out;
}

// Turns one x into the abscissa to fit on; false means the value cannot be used. The reciprocal of
// 0 and the exponential of 1000 are infinite, and the square and cube roots refuse negative x. A
// number not listed leaves x unchanged.
bool TransformFitX(int transform, float xs, double& out) {
  const double x = xs;
  switch (transform) {
    case 2: out = 1.0 / x; break;
    case 3: out = x < 0 ? NAN : std::sqrt(x); break;
    case 4: out = x < 0 ? NAN : (x == 0 ? 0.0 : std::pow(x, 1.0 / 3.0)); break;
    case 5: out = std::exp(x); break;
    case 6: out = std::sin(x); break;
    default: out = x; break;
  }
  return std::isfinite(out);
}

SignalFitOutcome SignalFit(WindowHandle owner, const std::vector<float>& xRaw, const std::vector<float>& yRaw,
                           const std::vector<double>& xFit, int terms, int width, int height) {
  BusyCursor busy;
  SignalFitOutcome out;
  // The shortest of the three lists sets the number of points, so extra values at the end of the
  // others are ignored.
  const std::size_t n = std::min({xRaw.size(), yRaw.size(), xFit.size()});
  out.pointCount = static_cast<int32_t>(n);
  if (static_cast<int64_t>(terms) >= static_cast<int64_t>(n)) {
    Box(owner, SystemRuleLangStr().Message[7]);
    return out;
  }
  float xMin = 3.4e38f, xMax = -3.4e38f, yMin = 3.4e38f, yMax = -3.4e38f;
  std::vector<double> x(xFit.begin(), xFit.begin() + static_cast<std::ptrdiff_t>(n)), y(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The horizontal scale and plot positions use the raw x, while the engine gets xFit. The plot
    // therefore keeps the measured axis even when the fit is made on a transformed x.
    TakeIn(xRaw[i], xMin, xMax);
    TakeIn(yRaw[i], yMin, yMax);
    y[i] = yRaw[i];
  }
  std::vector<double> fitted;
  if (!Solve(x, y, std::max(terms, 1), 0, out.coefficients, fitted)) {
    out.coefficients.clear();
    return out;
  }
  out.plot.lx = ScaleLabels(xMin, xMax);
  out.plot.ly = ScaleLabels(yMin, yMax);
  for (std::size_t i = 0; i < n; ++i) {
    const int px = PlotColumn(xRaw[i], xMin, xMax, width);
    out.plot.raw.push_back({px, PlotRow(y[i], yMin, yMax, height)});
    out.plot.fit.push_back({px, PlotRow(fitted[i], yMin, yMax, height)});
  }
  // The capital X stands for the abscissa given in xFit, which need not be the raw x on the plot.
  out.formula = FormulaLine(out.coefficients, 0, "X");
  out.fitted = true;
  return out;
}

}  // namespace zym::analysis

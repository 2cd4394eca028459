/*
 * Turns the statistics grid into clipboard and CSV text, shortens numbers to fit a cell, passes
 * cells to the curve-fit table and follows mouse drags in the navigator. The text functions work
 * only on what they are given and keep no state. The navigator functions share the drag flags and
 * grab offsets of a NavigatorFrame: a press picks at most one drag, moves turn pixels into
 * ViewStart and ViewEnd, and the release ends it. Their results tell the caller whether something
 * changed.
 */
#include "client/trend/statistics_grid_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "client/trend/duration_text.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/format.h"
#include "platform/atomic_file.h"

namespace zym {

// Separators stand between cells and rows, with none at the end. Cells are not quoted, so a tab
// inside one would shift the columns after it.
std::string GridClipboardText(const std::vector<GridRow>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += "\r\n";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c > 0) out += '\t';
      out += rows[r][c];
    }
  }
  return out;
}

namespace {

// A plain number as the clipboard shows it: up to 15 significant digits,
// never an exponent for the durations a grid holds.
std::string MsText(double ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", ms);
  return buf;
}

}  // namespace

std::string SelectedCellsText(const std::vector<GridRow>& rows, const std::vector<GridMarkRow>& marks, bool convert) {
  std::string out;
  bool anyRow = false, first = true;
  // Rows without a matching mark row count as not selected. Row 0 and column 0 are left out even
  // when marked.
  const std::size_t n = std::min(rows.size(), marks.size());
  for (std::size_t r = 1; r < n; ++r) {
    bool rowStarted = false;
    for (std::size_t c = 1; c < static_cast<std::size_t>(kGridColumns); ++c) {
      if (marks[r][c] == 0) continue;
      // The line break waits for the first marked cell of a row, so rows without marks leave no
      // blank line. Unmarked columns leave no gap either: marks in columns 1 and 3 give two cells
      // with one tab.
      if (!rowStarted) {
        if (anyRow) out += "\r\n";
        rowStarted = anyRow = true;
      } else {
        out += '\t';
      }
      // The conversion applies to the first marked cell of the whole selection, not to the first
      // of each row.
      if (convert && first)
        out += MsText(DurationToMs(rows[r][c]));
      else
        out += rows[r][c];
      first = false;
    }
  }
  return out;
}

namespace {

std::string CsvField(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string q = "\"";
  for (char ch : cell) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (ch == '"') q += '"';
    q += ch;
  }
  return q + '"';
}

}  // namespace

namespace {

// The number a cell shows, with the digits it shows after the point and
// whether it is written with an exponent; false for anything else.
struct ShownNumber {
  double value = 0;
  int decimals = 0;
  int digits = 0;  // significant digits written
  bool exponent = false;
};

bool ReadShownNumber(const std::string& text, ShownNumber& out) {
  if (text.empty() || text.size() > 64) return false;
  // Refuses what strtod would otherwise accept, such as leading blanks, hexadecimal numbers, inf
  // and nan.
  for (char c : text)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'E' || c == 'e'))
      return false;
  char* end = nullptr;
  out.value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(out.value)) return false;
  const std::size_t e = text.find_first_of("Ee");
  out.exponent = e != std::string::npos;
  const std::string mantissa = text.substr(0, e);
  const std::size_t point = mantissa.find('.');
  out.decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  // Leading zeros are not significant, but trailing ones are: 0.0120 has 4 decimals and 3 digits.
  // A plain zero has 0 digits.
  bool leading = true;
  for (char c : mantissa) {
    if (!std::isdigit(static_cast<unsigned char>(c))) continue;
    if (leading && c == '0') continue;
    leading = false;
    ++out.digits;
  }
  return true;
}

// "d.ddE-4": `digits` significant digits, the exponent without padding.
std::string ShortExponentText(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", std::max(digits - 1, 0), v);
  std::string s = buf;
  const std::size_t e = s.find('E');
  if (e == std::string::npos) return s;
  std::string exp = s.substr(e + 1);
  const bool negative = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.erase(0, 1);
  // Strips the padding but leaves one digit: E-04 becomes E-4 and E+00 becomes E0.
  exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
  return s.substr(0, e) + "E" + (negative ? "-" : "") + exp;
}

}  // namespace

// Tries the text itself, then fewer decimals, then exponent forms with ever fewer digits, then
// "#", and at last an empty text. A text that is not a number is returned unchanged even if it
// does not fit.
std::string FitNumberText(const std::string& text, const std::function<bool(const std::string&)>& fits) {
  if (fits(text)) return text;
  const bool percent = !text.empty() && text.back() == '%';
  ShownNumber n;
  if (!ReadShownNumber(percent ? text.substr(0, text.size() - 1) : text, n)) return text;
  const std::string unit = percent ? "%" : "";
  const double v = n.value;
  // Fewer decimals, while the number keeps two significant digits.
  if (!n.exponent)
    for (int d = n.decimals - 1; d >= 0; --d) {
      const std::string t = FormatFixed(v, d) + unit;
      const double shown = std::strtod(t.c_str(), nullptr);
      // Stops once rounding moves the value by more than 5 percent. For 0.0123, 0.012 is still
      // tried, but 0.01 is not, and the exponent form 1.23E-2 follows.
      if (v != 0 && !(std::fabs(shown - v) <= 0.05 * std::fabs(v))) break;
      if (fits(t)) return t;
    }
  // Zero has no significant digits, so the lower bound gives it one. Beyond 15 digits a double
  // would show noise.
  for (int d = std::clamp(n.digits, 1, 15); d >= 1; --d) {
    const std::string t = ShortExponentText(v, d) + unit;
    if (fits(t)) return t;
  }
  return fits("#") ? "#" : std::string();
}

std::string GridCsvText(const std::vector<GridRow>& rows) {
  std::string out;
  for (const GridRow& row : rows) {
    // The comma follows each cell, the last one too, so a row of a and b reads a,b, before the
    // line end.
    for (const std::string& cell : row) out += CsvField(cell) + ",";
    out += "\r\n";
  }
  return out;
}

std::string CsvFileName(const std::string& chosen) {
  std::string tail = chosen.size() >= 4 ? chosen.substr(chosen.size() - 4) : chosen;
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  // The ending is compared without regard to case: DATA.CSV stays as it is, while data.txt becomes
  // data.txt.csv.
  return tail == ".csv" ? chosen : chosen + ".csv";
}

bool ExportGridCsv(WindowHandle owner, const std::vector<GridRow>& rows) {
  const TLangStr& lang = CurrentLangStr();
  FileDialogRequest req;
  req.owner = owner;
  req.save = true;
  req.title = lang.Popu[61];
  req.filter = "(*.csv)|*.csv";
  req.fileName = "Untitled";
  const std::string chosen = AskFileName(req);
  // A cancelled dialog returns false without a message; a failed write returns false after showing
  // one.
  if (chosen.empty()) return false;
  const std::string name = CsvFileName(chosen);
  if (!platform::WriteFileAtomic(name, GridCsvText(rows), 0644)) {
    ShowMessageBox(MessageBoxRequest{owner, lang.Message[0], name + "\r\r" + lang.Message[1], MessageIcon::Information});
    return false;
  }
  return true;
}

void AddCellToFit(CurveFitTable& fit, int fitColumn, const std::vector<GridRow>& rows, int cellColumn, int cellRow) {
  if (fitColumn != 1 && fitColumn != 2) return;
  int last = fit.RowCount() - 1;
  // A new row is added only when the last one is already filled in this column. Values added to
  // columns 1 and 2 in turn therefore pair up in one row.
  if (last < 0 || !Trim(fit.Cell(fitColumn, last)).empty()) {
    fit.AppendRow();
    last = fit.RowCount() - 1;
    fit.SetCell(0, last, std::to_string(last));
  }
  // Checked after the row was added, so a header cell or one outside the grid can leave a numbered
  // row with no value.
  if (cellColumn > 0 && cellRow > 0 && static_cast<std::size_t>(cellRow) < rows.size() && cellColumn < kGridColumns)
    fit.SetCell(fitColumn, last, rows[static_cast<std::size_t>(cellRow)][static_cast<std::size_t>(cellColumn)]);
}

void NavigatorPress(NavigatorFrame& f, int x, int y, int height) {
  const int t = kNavTolerance;
  const bool band = t < y && y < height - t - 19;
  f.NavLeftDrag = f.NavRightDrag = f.NavMoveDrag = false;
  if (!band) return;
  // The edges are tested before the inside, and the left edge wins when both are within reach. A
  // press exactly kNavTolerance from an edge starts no drag.
  if (std::abs(x - f.NavLeft) < t) {
    f.NavLeftDrag = true;
  } else if (std::abs(x - f.NavRight) < t) {
    f.NavRightDrag = true;
  } else if (f.NavLeft + t < x && x < f.NavRight - t) {
    f.NavMoveDrag = true;
    // Offsets from the pointer to both edges: a press at 150 on a marker from 100 to 300 stores 50
    // and -150. Moving to 170 then gives 120 and 320, so the width stays 200.
    f.NavGrabLeft = x - f.NavLeft;
    f.NavGrabRight = x - f.NavRight;
  }
}

NavMoveResult NavigatorMove(NavigatorFrame& f, int x, int y, int width, int height, int scaleMargin,
                            int barGraphWidth) {
  NavMoveResult r;
  const int t = kNavTolerance;
  if (5 * t < y && y < height - 5 * t - 19) {
    if (std::abs(x - f.NavLeft) < t || std::abs(x - f.NavRight) < t)
      r.cursor = NavCursor::kSizeWE;
    else if (f.NavLeft < x && x < f.NavRight)
      r.cursor = NavCursor::kMove;
  }
  // At least 1, because timeAt divides by it when the window is narrower than its margins.
  const double P = std::max(1, width - scaleMargin - barGraphWidth);
  const double D = DataEnd - DataStart;
  auto timeAt = [&](int px) { return DataStart + D * (px - scaleMargin) / P; };
  // A move past a limit is ignored, not cut to it, so the edge stays at its last accepted
  // position. More than 6 pixels must remain between the edges.
  if (f.NavLeftDrag && x < f.NavRight - 6 && x > scaleMargin) {
    f.NavLeft = x;
    ViewStart = timeAt(x);
    r.changed = true;
  } else if (f.NavRightDrag && x > f.NavLeft + 6 && x < width - barGraphWidth) {
    f.NavRight = x;
    ViewEnd = timeAt(x);
    // Both edges are checked before either moves, so the marker cannot be squeezed against a
    // border.
    r.changed = true;
  } else if (f.NavMoveDrag && x - f.NavGrabLeft > scaleMargin && x - f.NavGrabRight < width - barGraphWidth) {
    f.NavLeft = x - f.NavGrabLeft;
    f.NavRight = x - f.NavGrabRight;
    ViewStart = timeAt(f.NavLeft);
    ViewEnd = timeAt(f.NavRight);
    r.changed = true;
  }
  return r;
}

bool NavigatorRelease(NavigatorFrame& f) {
  // Read before the flags are cleared, to tell the caller whether a drag has just ended.
  const bool was = f.Dragging();
  f.NavLeftDrag = f.NavRightDrag = f.NavMoveDrag = false;
  return was;
}

}  // namespace zym

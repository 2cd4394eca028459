/*
 * Computes the figures of a mill stiffness report from plain sample arrays, with no drawing or
 * file access. FindStiffnessWindow yields an index range, CollectStiffnessSide turns that range
 * into the arrays and extremes of one side, and the two fit functions take the resulting
 * StiffnessSide. Clipping works on line coefficients such as the linear fit gives, while
 * SquareRootStiffness evaluates those of the square-root fit. The remaining helpers derive names,
 * placeholders, chart positions and date texts. The functions keep no state between calls and
 * report a missing result through an empty value or zeros.
 */
#include "client/reports/stiffness_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/analysis/data_fit.h"
#include "common/datetime.h"
#include "common/format.h"

namespace zym {

// Takes the first run inside c..d: samples where `zeroing` equals 1, or, without that signal,
// where both forces exceed forceMin. With `zeroing` the run is then trimmed at both ends to loaded
// samples. Example: zeroing is 1 at 2..6, giving 2..7; forces above the minimum at 3..5 trim it to
// 3..5.
StiffnessWindow FindStiffnessWindow(std::span<const float> f1, std::span<const float> f3,
                                    std::span<const float> zeroing, int32_t c, int32_t d, float forceMin) {
  StiffnessWindow w;
  const auto n = static_cast<int32_t>(std::min(f1.size(), f3.size()));
  const bool zero = !zeroing.empty();
  // The bound must stay inside every array read below. Empty arrays make it -1, so the search ends
  // at once with the default window.
  int32_t last = std::min(d, n - 1);
  if (zero) last = std::min(last, static_cast<int32_t>(zeroing.size()) - 1);
  const int32_t first = std::max(c, 0);
  auto loaded = [&](int32_t i) {
    return f1[static_cast<size_t>(i)] > forceMin && f3[static_cast<size_t>(i)] > forceMin;
  };
  auto running = [&](int32_t i) { return zero ? zeroing[static_cast<size_t>(i)] == 1.0f : loaded(i); };
  int32_t i = first;
  while (i < last && !running(i)) ++i;
  if (i >= last) return w;  // no run begins before d
  w.start = i;
  while (i < last && running(i)) ++i;
  w.end = i;  // first index after the run, or d
  // Trimming cuts only the ends, so a dip below forceMin in the middle stays in the window. If no
  // sample of the run is loaded, the untrimmed run is returned.
  if (zero) {
    int32_t s = w.start;
    while (s <= w.end && !loaded(s)) ++s;
    if (s <= w.end) {
      int32_t e = w.end;
      while (e >= s && !loaded(e)) --e;
      w.start = s;
      w.end = e;
    }
  }
  return w;
}

// Copies the window, end included, into double arrays and gathers extremes, means and correlation
// in the same pass order. Extremes and sums are taken from the raw samples even when the stored
// force is a square root, so they keep the force's own unit.
StiffnessSide CollectStiffnessSide(std::span<const float> force, std::span<const float> position,
                                   const StiffnessWindow& w, bool squareRoot) {
  StiffnessSide s;
  double sumF = 0, sumP = 0;
  const auto n = static_cast<int32_t>(std::min(force.size(), position.size()));
  // A start outside the arrays returns empty vectors and zeros; the seeding of the extremes just
  // below reads that sample and needs it to exist.
  if (w.start < 0 || w.start >= n) return s;
  s.forceMin = s.forceMax = force[static_cast<size_t>(w.start)];
  s.positionMin = s.positionMax = position[static_cast<size_t>(w.start)];
  for (int32_t i = w.start; i <= w.end && i < n; ++i) {
    const float f = force[static_cast<size_t>(i)];
    const float p = position[static_cast<size_t>(i)];
    s.forceMin = std::min(s.forceMin, f);
    s.forceMax = std::max(s.forceMax, f);
    s.positionMin = std::min(s.positionMin, p);
    s.positionMax = std::max(s.positionMax, p);
    // Negative forces count as 0 here, because the root of a negative number would put NaN into
    // the fit.
    s.force.push_back(squareRoot ? std::sqrt(std::max(0.0, double(f))) : double(f));
    s.position.push_back(p);
    sumF += f;
    sumP += p;
  }
  const double count = static_cast<double>(s.force.size());
  if (count > 0) {
    s.forceMean = sumF / count;
    s.positionMean = sumP / count;
  }
  double sab = 0, saa = 0, sbb = 0;
  for (size_t k = 0; k < s.force.size(); ++k) {
    const double a = s.force[k] - s.forceMean, b = s.position[k] - s.positionMean;
    sab += a * b;
    saa += a * a;
    sbb += b * b;
  }
  const double den = std::sqrt(saa * sbb);
  // A zero denominator, as for a single raw sample, gives 0 instead of dividing by zero.
  s.r = den > 0 ? sab / den : 0.0;
  return s;
}

namespace {

// Fits y as a polynomial in x with `terms` coefficients, constant term first. Fewer points than
// terms, arrays of unequal length, a failed solve or a coefficient that is not finite all give an
// empty result, so callers may index up to terms - 1.
std::optional<std::vector<double>> PowerFit(const std::vector<double>& x, const std::vector<double>& y, int terms) {
  if (x.size() < static_cast<size_t>(terms) || x.size() != y.size()) return std::nullopt;
  analysis::TDataFit f;
  f.SetPointCount(static_cast<int32_t>(x.size()));
  f.SetTermCount(terms);
  f.SetBasis(0);
  f.SetX(x);
  f.SetY(y);
  if (!f.Solve()) return std::nullopt;
  std::vector<double> c;
  f.GetCoefficients(c);
  if (c.size() < static_cast<size_t>(terms)) return std::nullopt;
  for (double v : c)
    if (!std::isfinite(v)) return std::nullopt;
  return c;
}

}  // namespace

// Position is the independent variable, so the slope is force per position. dx is where the line
// reaches zero force: b = -1000 and k = 500 give dx = 2.
std::optional<LinearStiffness> FitLinearStiffness(const StiffnessSide& side) {
  auto c = PowerFit(side.position, side.force, 2);
  if (!c) return std::nullopt;
  LinearStiffness r;
  r.b = (*c)[0];
  r.k = (*c)[1];
  r.dx = -r.b / r.k;
  return r;
}

std::optional<std::vector<double>> FitSquareRootStiffness(const StiffnessSide& side) {
  return PowerFit(side.force, side.position, 3);
}

// The constant c[0] drops out in the derivative. With c1 = 0.02, c2 = 0.0004 and f = 10000, the
// slope is 0.0001 + 0.0004 = 0.0005, so the stiffness is 2000. Fewer than three coefficients give
// 0.
double SquareRootStiffness(const std::vector<double>& c, double f) {
  if (c.size() < 3) return 0;
  return 1.0 / (0.5 * c[1] / std::sqrt(f) + c[2]);
}

// Intersects the position range with the positions at which the force lies in fmin..fmax. Example:
// c0 = 1000, c1 = 500 and forces 2000..4000 give 2..6; with positions 3..10 the result is 3..6.
std::optional<std::pair<double, double>> ClipStiffnessLine(double c0, double c1, double smin, double smax,
                                                           double fmin, double fmax) {
  // Written as negated comparisons so that a NaN limit is rejected along with a reversed range.
  if (!(smin <= smax) || !(fmin <= fmax)) return std::nullopt;
  double lo = smin, hi = smax;
  // A level line has no crossing to divide for: it is either inside the force range over the whole
  // position range or misses the box.
  if (c1 == 0) {
    if (c0 < fmin || c0 > fmax) return std::nullopt;
  } else {
    // Positions where the line meets the force range's edges.
    double a = (fmin - c0) / c1, b = (fmax - c0) / c1;
    // A falling line meets fmax at the smaller position, so the two crossings change places.
    if (a > b) std::swap(a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
    if (!(lo <= hi)) return std::nullopt;
  }
  return std::make_pair(lo, hi);
}

// Each pass removes four bytes, so the loop ends. The cut is by bytes, and a shorter name is
// returned whole: "[PI]F1_OS" gives "F1", "[PI]" gives an empty string.
std::string StiffnessShortName(const std::string& curveName) {
  std::string n = curveName;
  for (size_t p; (p = n.find("[PI]")) != std::string::npos;) n.erase(p, 4);
  return n.substr(0, std::min<size_t>(2, n.size()));
}

std::string StiffnessStandName(const std::string& curveName) {
  const std::string two = StiffnessShortName(curveName);
  const auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Two bytes of a code-page name may be one Chinese character: no stand.
  if (two.size() != 2 || !alnum(two[0]) || !alnum(two[1]) || !(digit(two[0]) || digit(two[1]))) return {};
  return two;
}

// Hints are searched in a lower-case copy of the whole name and tested independently, so one name
// may collect several suffixes, in the order os, ds, ws. "F1_OS" with prefix "P" gives "F1Pos".
std::string NameCalc(const std::string& prefix, const std::string& curveName) {
  std::string lower = curveName;
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  std::string r = StiffnessShortName(curveName) + prefix;
  if (lower.find("os") != std::string::npos || lower.find("_o") != std::string::npos) r += "os";
  if (lower.find("ds") != std::string::npos || lower.find("_d") != std::string::npos) r += "ds";
  if (lower.find("ws") != std::string::npos || lower.find("_w") != std::string::npos) r += "ws";
  return r;
}

// Eight placeholders are common to both expressions. The square-root form adds four for each of 15
// numbered rows, 68 in total; the linear form adds 17, 25 in total. For area 3, "<t%d1>" becomes
// "<t31>" and row 2 begins with "<3OS2>".
std::vector<std::string> StiffnessAreaPlaceholders(int area, bool squareRoot) {
  std::vector<std::string> out;
  for (const char* f : {"<z%d>", "<t%d>", "<t%d1>", "<dt%d>", "<%dTB>", "<%dTW>", "<%dBW>", "<%dBB>"})
    out.push_back(Format(f, area));
  if (squareRoot) {
    for (int j = 1; j <= 15; ++j)
      for (const char* f : {"<%dOS%d>", "<%dDS%d>", "<%dK%d>", "<%dDK%d>"}) out.push_back(Format(f, area, j));
  } else {
    for (const char* f : {"<s%d1>", "<s%d2>", "<d%d1>", "<d%d2>", "<k%d1>", "<k%d2>", "<dk%d>", "<sk%d>",
                          "<B%d1>", "<B%d2>", "<dB%d>", "<dx%d1>", "<dx%d2>", "<dDx%d>", "<r%d1>", "<r%d2>",
                          "<dr%d>"})
      out.push_back(Format(f, area));
  }
  return out;
}

// Odd areas stand on the left, even ones on the right, and integer division pairs them into rows:
// areas 3 and 4 both get y = 256, with x = 0 and x = 350.
std::pair<int, int> StiffnessChartOrigin(int area) {
  return {area % 2 == 1 ? 0 : 350, ((area + 1) / 2 - 1) * kStiffnessRowPitch};
}

// A value that DecodeDateTime refuses gives an empty text; StiffnessTimeText does the same.
std::string StiffnessDateText(double t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

std::string StiffnessTimeText(double t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  return buf;
}

}  // namespace zym

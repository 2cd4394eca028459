// The mill stiffness trace report's computations on plain sample arrays: the
// test window of one area, the fits of both sides, the stiffness of the
// square-root expression, the short names and the placeholder lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zym {

inline float StiffnessForceMin = 2500.0f;  // kept for the run; window thread only

// Test window start..end (sample indices). `zeroing` is the Boolean slot's
// samples or empty; c..d the common visible range. Without a window both are 0.
struct StiffnessWindow {
  int32_t start = 0;
  int32_t end = 0;
};
StiffnessWindow FindStiffnessWindow(std::span<const float> f1, std::span<const float> f3,
                                    std::span<const float> zeroing, int32_t c, int32_t d, float forceMin);
// At least seven samples: start < end - 5.
inline bool WindowLongEnough(const StiffnessWindow& w) { return w.start < w.end - 5; }

struct StiffnessSide {
  std::vector<double> force;     // raw, or its square root for the square-root expression
  std::vector<double> position;
  double forceMean = 0, positionMean = 0;  // of the raw values
  float forceMin = 0, forceMax = 0, positionMin = 0, positionMax = 0;
  double r = 0;                  // correlation of the arrays around the raw means
};
// Samples start..end of one side (indices outside either array end the scan).
StiffnessSide CollectStiffnessSide(std::span<const float> force, std::span<const float> position,
                                   const StiffnessWindow& w, bool squareRoot);

// f = c0 + c1 s over one side: k = c1, b = c0, dx = -c0 / c1. Empty when the
// fit is singular.
struct LinearStiffness {
  double k = 0, b = 0, dx = 0;
};
std::optional<LinearStiffness> FitLinearStiffness(const StiffnessSide& side);
// s = c0 + c1 sqrt(f) + c2 f over one side (force holds sqrt f); empty when singular.
std::optional<std::vector<double>> FitSquareRootStiffness(const StiffnessSide& side);
// K(f) = 1 / (0.5 c1 / sqrt f + c2), the inverse of ds/df.
double SquareRootStiffness(const std::vector<double>& c, double f);

// The ends of the line f = c0 + c1 s inside the box smin..smax x fmin..fmax,
// as positions s1 <= s2; empty when the line misses the box.
std::optional<std::pair<double, double>> ClipStiffnessLine(double c0, double c1, double smin, double smax,
                                                           double fmin, double fmax);

// First two characters of the name without "[PI]", the prefix, then "os",
// "ds", "ws" by the name's hints.
std::string NameCalc(const std::string& prefix, const std::string& curveName);
// First two characters of the name without "[PI]".
std::string StiffnessShortName(const std::string& curveName);
// The stand a force signal's name begins with, as the plant names them (its
// first two characters without "[PI]": a letter or digit each, one a digit,
// such as F1 or S7); empty when the name begins otherwise (a Chinese name,
// "FcyOs").
std::string StiffnessStandName(const std::string& curveName);

// Every placeholder of area n (1..8) for the expression; all of them are
// emptied for an area without a result before its own values are set.
std::vector<std::string> StiffnessAreaPlaceholders(int area, bool squareRoot);
// Each stand's chart: a band for the force axis's title, the 300 x 200
// chart under it and two lines of equations below (about 250 pixels in
// all); two charts a row, four rows in the 650 x 1024 picture.
constexpr int kStiffnessTitleBand = 18;
constexpr int kStiffnessRowPitch = 256;
// The top-left corner of area n's (1..8) chart with its band.
std::pair<int, int> StiffnessChartOrigin(int area);

// "yyyy-mm-dd" and "hh:mm:ss" of a date-time.
std::string StiffnessDateText(double t);
std::string StiffnessTimeText(double t);

}  // namespace zym

// The computations behind the oil-film windows, without widgets: the nine-term
// film fit of a stand's theory table, the stretch and stiffness curves of the
// stretch form with their mark report, and the surface fit of three recorded
// curves with the theory grid it writes back into a stand's file.
//
// A failed solve writes nothing: the fit rows, the actual film and the theory
// grid stay as they were, so a singular table cannot leave half-eliminated
// numbers in a file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/analysis/oil_film.h"

namespace zym::analysis {

// ---------------------------------------------------------------- film fit

// Coefficients c1..c9 of f(X, Y) = c1 + c2*X + c3*Y + c4*X^2 + c5*X*Y + c6*Y^2
// + c7*X^2*Y + c8*X*Y^2 + c9*X^2*Y^2.
using NineTerms = std::array<double, 9>;

// The polynomial in single precision (the film form evaluates so).
float NineTermValueF(const NineTerms& c, float x, float y);

// Fits the theory film of `t` over X = force^e (single precision), Y = speed,
// then fills FitFilm, rewrites the [Fit] rows "o0".. of the stand's file in
// `folder` (keys o0..o19 removed first, one atomic write) and refits
// ActualFilm. The formula goes into *formula ("o" = f("F", "w")). False when
// the table is empty or the solver fails; nothing is then changed.
bool FitOilFilm(TOilFilmTables& t, float e, const std::string& folder, std::string* formula,
                NineTerms* coef = nullptr);

// ------------------------------------------------------ stretch and stiffness

enum class StretchSide : int { Os = 0, Ds = 1, Both = 2 };
enum class StretchKind : int { Stretch = 0, Stiffness = 1 };

struct CurvePoint {
  double x = 0, y = 0;
  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

// The measured halves of one stand and the side's table values.
struct StandCurveData {
  std::vector<CurvePoint> rise, drop;  // force rise (first Npos div 2), drop
  std::array<double, 3> coef{};        // the side's stretch coefficients
  float step = 500;                    // kN between the drawn fit points
  std::string sideName;                // "Os", "Ds", "Os+Ds"
  float factor = 0.5f;                 // force factor of the mark report
};

StandCurveData StandCurves(const TOilFilmTables& t, StretchSide side, StretchKind kind);

// The coefficient edits' texts: "%.9f" of c0, c1, 2*c1, c2, c2*sqrt(2).
struct CoefficientTexts {
  std::string c0, c1, c1a, c2, c2a;
};
CoefficientTexts CoefficientEditTexts(const std::array<double, 3>& c);

// Reads the three edits strictly (blanks around allowed); reading stops at
// the first text that is not a number, which and all after it read 0.
std::array<float, 3> ReadCoefficients(std::string_view c0, std::string_view c1, std::string_view c2);

struct StretchLine {
  std::vector<CurvePoint> fit;       // the points of the fitted curve
  std::vector<std::string> memo;     // lines added to the report
  bool flat = false;                 // guard points were added
};

// Draw line: the 25 fit points at i*step (with guard points for a flat
// curve) and the report of the stand's marks, which fills MarkStretch and
// MarkStiffness. Without a measured position the film of a mark is not a
// number (there is no measured speed to read it at).
StretchLine DrawStretchLine(TOilFilmTables& t, int stand, const StandCurveData& data, StretchKind kind,
                            const std::array<float, 3>& c);

// ------------------------------------------------------------ surface fit

// Power(base, e): 1 for e = 0, 0 for base 0 and e > 0, the product for an
// integral e (negative bases allowed), else exp(e * ln base).
double SurfacePower(double base, double e);

struct SurfaceTransforms {
  float ExpX = 1, ExpY = 1, ExpZ = 1;
  float OffsetX = 0, OffsetY = 0, OffsetZ = 0;
  friend bool operator==(const SurfaceTransforms&, const SurfaceTransforms&) = default;
};

struct SurfaceSamples {
  std::vector<float> XData, YData, ZData;
  int32_t FirstIndex = 0, LastIndex = -1;
  double XMax = 0, XMin = 0, YMax = 0, YMin = 0, ZMax = 0, ZMin = 0;
};

// Fits `coef` to samples first..last in transformed variables: X', Z'
// rounded to single, Y' in double, the 9 x 9 normal system from zero. The
// formula ("Y" = f("X", "Z")) goes into *formula. False (coef unchanged) when
// there is no sample in the range or the solver fails.
bool FitSurface(const SurfaceSamples& s, int32_t first, int32_t last, const SurfaceTransforms& tr,
                NineTerms& coef, std::string* formula);

// f(X, Z) + add with single arguments, rounded to single.
float SurfaceValue(const NineTerms& coef, float x, float z, float add);

// The fitted y at a recorded x, z: back through the Y transform.
double FittedSurfaceY(const NineTerms& coef, const SurfaceTransforms& tr, double x, double z);

// The calculated grid of the surface view.
struct SurfaceGridRequest {
  int32_t Nf = 10, Nw = 20;
  double x1 = 5000, x2 = 40000, z1 = 4.5, z2 = 40;
  bool offsetPoint = true;
  double xmin = 40000, zmin = 4.5;  // the offset point
  friend bool operator==(const SurfaceGridRequest&, const SurfaceGridRequest&) = default;
};

// Whether the grid can be computed: counts 5..300, a finite non-zero zmin,
// offset ratio and ExpY.
bool SurfaceGridUsable(const SurfaceGridRequest& g, const SurfaceTransforms& tr);

struct SurfaceGrid {
  std::vector<double> X, Z;               // Nf and Nw grid values
  std::vector<std::vector<double>> v;     // [r][i]
  std::vector<double> rowOffset;          // per row
  double minimum = 1e31, maximum = -1e31;
};

// The fitted surface over the grid, evaluated in transformed variables and
// returned through the Y transform; each row shifted by its value at
// (Xr, Xr / q) when the offset point is on.
SurfaceGrid CalculateSurfaceGrid(const NineTerms& coef, const SurfaceTransforms& tr, const SurfaceGridRequest& g);

// Writes the [Theory] part of the grid (at most 20 x 20) into the stand's
// file "F<stand>OilFilm.csv" in `folder` in one atomic batch: Nf, Nw, f, w,
// rows o0.. after removing o0..o300. False when the file cannot be written.
bool WriteSurfaceTheory(const std::string& folder, int stand, const SurfaceGrid& grid, std::string_view xUnit,
                        std::string_view yUnit, std::string_view zUnit);

// The stand named by curve 1: its highest digit, else `current`.
int StandFromCurveName(std::string_view name, int current);

}  // namespace zym::analysis

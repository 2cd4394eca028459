// The engine, the solvers, the stretch fit and the interpolation against
// values computed by numpy and scipy (gen_reference.py; its output is the
// committed reference_data.inc).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <cmath>
#include <vector>

#include "client/analysis/curve_fit.h"
#include "client/analysis/data_fit.h"
#include "client/analysis/gauss_least_squares.h"
#include "client/analysis/oil_film.h"
#include "client/analysis/oil_film_fits.h"
#include "client/analysis/spc.h"
#include "common/client/language_texts.h"
#include "common/client/private_profile.h"
#include "message_recorder.h"

namespace zym::analysis {
namespace {

// This and the structs below have to come before reference_data.inc, whose tables are read through
// them.
struct FitReference {
  int code;
  int terms;
  std::vector<double> x, y, coefficients;
};
struct SolveReference {
  std::vector<double> a, b, x, inverse;  // 9 x 9 row by row
};
struct StretchReference {
  std::vector<double> forces, stretches, coefficients;
};
// Kept in double; the test narrows force and speed to float, as OilFilmInterpolate is called with
// floats.
struct InterpolationReference {
  double force, speed, film;
};
struct SpcReference {
  std::vector<float> samples;
  int width, n, g;
  double mean, rBar, sigma, rMax;
  // firstMeans holds only the leading subgroup means, so its length, not the number of subgroups,
  // bounds the comparison.
  std::vector<double> firstMeans, bins;
};

#include "reference_data.inc"

// Largest magnitude in a vector, used to turn a relative tolerance into an absolute one. For {2,
// -500} it is 500, so 1e-8 allows an error of 5e-6 on both entries; a tiny entry need not match to
// its own relative precision. The floor keeps the tolerance above zero when all entries are zero.
double Scale(const std::vector<double>& v) {
  double m = 0;
  for (double d : v) m = std::max(m, std::fabs(d));
  return std::max(m, 1e-300);
}

TEST(Reference, LeastSquaresFitsOfEveryBasis) {
  for (const FitReference& r : kFitReferences) {
    SCOPED_TRACE(::testing::Message() << "basis " << r.code << ", " << r.terms << " terms");
    TDataFit fit;
    // Term count, basis and both data columns are all in place before Solve, and each reference
    // gets a new object, so nothing carries over from the basis before.
    fit.SetTermCount(r.terms);
    fit.SetBasis(static_cast<uint8_t>(r.code));
    fit.SetX(r.x);
    fit.SetY(r.y);
    ASSERT_TRUE(fit.Solve());
    TArray1d c;
    fit.GetCoefficients(c);
    // Stops here on a wrong length, because the loop below indexes both vectors by c.size().
    ASSERT_EQ(c.size(), r.coefficients.size());
    const double scale = Scale(r.coefficients);
    for (std::size_t j = 0; j < c.size(); ++j) EXPECT_NEAR(c[j], r.coefficients[j], 1e-8 * scale) << j;
  }
}

TEST(Reference, NineByNineSystems) {
  for (const SolveReference& r : kSolveReferences) {
    // Gauss-Jordan over 1-based arrays: solution and inverse.
    TMatrx2d A(10, TArray1d(10, 0.0));
    TArray1d b(10, 0.0);
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) A[i + 1][j + 1] = r.a[i * 9 + j];
      b[i + 1] = r.b[i];
    }
    // Works in place: afterwards A holds the inverse and b the solution. The second solver
    // therefore cannot reuse them and gets fresh copies of the system.
    ASSERT_TRUE(GaussLeastSquares(A, 9, b, nullptr, "o", "F", "w"));
    const double xs = Scale(r.x), is = Scale(r.inverse);
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(b[i + 1], r.x[i], 1e-12 * xs);
      for (int j = 0; j < 9; ++j) EXPECT_NEAR(A[i + 1][j + 1], r.inverse[i * 9 + j], 1e-12 * is);
    }
    // The engine's elimination over 0-based arrays.
    TMatrx2d A0(9, TArray1d(9));
    for (int i = 0; i < 9; ++i) {
      for (int j = 0; j < 9; ++j) A0[i][j] = r.a[i * 9 + j];
    }
    // The reference is const and the elimination takes its own arrays; the solution arrives in x0,
    // not in b0.
    TArray1d b0 = r.b, x0(9);
    ASSERT_TRUE(GaussElimination(A0, b0, x0));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(x0[i], r.x[i], 1e-12 * xs);
  }
}

TEST(Reference, StretchCurvesOfAnyNumberOfPositions) {
  for (const StretchReference& r : kStretchReferences) {
    SCOPED_TRACE(r.forces.size());
    TOilFilmTables t;
    t.ActualCount = static_cast<int32_t>(r.forces.size());
    t.ResizeActual(t.ActualCount);
    for (std::size_t i = 0; i < r.forces.size(); ++i) {
      // Only one force of this side and its position are filled, so with no film the position
      // equals the stretch and the points are fitted as given.
      t.StrFrDs[i] = r.forces[i];
      t.PosDs[i] = r.stretches[i];
    }
    FitStretchCurve(t, 1);
    for (int j = 0; j < 3; ++j) {
      // Each coefficient is held to its own size and not to the largest of the three, so an error
      // in a small one cannot hide behind a big one.
      EXPECT_NEAR(t.StretchCoefDs[j], r.coefficients[j], 1e-8 * std::fabs(r.coefficients[j])) << j;
    }
  }
}

TEST(Reference, FilmInterpolationInsideAndOutsideTheGrid) {
  TOilFilmTables t;
  const std::size_t nf = std::size(kGridForces), nw = std::size(kGridSpeeds);
  t.TheoryForceCount = static_cast<int32_t>(nf);
  t.TheorySpeedCount = static_cast<int32_t>(nw);
  t.TheoryForces.assign(std::begin(kGridForces), std::end(kGridForces));
  t.TheorySpeeds.assign(std::begin(kGridSpeeds), std::end(kGridSpeeds));
  t.TheoryFilm.assign(nf, std::vector<double>(nw));
  for (std::size_t i = 0; i < nf; ++i) {
    // The reference film is one flat list, force by force: with nw speeds, row 1 begins at index
    // nw.
    for (std::size_t j = 0; j < nw; ++j) t.TheoryFilm[i][j] = kGridFilm[i * nw + j];
  }
  for (const InterpolationReference& r : kInterpolationReferences) {
    const float got = OilFilmInterpolate(t, static_cast<float>(r.force), static_cast<float>(r.speed));
    // Absolute below a film of 1, relative above it. The result is a float with about seven
    // digits, and values extrapolated far outside the grid can grow large.
    EXPECT_NEAR(got, r.film, 1e-6 * std::max(1.0, std::fabs(r.film))) << r.force << ", " << r.speed;
  }
}

TEST(Reference, GridFitHermiteItemOnCubeData) {
  InitLanguageTexts();
  GridFitInput in;
  for (double x : kHermiteCubeX) {
    in.x.push_back(static_cast<float>(x));
    // Cubes lie in the span of four Hermite terms, H0 to H3, so the fit can follow the data
    // closely, and the H3 term has to appear in the formula.
    in.y.push_back(static_cast<float>(x * x * x));
  }
  in.terms = "4";
  in.item = 1;  // "Hermite"
  const GridFitOutcome out = GridFit(0, in);
  ASSERT_TRUE(out.fitted);
  ASSERT_EQ(out.coefficients.size(), 4u);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(out.coefficients[j], kHermiteCubeCoefficients[j], 1e-9) << j;
  // A search backwards from position 0 can match only there, so this tests that the text starts
  // with "y = ".
  EXPECT_EQ(out.formula.rfind("y = ", 0), 0u);
  EXPECT_NE(out.formula.find("*H3(x)"), std::string::npos) << out.formula;
}

TEST(Reference, SpcAgainstNumpy) {
  const PpmTableRows ppm = MakePpmTable();
  for (const SpcReference& ref : kSpcReferences) {
    SpcResults r;
    SpcInputs in;
    in.signalValid = true;
    in.samples = ref.samples;
    in.first = 0;
    // The last index is included in the range, hence the - 1.
    in.last = static_cast<int32_t>(ref.samples.size()) - 1;
    in.target = "50";
    in.upper = "62";
    in.lower = "38";
    in.chartWidth = ref.width;
    const SpcMemo memo = SPCCalc(r, in, ppm);
    ASSERT_EQ(memo.labels.size(), 27u);
    EXPECT_EQ(r.n, ref.n);
    EXPECT_EQ(r.g, ref.g);
    EXPECT_NEAR(r.grandMean, ref.mean, 1e-9);
    EXPECT_NEAR(r.rBar, ref.rBar, 1e-9);
    EXPECT_NEAR(r.sigma, ref.sigma, 1e-9);
    EXPECT_EQ(r.rMax, static_cast<float>(ref.rMax));
    for (std::size_t i = 0; i < ref.firstMeans.size(); ++i) EXPECT_NEAR(r.xBar[i], ref.firstMeans[i], 1e-9);
    // The sizes must agree before the loop reads r.bins at every reference index.
    ASSERT_EQ(r.binCount, ref.bins.size());
    for (std::size_t l = 0; l < ref.bins.size(); ++l) EXPECT_NEAR(r.bins[l], ref.bins[l], 1e-3) << l;
    // Two estimates of spread are in play: the mean range divided by d2 for the subgroup size goes
    // into Cp and Cpk, the overall sigma into Pp and Ppk. The 24 is the width between the limits,
    // 62 - 38.
    const double sd = ref.rBar / kSpcd2[ref.n];
    EXPECT_NEAR(r.Cp, 24.0 / (6.0 * sd), 1e-5);
    EXPECT_NEAR(r.Pp, 24.0 / (6.0 * ref.sigma), 1e-5);
    // The nearer limit decides: with a mean of 52 the distances are 10 and 14, and 10 is divided
    // by three deviations.
    EXPECT_NEAR(r.Cpk, std::min(62.0 - ref.mean, ref.mean - 38.0) / (3.0 * sd), 1e-5);
    EXPECT_NEAR(r.Ppk, std::min(62.0 - ref.mean, ref.mean - 38.0) / (3.0 * ref.sigma), 1e-5);
  }
}


// The film fit of a stand: FitFilm and the [Fit] rows of the stand's file
// against lstsq on the 9-column design (rows carry 5 decimals).
TEST(Reference, OilFilmFitOfATheoryTable) {
  char pattern[] = "/tmp/zym-filmfit.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const int nf = static_cast<int>(std::size(kFilmFitForces)), nw = static_cast<int>(std::size(kFilmFitSpeeds));
  TOilFilmTables t;
  // Decides the file name, which is opened below as F2OilFilm.csv.
  t.CurrentStand = 2;
  t.TheoryForceCount = nf;
  t.TheorySpeedCount = nw;
  t.ResizeTheory(nf, nw);
  for (int i = 0; i < nf; ++i) t.TheoryForces[i] = kFilmFitForces[i];
  for (int j = 0; j < nw; ++j) t.TheorySpeeds[j] = kFilmFitSpeeds[j];
  for (int i = 0; i < nf; ++i) {
    for (int j = 0; j < nw; ++j) t.TheoryFilm[i][j] = kFilmFitTable[i * nw + j];
  }
  std::string formula;
  // Has to exist before the fit is called, so that a message box raised during it is recorded; a
  // good fit raises none.
  MessageRecorder boxes;
  ASSERT_TRUE(FitOilFilm(t, static_cast<float>(kFilmFitExponent), dir.string(), &formula));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(formula.rfind("o = ", 0), 0u) << formula;
  std::ifstream in(dir / "F2OilFilm.csv", std::ios::binary);
  // The braces matter: with parentheses around the two iterators this line could be read as a
  // function declaration.
  const PrivateProfile ini(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  for (int i = 0; i < nf; ++i) {
    const auto row = ini.Find("Fit", "o" + std::to_string(i));
    ASSERT_TRUE(row.has_value()) << i;
    std::vector<double> values;
    // A row looks like ",0.10000,0.20000,mm". Starting at 1 skips the empty first field, each
    // further comma closes a number, and at ends on the unit, which is compared after the loop.
    std::size_t at = 1;
    while (at < row->size()) {
      const std::size_t comma = row->find(',', at);
      if (comma == std::string::npos) break;
      values.push_back(std::stod(row->substr(at, comma - at)));
      at = comma + 1;
    }
    EXPECT_EQ(row->substr(at), "mm");
    ASSERT_EQ(values.size(), static_cast<std::size_t>(nw));
    for (int j = 0; j < nw; ++j) {
      const double ref = kFilmFitFitted[i * nw + j];
      EXPECT_NEAR(t.FitFilm[i][j], ref, 1e-6) << i << "," << j;
      // Rounding to five decimals moves a value by up to 5e-6, and the fit itself is allowed 1e-6
      // on top, as in the line above.
      EXPECT_NEAR(values[j], ref, 5e-6 + 1e-6) << i << "," << j;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Reference, SurfaceFitWithDefaultTransforms) {
  SurfaceSamples s;
  s.XData.assign(std::begin(kSurfaceX), std::end(kSurfaceX));
  s.YData.assign(std::begin(kSurfaceY), std::end(kSurfaceY));
  s.ZData.assign(std::begin(kSurfaceZ), std::end(kSurfaceZ));
  const int n = static_cast<int>(s.XData.size());
  NineTerms coef{};
  std::string formula;
  // The range is given by its first and last index, both included. X and Z are the inputs and Y
  // the value being fitted.
  ASSERT_TRUE(FitSurface(s, 0, n - 1, SurfaceTransforms{}, coef, &formula));
  EXPECT_EQ(formula.rfind("Y = ", 0), 0u) << formula;
  EXPECT_NE(formula.find('X'), std::string::npos);
  EXPECT_NE(formula.find('Z'), std::string::npos);
  for (int k = 0; k < n; ++k) {
    // Compares the fitted heights, not the nine coefficients. Both ways of evaluating must give
    // the same height, with the default transforms passed to the second just as they were to the
    // fit.
    EXPECT_NEAR(SurfaceValue(coef, s.XData[k], s.ZData[k], 0), kSurfaceFitted[k], 1e-6) << k;
    EXPECT_NEAR(FittedSurfaceY(coef, SurfaceTransforms{}, s.XData[k], s.ZData[k]), kSurfaceFitted[k], 1e-6) << k;
  }
}

}  // namespace
}  // namespace zym::analysis

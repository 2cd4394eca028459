/*
 * Tests a least-squares engine from its settings down to its linear solver. TDataFit takes a term
 * count, a basis code and X and Y lists; Solve forms normal equations from the basis values, and
 * GaussElimination turns them into coefficients. The tests set the basis before X, because for
 * codes 2 and 3 the stored X is rescaled. Solve reports failure through its return value, and a
 * singular system also raises a message box, which a MessageRecorder built beforehand catches. The
 * basis functions are checked apart from the engine, by known values, by identities and against
 * the one-pass vector.
 */
#include "client/analysis/data_fit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "message_recorder.h"

namespace zym::analysis {
namespace {

using ::testing::ElementsAre;

// u is on the scale of the stored X, so callers pass fit.X()[k] and not the raw x, which differs
// for the rescaled bases.
double Evaluate(const TDataFit& fit, double u) {
  double y = 0;
  for (std::size_t j = 0; j < fit.Coefficients().size(); ++j) y += fit.Coefficients()[j] * fit.BasisFunc()(static_cast<int32_t>(j), u);
  return y;
}

// A new engine already holds one point at (0, 0), so its array sizes cannot tell whether data was
// given; the set flags do.
TEST(DataFit, FreshEngine) {
  TDataFit fit;
  EXPECT_EQ(fit.TermCount(), 1);
  EXPECT_EQ(fit.PointCount(), 1);
  EXPECT_EQ(fit.X(), TArray1d{0.0});
  EXPECT_EQ(fit.Y(), TArray1d{0.0});
  EXPECT_FALSE(fit.XSet() || fit.YSet() || fit.Ready());
  EXPECT_EQ(fit.BasisCode(), 0);
  EXPECT_EQ(fit.BasisFunc(), &PowerBasis);
  EXPECT_EQ(fit.DerivativeFunc(), &PowerBasisDerivative);
}

TEST(DataFit, SolveBeforeDataDoesNothing) {
  MessageRecorder boxes;
  TDataFit fit;
  fit.SetX({1, 2, 3});  // no Y yet
  EXPECT_FALSE(fit.Solve());
  // GetCoefficients replaces the caller's array, size included: three sevens become the single
  // zero of a one-term engine.
  TArray1d c{7, 7, 7};
  fit.GetCoefficients(c);
  EXPECT_EQ(c, TArray1d{0.0});
  EXPECT_TRUE(boxes.boxes.empty());
}

// The one basis function is x^0 = 1, so the normal equation is 4 * c = 2 + 4 + 9 + 1 = 16 and c =
// 4, whatever X holds.
TEST(DataFit, OnePowerTermGivesTheMean) {
  TDataFit fit;
  fit.SetPointCount(4);
  fit.SetX({1, 2, 3, 4});
  fit.SetY({2, 4, 9, 1});
  ASSERT_TRUE(fit.Solve());
  EXPECT_DOUBLE_EQ(fit.Coefficients()[0], 4.0);
}

// Five terms on five distinct points leave no residual, so the fitted curve must pass through the
// points in whichever basis it is written.
TEST(DataFit, AsManyTermsAsPointsInterpolates) {
  for (uint8_t code = 0; code <= 3; ++code) {
    SCOPED_TRACE(static_cast<int>(code));
    TDataFit fit;
    fit.SetTermCount(5);
    fit.SetBasis(code);
    const TArray1d x = {-1.5, -0.25, 0.5, 1.0, 2.0}, y = {3, -1, 2, 0.5, 4};
    fit.SetX(x);
    fit.SetY(y);
    ASSERT_TRUE(fit.Solve());
    for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(Evaluate(fit, fit.X()[k]), y[k], 1e-9);
  }
}

// Systems whose elimination meets an exact zero pivot: one box, a failed
// Solve and the coefficients as they were.
TEST(DataFit, SingularSystemsShowOneBoxAndKeepTheCoefficients) {
  struct Case {
    const char* what;
    TArray1d x;
  } const cases[] = {
      {"every x at 0: column 1 is zero", {0, 0, 0}},
      {"three points at x = 2: the last pivot cancels", {2, 2, 2}},
  };
  // With x = 2 throughout, the matrix is {{3, 6}, {6, 12}}. The row of 6 moves up, the factor is
  // 0.5 and the last pivot is 6 - 0.5 * 12, exactly 0. Small whole numbers keep that cancellation
  // free of rounding.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageRecorder boxes;
    TDataFit fit;
    fit.SetTermCount(2);
    fit.SetX(c.x);
    fit.SetY({1, 2, 3});
    EXPECT_FALSE(fit.Solve());
    EXPECT_EQ(fit.Coefficients(), (TArray1d{0, 0}));
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"There is no solution!!!"});
    EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Information);
  }
}

TEST(DataFit, LegendreAndChebyshevMapXOntoMinusOneToOne) {
  for (uint8_t code : {2, 3}) {
    TDataFit fit;
    fit.SetBasis(code);
    // The smallest x goes to -1 and the largest to 1: 20 becomes 2 * (20 - 10) / (30 - 10) - 1 =
    // 0. XMin and XMax keep the raw range, which a caller needs to map another x the same way.
    fit.SetX({10, 20, 30});
    EXPECT_THAT(fit.X(), ElementsAre(-1.0, 0.0, 1.0));
    EXPECT_EQ(fit.XMin(), 10);
    EXPECT_EQ(fit.XMax(), 30);
    EXPECT_TRUE(fit.XSet());
  }
  TDataFit powers;  // the other bases keep x
  powers.SetX({10, 20, 30});
  EXPECT_THAT(powers.X(), ElementsAre(10.0, 20.0, 30.0));
  EXPECT_EQ(powers.XMax(), 30);
}

// Equal x values have no width to divide by, so the mapping cannot be done. Y is set first to show
// that its flag is dropped too; Solve then stops for lack of data, without a box.
TEST(DataFit, EqualXWithANormalisedBasisClearsTheFlags) {
  MessageRecorder boxes;
  TDataFit fit;
  fit.SetBasis(2);
  fit.SetY({1, 2, 3});
  fit.SetX({5, 5, 5});
  EXPECT_FALSE(fit.XSet() || fit.YSet() || fit.Ready());
  EXPECT_FALSE(fit.Solve());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(DataFit, PrepareXWithoutXRaisesItsMessage) {
  TDataFit fit;
  try {
    fit.PrepareX();
    FAIL() << "no error";
  } catch (const EDataFitError& e) {
    // GBK bytes of the Chinese text, X in the middle.
    const std::string text = e.what();
    // Sizes and offsets are in bytes, since what() returns GBK text in which a Chinese character
    // takes two bytes and X takes one.
    EXPECT_EQ(text.size(), 41u);
    EXPECT_EQ(text.substr(0, 2), "\xd7\xd4");
    EXPECT_EQ(text[10], 'X');
  }
}

// The point count follows the list set last. Growing from 10 to 12 keeps the ten x values, fills
// the new places with 0 and leaves X marked as set, so the fit would include two points at x = 0.
TEST(DataFit, ListsOfAnotherLengthChangeThePointCount) {
  TDataFit fit;
  fit.SetX(TArray1d(10, 1.0));
  fit.SetY(TArray1d(12, 2.0));
  EXPECT_EQ(fit.PointCount(), 12);
  ASSERT_EQ(fit.X().size(), 12u);
  EXPECT_EQ(fit.X()[9], 1.0);
  EXPECT_EQ(fit.X()[10], 0.0);
  EXPECT_EQ(fit.X()[11], 0.0);
  EXPECT_TRUE(fit.Ready());
}

TEST(DataFit, RefusedSettingsChangeNothing) {
  TDataFit fit;
  // Code 3 is set first so that a refused code 4 falling back to the default 0 would be noticed.
  fit.SetBasis(3);
  fit.SetBasis(4);
  EXPECT_EQ(fit.BasisCode(), 3);
  EXPECT_EQ(fit.BasisFunc(), &ChebyshevBasis);
  fit.SetTermCount(0);
  fit.SetPointCount(-2);
  fit.SetX({});
  EXPECT_EQ(fit.TermCount(), 1);
  EXPECT_EQ(fit.PointCount(), 1);
  EXPECT_FALSE(fit.XSet());
}

// The Hermite functions are the physicists' kind: H2 = 4x^2 - 2 gives -1 at 0.5 and H3 = 8x^3 -
// 12x gives 1 - 6 = -5. The power basis takes 0^0 as 1, which the constant term needs at x = 0.
TEST(Basis, KnownValues) {
  struct Case {
    BasisFunction f;
    int32_t i;
    double x, want;
  } const cases[] = {
      {HermiteBasis, 0, 0.5, 1},    {HermiteBasis, 1, 0.5, 1},     {HermiteBasis, 2, 0.5, -1},
      {HermiteBasis, 3, 0.5, -5},   {LegendreBasis, 2, 0.5, -0.125}, {ChebyshevBasis, 3, 0.5, -1},
      {PowerBasis, 3, 2, 8},        {PowerBasis, 0, 0, 1},         {PowerBasisDerivative, 3, 2, 12},
      {PowerBasisDerivative, 0, 2, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.f(c.i, c.x), c.want) << c.i << " at " << c.x;
  // A negative exponent yields 1, not the reciprocal 1/9.
  EXPECT_EQ(RaiseToIntPower(3, -2), 1);
  // An unknown code gives a null pointer, so a caller must check before calling through it.
  EXPECT_EQ(BasisByCode(4), nullptr);
  EXPECT_EQ(BasisDerivativeByCode(1), &HermiteBasisDerivative);
}

// The one-pass vector is what the engine sums; it must be the single-degree
// functions bit for bit.
TEST(Basis, VectorMatchesTheSingleDegreeFunctions) {
  for (uint8_t code = 0; code <= 3; ++code) {
    for (double x : {-1.7, -0.3, 0.0, 0.5, 0.9, 2.25}) {
      double v[20];
      BasisValues(code, x, 20, v);
      // There is no tolerance here: a recurrence rearranged in just one of the two places could
      // round differently and fail.
      for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(v[i], BasisByCode(code)(i, x)) << int(code) << " " << i << " " << x;
    }
  }
}

// Derivatives against the textbook identities H'n = 2n H(n-1),
// (1 - x^2) P'n = n (P(n-1) - x Pn), (1 - x^2) T'n = n (T(n-1) - x Tn).
TEST(Basis, DerivativesFollowTheTextbookIdentities) {
  // Degrees start at 1 because the identities refer to degree n - 1; degree 0 is checked on its
  // own below the loop.
  for (int n = 1; n <= 10; ++n) {
    for (double x : {-0.8, -0.1, 0.35, 0.7}) {
      // The leading Hermite coefficient is 2^n, so the permitted error grows with it.
      EXPECT_NEAR(HermiteBasisDerivative(n, x), 2 * n * HermiteBasis(n - 1, x), 1e-9 * std::pow(2.0, n) * n * 100);
      EXPECT_NEAR((1 - x * x) * LegendreBasisDerivative(n, x), n * (LegendreBasis(n - 1, x) - x * LegendreBasis(n, x)), 1e-12 * n * n);
      EXPECT_NEAR((1 - x * x) * ChebyshevBasisDerivative(n, x), n * (ChebyshevBasis(n - 1, x) - x * ChebyshevBasis(n, x)), 1e-12 * n * n);
      EXPECT_NEAR(PowerBasisDerivative(n, x), n * std::pow(x, n - 1), 1e-14);
    }
  }
  EXPECT_EQ(HermiteBasisDerivative(0, 0.3), 0);
  EXPECT_EQ(HermiteBasisDerivative(1, 0.3), 2);
  EXPECT_EQ(LegendreBasisDerivative(1, 0.3), 1);
  EXPECT_EQ(ChebyshevBasisDerivative(1, 0.3), 1);
}

// Basis values evaluated once per point must still give the defined sums:
// every entry formed by itself, over the points in ascending order.
TEST(DataFit, NormalEquationsAreTheDefinedSumsBitForBit) {
  TArray1d x, y;
  for (int k = 0; k < 37; ++k) {
    x.push_back(std::sin(k * 1.3) * 2.5);
    y.push_back(std::cos(k * 0.7));
  }
  for (uint8_t code = 0; code <= 3; ++code) {
    TDataFit fit;
    fit.SetTermCount(12);
    fit.SetBasis(code);
    fit.SetX(x);
    fit.SetY(y);
    TMatrx2d A;
    TArray1d b;
    fit.BuildNormalEquations(A, b);
    const BasisFunction phi = fit.BasisFunc();
    for (int i = 0; i < 12; ++i) {
      double bi = 0;
      // Floating-point addition depends on its order, so summing the points in another order could
      // change the last bits. The stored X is read because codes 2 and 3 have rescaled it.
      for (std::size_t k = 0; k < fit.X().size(); ++k) bi += phi(i, fit.X()[k]) * fit.Y()[k];
      EXPECT_EQ(b[i], bi) << int(code) << " " << i;
      for (int j = 0; j < 12; ++j) {
        double aij = 0;
        for (double xk : fit.X()) aij += phi(i, xk) * phi(j, xk);
        EXPECT_EQ(A[i][j], aij) << int(code) << " " << i << " " << j;
      }
    }
  }
}

// Pivots are compared by magnitude, and a tie does not swap rows. With 1 kept on top, the second
// row becomes 3 * x1 = 6, giving x1 = 2 and x0 = 5 - 2 * 2 = 1.
TEST(GaussElimination, EqualPivotsKeepTheUpperRow) {
  TMatrx2d A = {{1, 2}, {-1, 1}};
  TArray1d b = {5, 1}, x(2);
  ASSERT_TRUE(GaussElimination(A, b, x));
  EXPECT_EQ(A[0], (TArray1d{1, 2}));  // no exchange
  EXPECT_EQ(b[0], 5);
  EXPECT_DOUBLE_EQ(x[0], 1);
  EXPECT_DOUBLE_EQ(x[1], 2);
}

TEST(GaussElimination, LargerPivotBelowIsExchanged) {
  TMatrx2d A = {{1, 2}, {-3, 1}};
  TArray1d b = {5, -1}, x(2);
  ASSERT_TRUE(GaussElimination(A, b, x));
  // Elimination works in the caller's arrays, so the exchanged row stays visible in A afterwards.
  EXPECT_EQ(A[0], (TArray1d{-3, 1}));
  EXPECT_DOUBLE_EQ(x[0], 1);
  EXPECT_DOUBLE_EQ(x[1], 2);
}

// First x is too short for a 2 x 2 system, then A is too small for b. Both are refused before x is
// written, with one box per call.
TEST(GaussElimination, WrongShapesShowDataEnterError) {
  MessageRecorder boxes;
  TMatrx2d A = {{1, 0}, {0, 1}};
  TArray1d b = {1, 2}, x = {9};
  EXPECT_FALSE(GaussElimination(A, b, x));
  EXPECT_EQ(x, TArray1d{9});
  TMatrx2d small = {{1}};
  TArray1d x2(2, 9.0);
  EXPECT_FALSE(GaussElimination(small, b, x2));
  EXPECT_EQ(x2, (TArray1d{9, 9}));
  ASSERT_EQ(boxes.Texts(), (std::vector<std::string>{"Data Enter Error!", "Data Enter Error!"}));
  EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Error);
}

}  // namespace
}  // namespace zym::analysis

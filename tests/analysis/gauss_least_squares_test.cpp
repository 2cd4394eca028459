/*
 * Tests an in-place solver for square systems whose arrays count from 1. On success b holds the
 * solution, A holds the inverse and, if a string was passed, the nine-term formula is written to
 * it. Pivots are searched across rows and columns, so the result has to be put back in order at
 * the end. A singular matrix returns false with a message box and may leave b changed, whereas an
 * unacceptable count or array size returns false silently and touches nothing.
 */
#include "client/analysis/gauss_least_squares.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_recorder.h"

namespace zym::analysis {
namespace {

// A 1-based n x n matrix (row 0 and column 0 unused) from 0-based rows.
TMatrx2d OneBased(const std::vector<TArray1d>& rows) {
  // One extra row and column give room for indices 1 to n; index 0 stays zero.
  TMatrx2d A(rows.size() + 1, TArray1d(rows.size() + 1, 0.0));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) A[r + 1][c + 1] = rows[r][c];
  }
  return A;
}

TEST(GaussLeastSquares, SolvesAndLeavesTheInverse) {
  TMatrx2d A = OneBased({{2, 1}, {1, 3}});
  TArray1d b = {0, 3, 5};
  ASSERT_TRUE(GaussLeastSquares(A, 2, b, nullptr, "o", "F", "w"));
  EXPECT_NEAR(b[1], 0.8, 1e-15);
  EXPECT_NEAR(b[2], 1.4, 1e-15);
  EXPECT_NEAR(A[1][1], 0.6, 1e-15);
  EXPECT_NEAR(A[1][2], -0.2, 1e-15);
  EXPECT_NEAR(A[2][1], -0.2, 1e-15);
  EXPECT_NEAR(A[2][2], 0.4, 1e-15);
}

// Pivots off the diagonal make the final column swaps matter.
TEST(GaussLeastSquares, PivotsOffTheDiagonalStillGiveTheInverse) {
  const std::vector<TArray1d> rows = {{0, 1, 2}, {4, 0, 1}, {1, 5, 0}};
  TMatrx2d A = OneBased(rows);
  TArray1d b = {0, 8, 7, 11};  // x = (1, 2, 3)
  ASSERT_TRUE(GaussLeastSquares(A, 3, b, nullptr, "Y", "X", "Z"));
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(b[i], i, 1e-14);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double product = 0;
      // A now holds the inverse, so the product needs the untouched rows; these count from 0 and A
      // from 1, hence the + 1.
      for (int k = 0; k < 3; ++k) product += rows[r][k] * A[k + 1][c + 1];
      EXPECT_NEAR(product, r == c ? 1 : 0, 1e-14);
    }
  }
}

TEST(GaussLeastSquares, WritesTheNineTermFormula) {
  TMatrx2d A = OneBased({{1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0, 0},
                         {0, 0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 0, 0, 0},
                         {0, 0, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 1}});
  // With the identity as matrix the solution is b itself, which lets the test pick the printed
  // coefficients directly.
  TArray1d b = {0, 1, 0.5, -0.25, 0, 0, 0, 0, 0, 2};
  std::string formula = "old";
  ASSERT_TRUE(GaussLeastSquares(A, 9, b, &formula, "o", "F", "w"));
  EXPECT_EQ(formula, "o = 1+0.50000*F -0.25000*w 0*F*F 0*F*w 0*w*w 0*F*F*w 0*F*w*w +2*F*F*w*w");
  // The list ends after two coefficients, and the seven absent ones print as 0. Small values
  // switch to an exponent of three digits.
  EXPECT_EQ(NineTermFormula({0, 0.001, 123.456789}, "Y", "X", "Z"),
            "Y = 1.0000E-003+123.45679*X 0*Z 0*X*X 0*X*Z 0*Z*Z 0*X*X*Z 0*X*Z*Z 0*X*X*Z*Z");
}

TEST(GaussLeastSquares, ZeroRowShowsOneBoxAndKeepsTheFormula) {
  MessageRecorder boxes;
  // Elimination cannot fill a zero row, so once the other two rows have given their pivots nothing
  // is left to divide by.
  TMatrx2d A = OneBased({{1, 2, 3}, {0, 0, 0}, {4, 5, 6}});
  TArray1d b = {0, 1, 2, 3};
  std::string formula = "before";
  EXPECT_FALSE(GaussLeastSquares(A, 3, b, &formula, "o", "F", "w"));
  EXPECT_EQ(formula, "before");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Singular matrix."});
}

// All four candidates of [[1, 1], [1, 1]] tie: the last one, row 2 column 2,
// is taken, which leaves b = (-1, 2) when the second step finds the zero
// pivot (the first candidate would have left (1, 1)).
TEST(GaussLeastSquares, TiesTakeTheLastCandidate) {
  MessageRecorder boxes;
  TMatrx2d A = OneBased({{1, 1}, {1, 1}});
  TArray1d b = {0, 1, 2};
  EXPECT_FALSE(GaussLeastSquares(A, 2, b, nullptr, "o", "F", "w"));
  // The first step gives b[2] = 2 and b[1] = 1 - 2 = -1; the failure does not restore b.
  EXPECT_EQ(b, (TArray1d{0, -1, 2}));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Singular matrix."});
}

TEST(GaussLeastSquares, RefusesCountsAndArraysOutsideItsLimits) {
  MessageRecorder boxes;
  TMatrx2d A = OneBased({{2, 1}, {1, 3}});
  TArray1d b = {0, 3, 5};
  const TMatrx2d before = A;
  // 51 is one past the largest accepted count, which FiftyUnknowns solves.
  for (int n : {0, -1, 51}) EXPECT_FALSE(GaussLeastSquares(A, n, b, nullptr, "o", "F", "w")) << n;
  EXPECT_FALSE(GaussLeastSquares(A, 3, b, nullptr, "o", "F", "w"));  // arrays hold 2 unknowns
  EXPECT_EQ(A, before);
  EXPECT_EQ(b, (TArray1d{0, 3, 5}));
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(GaussLeastSquares, FiftyUnknowns) {
  std::vector<TArray1d> rows(50, TArray1d(50, 0.0));
  TArray1d b(51, 0.0);
  for (int i = 0; i < 50; ++i) {
    // Off-diagonal entries are at most 1/2 against 60 on the diagonal, so the system is well
    // conditioned and the tight tolerance is fair.
    for (int j = 0; j < 50; ++j) rows[i][j] = i == j ? 60.0 : 1.0 / (1 + i + j);
  }
  for (int i = 0; i < 50; ++i) {
    // The right side is built from the known solution 1, 2, ..., 50.
    for (int j = 0; j < 50; ++j) b[i + 1] += rows[i][j] * (j + 1);
  }
  TMatrx2d A = OneBased(rows);
  ASSERT_TRUE(GaussLeastSquares(A, 50, b, nullptr, "o", "F", "w"));
  for (int i = 1; i <= 50; ++i) EXPECT_NEAR(b[i], i, 1e-12 * i);
}

}  // namespace
}  // namespace zym::analysis

// Gauss-Jordan elimination with full pivoting for the nine-term biquadratic
// fits of the oil film and the surface view: solves A*x = b in place over
// 1-based arrays (row 0 and element 0 unused) and writes the fitted formula.
#pragma once

#include <string>
#include <string_view>

#include "client/analysis/data_fit.h"

namespace zym::analysis {

constexpr int kGaussMaxUnknowns = 50;

// Solves the n equations in A (rows and columns 1..n) and b (1..n). On
// success b holds the solution x1..xn, A the inverse of the matrix passed in,
// and *formula (when given) the formula text of the basis 1, X, Y, X*X, X*Y,
// Y*Y, X*X*Y, X*Y*Y, X*X*Y*Y over x1..x9 (entries beyond b count as 0), named
// `quantity` = f(`xName`, `yName`). Returns false without touching anything
// when n is outside 1..50 or the arrays are too small; shows "Singular
// matrix." and returns false when a pivot column comes round a second time or
// a pivot is exactly 0: A and b then stay as far as the elimination got and
// the formula keeps its text.
bool GaussLeastSquares(TMatrx2d& A, int n, TArray1d& b, std::string* formula, std::string_view quantity,
                       std::string_view xName, std::string_view yName);

// The formula text alone, from b[1]..b[9].
std::string NineTermFormula(const TArray1d& b, std::string_view quantity, std::string_view xName,
                            std::string_view yName);

}  // namespace zym::analysis

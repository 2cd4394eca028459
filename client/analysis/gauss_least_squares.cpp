/*
 * Solves a small dense system in place by Gauss-Jordan elimination, leaving the solution in b and
 * the inverse in A, and can write the result as a nine-term polynomial in two variables.
 * GaussLeastSquares checks the sizes first, then takes the largest remaining entry as pivot in
 * each step, and undoes its row swaps at the end. NineTermFormula reads the coefficients from b
 * and can also be called alone. A singular matrix is reported in a message box.
 */
#include "client/analysis/gauss_least_squares.h"

#include <array>
#include <cmath>
#include <utility>

#include "common/convert.h"
#include "common/program.h"

namespace zym::analysis {
namespace {

// Shows the message and returns false, so that a caller can report and fail in one return
// statement.
bool Singular() EXCLUDES(WorkspaceMutex) {
  ShowMessageBox(SystemInformationCaption(), "Singular matrix.", MessageIcon::Information);
  return false;
}

std::string Coefficient(double v) { return FormatValue(5, static_cast<float>(v), 1e10f); }
// A negative number brings its own minus; zero gets no sign at all.
std::string Sign(double v) { return v > 0 ? "+" : ""; }

}  // namespace

std::string NineTermFormula(const TArray1d& b, std::string_view quantity, std::string_view xName,
                            std::string_view yName) {
  const auto c = [&b](std::size_t k) { return k < b.size() ? b[k] : 0.0; };
  const std::string X(xName), Y(yName);
  // The monomial of each term after the constant.
  const std::array<std::string, 8> terms = {
      X, Y, X + "*" + X, X + "*" + Y, Y + "*" + Y, X + "*" + X + "*" + Y, X + "*" + Y + "*" + Y,
      X + "*" + X + "*" + Y + "*" + Y};
  std::string out = std::string(quantity) + " = " + Coefficient(c(1));
  for (std::size_t t = 0; t < terms.size(); ++t) {
    const double v = c(t + 2);
    // A blank follows every term but the constant and the last.
    if (t > 0) out += " ";
    out += Sign(v) + Coefficient(v) + "*" + terms[t];
  }
  return out;
}

bool GaussLeastSquares(TMatrx2d& A, int n, TArray1d& b, std::string* formula, std::string_view quantity,
                       std::string_view xName, std::string_view yName) {
  if (n < 1 || n > kGaussMaxUnknowns) return false;
  const std::size_t size = static_cast<std::size_t>(n) + 1;
  if (A.size() < size || b.size() < size) return false;
  for (std::size_t r = 1; r < size; ++r) {
    if (A[r].size() < size) return false;
  }

  // A column's count becomes 1 once it has served as pivot, which takes both that column and its
  // row out of later pivot searches.
  std::array<int, kGaussMaxUnknowns + 1> useCount{};
  std::array<int, kGaussMaxUnknowns + 1> pivotRow{};
  std::array<int, kGaussMaxUnknowns + 1> pivotColumn{};
  for (int step = 1; step <= n; ++step) {
    double big = 0;
    int row = 0, column = 0;
    for (int j = 1; j <= n; ++j) {
      if (useCount[j] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (useCount[k] == 0) {
          // Greater or equal: of equal candidates the last one wins.
          if (std::fabs(A[j][k]) >= big) {
            big = std::fabs(A[j][k]);
            row = j;
            column = k;
          }
        } else if (useCount[k] > 1) {
          return Singular();
        }
      }
    }
    // Only NaN entries leave no candidate at all.
    if (column == 0) return Singular();
    ++useCount[column];
    if (row != column) {
      // Brings the pivot onto the diagonal. b is swapped along with the rows, so each unknown ends
      // up at its own index and b needs no reordering afterwards.
      for (int l = 1; l <= n; ++l) std::swap(A[row][l], A[column][l]);
      std::swap(b[row], b[column]);
    }
    pivotRow[step] = row;
    pivotColumn[step] = column;
    const int c = column;
    // A matrix with nothing but zeros left still yields a candidate, because the search accepts 0;
    // it is caught here before the division.
    if (A[c][c] == 0) return Singular();
    const double inv = 1 / A[c][c];
    // The pivot's place is set to 1 before scaling so that it ends as 1 / pivot. That is how the
    // inverse grows inside A without a second matrix.
    A[c][c] = 1;
    for (int l = 1; l <= n; ++l) A[c][l] *= inv;
    b[c] *= inv;
    for (int r = 1; r <= n; ++r) {
      if (r == c) continue;
      // The factor has to be saved first, since the next line overwrites its place with the start
      // of the inverse's entry.
      const double t = A[r][c];
      A[r][c] = 0;
      for (int l = 1; l <= n; ++l) A[r][l] -= A[c][l] * t;
      b[r] -= b[c] * t;
    }
  }
  // Row swaps of the matrix are column swaps of its inverse, and they must be undone last to
  // first. A pivot found in row 1, column 2 swaps columns 1 and 2 here.
  for (int step = n; step >= 1; --step) {
    if (pivotRow[step] == pivotColumn[step]) continue;
    for (int k = 1; k <= n; ++k) std::swap(A[k][pivotRow[step]], A[k][pivotColumn[step]]);
  }
  if (formula) *formula = NineTermFormula(b, quantity, xName, yName);
  return true;
}

}  // namespace zym::analysis

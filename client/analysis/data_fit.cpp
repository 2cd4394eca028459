/*
 * Fits coefficients by least squares: the normal equations of the chosen polynomial family are
 * summed over the points and then solved by elimination. SetX and SetY copy the lists in, and SetX
 * passes on to PrepareX, which records the range and rescales x_ in place where the family needs
 * it. Once both lists are present, ready_ lets Solve run BuildNormalEquations and hand the result
 * to GaussElimination, which writes into coefficients_. SetBasis leaves x_ alone, so the family
 * must be settled before the X values arrive. The step functions at the top are shared by the
 * single-degree functions and by BasisValues.
 */
#include "client/analysis/data_fit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/program.h"

namespace zym::analysis {
namespace {

// "自变量数组X尚未赋值，不能进行归一化操作。" in the interface code page.
constexpr char kXNotSet[] =
    "\xd7\xd4\xb1\xe4\xc1\xbf\xca\xfd\xd7\xe9" "X" "\xc9\xd0\xce\xb4\xb8\xb3\xd6\xb5\xa3\xac\xb2\xbb"
    "\xc4\xdc\xbd\xf8\xd0\xd0\xb9\xe9\xd2\xbb\xbb\xaf\xb2\xd9\xd7\xf7\xa1\xa3";

// One step of each family's recurrence: the value of degree i from those of
// degrees i-1 and i-2.
inline double HermiteStep(int32_t i, double x, double h1, double h2) {
  // For i = 2 this gives 2x * 2x - 2 * 1 = 4x^2 - 2, so 2 at x = 1.
  return 2 * x * h1 - 2 * (i - 1) * h2;
}
inline double LegendreStep(int32_t i, double x, double p1, double p2) {
  // The casts keep the factors fractional; in integers 3 / 2 would become 1. Degree 2 at x = 0.5
  // is 1.5 * 0.5 * 0.5 - 0.5 = -0.125.
  return (static_cast<double>(2 * i - 1) / i) * x * p1 - (static_cast<double>(i - 1) / i) * p2;
}
inline double ChebyshevStep(double x, double t1, double t2) { return 2 * x * t1 - t2; }

// Runs a recurrence from degree 0 up to i in a fresh scratch array.
template <typename Step>
double Recurrence(int32_t i, double phi1, Step step) {
  // Degrees 0 and 1 seed the recurrence and need no array; a one-entry array would have no room
  // for v[1].
  if (i <= 0) return 1;
  if (i == 1) return phi1;
  std::vector<double> v(static_cast<std::size_t>(i) + 1);
  v[0] = 1;
  v[1] = phi1;
  for (int32_t k = 2; k <= i; ++k) v[k] = step(k, v[k - 1], v[k - 2]);
  return v[i];
}

}  // namespace

double RaiseToIntPower(double x, int32_t i) {
  double r = 1;
  for (int32_t k = 0; k < i; ++k) r *= x;
  return r;
}

double PowerBasis(int32_t i, double x) { return RaiseToIntPower(x, i); }
// At degree 0 the power call returns 1 for the exponent -1, and the factor 0 makes the result 0
// without dividing by x.
double PowerBasisDerivative(int32_t i, double x) { return i * RaiseToIntPower(x, i - 1); }

double HermiteBasis(int32_t i, double x) {
  return Recurrence(i, 2 * x, [x](int32_t k, double a, double b) { return HermiteStep(k, x, a, b); });
}
double LegendreBasis(int32_t i, double x) {
  return Recurrence(i, x, [x](int32_t k, double a, double b) { return LegendreStep(k, x, a, b); });
}
double ChebyshevBasis(int32_t i, double x) {
  return Recurrence(i, x, [x](int32_t, double a, double b) { return ChebyshevStep(x, a, b); });
}

// The derivatives follow d/dx of each recurrence; the family's own function of
// degree k-1 is evaluated afresh at every step k.
double HermiteBasisDerivative(int32_t i, double x) {
  if (i <= 0) return 0;
  if (i == 1) return 2;
  std::vector<double> d(static_cast<std::size_t>(i) + 1);
  d[0] = 0;
  d[1] = 2;
  // The product rule on 2x * H(k-1) yields the bracket. For k = 2 it is 2 * (2x + 2x) - 0 = 8x,
  // the slope of 4x^2 - 2.
  for (int32_t k = 2; k <= i; ++k) d[k] = 2 * (HermiteBasis(k - 1, x) + x * d[k - 1]) - 2 * (k - 1) * d[k - 2];
  return d[i];
}

double LegendreBasisDerivative(int32_t i, double x) {
  if (i <= 0) return 0;
  if (i == 1) return 1;
  std::vector<double> d(static_cast<std::size_t>(i) + 1);
  d[0] = 0;
  d[1] = 1;
  for (int32_t k = 2; k <= i; ++k) {
    // For k = 2 this is 1.5 * (x + x) - 0 = 3x, the slope of (3x^2 - 1) / 2.
    d[k] = (static_cast<double>(2 * k - 1) / k) * (LegendreBasis(k - 1, x) + x * d[k - 1]) -
           (static_cast<double>(k - 1) / k) * d[k - 2];
  }
  return d[i];
}

double ChebyshevBasisDerivative(int32_t i, double x) {
  if (i <= 0) return 0;
  if (i == 1) return 1;
  std::vector<double> d(static_cast<std::size_t>(i) + 1);
  d[0] = 0;
  d[1] = 1;
  // For k = 2 this is 2 * (x + x) - 0 = 4x, the slope of 2x^2 - 1.
  for (int32_t k = 2; k <= i; ++k) d[k] = 2 * (ChebyshevBasis(k - 1, x) + x * d[k - 1]) - d[k - 2];
  return d[i];
}

BasisFunction BasisByCode(uint8_t code) {
  switch (code) {
    case 0: return PowerBasis;
    case 1: return HermiteBasis;
    case 2: return LegendreBasis;
    case 3: return ChebyshevBasis;
    default: return nullptr;
  }
}

BasisFunction BasisDerivativeByCode(uint8_t code) {
  switch (code) {
    case 0: return PowerBasisDerivative;
    case 1: return HermiteBasisDerivative;
    case 2: return LegendreBasisDerivative;
    case 3: return ChebyshevBasisDerivative;
    default: return nullptr;
  }
}

void BasisValues(uint8_t code, double x, int32_t m, double* out) {
  // m counts values, not the highest degree, so out needs room for m entries. The early returns
  // keep out[0] and out[1] from being written when m is too small for them.
  if (m <= 0) return;
  out[0] = 1;
  if (m == 1) return;
  switch (code) {
    case 0:
      // The same successive multiplications as RaiseToIntPower.
      for (int32_t i = 1; i < m; ++i) out[i] = out[i - 1] * x;
      return;
    case 1:
      out[1] = 2 * x;
      for (int32_t i = 2; i < m; ++i) out[i] = HermiteStep(i, x, out[i - 1], out[i - 2]);
      return;
    case 2:
      out[1] = x;
      for (int32_t i = 2; i < m; ++i) out[i] = LegendreStep(i, x, out[i - 1], out[i - 2]);
      return;
    case 3:
      out[1] = x;
      for (int32_t i = 2; i < m; ++i) out[i] = ChebyshevStep(x, out[i - 1], out[i - 2]);
      return;
    default: {
      const BasisFunction f = BasisByCode(code);
      // Codes above 3 have no function, so all m entries become 0, including the 1 already stored
      // in out[0].
      for (int32_t i = 0; i < m; ++i) out[i] = f ? f(i, x) : 0;
      return;
    }
  }
}

bool GaussElimination(TMatrx2d& A, TArray1d& b, TArray1d& x) {
  const std::size_t n = b.size();
  // A may be larger than n by n; just its leading block is used. The row count is tested before
  // any row is indexed.
  bool shapeOk = x.size() == n && A.size() >= n;
  for (std::size_t r = 0; shapeOk && r < n; ++r) shapeOk = A[r].size() >= n;
  if (!shapeOk) {
    ShowMessageBox(SystemInformationCaption(), "Data Enter Error!", MessageIcon::Error);
    return false;
  }
  if (n == 0) return true;
  const auto noSolution = [] {
    ShowMessageBox(SystemInformationCaption(), "There is no solution!!!", MessageIcon::Information);
    return false;
  };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    double pivot = A[i][i];
    std::size_t p = i;
    for (std::size_t j = i; j < n; ++j) {
      if (std::fabs(A[j][i]) > std::fabs(pivot)) {
        pivot = A[j][i];
        p = j;
      }
    }
    // The pivot has the largest magnitude from row i down, so 0 here means the column has nothing
    // left to divide by.
    if (pivot == 0) return noSolution();
    if (p != i) {
      // Columns left of i are not read again, so the swap can start at i; b must move with its
      // row.
      for (std::size_t k = i; k < n; ++k) std::swap(A[i][k], A[p][k]);
      std::swap(b[i], b[p]);
    }
    const double* rowI = A[i].data();
    for (std::size_t j = i + 1; j < n; ++j) {
      double* rowJ = A[j].data();
      const double aji = rowJ[i];
      // Column i of row j is left uncleared because back substitution never reads below the
      // diagonal. With rows (2, 1 | 3) and (1, 3 | 4), the second becomes 3 - 1 * 1 / 2 = 2.5 and
      // 4 - 1 * 3 / 2 = 2.5, so both unknowns are 1.
      for (std::size_t k = i + 1; k < n; ++k) rowJ[k] = rowJ[k] - (aji * rowI[k]) / rowI[i];
      b[j] = b[j] - (aji * b[i]) / rowI[i];
    }
  }
  // The loop above stops before the last row, so its pivot is tested here, ahead of the first
  // write to x.
  if (A[n - 1][n - 1] == 0) return noSolution();
  x[n - 1] = b[n - 1] / A[n - 1][n - 1];
  // The index is unsigned: testing before decrementing runs the body from n - 2 down to 0 and
  // skips it for n = 1.
  for (std::size_t i = n - 1; i-- > 0;) {
    double s = 0;
    for (std::size_t j = i + 1; j < n; ++j) s += A[i][j] * x[j];
    x[i] = (b[i] - s) / A[i][i];
  }
  return true;
}

TDataFit::TDataFit() : basisFunc_(PowerBasis), derivativeFunc_(PowerBasisDerivative) {}

void TDataFit::SetPointCount(int32_t n) {
  if (n < 1 || n == pointCount_) return;
  pointCount_ = n;
  // Both lists change length together, since BuildNormalEquations indexes y_ by the length of x_.
  x_.resize(static_cast<std::size_t>(n), 0.0);
  y_.resize(static_cast<std::size_t>(n), 0.0);
}

void TDataFit::SetTermCount(int32_t m) {
  if (m < 1 || m == termCount_) return;
  termCount_ = m;
  // The length must equal the term count, or GaussElimination refuses the coefficients as its x.
  coefficients_.resize(static_cast<std::size_t>(m), 0.0);
}

void TDataFit::SetBasis(uint8_t code) {
  if (code > 3) return;
  basisCode_ = code;
  basisFunc_ = BasisByCode(code);
  derivativeFunc_ = BasisDerivativeByCode(code);
}

void TDataFit::SetX(const TArray1d& values) {
  if (values.empty()) return;
  try {
    // Checked before the narrowing casts below; the exception is caught in this method, as a
    // failed allocation would be.
    if (static_cast<int64_t>(values.size()) > INT32_MAX) throw std::length_error("too many points");
    if (static_cast<int32_t>(values.size()) != pointCount_) SetPointCount(static_cast<int32_t>(values.size()));
    std::copy(values.begin(), values.end(), x_.begin());
    // Set before the call because PrepareX throws while it is false.
    xSet_ = true;
    PrepareX();
  } catch (const std::exception&) {
    xSet_ = false;
  }
}

void TDataFit::SetY(const TArray1d& values) {
  if (values.empty()) return;
  try {
    if (static_cast<int64_t>(values.size()) > INT32_MAX) throw std::length_error("too many points");
    if (static_cast<int32_t>(values.size()) != pointCount_) SetPointCount(static_cast<int32_t>(values.size()));
    std::copy(values.begin(), values.end(), y_.begin());
    ySet_ = true;
    // If X comes later, PrepareX raises ready_ instead, so the two lists may be set in either
    // order.
    if (xSet_) ready_ = true;
  } catch (const std::exception&) {
    ySet_ = false;
  }
}

void TDataFit::PrepareX() {
  if (!xSet_) throw EDataFitError(kXNotSet);
  // The list is never empty, because it starts with one point and smaller counts are refused. The
  // limits are taken before mapping and so stay in the caller's units; a second call on mapped
  // data would record -1 and 1 instead.
  const auto [lo, hi] = std::minmax_element(x_.begin(), x_.end());
  xMax_ = *hi;
  xMin_ = *lo;
  if (basisCode_ == 2 || basisCode_ == 3) {
    // Equal limits would make the divisor below 0. Both lists must then be set again before Solve
    // will run.
    if (xMax_ == xMin_) {
      xSet_ = ySet_ = ready_ = false;
      return;
    }
    // With limits 2 and 6, x = 3 maps to (6 - 6 - 2) / 4 = -0.5.
    for (double& x : x_) x = (2 * x - xMax_ - xMin_) / (xMax_ - xMin_);
  }
  if (ySet_) ready_ = true;
}

// Entry (i, j) is the sum of phi_i * phi_j and b[i] the sum of phi_i * y. For powers with two
// terms and points (0, 1) and (1, 3), A is (2, 1), (1, 1) and b is (4, 3), which solves to y = 1 +
// 2x.
void TDataFit::BuildNormalEquations(TMatrx2d& A, TArray1d& b) const {
  const std::size_t m = static_cast<std::size_t>(termCount_);
  // Each point's basis vector is evaluated once; the upper triangle is summed
  // over the points in ascending order and mirrored, which gives the same
  // sums as forming every entry by itself.
  std::vector<double> upper(m * m, 0.0);
  std::vector<double> rhs(m, 0.0);
  std::vector<double> phi(m);
  // The Legendre factors (2i-1)/i and (i-1)/i are the same doubles at every
  // point; dividing once keeps the values and saves m divisions per point.
  std::vector<double> up(m), down(m);
  for (std::size_t i = 2; i < m; ++i) {
    up[i] = static_cast<double>(2 * i - 1) / static_cast<double>(i);
    down[i] = static_cast<double>(i - 1) / static_cast<double>(i);
  }
  for (std::size_t k = 0; k < x_.size(); ++k) {
    // A single term goes to BasisValues, as phi[1] would not exist here.
    if (basisCode_ == 2 && m >= 2) {
      const double x = x_[k];
      phi[0] = 1;
      phi[1] = x;
      for (std::size_t i = 2; i < m; ++i) phi[i] = up[i] * x * phi[i - 1] - down[i] * phi[i - 2];
    } else {
      BasisValues(basisCode_, x_[k], termCount_, phi.data());
    }
    const double yk = y_[k];
    for (std::size_t i = 0; i < m; ++i) {
      const double pi = phi[i];
      double* row = upper.data() + i * m;
      for (std::size_t j = i; j < m; ++j) row[j] += pi * phi[j];
      rhs[i] += pi * yk;
    }
  }
  A.assign(m, TArray1d(m));
  for (std::size_t i = 0; i < m; ++i) {
    // The elimination swaps and reads whole rows, so the lower half must be filled too.
    for (std::size_t j = i; j < m; ++j) A[i][j] = A[j][i] = upper[i * m + j];
  }
  b = std::move(rhs);
}

bool TDataFit::Solve() {
  if (!ready_) return false;
  TMatrx2d A;
  TArray1d b;
  BuildNormalEquations(A, b);
  // The elimination overwrites A and b, which is why they are built anew for each call.
  return GaussElimination(A, b, coefficients_);
}

void TDataFit::GetCoefficients(TArray1d& out) const { out = coefficients_; }

}  // namespace zym::analysis

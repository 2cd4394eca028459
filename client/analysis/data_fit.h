// Linear least-squares fitting over powers and the Hermite, Legendre and
// Chebyshev polynomials: y ~ c0*phi0(u) + ... + c(m-1)*phi(m-1)(u), with u = x
// for powers and Hermite and x mapped onto [-1, 1] for Legendre and
// Chebyshev. The normal equations are solved by GaussElimination. Callers
// evaluate the fitted curve themselves from the coefficients.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/workspace_lock.h"

namespace zym::analysis {

using TArray1d = std::vector<double>;
using TMatrx2d = std::vector<TArray1d>;

// phi_i(x) of one family; i >= 0.
using BasisFunction = double (*)(int32_t i, double x);

// x multiplied into 1 i times (1 for i <= 0).
double RaiseToIntPower(double x, int32_t i);

double PowerBasis(int32_t i, double x);
double PowerBasisDerivative(int32_t i, double x);
double HermiteBasis(int32_t i, double x);
double HermiteBasisDerivative(int32_t i, double x);
double LegendreBasis(int32_t i, double x);
double LegendreBasisDerivative(int32_t i, double x);
double ChebyshevBasis(int32_t i, double x);
double ChebyshevBasisDerivative(int32_t i, double x);

// 0 powers, 1 Hermite, 2 Legendre, 3 Chebyshev; nullptr for other codes.
BasisFunction BasisByCode(uint8_t code);
BasisFunction BasisDerivativeByCode(uint8_t code);

// phi_0(x) .. phi_(m-1)(x) of a family in one pass of its recurrence. Each
// value is bit for bit what the single-degree function gives, which runs the
// same recurrence from degree 0.
void BasisValues(uint8_t code, double x, int32_t m, double* out);

// Raised by TDataFit::PrepareX when X was never set.
class EDataFitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Gauss elimination with partial pivoting by rows, on A and b in place; the
// solution goes into x. Of pivot candidates of equal magnitude the upper row
// stays. Shows "Data Enter Error!" when x does not have as many entries as b,
// "There is no solution!!!" when a pivot is exactly 0; both stop the routine
// with x untouched and give false. A with fewer rows or columns than b has
// entries is refused the same way as a wrong x.
bool GaussElimination(TMatrx2d& A, TArray1d& b, TArray1d& x) EXCLUDES(WorkspaceMutex);

class TDataFit {
 public:
  TDataFit();  // one term, one point at 0, power basis, no data

  // Counts below 1 are refused (nothing changes). Resizing keeps the first
  // values and fills new ones with 0; the flags stay.
  void SetPointCount(int32_t n);
  void SetTermCount(int32_t m);
  // Codes outside 0..3 change nothing. Choose the basis before setting X:
  // Legendre and Chebyshev normalise X when it is set.
  void SetBasis(uint8_t code);
  // An empty list is refused (nothing changes). A length other than the
  // point count changes the point count (the other list is cut or extended
  // with zeros).
  void SetX(const TArray1d& values);
  void SetY(const TArray1d& values);
  // Finds XMin and XMax and, for Legendre and Chebyshev, maps X onto [-1, 1]
  // (all x equal: the data flags are cleared). Throws EDataFitError when X
  // was never set.
  void PrepareX();
  // The full normal matrix and right-hand side of the current basis.
  void BuildNormalEquations(TMatrx2d& A, TArray1d& b) const;
  // Solves when X and Y are set; true when new coefficients were found. After
  // a stop in the elimination the coefficients keep their previous values.
  bool Solve();
  void GetCoefficients(TArray1d& out) const;

  bool Ready() const { return ready_; }
  bool XSet() const { return xSet_; }
  bool YSet() const { return ySet_; }
  int32_t TermCount() const { return termCount_; }
  int32_t PointCount() const { return pointCount_; }
  const TArray1d& X() const { return x_; }
  const TArray1d& Y() const { return y_; }
  double XMax() const { return xMax_; }
  double XMin() const { return xMin_; }
  uint8_t BasisCode() const { return basisCode_; }
  BasisFunction BasisFunc() const { return basisFunc_; }
  BasisFunction DerivativeFunc() const { return derivativeFunc_; }
  const TArray1d& Coefficients() const { return coefficients_; }

 private:
  bool ready_ = false;
  bool xSet_ = false;
  bool ySet_ = false;
  int32_t termCount_ = 1;
  int32_t pointCount_ = 1;
  TArray1d x_{0.0};
  TArray1d y_{0.0};
  double xMax_ = 0;
  double xMin_ = 0;
  uint8_t basisCode_ = 0;
  TArray1d coefficients_{0.0};
  BasisFunction basisFunc_;
  BasisFunction derivativeFunc_;
};

}  // namespace zym::analysis

/*
 * Fits a nine-term surface by least squares and evaluates it again, for the theory film of a stand
 * and for free X, Y, Z samples, and prepares the points and text of the stretch and stiffness
 * charts. Samples are raised to their exponents, expanded by Basis, summed in NormalSystem and
 * solved; evaluation must repeat the same transform and term order. The tables passed in are the
 * shared state: FitOilFilm rewrites ActualFilm, which StandCurves subtracts from the positions, so
 * curves built before a fit are out of date after it.
 */
#include "client/analysis/oil_film_fits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "client/analysis/gauss_least_squares.h"
#include "common/client/profile_writer.h"
#include "common/convert.h"
#include "common/format.h"
#include "platform/paths.h"

namespace zym::analysis {

namespace {

constexpr int kTerms = 9;

// The nine basis values of (x, y).
template <typename T>
std::array<T, kTerms> Basis(T x, T y) {
  // Coefficient k of a NineTerms belongs to value k here, so the order is part of every stored
  // result. For x = 2, y = 3 the values are 1, 2, 3, 4, 6, 9, 12, 18, 36.
  const T xx = x * x, yy = y * y;
  return {T(1), x, y, xx, x * y, yy, xx * y, x * yy, xx * yy};
}

// The normal system from zero, summed in a flat upper triangle (the matrix
// is symmetric; each product is the same either way round) and handed to
// the solver as its 1-based 10 x 10 arrays.
struct NormalSystem {
  // Row k, column l lies at k * 9 + l, and only l >= k is filled: term pair (2, 5) is at 23, while
  // (5, 2) stays 0 until Solve mirrors it.
  std::array<double, kTerms * kTerms> upper{};
  std::array<double, kTerms> rhs{};
  TMatrx2d A;
  TArray1d b;

  void Add(const std::array<double, kTerms>& phi, double z) {
    for (int k = 0; k < kTerms; ++k) {
      const double pk = phi[k];
      double* row = upper.data() + k * kTerms;
      for (int l = k; l < kTerms; ++l) row[l] += pk * phi[l];
      rhs[k] += pk * z;
    }
  }
  bool Solve(std::string* formula, std::string_view quantity, std::string_view xName, std::string_view yName,
             NineTerms& out) {
    // Index 0 of both arrays is unused padding for the 1-based solver. They are rebuilt from the
    // sums on each call, because b comes back holding the solution.
    A.assign(kTerms + 1, TArray1d(kTerms + 1, 0.0));
    b.assign(kTerms + 1, 0.0);
    for (int k = 0; k < kTerms; ++k) {
      for (int l = k; l < kTerms; ++l) A[k + 1][l + 1] = A[l + 1][k + 1] = upper[k * kTerms + l];
      b[k + 1] = rhs[k];
    }
    // The solver keeps the formula's text when it fails; so does the caller.
    std::string text = formula ? *formula : std::string();
    if (!GaussLeastSquares(A, kTerms, b, formula ? &text : nullptr, quantity, xName, yName)) return false;
    for (int k = 0; k < kTerms; ++k) {
      // A solution that is not finite counts as a failure. The terms before it are already in out
      // by then, so out is meaningful only after true.
      if (!std::isfinite(b[k + 1])) return false;
      out[k] = b[k + 1];
    }
    if (formula) *formula = std::move(text);
    return true;
  }
};

float PowerF(double base, double e) { return static_cast<float>(SurfacePower(base, e)); }

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Takes the text only if all of it, apart from outer blanks, is one number: " +1.5 " gives 1.5,
// "1.5mm" is refused. The plus sign is skipped by hand because from_chars does not accept one. On
// failure out is left alone.
bool StrictFloat(std::string_view text, float& out) {
  const std::string s = Trimmed(text);
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;
  double v = 0;
  const auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e) return false;
  out = static_cast<float>(v);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- film fit

float NineTermValueF(const NineTerms& c, float x, float y) {
  // Works in float throughout, coefficients included, whereas SurfaceValue sums in double;
  // swapping one for the other changes the last digits.
  const auto phi = Basis<float>(x, y);
  float v = 0;
  for (int k = 0; k < kTerms; ++k) v += static_cast<float>(c[k]) * phi[k];
  return v;
}

// Fits film over (force^e, speed) on the theory grid, then fills FitFilm, the [Fit] rows of the
// current stand's file and ActualFilm from the fitted surface. Every check and the solving come
// before the first change, so false leaves the tables and the file as they were.
bool FitOilFilm(TOilFilmTables& t, float e, const std::string& folder, std::string* formula, NineTerms* coefOut) {
  // The counts and the vectors are separate fields and may disagree; the smaller one bounds the
  // loops.
  const int nf = std::min<int>(t.TheoryForceCount, static_cast<int>(t.TheoryForces.size()));
  const int nw = std::min<int>(t.TheorySpeedCount, static_cast<int>(t.TheorySpeeds.size()));
  if (nf <= 0 || nw <= 0 || static_cast<int>(t.TheoryFilm.size()) < nf) return false;

  NormalSystem sys;
  for (int i = 0; i < nf; ++i) {
    const float x = PowerF(static_cast<float>(t.TheoryForces[i]), e);
    if (static_cast<int>(t.TheoryFilm[i].size()) < nw) return false;
    for (int j = 0; j < nw; ++j) {
      const float y = static_cast<float>(t.TheorySpeeds[j]);
      const float z = static_cast<float>(t.TheoryFilm[i][j]);
      // The basis is formed in float, as NineTermValueF forms it, and only then widened for the
      // sums, so fit and evaluation see the same rounded terms.
      const auto phiF = Basis<float>(x, y);
      std::array<double, kTerms> phi;
      for (int k = 0; k < kTerms; ++k) phi[k] = phiF[k];
      sys.Add(phi, z);
    }
  }
  NineTerms c{};
  if (!sys.Solve(formula, "o", "F", "w", c)) return false;
  if (coefOut) *coefOut = c;

  t.FitFilm.assign(nf, std::vector<double>(nw, 0.0));
  ProfileWriter ini;
  const std::string path = OilFilmFilePath(folder, t.CurrentStand);
  const bool loaded = ini.Load(path);
  if (loaded) {
    // Old rows go first, otherwise a grid with fewer forces would leave rows of the former fit
    // behind its own.
    for (int k = 0; k < 20; ++k) ini.Delete("Fit", "o" + std::to_string(k));
  }
  for (int i = 0; i < nf; ++i) {
    const float x = PowerF(static_cast<float>(t.TheoryForces[i]), e);
    std::string row = ",";
    for (int j = 0; j < nw; ++j) {
      const float v = NineTermValueF(c, x, static_cast<float>(t.TheorySpeeds[j]));
      t.FitFilm[i][j] = v;
      row += FormatValue(5, v, 1e10f);
      row += ',';
    }
    row += "mm";
    if (loaded) ini.Set("Fit", "o" + std::to_string(i), row);
  }
  // Failures of the file are not reported: the fit itself stands.
  if (loaded) ini.Save(path);

  const int np = std::min<int>(t.ActualCount, static_cast<int>(t.ActualFilm.size()));
  for (int u = 0; u < np; ++u) {
    const auto at = [u](const std::vector<double>& v) { return u < static_cast<int>(v.size()) ? v[u] : 0.0; };
    // The surface was fitted over the theory forces, so it is entered with the sum of all four
    // force columns, not with one side's. A column that is too short counts as 0.
    const float force = static_cast<float>(at(t.StrFrOs)) + static_cast<float>(at(t.StrFrDs)) +
                        static_cast<float>(at(t.StrFbOs)) + static_cast<float>(at(t.StrFbDs));
    t.ActualFilm[u] = NineTermValueF(c, PowerF(force, e), static_cast<float>(at(t.ActualSpeeds)));
  }
  return true;
}

// ------------------------------------------------------ stretch and stiffness

StandCurveData StandCurves(const TOilFilmTables& t, StretchSide side, StretchKind kind) {
  StandCurveData d;
  switch (side) {
    case StretchSide::Os:
      // The factor turns a mark force, given for the whole stand, into the force of this curve:
      // one side carries half. The step is halved to match, so 25 steps reach 12500 kN for a side
      // and 25000 kN for both.
      d.coef = t.StretchCoefOs, d.step = 500, d.sideName = "Os", d.factor = 0.5f;
      break;
    case StretchSide::Ds:
      d.coef = t.StretchCoefDs, d.step = 500, d.sideName = "Ds", d.factor = 0.5f;
      break;
    case StretchSide::Both:
      d.coef = t.StretchCoefBoth, d.step = 1000, d.sideName = "Os+Ds", d.factor = 1.0f;
      break;
  }
  const int n = std::max(0, t.ActualCount);
  std::vector<float> f(n), s(n);
  for (int i = 0; i < n; ++i) {
    const auto at = [i](const std::vector<double>& v) {
      return i < static_cast<int>(v.size()) ? static_cast<float>(v[i]) : 0.0f;
    };
    // Stretch is the measured position less the oil film, so these points depend on the ActualFilm
    // of the moment.
    const float film = at(t.ActualFilm);
    switch (side) {
      case StretchSide::Os:
        f[i] = at(t.StrFrOs) + at(t.StrFbOs);
        s[i] = at(t.PosOs) - film;
        break;
      case StretchSide::Ds:
        f[i] = at(t.StrFrDs) + at(t.StrFbDs);
        s[i] = at(t.PosDs) - film;
        break;
      case StretchSide::Both:
        f[i] = at(t.StrFrOs) + at(t.StrFbOs) + at(t.StrFrDs) + at(t.StrFbDs);
        s[i] = (at(t.PosOs) + at(t.PosDs)) / 2 - film;
        break;
    }
  }
  // The first half of the positions is taken as rising force and the rest as falling; with an odd
  // count the extra one falls, so 5 gives 2 and 3.
  const int h = n / 2;
  const auto fill = [&](std::vector<CurvePoint>& out, int from, int to) {
    if (kind == StretchKind::Stretch) {
      for (int i = from; i < to; ++i) out.push_back({f[i], s[i]});
    } else {
      // Stiffness is the slope between neighbours, placed at the force of the first. Each branch
      // therefore has one point fewer than its positions, and no slope is taken across the turn
      // from rise to drop.
      for (int i = from; i + 1 < to; ++i) {
        const float k = (f[i + 1] - f[i]) / (s[i + 1] - s[i]);
        out.push_back({f[i], k});
      }
    }
  };
  fill(d.rise, 0, h);
  fill(d.drop, h, n);
  return d;
}

CoefficientTexts CoefficientEditTexts(const std::array<double, 3>& c) {
  // The third and fifth texts restate the curve for half the force: with f = 2h, c1*f + c2*sqrt(f)
  // equals (2*c1)*h + (c2*sqrt(2))*sqrt(h).
  return {Format("%.9f", c[0]), Format("%.9f", c[1]), Format("%.9f", 2 * c[1]), Format("%.9f", c[2]),
          Format("%.9f", c[2] * std::sqrt(2.0))};
}

// Reading stops at the first text that is not a number; that coefficient and those after it are 0.
// "0.5", "x", "2" gives 0.5, 0, 0.
std::array<float, 3> ReadCoefficients(std::string_view c0, std::string_view c1, std::string_view c2) {
  std::array<float, 3> c{};
  const std::string_view texts[3] = {c0, c1, c2};
  for (int k = 0; k < 3; ++k) {
    if (!StrictFloat(texts[k], c[k])) {
      c[k] = 0;
      break;
    }
  }
  return c;
}

// Builds the calculated line at 25 forces and the memo lines of the mark forces, and stores
// stretch and stiffness of each mark in the tables, whichever kind is drawn.
StretchLine DrawStretchLine(TOilFilmTables& t, int stand, const StandCurveData& data, StretchKind kind,
                            const std::array<float, 3>& c) {
  StretchLine out;
  const float step = data.step;
  float values[26] = {};
  float mx, mn;
  if (kind == StretchKind::Stiffness) {
    mx = -1e26f, mn = 1e26f;
  } else {
    mx = -1e11f, mn = 1e11f;
  }
  // Starts at 1 because the stiffness formula divides by sqrt(f), which is 0 at no force.
  for (int i = 1; i <= 25; ++i) {
    const float f = static_cast<float>(i) * step;
    float v;
    if (kind == StretchKind::Stiffness) {
      // This is the derivative of the stretch curve, in mm per kN; stiffness is its inverse. A
      // slope of practically zero is drawn as 1e20, which still lies within the starting extremes
      // above.
      const float d = c[1] + 0.5f * c[2] / std::sqrt(f);
      v = std::fabs(d) < 1e-20f ? 1e20f : 1 / d;
    } else {
      v = c[0] + c[1] * f + c[2] * std::sqrt(f);
    }
    values[i] = v;
    mx = std::max(mx, v);
    mn = std::min(mn, v);
  }
  // A constant line, such as stiffness with c2 = 0, gets extra points to give it height: a value
  // of 5000 runs from 0 up to 5000, along, and ends at 10000. NaN values do not replace the
  // starting extremes, so they do not count as flat.
  out.flat = mx == mn;
  if (out.flat) {
    out.fit.push_back({0, 0});
    out.fit.push_back({0.1, mx});
  }
  for (int i = 1; i <= 25; ++i) out.fit.push_back({static_cast<double>(static_cast<float>(i) * step), values[i]});
  if (out.flat) out.fit.push_back({static_cast<double>(25 * step + 0.1f), static_cast<double>(2 * mx)});

  const bool measured = t.ActualCount > 0 && !t.ActualSpeeds.empty();
  if (measured) {
    out.memo.push_back(Format("F%d:%s  v=%frpm  c1=%.8fmm/kN  c2=%.8fmm/sqrt(kN)", stand, data.sideName,
                              t.ActualSpeeds[0], c[1], c[2]));
  }
  const int marks = std::max(0, std::min<int>(t.MarkCount, static_cast<int>(t.MarkForces.size())));
  if (static_cast<int>(t.MarkStretch.size()) < marks) t.MarkStretch.resize(marks, 0.0);
  if (static_cast<int>(t.MarkStiffness.size()) < marks) t.MarkStiffness.resize(marks, 0.0);
  for (int m = 0; m < marks; ++m) {
    const float mark = static_cast<float>(t.MarkForces[m]);
    const float f = mark * data.factor;
    // c0 is left out, so this is the stretch from zero force. For one side with c1 = 0.0002, c2 =
    // 0.01 and a mark of 5000 kN, f is 2500, the stretch 0.5 + 0.5 = 1 mm and the stiffness 1 /
    // 0.0003, about 3333 kN/mm.
    const float stretch = c[1] * f + c[2] * std::sqrt(f);
    const float stiffness = 1 / (0.5f * c[2] / std::sqrt(f) + c[1]);
    t.MarkStretch[m] = stretch;
    t.MarkStiffness[m] = stiffness;
    // The film is looked up at the full mark force, not at the side's half, since the theory grid
    // is entered with the force of the whole stand.
    const float o = measured ? OilFilmInterpolate(t, mark, static_cast<float>(t.ActualSpeeds[0]))
                             : std::numeric_limits<float>::quiet_NaN();
    const char* format = f >= 10000 ? "f=%.0f Ton;   stretch=%7.1f um;   stiffness=%4.0f Ton/mm;   o=%.3f mm"
                                    : "f= %.0f Ton;   stretch=%7.1f um;   stiffness=%4.0f Ton/mm;   o=%.3f mm";
    out.memo.push_back(Format(format, f / 10, stretch * 1000, stiffness / 10, o));
  }
  if (measured) out.memo.emplace_back();
  return out;
}

// ------------------------------------------------------------ surface fit

double SurfacePower(double base, double e) {
  // The order of the tests matters: exponent 0 gives 1 even for base 0, and base 0 must leave
  // before the logarithm. A negative base works with whole exponents, (-2)^3 = -8, but gives NaN
  // with a fractional one.
  if (e == 0) return 1;
  if (base == 0 && e > 0) return 0;
  // The common exponents without a library call (the same values pow gives).
  if (e == 1) return base;
  if (e == 2) return base * base;
  if (e == std::trunc(e)) return std::pow(base, e);
  return std::exp(e * std::log(base));
}

// Fits the transformed Y over the transformed X and Z, so the squared error is minimised in (Y -
// OffsetY)^ExpY, not in Y itself. The range is inclusive and is cut to the shortest column; an
// empty one returns false.
bool FitSurface(const SurfaceSamples& s, int32_t first, int32_t last, const SurfaceTransforms& tr, NineTerms& coef,
                std::string* formula) {
  const int64_t n = static_cast<int64_t>(std::min({s.XData.size(), s.YData.size(), s.ZData.size()}));
  first = std::max(first, 0);
  if (last >= n) last = static_cast<int32_t>(n - 1);
  if (first > last) return false;
  NormalSystem sys;
  for (int32_t k = first; k <= last; ++k) {
    const double x = PowerF(static_cast<double>(s.XData[k]) - tr.OffsetX, tr.ExpX);
    const double z = PowerF(static_cast<double>(s.ZData[k]) - tr.OffsetZ, tr.ExpZ);
    const double y = SurfacePower(static_cast<double>(s.YData[k]) - tr.OffsetY, tr.ExpY);
    sys.Add(Basis<double>(x, z), y);
  }
  return sys.Solve(formula, "Y", "X", "Z", coef);
}

float SurfaceValue(const NineTerms& coef, float x, float z, float add) {
  const auto phi = Basis<double>(x, z);
  double v = add;
  for (int k = 0; k < kTerms; ++k) v += coef[k] * phi[k];
  return static_cast<float>(v);
}

double FittedSurfaceY(const NineTerms& coef, const SurfaceTransforms& tr, double x, double z) {
  const float xt = PowerF(x - tr.OffsetX, tr.ExpX);
  const float zt = PowerF(z - tr.OffsetZ, tr.ExpZ);
  // Undoes the transform of Y in reverse order: with ExpY = 2 and OffsetY = 1, a surface value of
  // 9 becomes 3 and then 4. ExpY must not be 0.
  return SurfacePower(SurfaceValue(coef, xt, zt, 0), 1.0 / tr.ExpY) + tr.OffsetY;
}

bool SurfaceGridUsable(const SurfaceGridRequest& g, const SurfaceTransforms& tr) {
  if (g.Nf < 5 || g.Nf > 300 || g.Nw < 5 || g.Nw > 300) return false;
  if (!std::isfinite(g.zmin) || g.zmin == 0 || !std::isfinite(tr.ExpY) || tr.ExpY == 0) return false;
  // CalculateSurfaceGrid divides by this ratio, so neither it nor zmin may be 0.
  const double q = g.xmin / g.zmin;
  return std::isfinite(q) && q != 0;
}

SurfaceGrid CalculateSurfaceGrid(const NineTerms& coef, const SurfaceTransforms& tr, const SurfaceGridRequest& g) {
  SurfaceGrid out;
  // The node spacing divides by the count less one, so fewer than two nodes either way return the
  // grid unfilled.
  if (g.Nf < 2 || g.Nw < 2) return out;
  const double q = g.xmin / g.zmin;
  out.X.resize(g.Nf);
  out.Z.resize(g.Nw);
  for (int r = 0; r < g.Nf; ++r) out.X[r] = g.x1 + (g.x2 - g.x1) / (g.Nf - 1) * r;
  for (int i = 0; i < g.Nw; ++i) out.Z[i] = g.z1 + (g.z2 - g.z1) / (g.Nw - 1) * i;
  out.v.assign(g.Nf, std::vector<double>(g.Nw, 0.0));
  out.rowOffset.assign(g.Nf, 0.0);
  for (int r = 0; r < g.Nf; ++r) {
    const double xr = out.X[r];
    // With offsetPoint set, each row is shifted to 0 at the Z that keeps the ratio xmin / zmin:
    // for 10 / 2, the row at X = 20 is zeroed at Z = 4. The amount taken off stays in rowOffset,
    // so adding it back restores the fitted value.
    const double off = g.offsetPoint ? FittedSurfaceY(coef, tr, xr, xr / q) : 0.0;
    out.rowOffset[r] = off;
    for (int i = 0; i < g.Nw; ++i) {
      const double v = FittedSurfaceY(coef, tr, xr, out.Z[i]) - off;
      out.v[r][i] = v;
      out.minimum = std::min(out.minimum, v);
      out.maximum = std::max(out.maximum, v);
    }
  }
  return out;
}

// Replaces the theory table in the stand's existing file with the grid; without that file nothing
// is written. The values are those of grid.v, after any row offset was taken off.
bool WriteSurfaceTheory(const std::string& folder, int stand, const SurfaceGrid& grid, std::string_view xUnit,
                        std::string_view yUnit, std::string_view zUnit) {
  const std::string path = platform::FindFileNoCase(folder, "F" + std::to_string(stand) + "OilFilm.csv");
  ProfileWriter ini;
  if (!ini.Load(path)) return false;
  // Only the first 20 nodes each way are written; a larger grid is cut there, not thinned out.
  const int nf = std::min<int>(static_cast<int>(grid.X.size()), 20);
  const int nw = std::min<int>(static_cast<int>(grid.Z.size()), 20);
  ini.Set("Theory", "Nf", Format(",%d", nf));
  ini.Set("Theory", "Nw", Format(",%d", nw));
  std::string f = ",";
  for (int r = 0; r < nf; ++r) f += Format("%.3f,", grid.X[r]);
  f += xUnit;
  ini.Set("Theory", "f", f);
  std::string w = ",";
  for (int i = 0; i < nw; ++i) w += Format("%.3f,", grid.Z[i]);
  w += zUnit;
  ini.Set("Theory", "w", w);
  // Clears the rows of the former table, which may have had more forces than this one.
  for (int k = 0; k <= 300; ++k) ini.Delete("Theory", "o" + std::to_string(k));
  for (int r = 0; r < nf && r < static_cast<int>(grid.v.size()); ++r) {
    std::string row = ",";
    for (int i = 0; i < nw; ++i) row += Format("%.3f,", grid.v[r][i]);
    row += yUnit;
    ini.Set("Theory", "o" + std::to_string(r), row);
  }
  return ini.Save(path);
}

int StandFromCurveName(std::string_view name, int current) {
  int stand = current;
  // Digits are tried in ascending order and a later hit overwrites, so the largest digit in the
  // name wins wherever it stands: "F3-5" gives 5. A name without digits keeps the current stand.
  for (char d = '0'; d <= '9'; ++d) {
    if (name.find(d) != std::string_view::npos) stand = d - '0';
  }
  return stand;
}

}  // namespace zym::analysis

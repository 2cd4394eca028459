/*
 * Computes the curves that smoothing, derivative, integral and energy areas show, from the raw
 * samples into the Derived table that is parallel to the display signals. Each Compute function
 * checks its kind flag, marks the area dirty, then walks the area's curves, sizes the output and
 * fills it sample by sample. The raw samples are left untouched, so a computation can be repeated
 * after a parameter or cursor changes. Derived is held per display signal and not per area, so a
 * later computation on the same signal replaces the earlier one.
 */
#include "client/trend/derived_curves.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "client/model/sample_slot.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_data.h"
#include "client/trend/cursor_state.h"
#include "client/model/sample_summary.h"

namespace zym {

// Leaves room for the online window as well as the loaded samples: 500 samples, a window of 60000
// and a period of 100 give 600. Without a positive period only the count decides.
int64_t DerivedLength(int32_t count, double onlineTime, double period) {
  int64_t n = std::max<int32_t>(count, 0);
  if (period > 0) {
    const double q = onlineTime / period;
    // Tested before the cast below, because converting an infinite or huge quotient to an integer
    // is undefined.
    if (!std::isfinite(q) || q >= static_cast<double>(kMaxSlotSamples)) return kMaxSlotSamples;
    if (q > 0) n = std::max<int64_t>(n, static_cast<int64_t>(q));
  }
  return std::min<int64_t>(n, kMaxSlotSamples);
}

namespace {

// The Derived array of si sized to `length` (values kept, new ones zero);
// nullptr for an index outside the table.
std::vector<float>* SizedDerived(int si, int64_t length) REQUIRES(WorkspaceMutex) {
  if (!IsValidSignalIndex(si)) return nullptr;
  // The outer table is grown to its full size at once, so later calls do not move the arrays that
  // earlier pointers refer to.
  if (Derived.size() < static_cast<std::size_t>(kDisplaySignalCount)) Derived.resize(kDisplaySignalCount);
  std::vector<float>& d = Derived[static_cast<std::size_t>(si)];
  d.resize(static_cast<std::size_t>(std::max<int64_t>(length, 0)));
  NoteSamplesChanged();  // the caller writes the values
  return &d;
}

int CurveCountOf(int a) REQUIRES(WorkspaceMutex) { return std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea); }

}  // namespace

void ComputeFilterCurves(int a) {
  if (a < 1 || a > kMaxAreas) return;
  const TGraphArea& g = GraphAreas[a];
  if (!g.PT1 && !g.DT1 && !g.PDT1) return;
  AreaDirty[a] = 1;  // the area shows the values computed here
  const double T = g.KindParam, K2 = g.KindParam2, K3 = g.KindParam3;
  for (int c = 1; c <= CurveCountOf(a); ++c) {
    const TAreaCurve& k = AreaCurves[a][c];
    const int si = k.SignalIndex;
    const double P = k.Period;
    const int32_t n = LoadedCount(si);
    // At least one sample is needed for the seed D[0] = S[0], and the period is a divisor below.
    // The negated test also turns away a period that is not a number.
    if (n <= 0 || !(P > 0)) continue;
    std::vector<float>* out = SizedDerived(si, DerivedLength(n, OnlineTime, P));
    if (!out) continue;
    const std::span<const float> S = RawSamples(si, n);
    float* D = out->data();
    D[0] = S[0];
    // The smoothed input for DT1, kept apart because D then holds the scaled difference from it
    // and cannot carry the filter's state.
    double q = S[0];
    for (int32_t j = 1; j < n; ++j) {
      // Moves the output by the fraction P / T of its distance to the sample. With P = 10, T = 100
      // and a step from 0 to 1 it gives 0.1, then 0.19. Without a positive T the sample passes
      // through.
      if (g.PT1) D[j] = T > 0 ? static_cast<float>(D[j - 1] + (P / T) * (S[j] - D[j - 1])) : S[j];
      if (g.DT1) {
        if (T > 0) {
          D[j] = static_cast<float>((K2 / T) * (S[j] - q));
          q = q + (P / T) * (S[j] - q);
        } else {
          D[j] = S[j];
        }
      }
      if (g.PDT1) {
        // Trapezoidal step of a lead-lag with gain K3, lead time K2 and lag time T. With P = 10, T
        // = 20, K2 = 0, K3 = 1 and an input step from 0 to 1, the output goes 0, 0.2, 0.52.
        const float p1 = static_cast<float>(K3 * (2 * K2 / P + 1) * S[j]);
        const float p2 = static_cast<float>(K3 * (1 - 2 * K2 / P) * S[j - 1]);
        const float p3 = static_cast<float>((1 - 2 * T / P) * D[j - 1]);
        D[j] = static_cast<float>((static_cast<double>(p1) + p2 - p3) / (2 * T / P + 1));
      }
    }
  }
}

void ComputeDerivativeCurves(int a) {
  if (a < 1 || a > kMaxAreas || !GraphAreas[a].Derivative) return;
  AreaDirty[a] = 1;
  for (int c = 1; c <= CurveCountOf(a); ++c) {
    const TAreaCurve& k = AreaCurves[a][c];
    const int si = k.SignalIndex;
    const double P = k.Period;
    const int32_t n = LoadedCount(si);
    if (k.CurveClass != kClassAnalog || n <= 0 || !(P > 0)) continue;
    std::vector<float>* out = SizedDerived(si, DerivedLength(n, OnlineTime, P));
    if (!out) continue;
    const std::span<const float> S = RawSamples(si, n);
    // Forward difference per unit of the period: samples 2 and 5 at P = 10 give 0.3 at the first
    // of them. The last sample has no successor, so the loop stops one short.
    for (int32_t j = 0; j + 1 < n; ++j) (*out)[j] = static_cast<float>((S[j + 1] - static_cast<double>(S[j])) / P);
  }
}

void ComputeIntegralCurves(int a) {
  if (a < 1 || a > kMaxAreas || !GraphAreas[a].Integral) return;
  AreaDirty[a] = 1;
  const double factor = GraphAreas[a].KindParam;
  const TAreaCurve& first = AreaCurves[a][1];
  {
    const int si = first.SignalIndex;
    const double P = first.Period;
    const int32_t n = LoadedCount(si);
    if (first.CurveClass == kClassAnalog && n > 0 && P > 0) {
      if (std::vector<float>* out = SizedDerived(si, DerivedLength(n, OnlineTime, P))) {
        const std::span<const float> S = RawSamples(si, n);
        // Never below 0, so the loop writes 0 at j = 0 and does not read D[-1].
        const int32_t m = CursorsOn ? std::max(int32_t{first.CursorIndex[1]}, 0) : 0;
        float* D = out->data();
        // Each sample adds the rectangle of the one before it, the period being turned from
        // milliseconds into seconds. With factor 1, P = 100 and a constant 5, the values are 0,
        // 0.5, 1.0.
        for (int32_t j = 0; j < n; ++j)
          D[j] = j <= m ? 0.0f : static_cast<float>(D[j - 1] + factor * S[j - 1] * P / 1000.0);
      }
    }
  }
  // The renderers read Derived for this kind of area, so curves that are not integrated need their
  // raw samples there as well.
  for (int c = 2; c <= CurveCountOf(a); ++c) {
    const TAreaCurve& k = AreaCurves[a][c];
    if (k.CurveClass != kClassAnalog && k.CurveClass != kClassBool) continue;
    const int si = k.SignalIndex;
    const int32_t n = LoadedCount(si);
    if (n <= 0 || !IsValidSignalIndex(si)) continue;
    if (Derived.size() < static_cast<std::size_t>(kDisplaySignalCount)) Derived.resize(kDisplaySignalCount);
    std::vector<float>& d = Derived[static_cast<std::size_t>(si)];
    // Only grows, so a longer array keeps its length and its values past n.
    if (d.size() < static_cast<std::size_t>(n)) d.resize(static_cast<std::size_t>(n));
    const std::span<const float> S = RawSamples(si, n);
    std::copy(S.begin(), S.end(), d.begin());
    NoteSamplesChanged();
  }
}

// Takes curve 1 as the position X and, for each other curve F, sums F dX over one cycle between
// two minima of X. The absolute sum of the last complete cycle is held as the output until the
// next minimum.
void ComputeEnergyCurves(int a) {
  if (a < 1 || a > kMaxAreas || !GraphAreas[a].Energy) return;
  AreaDirty[a] = 1;
  const int sx = AreaCurves[a][1].SignalIndex;
  const int32_t nx = LoadedCount(sx);
  if (std::vector<float>* out = SizedDerived(sx, nx)) {
    const std::span<const float> X = RawSamples(sx, nx);
    std::copy(X.begin(), X.end(), out->begin());
  }
  if (CurveCountOf(a) < 2) return;
  for (int c = 2; c <= CurveCountOf(a); ++c) {
    const TAreaCurve& k = AreaCurves[a][c];
    const int si = k.SignalIndex;
    const int32_t nf = LoadedCount(si);
    if (nf <= 0 || !(k.Period > 0)) continue;
    std::vector<float>* out = SizedDerived(si, nf);
    if (!out) continue;
    const std::span<const float> X = RawSamples(sx, nx);
    const std::span<const float> F = RawSamples(si, nf);
    const int64_t limit = std::min<int64_t>(static_cast<int64_t>(X.size()), static_cast<int64_t>(F.size()));
    double s = 0, e = 0;
    int64_t h = 0;
    // The window spans the eleven samples i to i + 10 with the candidate minimum in the middle, so
    // nothing is written for the first and last five positions.
    for (int64_t i = 0; i + 10 < limit; ++i) {
      bool minimum = true;
      // Five steps that do not rise, then five that do not fall. Equal neighbours pass, so a flat
      // stretch counts as a minimum too.
      for (int t = 0; t < 5 && minimum; ++t) minimum = X[i + t] >= X[i + t + 1];
      for (int t = 5; t < 10 && minimum; ++t) minimum = X[i + t] <= X[i + t + 1];
      if (minimum) {
        // The first minimum only starts the sum, since the cycle before it is incomplete. With
        // minima at 20 and 120 the output is 0 up to 119 and from 120 on shows the cycle 20 to
        // 120.
        if (h >= 1) e = std::fabs(s);
        h = i + 5;
        s = 0;
      }
      (*out)[i + 5] = static_cast<float>(e);
      // Added after the minimum test, so the step leaving a minimum belongs to the new cycle. A
      // return stroke has negative dX: F = 3 over 0 to 2 and F = 1 back give 6 - 2 = 4.
      s += (static_cast<double>(X[i + 6]) - X[i + 5]) * F[i + 5];
    }
  }
}

}  // namespace zym

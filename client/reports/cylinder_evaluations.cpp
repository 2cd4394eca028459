/*
 * Turns sampled curves into report figures and the text lines that show them. For a step,
 * EvaluateStep finds the start, the 10 % and 90 % crossings and the peak, and StepPictureLines
 * words the result. For hysteresis, FindStrokes yields index ranges of the kind FitStroke takes as
 * lo..hi, and ScanHysteresis compares two such fits where they lie furthest apart. The functions
 * work on their arguments alone and do not touch StepMarkTimes.
 */
#include "client/reports/cylinder_evaluations.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"

namespace zym {

std::array<TDateTime, 5> StepMarkTimes{};

// Makes one forward pass in which each crossing and the peak is taken once, at its first match. If
// first is outside the reference, start stays -1 and found() is false.
StepResult EvaluateStep(std::span<const float> ref, std::span<const float> act, int32_t first, int32_t last) {
  StepResult r;
  if (first < 0 || static_cast<std::size_t>(first) >= ref.size()) return r;
  r.ref0 = ref[static_cast<std::size_t>(first)];
  bool rising = false, falling = false;
  bool have10 = false, have90 = false, havePeak = false;
  // Both arrays are read up to i + 2.
  const int64_t end = std::min<int64_t>({static_cast<int64_t>(last) - 2, static_cast<int64_t>(ref.size()) - 1,
                                         static_cast<int64_t>(act.size()) - 3});
  for (int64_t i = first; i <= end; ++i) {
    const std::size_t u = static_cast<std::size_t>(i);
    const float ri = ref[u];
    if (ri > r.ref0) {
      // The height follows the latest differing sample, so the thresholds move with it: from 0 to
      // 10 they settle at 1 and 9.
      r.d = static_cast<double>(ri) - r.ref0;
      if (r.start < 0) r.start = static_cast<int32_t>(i);
      rising = true;
    }
    if (rising) {
      if (!have10 && act[u] >= r.ref0 + 0.1 * r.d) r.i10 = static_cast<int32_t>(i), have10 = true;
      if (!have90 && act[u] >= r.ref0 + 0.9 * r.d) r.i90 = static_cast<int32_t>(i), have90 = true;
      // A peak needs two following samples that do not rise, so 9.5, 10.4, 10.2, 10.1 gives 10.4.
      // Waiting for the 90 % crossing keeps early ripple from being taken.
      if (have90 && !havePeak && act[u] >= act[u + 1] && act[u + 1] >= act[u + 2]) {
        r.peakIndex = static_cast<int32_t>(i);
        r.peak = act[u];
        havePeak = true;
      }
    }
    if (ri < r.ref0) {
      // Negative here, which puts the thresholds below ref0 and still gives a positive overshoot:
      // 10 to 0 with a trough of -1 is 10 %.
      r.d = static_cast<double>(ri) - r.ref0;
      if (r.start < 0) r.start = static_cast<int32_t>(i);
      falling = true;
    }
    if (falling) {
      if (!have10 && act[u] <= r.ref0 + 0.1 * r.d) r.i10 = static_cast<int32_t>(i), have10 = true;
      if (!have90 && act[u] <= r.ref0 + 0.9 * r.d) r.i90 = static_cast<int32_t>(i), have90 = true;
      // The trough may be taken as soon as the 10 % crossing is found.
      if (have10 && !havePeak && act[u] <= act[u + 1] && act[u + 1] <= act[u + 2]) {
        r.peakIndex = static_cast<int32_t>(i);
        r.peak = act[u];
        havePeak = true;
      }
    }
  }
  return r;
}

std::vector<PictureLine> StepPictureLines(const StepResult& r, const std::string& item, const std::string& unit,
                                          const std::array<TDateTime, 5>& m, const StepWords& words) {
  std::vector<PictureLine> lines{{90, item}};
  // Overshoot() divides by d, which is nonzero once a step was found.
  if (r.found()) {
    // TDateTime counts days, so this is the number of milliseconds in one; line k shows mark k+1
    // minus mark k.
    constexpr double kMs = 86400000.0;
    // "t1=%.0f ms" and its two followers, the unit in the words' language.
    for (int k = 1; k <= 3; ++k)
      lines.push_back({90 + 15 * k, Format("t%d=%.0f ", k, (m[static_cast<std::size_t>(k + 1)] - m[static_cast<std::size_t>(k)]) * kMs) + words.ms});
    lines.push_back({150, words.overshoot + Format("=%.0f ", r.Overshoot()) + "%"});
  }
  lines.push_back({165, words.step + Format("=%.3f ", r.d) + unit});
  return lines;
}

// The frequency comes from the period, 20 ms giving 50 Hz. periodMs and ppRef are divisors and
// must be nonzero.
std::string BandText(double periodMs, double ppRef, const std::string& refUnit, double ppAct,
                     const std::string& actUnit) {
  return Format("T=%.3fms  f=%.3fHz  PPref=%.3f%s  PPact=%.3f%s  PPact/ref=%.3f", periodMs, 1000.0 / periodMs, ppRef,
                refUnit, ppAct, actUnit, ppAct / ppRef);
}

Strokes FindStrokes(std::span<const float> x, int32_t firstVisible, int32_t lastVisible) {
  Strokes s;
  const int64_t n = static_cast<int64_t>(x.size());
  // Stops 20 samples early because the window reads up to i + 20.
  const int64_t last = std::min<int64_t>(lastVisible, n - 1) - 20;
  // Compares the next 20 samples with x[i], not with each other, so small ripple is tolerated.
  // Equal samples pass in both directions; a NaN fails.
  const auto window = [&](int64_t i, bool rising) {
    const float xi = x[static_cast<std::size_t>(i)];
    for (int64_t k = i + 1; k <= i + 20; ++k) {
      const float v = x[static_cast<std::size_t>(k)];
      if (rising ? !(v >= xi) : !(v <= xi)) return false;
    }
    return true;
  };
  bool prev = false;
  int64_t i = std::max<int64_t>(firstVisible, 0);
  for (; i <= last; ++i) {
    const bool w = window(i, true);
    // A run starting at 100 puts rs at 120, leaving the reversal out of the stroke.
    if (w && !prev) s.rs = static_cast<int32_t>(i + 20);
    // The run must outlast its 20-sample lead-in: one from 100 that ends at 115 is dropped, and
    // the next run overwrites rs.
    if (s.rs > 0 && s.rs < i && prev && !w) {
      s.re = static_cast<int32_t>(i);
      break;
    }
    prev = w;
  }
  if (s.re <= 0) return s;
  prev = false;
  for (i = s.re; i <= last; ++i) {
    const bool w = window(i, false);
    if (w && !prev) s.fs = static_cast<int32_t>(i + 20);
    if (s.fs > 0 && s.fs < i && prev) {
      // Advances with each sample, so a fall still under way at the end of the range gets an end
      // too, whereas a rise must be seen to finish.
      s.fe = static_cast<int32_t>(i);
      if (!w) break;
    }
    prev = w;
  }
  return s;
}

double StrokeFit::operator()(double x) const {
  // The Legendre basis over the fit's own range, as TDataFit mapped its X.
  const double u = xMax > xMin ? 2 * (x - xMin) / (xMax - xMin) - 1 : 0.0;
  double p[kHysteresisTerms];
  const int m = static_cast<int>(std::min<std::size_t>(c.size(), kHysteresisTerms));
  // The basis number must match SetBasis in FitStroke, or the coefficients would weight the wrong
  // functions.
  analysis::BasisValues(2, u, m, p);
  double y = 0;
  for (int i = 0; i < m; ++i) y += c[static_cast<std::size_t>(i)] * p[i];
  return y;
}

// Use fit only after Ok, since the last check can fail when it has already been overwritten.
FitOutcome FitStroke(std::span<const float> position, std::span<const float> force, int32_t lo, int32_t hi,
                     StrokeFit& fit) {
  if (lo < 0 || hi < lo || static_cast<std::size_t>(hi) >= position.size() ||
      static_cast<std::size_t>(hi) >= force.size())
    return FitOutcome::Failed;
  const int32_t n = hi - lo + 1;
  // Indices 100..124 are 25 points and too few; 100..125 is enough.
  if (n <= kHysteresisTerms) return FitOutcome::TooFewPoints;
  analysis::TArray1d X(static_cast<std::size_t>(n)), Y(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    X[static_cast<std::size_t>(i)] = position[static_cast<std::size_t>(lo + i)];
    Y[static_cast<std::size_t>(i)] = force[static_cast<std::size_t>(lo + i)];
  }
  analysis::TDataFit f;
  f.SetPointCount(n);
  f.SetTermCount(kHysteresisTerms);
  f.SetBasis(2);
  f.SetX(X);
  f.SetY(Y);
  if (!f.Solve()) return FitOutcome::Failed;
  f.GetCoefficients(fit.c);
  fit.xMin = f.XMin();
  fit.xMax = f.XMax();
  // A NaN coefficient would make each comparison in ScanHysteresis false and pass for zero
  // hysteresis.
  for (double v : fit.c)
    if (!std::isfinite(v)) return FitOutcome::Failed;
  return FitOutcome::Ok;
}

// Walks upward from lo, so lo must be the smaller bound; 0 to 200 is sampled every 2. Keep the
// range inside both fits, as Legendre polynomials grow steeply beyond theirs.
HysteresisResult ScanHysteresis(const StrokeFit& rise, const StrokeFit& fall, double lo, double hi) {
  HysteresisResult r;
  const double step = std::fabs(hi - lo) / 100;
  for (int l = 0; l <= 100; ++l) {
    const double x = lo + l * step;
    const double diff = std::fabs(rise(x) - fall(x));
    // The strict comparison keeps the lowest position among equal maxima.
    if (diff > r.difference) {
      r.difference = diff;
      r.position = static_cast<float>(x);
    }
  }
  return r;
}

std::string HysteresisLine(const HysteresisResult& r) {
  return Format("Hysteresis: Pos=%f  Pressure=%f", r.position, r.difference);
}

}  // namespace zym

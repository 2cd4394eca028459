/*
 * Searches for a windowed FIR filter that meets corner points on a magnitude plot, with the
 * points, their pixels and the computed curves held in one FirDesignState. DesignFir turns the
 * corners into cut-offs and check points for FindFirTapCount, which runs each candidate through
 * IdealImpulseResponse, ApplyWindow and FrequencyResponse and leaves the last one in the state's
 * arrays. The mouse functions move points in pixels and derive frequency and level from them; the
 * search runs on release, not during the drag. FrequencyStep sets how finely default points are
 * rounded and shown.
 */
#include "client/analysis/fir_design.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/format.h"

namespace zym::analysis {

namespace {

constexpr double kPi = std::numbers::pi;

int RoundEven(double v) {
  // nearbyint rounds halves to even in the default rounding mode; saturate
  // so that a far or non-finite value never overflows the integer.
  if (!(v == v)) return 0;
  v = std::clamp(v, -2147483648.0, 2147483647.0);
  return static_cast<int>(std::nearbyint(v));
}

// Pixels are stored in 16 bits, so a point far outside the plot sticks at the limit instead of
// wrapping round to the other side.
int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

FirDesignState& FirDesign() {
  static FirDesignState state;
  return state;
}

double BesselI0(double x) {
  double sum = 1.0;
  double factorial = 1.0;
  const double half = x / 2.0;
  double power = 1.0;
  for (int k = 1; k <= 20; ++k) {
    // Power and factorial grow by one factor per turn, so no term is computed from scratch. For x
    // = 2 the squared terms are 1, 0.25, 0.0278 and so on, and the sum approaches 2.2796.
    factorial *= k;
    power *= half;
    const double term = power / factorial;
    sum += term * term;
  }
  return sum;
}

float WindowValue(int type, int n, int i) {
  if (n < 1) return 0.0f;
  const double span = n - 1;  // 0 for a single tap: the cosine windows give NaN there, as written
  // For odd n this is the middle tap (2 for n = 5), which makes t equal at mirrored taps.
  // FrequencyResponse relies on that symmetry.
  const int centre = n / 2;
  // Gaussian, Welch and Parzen are laid out from the centre outwards.
  const double t = std::abs(i - centre);
  switch (type) {
    case kWinRectangular:
      return 1.0f;
    case kWinHamming:
      return static_cast<float>(0.54 - 0.46 * std::cos(2 * kPi * i / span));
    case kWinHanning:
      return static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / span));
    case kWinBlackman:
      return static_cast<float>(0.42 - 0.5 * std::cos(2 * kPi * i / span) + 0.08 * std::cos(4 * kPi * i / span));
    case kWinGaussian: {
      // The odd numerator keeps even the centre slightly below 1: for n = 5 it is exp(-5 / 25) =
      // 0.819.
      const double a = 2 * t + 1;
      return static_cast<float>(std::exp(-5.0 * a * a / (static_cast<double>(n) * n)));
    }
    case kWinWelch: {
      // Here a is -n at the centre and shrinks in size towards the ends. For n = 5 the centre
      // gives 25 / 30 = 0.833 and the outermost tap 1 / 30 = 0.033.
      const double a = 2 * t - n;
      return static_cast<float>(a * a / (static_cast<double>(n) * (n + 1)));
    }
    case kWinParzen:
      return static_cast<float>(std::abs(2 * t - n) / (n + 1.0));
    case kWinBartlett:
      // The two branches meet at the middle: n = 5 gives 0, 0.5, 1, 0.5, 0. The end taps are
      // therefore zero.
      if (i <= (n - 1) / 2) return static_cast<float>(2.0 * i / span);
      return static_cast<float>(2.0 - 2.0 * i / span);
    case kWinKaiser: {
      // r runs from -1 at the first tap to 1 at the last. The max below keeps a rounding error at
      // the ends from putting a negative number under the root.
      const double r = 2.0 * i / span - 1.0;
      return static_cast<float>(BesselI0(kKaiserAlpha * std::sqrt(std::max(0.0, 1.0 - r * r))) /
                                BesselI0(kKaiserAlpha));
    }
    // An unknown window type behaves as the rectangular one.
    default:
      return 1.0f;
  }
}

// All three arrays must hold n floats. The unwindowed response stays intact in ideal, so the
// window and the taps can be looked at separately.
void ApplyWindow(int type, int n, const float* ideal, float* window, float* taps) {
  for (int i = 0; i < n; ++i) {
    window[i] = WindowValue(type, n, i);
    taps[i] = ideal[i] * window[i];
  }
}

void IdealImpulseResponse(int type, double fs, int n, float f1, float f2, float* out) {
  const double c1 = static_cast<double>(f1) / fs;  // cycles per sample
  const double c2 = static_cast<double>(f2) / fs;
  const int centre = n / 2;
  for (int i = 0; i < n; ++i) {
    // The distance from the axis of symmetry, in samples. For odd n it is 0 exactly at i ==
    // centre, so the unit impulse d below sits on that same tap.
    const double k = i - (n - 1) / 2.0;
    const double d = i == centre ? 1.0 : 0.0;
    double v = 0;
    // sin(2 pi c k) / (pi k) would be 0 / 0 here, so its limit 2c is used. At 500 Hz with a
    // cut-off of 50 Hz, c1 is 0.1: the low-pass centre is 0.2 and the high-pass centre 0.8.
    if (k == 0) {
      switch (type) {
        case kFirLowPass: v = 2 * c1; break;
        case kFirHighPass: v = 1 - 2 * c1; break;
        case kFirBandPass: v = 2 * c2 - 2 * c1; break;
        default: v = 1 - 2 * c2 + 2 * c1; break;
      }
    } else {
      const double low1 = std::sin(2 * kPi * c1 * k) / (kPi * k);
      const double band = (std::sin(2 * kPi * c2 * k) - std::sin(2 * kPi * c1 * k)) / (kPi * k);
      switch (type) {
        case kFirLowPass: v = low1; break;
        // A high-pass is the unit impulse minus the low-pass of the same cut-off; the band-stop
        // below is made from the band-pass in the same way.
        case kFirHighPass: v = d - low1; break;
        case kFirBandPass: v = band; break;
        default: v = d - band; break;
      }
    }
    out[i] = static_cast<float>(v);
  }
}

CosineTable::CosineTable(int m, int kmax) : m_(std::max(m, 0)), kmax_(std::max(kmax, 0)) {
  // One row per response point, each of kmax_ + 1 cosines, stored end to end. The cast comes first
  // so that the product is formed in size_t rather than int.
  table_.resize(static_cast<std::size_t>(m_) * (kmax_ + 1));
  for (int i = 0; i < m_; ++i) {
    const float w = static_cast<float>(kPi * i / m_);
    double* row = &table_[static_cast<std::size_t>(i) * (kmax_ + 1)];
    for (int k = 0; k <= kmax_; ++k) row[k] = std::cos(k * static_cast<double>(w));
  }
}

// Uses the symmetry of the taps: the amplitude is the centre tap plus twice the sum of taps[c - k]
// * cos(k w), so only the first half and the centre are read. Taps that are not symmetric would
// give a wrong curve without any sign of it.
PhaseRange FrequencyResponse(int n, const float* taps, const CosineTable& cosines, float* phase,
                             float* magnitude, bool dB) {
  PhaseRange range;
  const int m = cosines.Points();
  const int c = (n - 1) / 2;
  // A table too short for this filter leaves both output arrays untouched and returns the initial
  // range, whose min is greater than its max.
  if (c > cosines.MaxK()) return range;
  for (int i = 0; i < m; ++i) {
    const double* cs = cosines.Row(i);
    double a = taps[c];
    for (int k = 1; k <= c; ++k) a += 2.0 * taps[c - k] * cs[k];
    const double mag = std::fabs(a);
    // An exact null becomes minus infinity in dB, which still compares correctly in the search for
    // nulls.
    magnitude[i] = static_cast<float>(dB ? 20.0 * std::log10(mag) : mag);
    // The phase is the straight line of a delay of c samples, not wrapped at 180 degrees: with n =
    // 5, halfway up the band it is -2 * 0.5 * 180 = -180. Sign changes of the amplitude are not
    // included.
    const float p = static_cast<float>(-static_cast<double>(c) * i / m * 180.0);
    phase[i] = p;
    range.min = std::min(range.min, p);
    range.max = std::max(range.max, p);
  }
  return range;
}

// Builds a table just long enough for this one filter. Code that computes many candidates should
// share a table through the other overload, as FindFirTapCount does.
PhaseRange FrequencyResponse(int n, const float* taps, int m, float* phase, float* magnitude, bool dB) {
  return FrequencyResponse(n, taps, CosineTable(m, (n - 1) / 2), phase, magnitude, dB);
}

int ResponseIndex(int m, double fs, float f) {
  // With m = 472 at 500 Hz, 50 Hz lands on 472 * 50 / 250 = 94.4, so index 94.
  const int k = RoundEven(m * static_cast<double>(f) / (fs / 2.0));
  return std::clamp(k, 1, std::max(1, m - 2));
}

// The tolerances are the outer loops, so a tight fit goes before a short filter: 97 taps within 1
// dB at the pass point win over 3 taps that need 2 dB. Only within one pair of tolerances is the
// smallest count taken. A failing search computes 5 * 6 * 49 = 1470 candidates.
int FindFirTapCount(FirDesignState& s, int type, double fs, int m, float f1, float f2, float passFreq,
                    float passLevel, float stopFreq, float stopLevel) {
  m = std::clamp(m, 3, kFirMaxPoints);
  // Sized for the longest candidate, so one table serves the whole search and FrequencyResponse
  // never finds it too short.
  const CosineTable cosines(m, (kFirMaxTaps - 1) / 2);
  const int kp = ResponseIndex(m, fs, passFreq);
  const int ks = ResponseIndex(m, fs, stopFreq);
  // The stop edge lies above the pass edge for these two types and below it for the others, which
  // sets the direction of the null search.
  const bool upward = type == kFirLowPass || type == kFirBandPass;
  const float* r = s.magnitude.data();
  for (int t1 = 1; t1 <= 5; ++t1) {
    for (int t2 = 5; t2 <= 10; ++t2) {
      for (int n = 3; n <= kFirMaxTaps; n += 2) {
        IdealImpulseResponse(type, fs, n, f1, f2, s.ideal.data());
        ApplyWindow(s.windowType, n, s.ideal.data(), s.window.data(), s.coeffs.data());
        const PhaseRange pr = FrequencyResponse(n, s.coeffs.data(), cosines, s.phase.data(), s.magnitude.data(), true);
        s.phaseMin = pr.min;
        s.phaseMax = pr.max;
        // The first null beyond the pass edge: the response must fall
        // without a ripple dip from the pass edge to the stop edge.
        int l;
        if (upward) {
          // Without a null l stays at the end of the curve, and the test against ks passes,
          // because ResponseIndex holds ks to 1 .. m - 2. The other branch uses 0 in the same way.
          l = m - 1;
          for (int j = kp; j <= m - 2; ++j)
            if (r[j - 1] > r[j] && r[j] <= r[j + 1]) {
              l = j;
              break;
            }
        } else {
          l = 0;
          for (int j = kp; j >= 1; --j)
            if (r[j - 1] >= r[j] && r[j] < r[j + 1]) {
              l = j;
              break;
            }
        }
        // With a pass level of -3 dB and t1 = 1 the response must lie in -4 .. -2 dB there; with
        // -30 dB and t2 = 5 the stop point allows -35 .. -25 dB. A NaN fails the comparisons and
        // so rejects the candidate.
        const bool ok = std::fabs(r[kp] - passLevel) <= t1 && std::fabs(r[ks] - stopLevel) <= t2 &&
                        (upward ? l >= ks : l <= ks);
        if (ok) return n == kFirMaxTaps ? 0 : n;
      }
    }
  }
  // As at a first success with 99 taps, the state's arrays now hold the 99-tap candidate, so the
  // plotted curve is not empty when the result is 0.
  return 0;
}

void DesignFir(FirDesignState& s) {
  const auto& p = s.points;
  // W is the number of response points, one per pixel column; the limits keep it within the
  // magnitude and phase arrays.
  const int m = std::clamp<int>(s.W, 3, kFirMaxPoints);
  int n = 0;
  switch (s.filterType) {
    case kFirLowPass:
      // The pass corner P3 doubles as the cut-off, and P4 is the stop check. The high-pass swaps
      // the two roles.
      n = FindFirTapCount(s, kFirLowPass, s.fs, m, p[3].freq, 0, p[3].freq, p[3].level, p[4].freq, p[4].level);
      break;
    case kFirHighPass:
      n = FindFirTapCount(s, kFirHighPass, s.fs, m, p[4].freq, 0, p[4].freq, p[4].level, p[3].freq, p[3].level);
      break;
    case kFirBandPass:
      // The pass band runs from P1 to P3, and the response is checked at the upper flank, P3 to
      // P4. The band-stop takes P0 to P4 as its band and checks the same flank with the roles
      // reversed.
      n = FindFirTapCount(s, kFirBandPass, s.fs, m, p[1].freq, p[3].freq, p[3].freq, p[3].level, p[4].freq,
                          p[4].level);
      break;
    default:
      n = FindFirTapCount(s, kFirBandStop, s.fs, m, p[0].freq, p[4].freq, p[4].freq, p[4].level, p[3].freq,
                          p[3].level);
      break;
  }
  s.taps = n;
}

// XToFreq undoes this only to within a pixel: at 500 Hz and W = 472, 50 Hz goes to x = 94, which
// reads back as 49.8 Hz.
int FreqToX(const FirDesignState& s, double f) { return RoundEven(f / (s.fs / 2.0) * s.W); }
double XToFreq(const FirDesignState& s, int x) { return static_cast<double>(x) * s.fs / 2.0 / s.W; }
int LevelToY(const FirDesignState& s, double level) {
  // y grows downwards, so magTop maps to 0 and magBottom to H. With the default range and H = 165,
  // -3 dB gives 165 - 137 * 165 / 150 = 14.3, so y = 14.
  return RoundEven(s.H - (level - s.magBottom) * s.H / (static_cast<double>(s.magTop) - s.magBottom));
}
double YToLevel(const FirDesignState& s, int y) {
  return s.magBottom + (static_cast<double>(s.magTop) - s.magBottom) * (s.H - y) / s.H;
}

double FrequencyStep(double fs) {
  const double band = fs / 2.0;
  if (!(band > 0) || !std::isfinite(band)) return 1;
  return std::pow(10.0, std::floor(std::log10(band)) - 2);
}

int FrequencyDecimals(double fs) {
  // Steps of 1 Hz and more have a logarithm of 0 or above, and the clamp turns them into no
  // decimals.
  return std::clamp(static_cast<int>(std::lround(-std::log10(FrequencyStep(fs)))), 0, 9);
}

float DefaultFrequency(const FirDesignState& s, double ratio) {
  const double step = FrequencyStep(s.fs);
  // At 500 Hz a ratio of 0.25 means 62.5 Hz, which rounds to the even 62.
  return static_cast<float>(std::nearbyint(ratio * s.fs / 2.0 / step) * step);
}

double RateOfPeriod(double periodMs) {
  if (!(periodMs > 0) || !std::isfinite(periodMs)) return 0;
  return 1000.0 / periodMs;
}

void FollowSamplingRate(FirDesignState& s, double fs) {
  // Rejecting zero, negative and non-finite rates here keeps s.fs usable as the divisor in the
  // scale below.
  if (!(fs > 0) || !std::isfinite(fs) || fs == s.fs) return;
  // The same share of the band: the pixels stay, the frequencies scale.
  const double scale = fs / s.fs;
  s.fs = fs;
  for (FirPoint& p : s.points) p.freq = static_cast<float>(p.freq * scale);
  // Until firstShown is set only the frequencies are scaled, and the search is left out.
  if (s.firstShown) DesignFir(s);
}

std::string FrequencyLabelText(const FirDesignState& s, int i) {
  const double step = s.fs / 20.0;
  // Whole steps as the plot has always shown them; else as many decimals
  // as the step needs, to four significant digits at most.
  if (std::fabs(step - std::nearbyint(step)) < 1e-9 * std::max(1.0, step))
    return Format("%3d", static_cast<int>(std::nearbyint(i * step)));
  // Digits before the point in the largest label, 9 * step. At 25 Hz the step is 1.25, the largest
  // label 11.25, so there are 2 digits and room for 2 decimals.
  const int leading = static_cast<int>(std::floor(std::log10(std::max(9 * step, 1e-300)))) + 1;
  int decimals = 0;
  while (decimals < 3 && std::fabs(step * std::pow(10.0, decimals) - std::nearbyint(step * std::pow(10.0, decimals))) > 1e-6)
    ++decimals;
  decimals = std::clamp(std::min(decimals, 4 - leading), 0, 6);
  return Format("%." + std::to_string(decimals) + "f", i * step);
}

// Keeps the given frequency and level and derives the pixel from them, the reverse of MovePoint.
// The pixel is not held inside the plot.
void PlacePoint(FirDesignState& s, int k, double freq, double level) {
  FirPoint& p = s.points[k];
  p.freq = static_cast<float>(freq);
  p.level = static_cast<float>(level);
  p.x = Clamp16(FreqToX(s, freq));
  p.y = Clamp16(LevelToY(s, level));
}

void PlaceFirstShowPoints(FirDesignState& s) {
  PlacePoint(s, 3, DefaultFrequency(s, 0.2), -3);
  PlacePoint(s, 4, DefaultFrequency(s, 0.25), -30);
}

void PlaceDefaultPoints(FirDesignState& s) {
  struct Row {
    int count;
    double ratio[5];
    double level[5];
  };
  static constexpr Row kRows[4] = {
      {2, {0, 0, 0, 0.2, 0.3}, {0, 0, 0, -3, -30}},
      {2, {0, 0, 0, 0.45, 0.55}, {0, 0, 0, -30, -3}},
      {5, {0.3, 0.4, 0.5, 0.6, 0.7}, {-30, -3, -3, -3, -30}},
      {5, {0.35, 0.4, 0.5, 0.6, 0.65}, {-3, -30, -30, -30, -3}},
  };
  const Row& row = kRows[std::min<int>(s.filterType, 3)];
  // The row's columns are P0 to P4. A two-point row starts at k = 3, so its leading zeros are
  // fillers that never reach a point.
  for (int k = 5 - row.count; k < 5; ++k) PlacePoint(s, k, DefaultFrequency(s, row.ratio[k]), row.level[k]);
}

std::vector<int> UsedPoints(const FirDesignState& s) {
  if (s.filterType == kFirLowPass || s.filterType == kFirHighPass) return {3, 4};
  return {0, 1, 2, 3, 4};
}

int PointAt(const FirDesignState& s, int x, int y) {
  int found = -1;
  for (int k = 0; k < 5; ++k)
    if (std::abs(x - s.points[k].x) < 4 && std::abs(y - s.points[k].y) < 4) found = k;
  return found;
}

bool FirMouseDown(FirDesignState& s, int x, int y) {
  const int k = PointAt(s, x, y);
  if (k < 0) return false;
  s.dragging = true;
  s.dragPoint = k;
  // Taken once at the press, so the band keeps its width through the whole drag of P2, even when
  // followers are stopped at the edge of the plot on the way.
  s.offset3 = Clamp16(s.points[3].x - s.points[2].x);
  s.offset4 = Clamp16(s.points[4].x - s.points[2].x);
  return true;
}

namespace {

// Moves point k to pixel (x, y), held inside the plot, with frequency and
// level from the pixel rules.
void MovePoint(FirDesignState& s, int k, int x, int y) {
  x = std::clamp(x, 0, std::max(0, s.W - 1));
  y = std::clamp(y, 0, std::max(0, s.H - 1));
  FirPoint& p = s.points[k];
  p.x = static_cast<int16_t>(x);
  p.y = static_cast<int16_t>(y);
  p.freq = static_cast<float>(XToFreq(s, x));
  p.level = static_cast<float>(YToLevel(s, y));
}

void DragTo(FirDesignState& s, int x, int y) {
  const int k = s.dragPoint;
  MovePoint(s, k, x, y);
  if (s.filterType != kFirBandPass && s.filterType != kFirBandStop) return;
  auto& p = s.points;
  // Read after the move above, so when P2 itself is dragged this is already its new column.
  const int cx = p[2].x;
  switch (k) {
    // The outer points mirror each other about P2 at one level: with P2 at 236 and P4 dragged to
    // 330, P0 goes to 142. The inner points do the same and take P2 to their level as well.
    case 0: MovePoint(s, 4, 2 * cx - p[0].x, p[0].y); break;
    case 4: MovePoint(s, 0, 2 * cx - p[4].x, p[4].y); break;
    case 1:
      MovePoint(s, 3, 2 * cx - p[1].x, p[1].y);
      MovePoint(s, 2, p[2].x, p[1].y);
      break;
    case 3:
      MovePoint(s, 1, 2 * cx - p[3].x, p[3].y);
      MovePoint(s, 2, p[2].x, p[3].y);
      break;
    case 2:
      // The followers are placed from the offsets of the press. The inner pair takes the level of
      // P2, while the outer points keep their own.
      MovePoint(s, 1, cx - s.offset3, p[2].y);
      MovePoint(s, 3, cx + s.offset3, p[2].y);
      MovePoint(s, 0, cx - s.offset4, p[0].y);
      MovePoint(s, 4, cx + s.offset4, p[4].y);
      break;
    default: break;
  }
}

}  // namespace

FirHover FirMouseMove(FirDesignState& s, int x, int y) {
  // The drag comes first so that the lookup below finds the point at its new place and the text
  // shows its new values.
  if (s.dragging) DragTo(s, x, y);
  FirHover h;
  const int k = PointAt(s, x, y);
  // The previous state is kept for one move, so that leaving a point still causes the redraw that
  // removes its text.
  s.hoverBefore = s.hoverNow;
  s.hoverNow = k >= 0;
  if (k >= 0) {
    h.redraw = true;
    h.showText = true;
    h.text = Format("%." + std::to_string(FrequencyDecimals(s.fs)) + "fHz,%.1fdb", s.points[k].freq, s.points[k].level);
    // The text goes to the other side of the mouse near the right and bottom edges: with W = 472,
    // x = 420 leaves 52 pixels and the text starts at 340.
    h.textX = s.W - x < 80 ? x - 80 : x;
    h.textY = s.H - y < 35 ? y - 20 : y + 20;
  } else if (s.hoverBefore || s.dragging) {
    // Once more without the text; a drag redraws as the points move.
    h.redraw = true;
  }
  return h;
}

bool FirMouseUp(FirDesignState& s) {
  if (!s.dragging) return false;
  s.dragging = false;
  DesignFir(s);
  return true;
}

}  // namespace zym::analysis

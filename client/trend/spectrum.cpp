/*
 * Transforms the curves of FFT and FFT-filter areas and reads the result back as drawn values,
 * cursor readings and statistics. ComputeAreaSpectrum claims SpectrumBusy and runs
 * TransformAreaSpectrum, which picks a window per curve, copies the samples to a scratch buffer,
 * transforms them and then rewrites the lines as FFTType or the filter asks. FFTData, FFTFreq and
 * FFTStamps are kept per signal and grow without shrinking here, so SpecCount, not the array
 * length, tells how many lines are current. SpectrumLines reads them, mostly by undoing the N/2
 * scaling of the transform.
 */
#include "client/trend/spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "client/expr/fft.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/cursor_values.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/quartiles.h"
#include "client/trend/refresh_pipeline.h"
#include "common/format.h"

namespace zym {

float SpecFreqMin GUARDED_BY(WorkspaceMutex) = 0.1f;
double MaxSpectrumFreq GUARDED_BY(WorkspaceMutex) = 0;

namespace {

using Complex = std::complex<double>;

constexpr double kFundamentalMinFreq = 0.1;
// Start values for a running maximum and minimum: an ordinary value replaces both, and a maximum
// still below the minimum afterwards means that nothing was counted.
constexpr double kNoMax = -3.4e38, kNoMin = 3.4e38;

// The average fluctuation frequency of every line of a signal, from running
// sums of |X|^2 f and |X|^2: made once per spectrum rather than a sum, or a
// division, per line drawn.
struct FluctuationLines {
  // The line count the values were made for. -1 marks them stale, since it matches no real count.
  int32_t n = -1;
  std::vector<float> value;
};
std::vector<FluctuationLines> g_fluctuation GUARDED_BY(WorkspaceMutex);
// The samples of the window being transformed.
std::vector<Complex> g_window GUARDED_BY(WorkspaceMutex);

void ForgetFluctuationLines(int si) REQUIRES(WorkspaceMutex) {
  if (static_cast<std::size_t>(si) < g_fluctuation.size()) g_fluctuation[si].n = -1;
}

// Returns the cached averages while the line count is unchanged, otherwise builds them in one
// pass. With powers 1 and 3 at 1 Hz and 2 Hz the lines read 1 and (1 + 6) / 4 = 1.75. The count is
// the sole key, so whoever rewrites FFTData must call ForgetFluctuationLines.
const FluctuationLines& FluctuationLinesOf(int si, int32_t n) REQUIRES(WorkspaceMutex) {
  if (g_fluctuation.size() <= static_cast<std::size_t>(si)) g_fluctuation.resize(si + 1);
  FluctuationLines& f = g_fluctuation[si];
  if (f.n == n) return f;
  const auto& data = FFTData[si];
  const auto& freq = FFTFreq[si];
  const std::size_t m = std::min({static_cast<std::size_t>(n), data.size(), freq.size()});
  // Every line is written below.
  f.value.resize(m);
  double w = 0, p = 0;
  for (std::size_t k = 0; k < m; ++k) {
    const double q = std::norm(data[k]);
    w += q * freq[k];
    p += q;
    // Lines before the first one with power have nothing to divide by and read 0.
    f.value[k] = p > 0 ? static_cast<float>(w / p) : 0.0f;
  }
  f.n = n;
  return f;
}

bool IsSpectrumKind(const TGraphArea& g) { return IsFFTKind(g) || IsFilterKind(g); }

// The line with the largest amplitude among those above 0.1 Hz; -1 for none.
int32_t FundamentalLine(const std::vector<Complex>& data, const std::vector<float>& freq, int32_t n) {
  int32_t best = -1;
  // Below every possible amplitude, so an all-zero spectrum still yields its first line above the
  // limit. The strict comparison further down keeps the lowest line on a tie.
  double bestAmp = -1;
  const int32_t m = std::min<int32_t>(n, static_cast<int32_t>(std::min(data.size(), freq.size())));
  for (int32_t k = 0; k < m; ++k) {
    if (!(freq[k] > kFundamentalMinFreq)) continue;
    const double a = std::abs(data[k]) / (n / 2.0);
    if (a > bestAmp) {
      bestAmp = a;
      best = k;
    }
  }
  return best;
}

void FillLines(std::vector<Complex>& data, int32_t n, Complex v) {
  std::fill(data.begin(), data.begin() + std::min<std::size_t>(n, data.size()), v);
}

// The window of curve c: first sample J and sample count I.
void SpectrumWindow(int a, int c, const TAreaCurve& k, int64_t L, int64_t& J, int64_t& I,
                    const std::vector<TDateTime>*& stamps) REQUIRES(WorkspaceMutex) {
  // The early returns leave an empty window, which the caller turns into a spectrum of one point.
  J = I = 0;
  stamps = nullptr;
  if (TimeStampedMode) {
    stamps = CurveStamps(k);
    if (!stamps || stamps->empty()) return;
    const TGraphArea& g = GraphAreas[a];
    const auto& st = *stamps;
    const int64_t n = std::min<int64_t>(L, static_cast<int64_t>(st.size()));
    const double start = g.OwnStart, end = g.OwnEnd;
    int64_t j = 0;
    while (j < n && st[j] < start) ++j;
    int64_t last = -1;
    for (int64_t i = n - 1; i >= 0; --i)
      if (st[i] <= end) {
        last = i;
        break;
      }
    if (j >= n) return;
    J = j;
    // Both ends count: first sample 10 and last sample 73 give 64 samples. A view that falls
    // between two stamps gives last < j and so an empty window.
    I = last >= j ? last - j + 1 : 0;
    return;
  }
  double span = (ViewEnd - ViewStart) * kMsPerDay;
  const double limit = static_cast<double>(FFTTimeLimit) * 1000.0;
  if (span > limit) span = limit;
  J = std::max<int64_t>(0, SampleIndexAtTime(a, c, ViewStart));
  // Twice the number of periods in the span: 1000 ms at a period of 10 ms asks for 200 samples.
  // The caller has already refused a period that is not above 0.
  const double want = 2.0 * std::round(span / k.Period);
  // The limit to L is applied while the value is still a double, so a huge request cannot overflow
  // the conversion to an integer.
  I = want > 0 ? static_cast<int64_t>(std::min<double>(want, static_cast<double>(L))) : 0;
  I = std::clamp<int64_t>(I, 0, std::max<int64_t>(0, L - J));
}

// Zeroes the lines outside the pass range, with KindParam and KindParam2 as limits. A line exactly
// on a limit is kept by all four filters, and the first flag set in this order decides.
void ApplyFilter(const TGraphArea& g, std::vector<Complex>& data, const std::vector<float>& freq, int32_t n) {
  const double f1 = g.KindParam, f2 = g.KindParam2;
  for (int32_t k = 0; k < n; ++k) {
    const double f = freq[k];
    bool zero = false;
    if (g.LowPass) zero = f > f1;
    else if (g.HighPass) zero = f < f1;
    else if (g.BandPass) zero = f < f1 || f > f2;
    else if (g.BandStop) zero = f1 < f && f < f2;
    if (zero) data[k] = 0;
  }
}

}  // namespace

int32_t SpectrumPoints(int64_t n) {
  if (n <= 0) return 0;
  int64_t p = 1;
  while (p * 2 <= n) p *= 2;
  // Caps the result at 2^30, the largest power of two an int32_t holds: 1000 gives 512, and 2^31
  // or more gives 2^30.
  return static_cast<int32_t>(std::min<int64_t>(p, std::numeric_limits<int32_t>::max() / 2 + 1));
}

// Works quadrant by quadrant so that atan gets a ratio that is not negative: (1, 1) gives 45, (-1,
// 1) gives 135, (-1, -1) gives 225 and (1, -1) gives 315. A zero real part is taken first, as it
// cannot be divided by, and (0, 0) reads 0.
double PhaseDegrees(double re, double im) {
  constexpr double deg = 180.0 / std::numbers::pi;
  if (re == 0) return im > 0 ? 90 : (im == 0 ? 0 : 270);
  if (re > 0) return im >= 0 ? std::atan(im / re) * deg : 360 - std::atan(-im / re) * deg;
  return im >= 0 ? 180 - std::atan(-im / re) * deg : std::atan(im / re) * deg + 180;
}

void ComputeAreaSpectrum(int area) {
  {
    MutexLock lock(WorkspaceMutex);
    if (!SpectrumComputationAllowed(area)) return;
  }
  bool expected = false;
  // The workspace was released after the check above, so two threads can both get here. The
  // exchange lets one of them in, and the other leaves without waiting or computing.
  if (!SpectrumBusy.compare_exchange_strong(expected, true)) return;
  {
    MutexLock lock(WorkspaceMutex);
    TransformAreaSpectrum(area);
  }
  SpectrumBusy.store(false);
}

void TransformAreaSpectrum(int a) {
  if (a < 1 || a > kMaxAreas) return;
  TGraphArea& g = GraphAreas[a];
  // Tested again because a caller that holds SpectrumBusy itself comes here without passing
  // SpectrumComputationAllowed.
  if (!IsSpectrumKind(g) || OnlineRefreshBusy.load()) return;
  const bool filter = g.LowPass || g.HighPass || g.BandPass || g.BandStop;
  const int curves = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  for (int c = 1; c <= curves; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    const int si = k.SignalIndex;
    if (k.CurveClass == 7 || !IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= Samples.size()) continue;
    const std::vector<float>& S = Samples[si];
    const int64_t L = static_cast<int64_t>(S.size());
    const double period = k.Period;
    if (L < 1 || !(period > 0)) continue;
    // The outer tables grow before the references below are bound. Growing them later would move
    // the inner vectors and leave data, freq and times dangling.
    if (FFTData.size() <= static_cast<std::size_t>(si)) FFTData.resize(si + 1);
    if (FFTFreq.size() <= static_cast<std::size_t>(si)) FFTFreq.resize(si + 1);
    if (FFTStamps.size() <= static_cast<std::size_t>(si)) FFTStamps.resize(si + 1);
    int64_t J = 0, I = 0;
    const std::vector<TDateTime>* stamps = nullptr;
    SpectrumWindow(a, c, k, L, J, I, stamps);
    // The added one lets a window just short of a power of two use the full size: 255 samples give
    // 256 points. Otherwise the window is cut to the power below, so 1000 samples give 512 points
    // and the rest is not transformed.
    const int32_t N = SpectrumPoints(I + 1);
    auto& data = FFTData[si];
    auto& freq = FFTFreq[si];
    auto& times = FFTStamps[si];
    if (data.size() < static_cast<std::size_t>(N)) data.resize(N);
    if (freq.size() < static_cast<std::size_t>(N)) freq.resize(N);
    if (times.size() < static_cast<std::size_t>(N)) times.resize(N);
    // The samples go into a buffer kept between calls and are transformed
    // from there into data: no fresh pages and no second copy per redraw.
    if (g_window.size() < static_cast<std::size_t>(N)) g_window.resize(N);
    for (int32_t kk = 0; kk < N; ++kk) {
      const int64_t i = J + kk;
      // A window one sample longer than the data: the missing sample is 0
      // rather than whatever the array held from an earlier spectrum.
      const bool has = i >= 0 && i < L;
      g_window[kk] = Complex(has ? S[i] : 0.0f, 0);
      freq[kk] = LineFrequency(static_cast<std::size_t>(kk), static_cast<std::size_t>(N), period);
      if (TimeStampedMode && stamps)
        times[kk] = has && static_cast<std::size_t>(i) < stamps->size() ? (*stamps)[i] : 0;
      else
        times[kk] = ViewStart + kk * period / kMsPerDay;
    }
    TDisplaySignal& d = DisplaySignals[si];
    d.SpecCount = N;
    // Half the sampling rate, with the period in ms: 1024 points at 10 ms give 512 * 1000 / 10240
    // = 50 Hz. A single point gives 0, because N / 2 is an integer division.
    d.SpecMaxFreq = (N / 2) * 1000.0 / (N * period);
    // Needed even when N is the same as before, since the cache compares nothing but the count and
    // would go on showing the averages of the former window.
    ForgetFluctuationLines(si);
    static_assert(sizeof(TFFTComplex) == sizeof(Complex));
    if (N > 0)
      ForwardFFT(reinterpret_cast<const TFFTComplex*>(g_window.data()), reinterpret_cast<TFFTComplex*>(data.data()), N);
    // Set again for each curve, so the area ends up with the count of the last curve transformed.
    g.FFTLines = N / 2;

    switch (g.FFTType) {
      case 3:
      case 5: {
        const int32_t R = FundamentalLine(data, freq, N);
        if (R < 0) break;
        // Taken by value, because the fill overwrites line R as well. For type 5 the frequency is
        // scaled by N / 2, which the amplitude reading divides out again: 50 Hz at 1024 points is
        // stored as 25600 and reads 25600 / 512 = 50.
        const Complex v = g.FFTType == 3 ? data[R] : Complex(N * 0.5 * freq[R], 0);
        FillLines(data, N, v);
        break;
      }
      case 6: {
        std::vector<Complex> back(data.begin(), data.begin() + N);
        InverseFFT(reinterpret_cast<TFFTComplex*>(back.data()), reinterpret_cast<TFFTComplex*>(back.data()), N);
        double hi = kNoMax, lo = kNoMin;
        // Leaves out the first and last tenth of the signal transformed back: of 1024 points, 102
        // to 920 are examined.
        const int32_t from = static_cast<int32_t>(0.1 * N), to = static_cast<int32_t>(0.9 * N);
        for (int32_t i = from; i < to; ++i) {
          if (!(freq[i] > kFundamentalMinFreq)) continue;
          const double m = std::abs(back[i]);
          const double v = back[i].real() < 0 ? -m : m;
          hi = std::max(hi, v);
          lo = std::min(lo, v);
        }
        // Half the distance from peak to peak: 3 and -1 give 2. It is stored without the N / 2
        // factor because SpectrumLines reads type 6 as the plain real part. With no sample
        // counted, hi stays below lo and the result is 0.
        FillLines(data, N, Complex(hi >= lo ? (hi - lo) / 2 : 0.0, 0));
        break;
      }
      case 4: {
        // Waits for the second curve, because the phase difference needs both spectra. Curve 1
        // left this case at once on its own pass, so its lines are still those of the transform.
        if (c != 2 || curves < 2) break;
        const int s1 = AreaCurves[a][1].SignalIndex;
        if (!IsValidSignalIndex(s1) || s1 == si || static_cast<std::size_t>(s1) >= FFTData.size() ||
            static_cast<std::size_t>(s1) >= FFTFreq.size())
          break;
        auto& data1 = FFTData[s1];
        const int32_t N1 = DisplaySignals[s1].SpecCount;
        const int32_t R1 = FundamentalLine(data1, FFTFreq[s1], N1);
        const int32_t R2 = FundamentalLine(data, freq, N);
        if (R1 < 0 || R2 < 0) break;
        const double p1 = PhaseDegrees(data1[R1].real(), data1[R1].imag());
        const double p2 = PhaseDegrees(data[R2].real(), data[R2].imag());
        double D = std::abs(p2 - p1);
        // Takes the shorter way round the circle: phases of 350 and 10 degrees differ by 340,
        // which becomes 20.
        if (D > 180) D = 360 - D;
        FillLines(data1, N1, Complex(N1 * 0.5 * D, 0));
        FillLines(data, N, Complex(N * 0.5 * D, 0));
        // The lines of curve 1 were changed after its own pass, so its averages must be dropped
        // here as well.
        ForgetFluctuationLines(s1);
        break;
      }
      default:
        break;
    }
    if (filter) {
      ApplyFilter(g, data, freq, N);
      // An area that is only a filter gets its samples back in the time domain, so FFTData then
      // holds a filtered signal instead of lines. An FFT area keeps the filtered spectrum.
      if (!IsFFTKind(g) && N > 0)
        InverseFFT(reinterpret_cast<TFFTComplex*>(data.data()), reinterpret_cast<TFFTComplex*>(data.data()), N);
    }
  }
  // Comes after the loop because it reads the SpecMaxFreq just stored. The frequency window is
  // then reset to the full range, which drops a zoomed one.
  MaxSpectrumScale();
  SpecWindowStart = SpecFreqMin;
  SpecWindowEnd = MaxSpectrumFreq;
}

float SpectrumValue(int a, int c, int32_t line) {
  // Accepts line -1, which the statistics ask for when they read the line before the first.
  if (line < 0) return 0;
  return SpectrumLines(a, c)(line);
}

// Each early return leaves size_ at 0, so the object is still usable and reads 0 for all lines. If
// several display flags are set, amplitude wins over phase and phase over decibel.
SpectrumLines::SpectrumLines(int a, int c) {
  if (a < 1 || a > kMaxAreas || c < 1 || c > kCurvesPerArea) return;
  const TAreaCurve& k = AreaCurves[a][c];
  const int si = k.SignalIndex;
  if (!IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= FFTData.size()) return;
  const int32_t N = DisplaySignals[si].SpecCount;
  const auto& data = FFTData[si];
  if (N < 1) return;
  const TGraphArea& g = GraphAreas[a];
  half_ = N / 2.0;
  if (g.FFTAmplitude) {
    switch (g.FFTType) {
      case 1:
        period_ = k.Period;
        if (!(period_ > 0)) return;
        kind_ = Kind::kDensity;
        break;
      case 2: {
        if (static_cast<std::size_t>(si) >= FFTFreq.size() || data.empty()) return;
        const FluctuationLines& f = FluctuationLinesOf(si, N);
        fluctuation_ = f.value.data();
        fluctuationLines_ = f.value.size();
        kind_ = Kind::kFluctuation;
        break;
      }
      case 6:
        kind_ = Kind::kReal;
        break;
      default:
        kind_ = Kind::kAmplitude;
        break;
    }
  } else if (g.FFTPhase) {
    kind_ = Kind::kPhase;
  } else if (g.FFTdB) {
    kind_ = Kind::kDecibel;
  } else {
    return;
  }
  data_ = data.data();
  // The array length can exceed SpecCount after a longer spectrum, so this bound protects the
  // memory alone. Callers limit the line to the current count themselves.
  size_ = data.size();
}

void MaxSpectrumScale() {
  double m = 0;
  for (int a = 1; a <= kMaxAreas; ++a) {
    const TGraphArea& g = GraphAreas[a];
    if (!IsFFTKind(g)) continue;
    const int curves = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
    for (int c = 1; c <= curves; ++c) {
      const int si = AreaCurves[a][c].SignalIndex;
      if (!IsValidSignalIndex(si)) continue;
      const double f = DisplaySignals[si].SpecMaxFreq;
      if (f > m) m = f;
    }
  }
  MaxSpectrumFreq = m;
}

namespace {

// A width of 1 would put both ends of the interpolation in FrequencyAt on the same pixel, so 2 is
// used.
int ShownPlotWidth() REQUIRES(WorkspaceMutex) { return PlotWidth == 1 ? 2 : PlotWidth; }

double FrequencyAt(int x) REQUIRES(WorkspaceMutex) {
  return InterpolateLinear(x, 1, ShownPlotWidth(), SpecWindowStart, SpecWindowEnd);
}

// The number of first-half lines of signal si that its arrays hold.
int32_t FirstHalfLines(int si) REQUIRES(WorkspaceMutex) {
  if (!IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= FFTFreq.size()) return 0;
  const int32_t N = DisplaySignals[si].SpecCount;
  // The array length bounds the count as well, so a SpecCount without matching arrays cannot lead
  // a loop past the end.
  return std::clamp<int32_t>(N / 2, 0, static_cast<int32_t>(FFTFreq[si].size()));
}

std::string FrequencyText(double f) REQUIRES(WorkspaceMutex) {
  // Shows the period in ms instead of the frequency: 50 Hz reads 20.00 ms-T, and 0 Hz reads 0.00
  // instead of dividing by zero.
  if (ReciprocalFrequency) return Format("%.2f ms-T", f != 0 ? 1000.0 / f : 0.0);
  return Format("%.2f Hz", f);
}

}  // namespace

float SpectrumValueAtCursor(int a, int c, int x, int cursor) {
  if (a < 1 || a > kMaxAreas || c < 1 || c > kCurvesPerArea) return 0;
  TAreaCurve& k = AreaCurves[a][c];
  const int si = k.SignalIndex;
  const int32_t half = FirstHalfLines(si);
  if (half <= 0) return 0;
  const double F = FrequencyAt(x);
  const auto& freq = FFTFreq[si];
  for (int32_t line = 0; line < half; ++line) {
    if (freq[line] > F) {
      // Becomes -1 when the very first line already lies above the cursor. With no line above it,
      // the index keeps its former value.
      if (cursor >= 0 && cursor <= 2) k.CursorIndex[cursor] = line - 1;
      return SpectrumValue(a, c, line);
    }
  }
  return 0;
}

void SpectrumAreaStatistics(int a) {
  if (a < 1 || a > kMaxAreas) return;
  const double f1 = FrequencyAt(CursorPlotX1), f2 = FrequencyAt(CursorPlotX2);
  // In a spectrum area these two hold frequencies in Hz, not times, and readers must treat them
  // so.
  CursorTime1 = f1;
  CursorTime2 = f2;
  AreaX1Text[a] = FrequencyText(f1);
  AreaX2Text[a] = FrequencyText(f2);
  // The span is the difference of the two periods, not the period of the difference: 50 Hz and 100
  // Hz give 10 - 20 = -10 ms.
  if (ReciprocalFrequency)
    AreaSpanText[a] = Format("%.2f ms-T", (f2 != 0 ? 1000.0 / f2 : 0.0) - (f1 != 0 ? 1000.0 / f1 : 0.0));
  else
    AreaSpanText[a] = Format("%.2f Hz", f2 - f1);
  // The texts above are renewed in either case. With statistics off, the figures of the curves
  // stay as they were.
  if (!StatisticsEnabled(DynamicStatOn)) return;
  const double lo = std::min(f1, f2), hi = std::max(f1, f2);
  const int curves = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  for (int c = 1; c <= curves; ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    k.StatMax = kNoMax;
    k.StatMin = kNoMin;
    k.StatSum = k.StatMean = k.StatVariance = k.StatStdDev = k.StatKurtosis = k.StatSkewness = 0;
    k.StatQ1 = k.StatMedian = k.StatQ3 = 0;
    k.StatCount = k.CountAboveHH = k.CountHHHI = k.CountBelowLL = k.CountLOLL = 0;
    const int si = k.SignalIndex;
    if (IsValidSignalIndex(si)) {
      DisplaySignals[si].Count = LoadedCount(si);
      const int32_t half = FirstHalfLines(si);
      // The line spacing df is taken from the first two lines, so fewer than two give no
      // statistics.
      if (half >= 2) {
        const auto& freq = FFTFreq[si];
        const double df = static_cast<double>(freq[1]) - freq[0];
        double mx = kNoMax, mn = kNoMin, sum = 0;
        int32_t count = 0;
        QuartileSet<double> counted;
        for (int32_t i = 0; i < half; ++i) {
          if (!(lo < freq[i] && freq[i] < hi + df)) continue;
          const double v = SpectrumValue(a, c, i - 1);
          mx = std::max(mx, v);
          mn = std::min(mn, v);
          sum += v;
          ++count;
          counted.Add(v);
        }
        k.StatMax = mx;
        k.StatMin = mn;
        k.StatSum = sum;
        k.StatCount = count;
        k.StatMean = count > 0 ? sum / count : 0;
        if (count > 0) {
          // The quartiles of the values counted.
          const QuartileFigures q = counted.Figures();
          k.StatQ1 = q.q1;
          k.StatMedian = q.median;
          k.StatQ3 = q.q3;
          double m2 = 0, m3 = 0, m4 = 0;
          for (int32_t i = 0; i < half; ++i) {
            if (!(lo - df < freq[i] && freq[i] < hi + df)) continue;
            const double dv = SpectrumValue(a, c, i - 1) - k.StatMean;
            const double d2 = dv * dv;
            m2 += d2;
            m3 += d2 * dv;
            m4 += d2 * d2;
          }
          // These three receive plain sums of the second, third and fourth powers of the
          // deviations, not divided by the count.
          k.StatVariance = m2;
          k.StatSkewness = m3;
          k.StatKurtosis = m4;
        }
      }
    }
    // Replaces the start values, which would otherwise be shown as huge numbers when no line was
    // counted.
    if (k.StatCount <= 0) k.StatMax = k.StatMin = 0;
  }
}

// The lambdas take no lock of their own. The analysis is switched off because it cannot see
// through the hook that the caller holds the workspace.
void InstallSpectrumHooks() {
  // Both hooks run with the workspace held by their callers.
  SetSpectrumCursorLookup([](int a, int c, int x, int cursor) NO_THREAD_SAFETY_ANALYSIS {
    return SpectrumValueAtCursor(a, c, x, cursor);
  });
  SetSpectrumAreaStatistics([](int a) NO_THREAD_SAFETY_ANALYSIS { SpectrumAreaStatistics(a); });
}

}  // namespace zym

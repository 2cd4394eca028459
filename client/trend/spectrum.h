// Spectra of the FFT areas and the FFT-filter areas: the transform of an
// area's curves over the shown window, the value a spectral line stands for,
// the FFT lookup of the cursors and the statistics between the cursors.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/model/trend_records.h"
#include "common/client/workspace_lock.h"

namespace zym {

// The lowest frequency shown after a recomputation (Hz).
extern float SpecFreqMin GUARDED_BY(WorkspaceMutex);
// The highest line frequency of all FFT areas (Hz), set by MaxSpectrumScale.
extern double MaxSpectrumFreq GUARDED_BY(WorkspaceMutex);

// The guarded entry: nothing unless the computation is allowed (see
// SpectrumComputationAllowed); keeps SpectrumBusy set while it runs.
void ComputeAreaSpectrum(int area) EXCLUDES(WorkspaceMutex);
// The transform itself, for a caller that already holds SpectrumBusy.
void TransformAreaSpectrum(int area) REQUIRES(WorkspaceMutex);

// The largest power of two not above n (n >= 1), 0 for n <= 0.
int32_t SpectrumPoints(int64_t n);

// The angle of (re, im) in degrees 0..360.
double PhaseDegrees(double re, double im);
// The drawn value of spectral line `line` of curve [area][curve].
float SpectrumValue(int area, int curve, int32_t line) REQUIRES(WorkspaceMutex);

// SpectrumValue for many lines of one curve: the curve's arrays and value
// kind are looked up once, each line costs its arithmetic alone. Valid while
// the workspace stays held and the curve's spectrum is not recomputed.
class SpectrumLines {
 public:
  SpectrumLines(int area, int curve) REQUIRES(WorkspaceMutex);
  float operator()(int32_t line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= size_) return 0;
    const std::complex<double> X = data_[line];
    switch (kind_) {
      case Kind::kDensity:
        return static_cast<float>(2 * std::norm(X) / (half_ * half_) / period_);
      case Kind::kFluctuation:
        return static_cast<std::size_t>(line) < fluctuationLines_ ? fluctuation_[line] : 0.0f;
      case Kind::kReal:
        return static_cast<float>(X.real());
      case Kind::kAmplitude:
        return static_cast<float>(std::abs(X) / half_);
      case Kind::kPhase:
        return static_cast<float>(PhaseDegrees(X.real(), X.imag()));
      case Kind::kDecibel: {
        const double m = std::abs(X);
        return m > 0 ? static_cast<float>(20 * std::log10(m / half_)) : 0.0f;
      }
      case Kind::kNone:
        break;
    }
    return 0;
  }

 private:
  enum class Kind { kNone, kDensity, kFluctuation, kReal, kAmplitude, kPhase, kDecibel };
  Kind kind_ = Kind::kNone;
  const std::complex<double>* data_ = nullptr;
  std::size_t size_ = 0;  // 0: every line reads 0
  const float* fluctuation_ = nullptr;
  std::size_t fluctuationLines_ = 0;
  double half_ = 0, period_ = 0;
};
void MaxSpectrumScale() REQUIRES(WorkspaceMutex);

// The value of the first line above the frequency at plot x; CursorIndex[cursor]
// := that line - 1. 0 when no line lies above it.
float SpectrumValueAtCursor(int area, int curve, int x, int cursor) REQUIRES(WorkspaceMutex);
// Cursor positions as frequencies, their texts and the statistics of the
// lines between them.
void SpectrumAreaStatistics(int area) REQUIRES(WorkspaceMutex);

// Installs the cursor lookup and the statistics into the trend hooks.
void InstallSpectrumHooks();

}  // namespace zym

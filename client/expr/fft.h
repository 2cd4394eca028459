// The complex FFT of the system and the spectrum kernels built on it.
//
// ForwardFFT is a mixed-radix decimation-in-time transform for any length
// whose prime factors are at most cMaxPrimeFactor: the input goes into
// mixed-radix digit-reversed order, then one pass per radix factor combines
// the values (radices 2, 3, 4, 5, 8 and 10 have butterflies of their own, an
// odd prime goes through a general odd-radix butterfly, a large one through
// Bluestein's chirp convolution). Everything here is reentrant; the tables of
// a length are built once and shared read-only between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace zym {

struct TFFTComplex {
  double re = 0;
  double im = 0;
};

// The math error of the transforms.
class EMathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t cMaxPrimeFactor = 1021;

// The radix factors of n in the order the passes use them; n = 1 (and 0)
// gives the single factor 1.
std::vector<std::size_t> FactorizeFFTLength(std::size_t n);

// y[k] = sum over j of x[j] e^(-2 pi i jk/n), unscaled. x and y may be the
// same array. n = 0 writes nothing. Throws EMathError, before anything is
// written, when a prime factor of n exceeds cMaxPrimeFactor.
void ForwardFFT(const TFFTComplex* x, TFFTComplex* y, std::size_t n);
// y[k] = (1/n) sum over j of x[j] e^(+2 pi i jk/n); as ForwardFFT otherwise.
void InverseFFT(const TFFTComplex* x, TFFTComplex* y, std::size_t n);

// The largest power of two not above n (n >= 1); 0 for n = 0.
std::size_t SpectrumLength(std::size_t n);
// The frequency in Hz of line i of an L-point spectrum of samples taken every
// p ms. The upper half mirrors the lower one (line L - i has the frequency of
// line i), so that filters built on it treat both halves alike.
float LineFrequency(std::size_t i, std::size_t L, double p);

// Spectrum kernels over n samples: each transforms the leading
// SpectrumLength(n) samples of its input (no window, mean kept) and writes
// out[0 .. n-1]; nothing when n <= 0 or an array is empty. The inputs must hold
// at least SpectrumLength(n) samples and out at least n. The forms without a
// period read the configuration's BasePeriod.
void FFTAmplKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n);
void FFTPhaseKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n);
void FFTAmplMaxKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n);
void FFTAmplMaxKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n, double period);
void FFTFrequencyKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n);
void FFTFrequencyKernel(std::span<const float> x, std::span<float> out, std::ptrdiff_t n, double period);
void FFTPhaseDiffKernel(std::span<const float> a, std::span<const float> b, std::span<float> out,
                        std::ptrdiff_t n);
void FFTPhaseDiffKernel(std::span<const float> a, std::span<const float> b, std::span<float> out,
                        std::ptrdiff_t n, double period);

// The configuration's common sample period in ms, as the kernels read it.
double CurrentBasePeriod();

}  // namespace zym

// The mixed-radix FFT against a plain DFT, and the spectrum kernels.
#include "client/expr/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "common/records.h"

namespace zym {
namespace {

// Checks the FFT against a slow reference that sums the DFT definition directly in long double,
// fed with repeatable pseudo-random input. The transform tests cover tiny and mixed lengths,
// in-place use, the inverse, rejected lengths, factor lists and concurrent calls. The spectrum
// tests then compare the amplitude, phase, frequency and phase difference kernels with values that
// can be worked out by hand. Output arrays are often pre-filled with a marker, so that both
// untouched and wrongly skipped entries show up. The last test changes the published connection
// configuration, which outlives it, and so has to put it back.
std::vector<TFFTComplex> PlainDFT(const std::vector<TFFTComplex>& x) {
  const std::size_t n = x.size();
  std::vector<TFFTComplex> y(n);
  const long double twoPi = 6.283185307179586476925286766559005768L;
  std::vector<long double> cs(n), sn(n);
  for (std::size_t j = 0; j < n; ++j) {
    const long double a = twoPi * static_cast<long double>(j) / static_cast<long double>(n);
    cs[j] = std::cos(a);
    sn[j] = -std::sin(a);
  }
  for (std::size_t k = 0; k < n; ++k) {
    long double re = 0, im = 0;
    for (std::size_t j = 0; j < n; ++j) {
      // The factors repeat after n steps, so a table of n entries is enough and the angle stays
      // below one turn: for n = 7, j = 3, k = 5 the index is 15 % 7 = 1.
      const long double c = cs[(j * k) % n], s = sn[(j * k) % n];
      re += x[j].re * c - x[j].im * s;
      im += x[j].re * s + x[j].im * c;
    }
    y[k] = {static_cast<double>(re), static_cast<double>(im)};
  }
  return y;
}

// Steps a 32-bit generator that relies on unsigned wrap-around. The upper 24 bits divided by 2^24
// and shifted give values from -0.5 up to but excluding 0.5. The seed is fixed, so equal lengths
// give equal input, which the threaded test depends on.
std::vector<TFFTComplex> Input(std::size_t n) {
  std::vector<TFFTComplex> x(n);
  uint32_t seed = 12345;
  for (auto& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v.re = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    seed = seed * 1664525u + 1013904223u;
    v.im = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  }
  return x;
}

TEST(FFT, SmallVectors) {
  std::vector<TFFTComplex> y(4);
  const std::vector<TFFTComplex> impulse = {{1, 0}, {0, 0}, {0, 0}, {0, 0}};
  ForwardFFT(impulse.data(), y.data(), 4);
  for (const auto& v : y) {
    EXPECT_DOUBLE_EQ(v.re, 1);
    EXPECT_DOUBLE_EQ(v.im, 0);
  }
  const std::vector<TFFTComplex> shifted = {{0, 0}, {1, 0}, {0, 0}, {0, 0}};
  ForwardFFT(shifted.data(), y.data(), 4);
  const double expect[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};  // negative exponent
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(y[k].re, expect[k][0], 1e-15) << k;
    EXPECT_NEAR(y[k].im, expect[k][1], 1e-15) << k;
  }
  std::vector<TFFTComplex> back(4);
  // The inverse must do the division by n itself, since the caller gets the original values back
  // without scaling.
  InverseFFT(y.data(), back.data(), 4);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(back[k].re, shifted[k].re, 1e-15) << k;
    EXPECT_NEAR(back[k].im, 0, 1e-15) << k;
  }
}

TEST(FFT, LengthsZeroAndOne) {
  // The 7s reveal any write at length 0; length 1 must copy the input.
  TFFTComplex x{3, -4}, y{7, 7};
  ForwardFFT(&x, &y, 0);
  InverseFFT(&x, &y, 0);
  EXPECT_EQ(y.re, 7);
  EXPECT_EQ(y.im, 7);
  ForwardFFT(&x, &y, 1);
  EXPECT_EQ(y.re, 3);
  EXPECT_EQ(y.im, -4);
}

TEST(FFT, MatchesPlainDFTInAndOutOfPlace) {
  // The mix holds powers of two, small primes, products of several radices, and 1021, a prime,
  // both alone and doubled.
  for (std::size_t n : {2u, 7u, 11u, 13u, 48u, 360u, 1000u, 1001u, 1021u, 1024u, 2042u}) {
    const std::vector<TFFTComplex> x = Input(n);
    const std::vector<TFFTComplex> ref = PlainDFT(x);
    double sumAbs = 0;
    for (const auto& v : x) sumAbs += std::hypot(v.re, v.im);
    std::vector<TFFTComplex> y(n);
    ForwardFFT(x.data(), y.data(), n);
    double err = 0;
    for (std::size_t k = 0; k < n; ++k) err = std::max(err, std::hypot(y[k].re - ref[k].re, y[k].im - ref[k].im));
    // No output line can exceed the sum of the input magnitudes, so the tolerance scales with that
    // sum rather than with a fixed size.
    EXPECT_LE(err, 1e-10 * sumAbs) << n;

    std::vector<TFFTComplex> inPlace = x;
    ForwardFFT(inPlace.data(), inPlace.data(), n);
    for (std::size_t k = 0; k < n; ++k) {
      // Compared exactly, not within a tolerance: working in place must not change the result at
      // all.
      ASSERT_EQ(inPlace[k].re, y[k].re) << n << " " << k;
      ASSERT_EQ(inPlace[k].im, y[k].im) << n << " " << k;
    }
    InverseFFT(inPlace.data(), inPlace.data(), n);
    for (std::size_t k = 0; k < n; ++k) {
      ASSERT_NEAR(inPlace[k].re, x[k].re, 1e-12) << n;
      ASSERT_NEAR(inPlace[k].im, x[k].im, 1e-12) << n;
    }
  }
}

TEST(FFT, TooLargePrimeFactorThrowsBeforeWriting) {
  const std::size_t n = 2062;  // 2 x 1031
  const std::vector<TFFTComplex> x = Input(n);
  // The marker values prove that the length is rejected before the first output is stored.
  std::vector<TFFTComplex> y(n, TFFTComplex{5, 6});
  for (auto* f : {&ForwardFFT, &InverseFFT}) {
    try {
      f(x.data(), y.data(), n);
      FAIL() << "no error";
    } catch (const EMathError& e) {
      EXPECT_STREQ(e.what(),
                   "Prime factor for FFT length too large. Change value for cMaxPrimeFactor in FFTs unit");
    }
    for (const auto& v : y) ASSERT_TRUE(v.re == 5 && v.im == 6);
  }
}

TEST(FFT, FactorLists) {
  // The order of the factors counts as well as their product, and length 1 yields a single 1.
  // Factorizing 2062 succeeds although transforming that length throws.
  const struct {
    std::size_t n;
    std::vector<std::size_t> f;
  } cases[] = {
      {1, {1}},          {1024, {4, 4, 8, 8}}, {1000, {10, 10, 10}}, {360, {3, 3, 4, 10}},
      {48, {4, 3, 4}},   {16, {4, 4}},         {1001, {13, 11, 7}},  {2062, {1031, 2}},
      {2, {2}},          {65536, {4, 4, 8, 8, 8, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(FactorizeFFTLength(c.n), c.f) << c.n;
}

TEST(FFT, ConcurrentCallsAgree) {
  // Several threads meet the table cache of the same and of other lengths.
  const std::size_t lengths[] = {1021, 4096, 360, 2042};
  std::vector<std::vector<TFFTComplex>> expect;
  for (std::size_t n : lengths) {
    const auto x = Input(n);
    std::vector<TFFTComplex> y(n);
    ForwardFFT(x.data(), y.data(), n);
    expect.push_back(y);
  }
  std::vector<std::thread> threads;
  // Each thread increments only its own slot, so no lock is needed; the slots are read after the
  // joins.
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        // Shifting by the thread number starts the threads on different lengths, and 20 rounds
        // take each thread through all four lengths five times.
        const std::size_t i = static_cast<std::size_t>((t + round) % 4);
        const auto x = Input(lengths[i]);
        std::vector<TFFTComplex> y(lengths[i]);
        ForwardFFT(x.data(), y.data(), lengths[i]);
        for (std::size_t k = 0; k < y.size(); ++k) {
          if (y[k].re != expect[i][k].re || y[k].im != expect[i][k].im) ++bad[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

TEST(Spectrum, LengthAndLineFrequency) {
  // The expected length is the largest power of two not above n, so 1023 gives 512.
  const std::pair<std::size_t, std::size_t> lengths[] = {{1, 1},     {2, 2},     {3, 2},     {1000, 512},
                                                         {1023, 512}, {1024, 1024}, {1025, 1024}};
  for (auto [n, L] : lengths) EXPECT_EQ(SpectrumLength(n), L) << n;
  const float f[] = {0, 12.5f, 25, 37.5f, 50, 37.5f, 25, 12.5f};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(LineFrequency(i, 8, 10.0), f[i]) << i;
  EXPECT_EQ(LineFrequency(0, 1, 10.0), 0.0f);
}

TEST(Spectrum, Kernels) {
  const double p = 10.0;
  {
    std::vector<float> x(8, -3.0f), out(8, 9.0f);
    FFTAmplKernel(x, out, 8);
    EXPECT_FLOAT_EQ(out[0], 6.0f);
    for (int i = 1; i < 8; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-6) << i;
  }
  {
    std::vector<float> x = {0, 1, 0, 0, 0, 0}, out(6, 9.0f);
    FFTAmplKernel(x, out, 6);
    for (float v : out) EXPECT_FLOAT_EQ(v, 0.5f);
    FFTPhaseKernel(x, out, 6);
    // Phases are in degrees and wrapped to be non-negative, so -90 reads as 270. Unlike
    // amplitudes, entries past the spectrum are 0.
    const float phase[] = {0, 270, 180, 90, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], phase[i], 1e-4) << i;
  }
  {
    // A cosine of amplitude 3 on line 40; of 1000 samples only 512 are used.
    std::vector<float> x(1000), out(1000);
    for (std::size_t i = 0; i < 1000; ++i) x[i] = 3.0f * static_cast<float>(std::cos(2 * M_PI * 40.0 * i / 512.0));
    FFTAmplKernel(x, out, 1000);
    EXPECT_NEAR(out[40], 3.0f, 1e-4);
    EXPECT_NEAR(out[512 - 40], 3.0f, 1e-4);
    for (std::size_t i = 512; i < 1000; ++i) ASSERT_EQ(out[i], out[511]);
    FFTAmplMaxKernel(x, out, 1000, p);
    for (float v : out) ASSERT_NEAR(v, 3.0f, 1e-4);
  }
  {
    std::vector<float> x(10, 1.0f), out(10, 9.0f);
    FFTFrequencyKernel(x, out, 10, p);
    const float f[] = {0, 12.5f, 25, 37.5f, 50, 37.5f, 25, 12.5f, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], f[i]) << i;
  }
  // Inputs this short give 0, even though {5, -5} does alternate.
  for (std::ptrdiff_t n : {1, 2}) {
    std::vector<float> x = {5, -5}, out(2, 9.0f);
    FFTAmplMaxKernel(x, out, n, p);
    for (std::ptrdiff_t i = 0; i < n; ++i) EXPECT_EQ(out[i], 0.0f);
  }
  {
    // Nothing for n <= 0 or a missing array.
    std::vector<float> x(8, 1.0f), out(8, 9.0f);
    FFTAmplKernel(x, out, 0);
    FFTPhaseKernel({}, out, 8);
    FFTFrequencyKernel(x, out, -1, p);
    FFTPhaseDiffKernel(x, {}, out, 8, p);
    for (float v : out) EXPECT_EQ(v, 9.0f);
  }
}

TEST(Spectrum, PhaseDiff) {
  const std::size_t n = 256;
  std::vector<float> a(n), quarter(n), neg(n), c1(n, 2.0f), c2(n, -1.0f), out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Eight whole periods fit into the 256 samples, so the signal falls on one line without
    // leakage.
    const double t = 2 * M_PI * 8.0 * i / n;
    a[i] = static_cast<float>(std::sin(t));
    quarter[i] = static_cast<float>(std::sin(t - M_PI / 2));
    neg[i] = -a[i];
  }
  const struct {
    const std::vector<float>* x;
    const std::vector<float>* y;
    // The difference has no sign: swapping the inputs still gives 90. Two constants give 0 despite
    // their opposite signs.
    float d;
  } cases[] = {{&a, &quarter, 90}, {&quarter, &a, 90}, {&a, &neg, 180}, {&c1, &c2, 0}};
  for (const auto& c : cases) {
    FFTPhaseDiffKernel(*c.x, *c.y, out, n, 10.0);
    for (float v : out) ASSERT_NEAR(v, c.d, 1e-3);
  }
}

TEST(Spectrum, KernelsReadTheConfiguredPeriod) {
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  ConnectionConfig config = *before;
  config.BasePeriod = 10.0;
  PublishConnectionConfig(config);
  std::vector<float> x(8), out(8);
  FFTFrequencyKernel(x, out, 8);
  EXPECT_EQ(out[1], 12.5f);
  // Reached even when the check above fails, because EXPECT_EQ does not leave the test.
  PublishConnectionConfig(*before);
}

}  // namespace
}  // namespace zym

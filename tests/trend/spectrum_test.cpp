/*
 * Checks the spectrum computation against sine curves whose amplitude, frequency and phase are
 * known in advance. A fixture test fills area 1 while holding WorkspaceMutex, releases it, runs
 * the computation and locks again to read the results from shared tables such as FFTData and
 * DisplaySignals. The lock has to be dropped in between because the computation must not be called
 * with it held. Tests that loop over cases reset the workspace in each round, so that no option or
 * result carries over.
 */
#include "client/trend/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/trend/cursor_state.h"
#include "client/trend/refresh_pipeline.h"
#include "tests/trend/trend_fixture.h"

namespace zym {
namespace {

using testing::TrendWorkspace;

constexpr TDateTime kT0 = EncodeTDateTime(2024, 3, 1, 10, 0, 0, 0);

// Each part is a frequency in Hz and an amplitude. Sample i lies at i * periodMs milliseconds,
// hence the division by 1000.
std::vector<float> Sines(int n, double periodMs, std::vector<std::pair<double, double>> parts) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (auto [f, a] : parts) s += a * std::sin(2 * std::numbers::pi * f * i * periodMs / 1000.0);
    v[i] = static_cast<float>(s);
  }
  return v;
}

class SpectrumTest : public TrendWorkspace {
 protected:
  // Area 1 of the given kind with one curve of n samples every periodMs; the
  // view spans n / 2 periods, so the window takes all n samples.
  static TGraphArea& Area(std::vector<float> samples, double periodMs, int si = 1, int c = 1)
      REQUIRES(WorkspaceMutex) {
    // Taken before the vector is moved into Put, after which its size can no longer be relied on.
    const int n = static_cast<int>(samples.size());
    Put(1, c, si, std::move(samples), periodMs);
    DisplaySignals[si].StartTime = kT0;
    ViewStart = kT0;
    // TDateTime counts days, so milliseconds are divided by 86400000. With 512 samples every 12.5
    // ms the view is 256 * 12.5 = 3200 ms wide.
    ViewEnd = kT0 + n / 2.0 * periodMs / 86400000.0;
    SpectrumRecompute = true;
    return GraphAreas[1];
  }
  static void Compute(int a) EXCLUDES(WorkspaceMutex) { ComputeAreaSpectrum(a); }
};

TEST(SpectrumPointsTest, LargestPowerOfTwoNotAbove) {
  const std::pair<int64_t, int32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {1001, 512}, {1024, 1024}, {1025, 1024}};
  for (auto [n, want] : cases) EXPECT_EQ(SpectrumPoints(n), want) << n;
}

TEST(PhaseDegreesTest, Quadrants) {
  struct Case { double re, im, deg; };
  // Angles run from 0 up to 360, so (0, -1) gives 270 and not -90. The zero vector, which has no
  // direction, is fixed at 0.
  const Case cases[] = {{0, 1, 90},   {0, 0, 0},     {0, -1, 270},  {1, 0, 0},   {1, 1, 45},
                        {1, -1, 315}, {-1, 0, 180},  {-1, 1, 135},  {-1, -1, 225}};
  for (const Case& c : cases) EXPECT_NEAR(PhaseDegrees(c.re, c.im), c.deg, 1e-9) << c.re << "," << c.im;
}

TEST_F(SpectrumTest, WindowLengthAndHighestFrequency) {
  {
    MutexLock lock(WorkspaceMutex);
    // 1000 samples are cut to 512 points. A period of 10 ms means 100 samples a second, so the
    // highest frequency is half of that, 50 Hz.
    TGraphArea& g = Area(std::vector<float>(1000, 1.0f), 10.0);
    g.FFTAmplitude = 1;
  }
  Compute(1);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[1].SpecCount, 512);
  EXPECT_DOUBLE_EQ(DisplaySignals[1].SpecMaxFreq, 50.0);
  EXPECT_EQ(GraphAreas[1].FFTLines, 256);
  EXPECT_DOUBLE_EQ(MaxSpectrumFreq, 50.0);
  EXPECT_DOUBLE_EQ(SpecWindowEnd, 50.0);
  EXPECT_NEAR(SpecWindowStart, 0.1, 1e-6);
  // The upper half mirrors the lower: line N - k has the frequency of line k.
  EXPECT_FLOAT_EQ(FFTFreq[1][511], FFTFreq[1][1]);
  EXPECT_FLOAT_EQ(FFTFreq[1][300], FFTFreq[1][212]);
}

// 12.5 ms and 512 points put 5 Hz exactly on line 32.
TEST_F(SpectrumTest, SineReadsItsAmplitudeAndFundamental) {
  const double A = 3.0;
  struct Case { uint8_t type; double want; bool everyLine; };
  // Type 0 gives a line its own amplitude, type 3 repeats the sine's amplitude on each line
  // tested, and type 5 repeats its 5 Hz.
  const Case cases[] = {{0, A, false}, {3, A, true}, {5, 5.0, true}};
  for (const Case& cs : cases) {
    {
      MutexLock lock(WorkspaceMutex);
      Reset();
      TGraphArea& g = Area(Sines(512, 12.5, {{5.0, A}}), 12.5);
      g.FFTAmplitude = 1;
      g.FFTType = cs.type;
    }
    Compute(1);
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(DisplaySignals[1].SpecCount, 512);
    EXPECT_NEAR(SpectrumValue(1, 1, 32), cs.want, 1e-3) << int(cs.type);
    if (cs.everyLine) {
      EXPECT_NEAR(SpectrumValue(1, 1, 3), cs.want, 1e-3) << int(cs.type);
      EXPECT_NEAR(SpectrumValue(1, 1, 200), cs.want, 1e-3) << int(cs.type);
    } else {
      EXPECT_NEAR(SpectrumValue(1, 1, 3), 0, 1e-3);
    }
  }
}

TEST_F(SpectrumTest, AverageFluctuationRisesToCentroid) {
  {
    MutexLock lock(WorkspaceMutex);
    TGraphArea& g = Area(Sines(512, 12.5, {{5.0, 1.0}, {15.0, 1.0}}), 12.5);
    g.FFTAmplitude = 1;
    g.FFTType = 2;
  }
  Compute(1);
  MutexLock lock(WorkspaceMutex);
  EXPECT_FLOAT_EQ(SpectrumValue(1, 1, 0), 0.0f);
  EXPECT_NEAR(SpectrumValue(1, 1, 40), 5.0, 1e-3);
  EXPECT_NEAR(SpectrumValue(1, 1, 255), 10.0, 1e-3);  // equal powers at 5 and 15 Hz
}

TEST_F(SpectrumTest, PowerDensityHalfRangeAndPhaseOfTheLines) {
  // A 5-Hz sine of amplitude 3 every 12.5 ms: line 32 holds it.
  const double A = 3.0, T = 12.5;
  struct Case {
    const char* what;
    uint8_t amplitude, type, phase;
    float at32, at3;
  };
  const Case cases[] = {
      {"power density", 1, 1, 0, static_cast<float>(2 * A * A / T), 0.0f},
      {"half range on every line", 1, 6, 0, 3.0f, 3.0f},
      {"phase of a sine", 0, 0, 1, 270.0f, -1.0f},
  };
  for (const Case& cs : cases) {
    {
      MutexLock lock(WorkspaceMutex);
      Reset();
      TGraphArea& g = Area(Sines(512, T, {{5.0, A}}), T);
      g.FFTAmplitude = cs.amplitude;
      g.FFTType = cs.type;
      g.FFTPhase = cs.phase;
    }
    Compute(1);
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR(SpectrumValue(1, 1, 32), cs.at32, 1e-3) << cs.what;
    if (cs.at3 >= 0) {
      EXPECT_NEAR(SpectrumValue(1, 1, 3), cs.at3, 1e-3) << cs.what;
    }
    EXPECT_FLOAT_EQ(SpectrumValue(1, 1, 512), 0.0f) << cs.what;
  }
}

TEST_F(SpectrumTest, DecibelsOfTheAmplitude) {
  {
    MutexLock lock(WorkspaceMutex);
    TGraphArea& g = Area(Sines(512, 12.5, {{5.0, 10.0}}), 12.5);
    g.FFTdB = 1;
  }
  Compute(1);
  MutexLock lock(WorkspaceMutex);
  EXPECT_NEAR(SpectrumValue(1, 1, 32), 20.0, 1e-3);
  EXPECT_FLOAT_EQ(SpectrumValue(1, 1, -1), 0.0f);
  EXPECT_FLOAT_EQ(SpectrumValue(1, 1, 100000), 0.0f);
}

TEST_F(SpectrumTest, LowPassInTimeModeRemovesTheHighComponent) {
  {
    MutexLock lock(WorkspaceMutex);
    TGraphArea& g = Area(Sines(512, 12.5, {{5.0, 2.0}, {30.0, 1.0}}), 12.5);
    g.LowPass = 1;
    // The cut-off lies between the two sines. With no spectrum option set, FFTData holds filtered
    // samples in time order, which compare directly with a plain 5 Hz sine.
    g.KindParam = 10;
  }
  Compute(1);
  MutexLock lock(WorkspaceMutex);
  const std::vector<float> want = Sines(512, 12.5, {{5.0, 2.0}});
  const auto& d = FFTData[1];
  double worstRe = 0, worstIm = 0;
  for (int i = 0; i < 512; ++i) {
    worstRe = std::max(worstRe, std::abs(d[i].real() - want[i]));
    // The imaginary part vanishes only if a line and its mirror go together, here 192 and 512 -
    // 192 = 320 for 30 Hz.
    worstIm = std::max(worstIm, std::abs(d[i].imag()));
  }
  EXPECT_LT(worstRe, 1e-4);
  EXPECT_LT(worstIm, 2.0 * 1e-9);
}

TEST_F(SpectrumTest, PhaseDifferenceWithOneCurveChangesNothing) {
  std::vector<std::complex<double>> plain;
  // Type 0 has to come first: its result is the reference that type 4 must match exactly, without
  // a tolerance.
  for (uint8_t type : {uint8_t{0}, uint8_t{4}}) {
    {
      MutexLock lock(WorkspaceMutex);
      Reset();
      TGraphArea& g = Area(Sines(512, 12.5, {{5.0, 1.0}}), 12.5);
      g.FFTAmplitude = 1;
      g.FFTType = type;
    }
    Compute(1);
    MutexLock lock(WorkspaceMutex);
    if (type == 0) plain = FFTData[1];
    else EXPECT_EQ(FFTData[1], plain);
  }
}

TEST_F(SpectrumTest, RequestWhileBusyIsDropped) {
  for (int which = 0; which < 2; ++which) {
    {
      MutexLock lock(WorkspaceMutex);
      Reset();
      Area(Sines(512, 12.5, {{5.0, 1.0}}), 12.5).FFTAmplitude = 1;
    }
    (which == 0 ? SpectrumBusy : OnlineRefreshBusy).store(true);
    Compute(1);
    // Both flags are cleared whichever was set; otherwise the second round would still be blocked
    // by the first flag.
    SpectrumBusy.store(false);
    OnlineRefreshBusy.store(false);
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(DisplaySignals[1].SpecCount, 0) << which;
  }
}

TEST_F(SpectrumTest, CursorValueAndStatisticsTexts) {
  {
    MutexLock lock(WorkspaceMutex);
    TGraphArea& g = Area(Sines(512, 12.5, {{5.0, 3.0}}), 12.5);
    g.FFTAmplitude = 1;
  }
  Compute(1);
  MutexLock lock(WorkspaceMutex);
  // The window is set after Compute, which writes SpecWindowStart and SpecWindowEnd itself.
  PlotWidth = 401;
  SpecWindowStart = 0;
  SpecWindowEnd = 40;  // 0.1 Hz per pixel
  // x 50 is 4.9 Hz: the first line above it is line 32 (5 Hz).
  EXPECT_NEAR(SpectrumValueAtCursor(1, 1, 50, 1), 3.0, 1e-3);
  EXPECT_EQ(AreaCurves[1][1].CursorIndex[1], 31);

  CursorsOn = true;
  CursorPlotX1 = 41;   // 4 Hz
  CursorPlotX2 = 61;   // 6 Hz
  SpectrumAreaStatistics(1);
  EXPECT_EQ(AreaX1Text[1], "4.00 Hz");
  EXPECT_EQ(AreaX2Text[1], "6.00 Hz");
  EXPECT_EQ(AreaSpanText[1], "2.00 Hz");
  EXPECT_GT(AreaCurves[1][1].StatCount, 0);
  EXPECT_NEAR(AreaCurves[1][1].StatMax, 3.0, 1e-3);

  ReciprocalFrequency = true;
  SpectrumAreaStatistics(1);
  EXPECT_EQ(AreaX1Text[1], "250.00 ms-T");
  ReciprocalFrequency = false;

  // Cursors beyond every line: nothing counted, max and min 0.
  SpecWindowStart = 1000;
  SpecWindowEnd = 2000;
  SpectrumAreaStatistics(1);
  EXPECT_EQ(AreaCurves[1][1].StatCount, 0);
  EXPECT_EQ(AreaCurves[1][1].StatMax, 0);
  EXPECT_EQ(AreaCurves[1][1].StatMin, 0);
  EXPECT_FLOAT_EQ(SpectrumValueAtCursor(1, 1, 50, 1), 0.0f);
}

}  // namespace
}  // namespace zym

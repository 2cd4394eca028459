// The FIR designer's mathematics against scipy.signal (gen_fir_reference.py;
// its output is the committed fir_reference_data.inc), its pixel rules,
// default points and the dragging of the corner points.
#include "client/analysis/fir_design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zym::analysis {
namespace {

struct WindowReference {
  int code, n;
  std::vector<double> values;
};
struct TapReference {
  int type, n;
  double f1, f2;
  int window;
  std::vector<double> taps, db;
};
struct CountReference {
  int type, window;
  double f1, f2, passFreq, passLevel, stopFreq, stopLevel;
  int count;
};

#include "fir_reference_data.inc"

constexpr int kW = 472;

TEST(FirWindows, MatchScipySymmetricWindows) {
  for (const auto& r : kWindowReferences)
    for (int i = 0; i < r.n; ++i)
      EXPECT_NEAR(WindowValue(r.code, r.n, i), r.values[i], 1e-6) << "window " << r.code << " n " << r.n << " i " << i;
}

TEST(FirWindows, CentreLaidWindowsAtFiveTaps) {
  // t = |i - 2|: the centre tap has t = 0, both ends t = 2.
  struct Case {
    int type;
    double t0, t1, t2;
  };
  const Case cases[] = {
      {kWinGaussian, std::exp(-5.0 * 1 / 25), std::exp(-5.0 * 9 / 25), std::exp(-5.0 * 25 / 25)},
      {kWinWelch, 25.0 / 30, 9.0 / 30, 1.0 / 30},
      {kWinParzen, 5.0 / 6, 3.0 / 6, 1.0 / 6},
  };
  for (const auto& c : cases) {
    const double expected[5] = {c.t2, c.t1, c.t0, c.t1, c.t2};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(WindowValue(c.type, 5, i), expected[i], 1e-7) << c.type << " " << i;
  }
}

TEST(FirWindows, BesselI0KnownValues) {
  EXPECT_DOUBLE_EQ(BesselI0(0), 1.0);
  EXPECT_NEAR(BesselI0(1.0), 1.2660658777520082, 1e-14);
  EXPECT_NEAR(BesselI0(3.5), 7.3782034322254795, 1e-12);
  EXPECT_NEAR(BesselI0(7.865) / 376.8793846156508, 1.0, 1e-12);
}

TEST(FirTaps, IdealResponseTimesWindowIsFirwin) {
  for (const auto& r : kTapReferences) {
    std::vector<float> ideal(r.n), window(r.n), taps(r.n);
    IdealImpulseResponse(r.type, 500, r.n, static_cast<float>(r.f1), static_cast<float>(r.f2), ideal.data());
    ApplyWindow(r.window, r.n, ideal.data(), window.data(), taps.data());
    for (int i = 0; i < r.n; ++i)
      EXPECT_NEAR(taps[i], r.taps[i], 1e-6) << "type " << r.type << " n " << r.n << " tap " << i;
  }
}

TEST(FirResponse, MagnitudeIsFreqzAboveMinus100Db) {
  for (const auto& r : kTapReferences) {
    std::vector<float> taps(r.taps.begin(), r.taps.end());
    std::vector<float> phase(kW), mag(kW);
    FrequencyResponse(r.n, taps.data(), kW, phase.data(), mag.data(), true);
    int compared = 0;
    for (int i = 0; i < kW; ++i) {
      if (!(r.db[i] > -100)) continue;
      ++compared;
      EXPECT_NEAR(mag[i], r.db[i], 1e-4) << "type " << r.type << " n " << r.n << " point " << i;
    }
    EXPECT_GT(compared, kW / 4);
  }
}

TEST(FirResponse, LinearPhaseAndItsRange) {
  std::vector<float> taps(31, 0.0f), phase(kW), mag(kW);
  taps[15] = 1.0f;
  const PhaseRange range = FrequencyResponse(31, taps.data(), kW, phase.data(), mag.data(), true);
  EXPECT_FLOAT_EQ(phase[0], 0.0f);
  EXPECT_FLOAT_EQ(phase[236], -15.0f * 0.5f * 180.0f);
  EXPECT_FLOAT_EQ(range.max, 0.0f);
  EXPECT_FLOAT_EQ(range.min, static_cast<float>(-15.0 * 471 / 472 * 180));
  EXPECT_FLOAT_EQ(mag[100], 0.0f);
}

TEST(FirResponse, ZeroAmplitudeIsMinusInfinity) {
  std::vector<float> taps(3, 0.0f), phase(10), mag(10);
  FrequencyResponse(3, taps.data(), 10, phase.data(), mag.data(), true);
  EXPECT_TRUE(std::isinf(mag[3]) && mag[3] < 0);
}

TEST(FirTapCount, PartLoopsOverScipyResponses) {
  for (const auto& r : kCountReferences) {
    FirDesignState s;
    s.windowType = static_cast<uint8_t>(r.window);
    const int n = FindFirTapCount(s, r.type, 500, kW, static_cast<float>(r.f1), static_cast<float>(r.f2),
                                  static_cast<float>(r.passFreq), static_cast<float>(r.passLevel),
                                  static_cast<float>(r.stopFreq), static_cast<float>(r.stopLevel));
    EXPECT_EQ(n, r.count) << "type " << r.type << " window " << r.window << " stop " << r.stopFreq;
  }
}

TEST(FirTapCount, CheckIndicesStayInsideTheResponse) {
  EXPECT_EQ(ResponseIndex(kW, 500, 0.0f), 1);
  EXPECT_EQ(ResponseIndex(kW, 500, 250.0f), kW - 2);
  EXPECT_EQ(ResponseIndex(kW, 500, -40.0f), 1);
  EXPECT_EQ(ResponseIndex(kW, 500, 50.0f), 94);  // 94.4
  // A check at 0 Hz or beyond fs / 2 reads only computed points.
  FirDesignState s;
  EXPECT_EQ(FindFirTapCount(s, kFirHighPass, 500, kW, 0.0f, 0.0f, 0.0f, -3.0f, 0.0f, -30.0f), 0);
  FindFirTapCount(s, kFirLowPass, 500, kW, 250.0f, 0.0f, 250.0f, -3.0f, 300.0f, -30.0f);
}

TEST(FirPixels, RulesAndDefaultFrequencies) {
  FirDesignState s;
  const double ratios[] = {0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65, 0.7};
  const float expected[] = {50, 62, 75, 88, 100, 112, 125, 138, 150, 162, 175};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(DefaultFrequency(s, ratios[i]), expected[i]) << ratios[i];
  EXPECT_EQ(FreqToX(s, 50), 94);
  EXPECT_EQ(FreqToX(s, 250), kW);
  EXPECT_EQ(LevelToY(s, 10), 0);
  EXPECT_EQ(LevelToY(s, -140), 165);
  EXPECT_EQ(LevelToY(s, -3), 14);
  EXPECT_EQ(LevelToY(s, -30), 44);
  EXPECT_DOUBLE_EQ(XToFreq(s, 236), 125.0);
  EXPECT_DOUBLE_EQ(YToLevel(s, 0), 10.0);
}

TEST(FirDesign, FirstShowAndTypeDefaults) {
  FirDesignState s;
  PlaceFirstShowPoints(s);
  EXPECT_EQ(s.points[3].freq, 50.0f);
  EXPECT_EQ(s.points[3].level, -3.0f);
  EXPECT_EQ(s.points[4].freq, 62.0f);
  EXPECT_EQ(s.points[4].level, -30.0f);
  EXPECT_EQ(s.windowType, kWinBlackman);
  DesignFir(s);
  EXPECT_EQ(s.taps, 63);
  EXPECT_LT(s.magnitude[0], 0.5f);
  EXPECT_GT(s.magnitude[0], -0.5f);

  s.filterType = kFirLowPass;
  PlaceDefaultPoints(s);
  EXPECT_EQ(s.points[4].freq, 75.0f);
  DesignFir(s);
  EXPECT_EQ(s.taps, 31);

  struct Case {
    uint8_t type;
    float freq[5];
    float level[5];
  };
  const Case cases[] = {
      {kFirHighPass, {0, 0, 0, 112, 138}, {0, 0, 0, -30, -3}},
      {kFirBandPass, {75, 100, 125, 150, 175}, {-30, -3, -3, -3, -30}},
      {kFirBandStop, {88, 100, 125, 150, 162}, {-3, -30, -30, -30, -3}},
  };
  for (const auto& c : cases) {
    FirDesignState d;
    d.filterType = c.type;
    PlaceDefaultPoints(d);
    for (int k = (c.type == kFirHighPass ? 3 : 0); k < 5; ++k) {
      EXPECT_EQ(d.points[k].freq, c.freq[k]) << int(c.type) << " P" << k;
      EXPECT_EQ(d.points[k].level, c.level[k]) << int(c.type) << " P" << k;
      EXPECT_EQ(d.points[k].x, FreqToX(d, c.freq[k]));
      EXPECT_EQ(d.points[k].y, LevelToY(d, c.level[k]));
    }
  }
}

// The gain (a share of the amplitude) of n taps run over a sine of `hz`
// sampled every `periodMs`: two sines a quarter period apart, whose outputs'
// root sum of squares is the amplitude whatever the phase.
double MeasuredGain(const float* taps, int n, double hz, double periodMs) {
  const double step = 2 * M_PI * hz * periodMs / 1000.0;
  double re = 0, im = 0;
  for (int k = 0; k < n; ++k) {
    re += taps[k] * std::sin(step * (3 * n - k));
    im += taps[k] * std::cos(step * (3 * n - k));
  }
  return std::hypot(re, im);
}

// Designed for a curve of 1, 10 and 100 ms: the first-show points stand at
// the same places of that rate's band (P3 at a fifth, P4 at a quarter of
// rate / 2), and the filter run over sines at that period passes half their
// amplitude (the cut-off of a window design) at P3's frequency, damps P4's
// by 20 dB or more and passes a quarter of the cut-off whole. A design made
// at 500 Hz and then taken to the curve's rate follows with its points.
TEST(FirRate, AFilterIsDesignedAtTheRateOfItsCurve) {
  struct Case {
    double periodMs, rate, pass, stop;  // the rate and the edges (Hz) worked out from the period
    const char* label9;
    const char* readout;
  } cases[] = {
      {1, 1000, 100, 125, "450", "100Hz,-3.0db"},
      {10, 100, 10, 12.5, " 45", "10.0Hz,-3.0db"},
      {100, 10, 1, 1.25, "4.5", "1.00Hz,-3.0db"},
      {3, 1000.0 / 3, 33, 42, "150.0", "33Hz,-3.0db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.periodMs);
    for (bool followed : {false, true}) {
      FirDesignState s;
      if (followed) {
        PlaceFirstShowPoints(s);  // at 500 Hz
        s.firstShown = true;
        DesignFir(s);
      }
      FollowSamplingRate(s, RateOfPeriod(c.periodMs));
      EXPECT_DOUBLE_EQ(s.fs, c.rate);
      if (!followed) {
        PlaceFirstShowPoints(s);
        DesignFir(s);
        EXPECT_NEAR(s.points[3].freq, c.pass, 1e-5 * c.pass);
        EXPECT_NEAR(s.points[4].freq, c.stop, 1e-5 * c.stop);
      } else {
        // The pixels stayed; the frequencies are the same shares of the band.
        EXPECT_EQ(s.points[3].x, FreqToX(s, s.points[3].freq));
        EXPECT_NEAR(s.points[3].freq / c.rate, 50.0 / 500, 1e-6);
      }
      ASSERT_GT(s.taps, 0);
      const double pass = s.points[3].freq, stop = s.points[4].freq;
      double half = 0;
      for (double hz = 0; hz < c.rate / 2; hz += c.rate / 2 / 20000)
        if (MeasuredGain(s.coeffs.data(), s.taps, hz, c.periodMs) < 0.5) {
          half = hz;
          break;
        }
      EXPECT_NEAR(half, pass, 0.02 * pass) << "the measured cut-off";
      EXPECT_LT(20 * std::log10(MeasuredGain(s.coeffs.data(), s.taps, stop, c.periodMs)), -20);
      EXPECT_GT(MeasuredGain(s.coeffs.data(), s.taps, pass / 4, c.periodMs), 0.99);
      if (!followed) {
        EXPECT_EQ(FrequencyLabelText(s, 9), c.label9);
        EXPECT_EQ(FrequencyLabelText(s, 0).find_first_not_of(" 0."), std::string::npos);
        const FirHover h = FirMouseMove(s, s.points[3].x, s.points[3].y);
        EXPECT_EQ(h.text, c.readout);
      }
    }
  }
  // No rate (no curve, or one without a period) leaves the design as it is.
  FirDesignState s;
  for (double none : {0.0, -5.0, std::nan("")}) FollowSamplingRate(s, RateOfPeriod(none));
  EXPECT_EQ(s.fs, kDefaultFirRate);
  EXPECT_EQ(FrequencyLabelText(s, 1), " 25");
  EXPECT_EQ(FrequencyLabelText(s, 9), "225");
}

TEST(FirDrag, StopEdgeOntoPassEdgeCannotBeRealized) {
  FirDesignState s;
  PlaceFirstShowPoints(s);
  DesignFir(s);
  ASSERT_TRUE(FirMouseDown(s, s.points[4].x + 2, s.points[4].y - 3));
  EXPECT_EQ(s.dragPoint, 4);
  FirMouseMove(s, s.points[3].x, s.points[4].y);
  EXPECT_TRUE(FirMouseUp(s));
  EXPECT_FALSE(s.dragging);
  EXPECT_EQ(s.points[4].level, -30.0f);
  EXPECT_EQ(s.points[4].x, s.points[3].x);
  EXPECT_EQ(s.taps, 0);
  EXPECT_FALSE(FirMouseUp(s));
}

TEST(FirDrag, BandPointsMirrorAboutTheCentre) {
  FirDesignState s;
  s.filterType = kFirBandPass;
  PlaceDefaultPoints(s);
  const auto before = s.points;
  // P1 dragged left and down: P3 mirrored, P1..P3 levelled.
  ASSERT_TRUE(FirMouseDown(s, before[1].x, before[1].y));
  FirMouseMove(s, before[1].x - 10, before[1].y + 5);
  EXPECT_EQ(s.points[1].x, before[1].x - 10);
  EXPECT_EQ(s.points[3].x, 2 * before[2].x - (before[1].x - 10));
  for (int k : {1, 2, 3}) EXPECT_EQ(s.points[k].y, before[1].y + 5) << k;
  EXPECT_EQ(s.points[2].x, before[2].x);
  EXPECT_FLOAT_EQ(s.points[3].freq, static_cast<float>(XToFreq(s, s.points[3].x)));
  FirMouseUp(s);

  // P2 dragged: the whole band moves, P0 and P4 keep their levels.
  const auto mid = s.points;
  ASSERT_TRUE(FirMouseDown(s, mid[2].x, mid[2].y));
  FirMouseMove(s, mid[2].x + 20, mid[2].y - 4);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(s.points[k].x, mid[k].x + 20) << k;
  for (int k : {1, 2, 3}) EXPECT_EQ(s.points[k].y, mid[2].y - 4) << k;
  EXPECT_EQ(s.points[0].y, mid[0].y);
  EXPECT_EQ(s.points[4].y, mid[4].y);
  FirMouseUp(s);

  // P0 dragged: P4 mirrored with the same level.
  const auto last = s.points;
  ASSERT_TRUE(FirMouseDown(s, last[0].x, last[0].y));
  FirMouseMove(s, last[0].x - 6, last[0].y + 9);
  EXPECT_EQ(s.points[4].x, 2 * last[2].x - (last[0].x - 6));
  EXPECT_EQ(s.points[4].y, last[0].y + 9);
}

TEST(FirDrag, HeldInsideThePlot) {
  FirDesignState s;
  PlaceFirstShowPoints(s);
  ASSERT_TRUE(FirMouseDown(s, s.points[4].x, s.points[4].y));
  FirMouseMove(s, 900, -50);
  EXPECT_EQ(s.points[4].x, kW - 1);
  EXPECT_EQ(s.points[4].y, 0);
  FirMouseMove(s, -30, 400);
  EXPECT_EQ(s.points[4].x, 0);
  EXPECT_EQ(s.points[4].y, 164);
  FirMouseUp(s);
}

TEST(FirHoverText, PlacementAndClearing) {
  FirDesignState s;
  PlaceFirstShowPoints(s);
  struct Case {
    int px, py;  // where P3 stands
    int dx, dy;  // text corner relative to the mouse
  };
  const Case cases[] = {
      {100, 50, 0, 20},     // middle: 20 down
      {100, 140, 0, -20},   // within 35 of the bottom: 20 up
      {100, 131, 0, -20},   // 34 from the bottom
      {100, 130, 0, 20},    // 35 from the bottom: not within
      {400, 50, -80, 20},   // within 80 of the right edge
      {391, 50, 0, 20},     // mouse at 392: 80 from the edge, not within
  };
  for (const auto& c : cases) {
    s.points[3].x = static_cast<int16_t>(c.px);
    s.points[3].y = static_cast<int16_t>(c.py);
    s.hoverNow = false;
    const FirHover h = FirMouseMove(s, c.px + 1, c.py);
    ASSERT_TRUE(h.showText);
    EXPECT_EQ(h.text, "50Hz,-3.0db");
    EXPECT_EQ(h.textX, c.px + 1 + c.dx) << c.px << "," << c.py;
    EXPECT_EQ(h.textY, c.py + c.dy) << c.px << "," << c.py;
  }
  // Away from every point: one redraw to clear the text, then nothing.
  FirHover h = FirMouseMove(s, 5, 5);
  EXPECT_TRUE(h.redraw);
  EXPECT_FALSE(h.showText);
  h = FirMouseMove(s, 6, 5);
  EXPECT_FALSE(h.redraw);
}

}  // namespace
}  // namespace zym::analysis

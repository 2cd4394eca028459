// The FIR filter designer without its window: linear-phase FIR filters by the
// window method at the sampling rate of the curve they are for (500 Hz
// until a curve gives one), the search for the smallest
// odd tap count that meets two dragged corner points, the pixel rules of the
// magnitude plot and the dragging of the corner points. One design state
// lives for the run; the window only draws it and feeds it the mouse.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zym::analysis {

enum FirFilterType : uint8_t { kFirLowPass = 0, kFirHighPass = 1, kFirBandPass = 2, kFirBandStop = 3 };
enum FirWindowType : uint8_t {
  kWinRectangular = 0,
  kWinHamming = 1,
  kWinHanning = 2,
  kWinBlackman = 3,
  kWinGaussian = 4,
  kWinWelch = 5,
  kWinParzen = 6,
  kWinBartlett = 7,
  kWinKaiser = 8,
};
constexpr int kFirWindowCount = 9;
constexpr int kFirMaxTaps = 99;
constexpr int kFirTapArray = 100;
constexpr int kFirMaxPoints = 1000;  // response points (pixel columns) at most
constexpr double kKaiserAlpha = 7.865;

// One corner point: its pixel in the magnitude plot and what it stands for.
struct FirPoint {
  int16_t x = 0, y = 0;
  float freq = 0;   // Hz
  float level = 0;  // dB
};

constexpr double kDefaultFirRate = 500;  // Hz, without a curve to design for

struct FirDesignState {
  double fs = kDefaultFirRate;  // Hz: the sampling rate designed at
  uint8_t filterType = kFirLowPass;
  uint8_t windowType = kWinBlackman;
  float magTop = 10, magBottom = -140;
  float phaseMin = 0, phaseMax = 0;
  std::array<FirPoint, 5> points{};
  int32_t taps = 0;  // 0: could not be realized
  std::array<float, kFirMaxPoints> magnitude{};
  std::array<float, kFirMaxPoints> phase{};
  // The last candidate computed.
  std::array<float, kFirTapArray> ideal{}, window{}, coeffs{};
  bool dragging = false;
  int dragPoint = 0;
  int16_t offset3 = 0, offset4 = 0;  // x(P3) - x(P2), x(P4) - x(P2) at the press
  bool hoverNow = false, hoverBefore = false;
  bool firstShown = false;
  int16_t W = 472, H = 165;
};

// The one design of the run (window thread only).
FirDesignState& FirDesign();

// 1 + sum over k = 1..20 of ((x/2)^k / k!)^2.
double BesselI0(double x);
// The value of window `type` at tap i of n.
float WindowValue(int type, int n, int i);
// window[i] := WindowValue(i), taps[i] := ideal[i] * window[i], i < n.
void ApplyWindow(int type, int n, const float* ideal, float* window, float* taps);
// The ideal (unwindowed) impulse response of n taps; f1 is the cut-off of
// the low- and high-pass, f1..f2 the band of the band filters (Hz).
void IdealImpulseResponse(int type, double fs, int n, float f1, float f2, float* out);

// cos(k w_i) for w_i = pi i / m (as a 32-bit float), k = 0..kmax, so the
// response of every candidate at m points reads a table instead of calling cos.
class CosineTable {
 public:
  CosineTable(int m, int kmax);
  int Points() const { return m_; }
  int MaxK() const { return kmax_; }
  const double* Row(int i) const { return &table_[static_cast<std::size_t>(i) * (kmax_ + 1)]; }

 private:
  int m_, kmax_;
  std::vector<double> table_;
};

struct PhaseRange {
  float min = 1e11f, max = -1e11f;
};
// The response of n symmetric taps (n odd) at m points 0..pi: magnitude in dB
// (|A| when dB is false) and the linear phase in degrees.
PhaseRange FrequencyResponse(int n, const float* taps, int m, float* phase, float* magnitude, bool dB);
PhaseRange FrequencyResponse(int n, const float* taps, const CosineTable& cosines, float* phase,
                             float* magnitude, bool dB);

// k(f) = round(m f / (fs / 2)), held to 1 .. m - 2 so that every check and
// the null search stay inside the m computed points.
int ResponseIndex(int m, double fs, float f);

// The smallest odd tap count 3..97 whose response meets the pass and stop
// check points within the tolerance loops; 0 when none does (a first success
// at 99 counts as none). Uses the state's window type; the state's arrays keep
// the last candidate computed.
int FindFirTapCount(FirDesignState& s, int type, double fs, int m, float f1, float f2, float passFreq,
                    float passLevel, float stopFreq, float stopLevel);
// The design of the state's points for its filter type: the tap count, and
// the response of the result over W points with its phase range.
void DesignFir(FirDesignState& s);

// Pixel rules of the magnitude plot (rounding halves to even).
int FreqToX(const FirDesignState& s, double f);
double XToFreq(const FirDesignState& s, int x);
int LevelToY(const FirDesignState& s, double level);
double YToLevel(const FirDesignState& s, int y);
// The step frequencies are given in: a hundredth of the leading decade of
// the band fs / 2 (1 Hz at 500 Hz, 0.1 Hz at 100 Hz, 0.01 Hz at 10 Hz).
double FrequencyStep(double fs);
// The decimals that show a frequency to that step (0 at 500 Hz).
int FrequencyDecimals(double fs);
// The frequency r * fs / 2 rounded to the frequency step, halves to even.
float DefaultFrequency(const FirDesignState& s, double ratio);
// The sampling rate (Hz) of samples `periodMs` apart; 0 when there is none.
double RateOfPeriod(double periodMs);
// Designs at sampling rate fs from now on: the points keep their places on
// the plot, which now stand for that rate's band (their frequencies scale
// with the rate), and the design is made anew. Nothing when fs is no rate
// or is the rate already.
void FollowSamplingRate(FirDesignState& s, double fs);
// The text of frequency label i (0..9) of the plot's band: i * fs / 20.
std::string FrequencyLabelText(const FirDesignState& s, int i);
// Places point k at (frequency, level) with its pixel.
void PlacePoint(FirDesignState& s, int k, double freq, double level);
// The points of the first show: P3 (0.2, -3 dB), P4 (0.25, -30 dB).
void PlaceFirstShowPoints(FirDesignState& s);
// The default points of the state's filter type.
void PlaceDefaultPoints(FirDesignState& s);
// The points that the state's filter type uses (3, 4 or 0..4).
std::vector<int> UsedPoints(const FirDesignState& s);

// The point less than 4 pixels away in x and in y (the last of several), or -1.
int PointAt(const FirDesignState& s, int x, int y);
// A left press: starts dragging the point under (x, y); false when none.
bool FirMouseDown(FirDesignState& s, int x, int y);

// What a move asks the window to show.
struct FirHover {
  bool redraw = false;     // the plots and points are drawn anew
  bool showText = false;   // with this text at (textX, textY)
  int textX = 0, textY = 0;
  std::string text;
};
// A move: the dragged point (and its band followers) follows the mouse, held
// inside the plot; then the hover readout.
FirHover FirMouseMove(FirDesignState& s, int x, int y);
// A release: true when a drag ended (the design was made anew).
bool FirMouseUp(FirDesignState& s);

}  // namespace zym::analysis

// The evaluations of the step response, frequency band and hysteresis
// reports, on plain sample arrays so that each can be checked alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/analysis/data_fit.h"
#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

// The four step-response marks [1..4] the step report sets and the report
// pictures draw; entry 0 unused.
extern std::array<TDateTime, 5> StepMarkTimes GUARDED_BY(WorkspaceMutex);

struct StepResult {
  int32_t start = -1;  // first index where the reference left its first value
  int32_t i10 = 0, i90 = 0, peakIndex = 0;
  float ref0 = 0;
  double d = 0;        // reference step height (latest sample different from ref0)
  float peak = 0;
  bool found() const { return start >= 0; }
  // ((peak - ref0) - d) x 100 / d.
  double Overshoot() const { return ((peak - ref0) - d) * 100.0 / d; }
};
// Scans i = first .. last - 2 of reference and actual (read by the same index).
StepResult EvaluateStep(std::span<const float> reference, std::span<const float> actual, int32_t first, int32_t last);
// The six lines written onto the step picture (y 90..165); without a step
// only the item and the step height. The overshoot and step-height lines are
// named, and the times' unit written, with the words given (the interface
// language's).
struct PictureLine {
  int y = 0;
  std::string text;
  int x = 0;  // set where the picture writes it
};
struct StepWords {
  std::string overshoot;
  std::string step;
  std::string ms = "ms";
};
std::vector<PictureLine> StepPictureLines(const StepResult& r, const std::string& item, const std::string& unit,
                                          const std::array<TDateTime, 5>& marks, const StepWords& words);

// "T=%.3fms  f=%.3fHz  PPref=%.3f%s  PPact=%.3f%s  PPact/ref=%.3f".
std::string BandText(double periodMs, double ppRef, const std::string& refUnit, double ppAct,
                     const std::string& actUnit);

// The strokes of a hysteresis cycle on the position reference.
struct Strokes {
  int32_t rs = 0, re = 0, fs = 0, fe = 0;
  bool valid() const { return 0 < rs && rs < re && re < fs && fs < fe; }
};
Strokes FindStrokes(std::span<const float> x, int32_t firstVisible, int32_t lastVisible);

constexpr int kHysteresisTerms = 25;
// A fit of one stroke: Legendre basis over the stroke's own XMin..XMax.
struct StrokeFit {
  analysis::TArray1d c;
  double xMin = 0, xMax = 0;
  double operator()(double x) const;
};
enum class FitOutcome { Ok, TooFewPoints, Failed };
// Force over position on indices lo..hi (both included); more than 25 points needed.
FitOutcome FitStroke(std::span<const float> position, std::span<const float> force, int32_t lo, int32_t hi,
                     StrokeFit& fit);
struct HysteresisResult {
  double difference = 0;
  float position = 0;
};
// The largest |rise(x) - fall(x)| over 101 steps of lo..hi.
HysteresisResult ScanHysteresis(const StrokeFit& rise, const StrokeFit& fall, double lo, double hi);
// "Hysteresis: Pos=%f  Pressure=%f" (two decimals).
std::string HysteresisLine(const HysteresisResult& r);

}  // namespace zym

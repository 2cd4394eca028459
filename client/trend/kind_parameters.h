// What the parameter dialogs of the smoothing, derivation, integral and FFT
// filter kinds and the Fast Fourier setup do to the trend tables, without the
// dialogs: write the area's parameters, reset its analysis, set its kind and
// AutoScale flags, compute, mark it dirty and redraw, in that order. The
// outward steps (reset, computations, the panel's popup, the menu caption,
// the redraw) go through one replaceable interface so that the order can be
// watched and the panel can supply its own parts.
#pragma once

#include <functional>
#include <string>

#include "client/model/trend_records.h"
#include "common/client/workspace_lock.h"

namespace zym {

class KindApplySteps {
 public:
  virtual ~KindApplySteps() = default;
  // ResetAreaAnalysis.
  virtual void Reset(int area) REQUIRES(WorkspaceMutex);
  // ComputeFilterCurves: PT1, DT1, PDT1.
  virtual void ComputeFilter(int area) REQUIRES(WorkspaceMutex);
  // ComputeIntegralCurves.
  virtual void ComputeIntegral(int area) REQUIRES(WorkspaceMutex);
  // ComputeAreaSpectrum, which takes the workspace lock itself.
  virtual void ComputeSpectrum(int area) EXCLUDES(WorkspaceMutex);
  // The trend panel's popup menu set to none (the handler of
  // SetPanelPopupRemover; nothing without one).
  virtual void RemovePanelPopup();
  // The caption of the main menu's mask-frequency line (the handler of
  // SetMaskCaptionHandler; nothing without one).
  virtual void SetMaskCaption(const std::string& caption);
  // TPanelA::AllRefresh (the handler of SetKindRefreshHandler; nothing without one).
  virtual void Refresh() EXCLUDES(WorkspaceMutex);
};

// Replaces the steps (tests); nullptr brings back the default ones.
void SetKindApplySteps(KindApplySteps* steps);
KindApplySteps& CurrentKindApplySteps();

// The handlers behind the default steps, installed by the panel and the main window.
void SetKindRefreshHandler(std::function<void()> handler);
void SetPanelPopupRemover(std::function<void()> handler);
void SetMaskCaptionHandler(std::function<void(const std::string&)> handler);

enum class SmoothingKind { PT1, DT1, PDT1 };
enum class FftFilterKind { LowPass = 0, HighPass = 1, BandPass = 2, BandStop = 3 };

// A copy of the area record (zeros outside 1..32), for the dialogs' shows.
TGraphArea AreaRecord(int area) EXCLUDES(WorkspaceMutex);
int CurrentAreaNumber() EXCLUDES(WorkspaceMutex);

// The longest sample period (ms) among the area's curves, 0 when it has none:
// the smoothing recurrence steps by Tm/T, so the slowest curve sets the limit.
double AreaLongestSamplePeriod(int area) EXCLUDES(WorkspaceMutex);
// Whether a smoothing time constant t keeps t/tm > 10, the condition under
// which the discrete smoothing follows its continuous characteristic (at
// t < tm it overshoots every sample, below tm/2 it diverges). Holds when
// there is no period to compare with.
bool SmoothingConditionHolds(double t, double tm);

// PT1: t; DT1: ti, td; PDT1: ti, td, kp (KindParam, KindParam2, KindParam3).
void ApplySmoothing(int area, SmoothingKind kind, float p1, float p2, float p3) EXCLUDES(WorkspaceMutex);
// An integral factor of 0 in the area becomes 1 (the integral dialog's show);
// returns the factor the area then holds.
float EnsureIntegralFactor(int area) EXCLUDES(WorkspaceMutex);
void ApplyIntegral(int area, float factor) EXCLUDES(WorkspaceMutex);

// The filter kind an area holds, if any (low-pass first).
bool AreaFilterKind(const TGraphArea& g, FftFilterKind* kind);
// Low- and high-pass take f2 as the cut-off. For the band filters f1 > f2 is
// refused before anything changes: false, the area as it was.
bool ApplyFftFilter(int area, FftFilterKind kind, float f1, float f2) EXCLUDES(WorkspaceMutex);

// "Signal frequency less than" + " %.2fHz " + "is masked" in the current language.
std::string FftMaskCaption(float maskFrequency);
// Stores the time limit (below 1 s: 1) and the mask frequency, sets the menu
// caption, marks every used FFT or FFT-filter area dirty and redraws.
void ApplyFftSetup(float timeLimit, float maskFrequency) EXCLUDES(WorkspaceMutex);
// The two settings as the setup dialog shows them.
float FftTimeLimitSetting() EXCLUDES(WorkspaceMutex);
float FftMaskFrequencySetting() EXCLUDES(WorkspaceMutex);

}  // namespace zym

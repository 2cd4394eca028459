/*
 * Carries dialog values into an area's record and starts the computation and redraw that follow.
 * Each apply function fetches the current steps object once, changes the record under the
 * workspace lock, and lets the lock go before the redraw. Two mutexes are in play: WorkspaceMutex
 * guards the trend tables, while handlerMutex guards only the installed functions and the steps
 * pointer and is never held while a handler runs. The default steps forward to the computing
 * routines or to whatever handler is installed.
 */
#include "client/trend/kind_parameters.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/derived_curves.h"
#include "client/trend/spectrum.h"
#include "common/client/language_texts.h"
#include "common/format.h"
#include "common/view_changes.h"

namespace zym {

namespace {

// The handlers are installed and used on the window thread; the lock keeps a
// stray call from another thread from meeting a half-replaced function.
std::mutex handlerMutex;
std::function<void()> refreshHandler;
std::function<void()> popupRemover;
std::function<void(const std::string&)> maskCaptionHandler;
KindApplySteps defaultSteps;
// Not owned; null selects defaultSteps.
KindApplySteps* currentSteps = nullptr;

// The handler is passed by reference so that the copy is made under the lock, and the caller runs
// that copy after the lock is gone. A handler may therefore install another handler without
// deadlocking on this non-recursive mutex.
template <typename F>
F CopyHandler(const F& f) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  return f;
}

// The steps after the computation: popup (when asked), dirty flag, redraw.
void FinishApply(KindApplySteps& steps, int area, bool removePopup) EXCLUDES(WorkspaceMutex) {
  if (removePopup) steps.RemovePanelPopup();
  {
    MutexLock lock(WorkspaceMutex);
    // Set before Refresh, so that the redraw already finds the area marked. The lock ends with
    // this block because Refresh must be called without it.
    if (area >= 1 && area <= kMaxAreas) AreaDirty[area] = 1;
  }
  steps.Refresh();
}

}  // namespace

void KindApplySteps::Reset(int area) { ResetAreaAnalysis(area); }
void KindApplySteps::ComputeFilter(int area) { ComputeFilterCurves(area); }
void KindApplySteps::ComputeIntegral(int area) { ComputeIntegralCurves(area); }
void KindApplySteps::ComputeSpectrum(int area) { ComputeAreaSpectrum(area); }
void KindApplySteps::RemovePanelPopup() {
  if (auto f = CopyHandler(popupRemover)) f();
}
void KindApplySteps::SetMaskCaption(const std::string& caption) {
  if (auto f = CopyHandler(maskCaptionHandler)) f(caption);
}
void KindApplySteps::Refresh() {
  if (auto f = CopyHandler(refreshHandler)) f();
}

// Only the pointer is stored. The object must outlive its replacement and any apply call still
// running, since those keep the reference they fetched at their start.
void SetKindApplySteps(KindApplySteps* steps) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  currentSteps = steps;
}

KindApplySteps& CurrentKindApplySteps() {
  std::lock_guard<std::mutex> lock(handlerMutex);
  return currentSteps ? *currentSteps : defaultSteps;
}

void SetKindRefreshHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  refreshHandler = std::move(handler);
}
void SetPanelPopupRemover(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  popupRemover = std::move(handler);
}
void SetMaskCaptionHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  maskCaptionHandler = std::move(handler);
}

// Returned by value so that a dialog can read it without the lock; edits to the copy do not reach
// the table.
TGraphArea AreaRecord(int area) {
  MutexLock lock(WorkspaceMutex);
  const TGraphArea* g = FindGraphArea(area);
  if (g) return *g;
  return TGraphArea{};
}

double AreaLongestSamplePeriod(int area) {
  MutexLock lock(WorkspaceMutex);
  if (area < 1 || area > kMaxAreas) return 0;
  double longest = 0;
  const int n = std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea);
  for (int c = 1; c <= n; ++c) {
    const double p = AreaCurves[area][c].Period;
    // An infinite period would make the smoothing condition impossible to meet, so only finite
    // ones count: 100, infinity and 1000 give 1000.
    if (std::isfinite(p) && p > longest) longest = p;
  }
  return longest;
}

// The negated test lets a NaN period pass like 0 or a negative one. The limit itself fails: with
// tm 100, t = 1000 is refused and 1001 holds.
bool SmoothingConditionHolds(double t, double tm) { return !(tm > 0) || t / tm > 10; }

int CurrentAreaNumber() {
  MutexLock lock(WorkspaceMutex);
  return CurrentArea;
}

void ApplySmoothing(int area, SmoothingKind kind, float p1, float p2, float p3) {
  KindApplySteps& steps = CurrentKindApplySteps();
  {
    MutexLock lock(WorkspaceMutex);
    TGraphArea* g = FindGraphArea(area);
    if (!g) return;
    g->KindParam = p1;
    // Parameters the kind does not use keep their old values. All are written before Reset, so
    // Reset must leave them alone, while the kind flag is set after it so that the reset cannot
    // clear it.
    if (kind != SmoothingKind::PT1) g->KindParam2 = p2;
    if (kind == SmoothingKind::PDT1) g->KindParam3 = p3;
    steps.Reset(area);
    switch (kind) {
      case SmoothingKind::PT1: g->PT1 = 1; break;
      case SmoothingKind::DT1: g->DT1 = 1; break;
      case SmoothingKind::PDT1: g->PDT1 = 1; break;
    }
    g->AutoScale = 1;
    // Computed under the same lock as the flag change, so no other thread holding the lock sees
    // the new kind before its curves are computed.
    steps.ComputeFilter(area);
  }
  FinishApply(steps, area, false);
}

float EnsureIntegralFactor(int area) {
  MutexLock lock(WorkspaceMutex);
  TGraphArea* g = FindGraphArea(area);
  if (!g) return 0;
  // A factor that is 0 or no number at all becomes 1.
  const float f = g->KindParam;
  // NaN needs its own test because it compares unequal to 0.
  if (f == 0 || std::isnan(f)) {
    g->KindParam = 1;
    // The same field is the threshold of an area aligned by time or length:
    // such an area now lies on another window, drawn there and with the
    // grid's cursor times read there, even when the dialog is cancelled.
    AnnounceChange(kAreasChanged);
  }
  return g->KindParam;
}

void ApplyIntegral(int area, float factor) {
  KindApplySteps& steps = CurrentKindApplySteps();
  {
    MutexLock lock(WorkspaceMutex);
    TGraphArea* g = FindGraphArea(area);
    if (!g) return;
    g->KindParam = factor;
    steps.Reset(area);
    g->Integral = 1;
    g->AutoScale = 1;
    steps.ComputeIntegral(area);
  }
  FinishApply(steps, area, false);
}

bool AreaFilterKind(const TGraphArea& g, FftFilterKind* kind) {
  // The order must match the values of FftFilterKind, because the index is cast to it: HighPass
  // alone gives 1. Without a set flag, kind is left untouched.
  const Bool8 flags[4] = {g.LowPass, g.HighPass, g.BandPass, g.BandStop};
  for (int i = 0; i < 4; ++i)
    if (flags[i]) {
      *kind = static_cast<FftFilterKind>(i);
      return true;
    }
  return false;
}

bool ApplyFftFilter(int area, FftFilterKind kind, float f1, float f2) {
  const bool band = kind == FftFilterKind::BandPass || kind == FftFilterKind::BandStop;
  // Checked before anything changes, so a refusal leaves the area as it was.
  if (band && f1 > f2) return false;
  KindApplySteps& steps = CurrentKindApplySteps();
  {
    MutexLock lock(WorkspaceMutex);
    TGraphArea* g = FindGraphArea(area);
    // Still true for an unknown area, since false is reserved for reversed band limits.
    if (!g) return true;
    // Cleared so that no FFT display flag stays set beside the filter flag set below.
    g->FFTAmplitude = 0;
    g->FFTPhase = 0;
    g->FFTdB = 0;
    if (band) {
      g->KindParam = f1;
      g->KindParam2 = f2;
    } else {
      // The cut-off goes where a band filter keeps its lower limit; f1 is ignored and KindParam2
      // stays as it was.
      g->KindParam = f2;
    }
    steps.Reset(area);
    switch (kind) {
      case FftFilterKind::LowPass: g->LowPass = 1; break;
      case FftFilterKind::HighPass: g->HighPass = 1; break;
      case FftFilterKind::BandPass: g->BandPass = 1; break;
      case FftFilterKind::BandStop: g->BandStop = 1; break;
    }
    g->AutoScale = 1;
  }
  // Called after the block has released the lock, because ComputeSpectrum takes it itself.
  steps.ComputeSpectrum(area);
  FinishApply(steps, area, kind != FftFilterKind::BandStop);
  return true;
}

std::string FftMaskCaption(float maskFrequency) {
  const TLangStr& t = CurrentLangStr();
  // The blanks in the format separate the number from both labels: 0.5 becomes " 0.50Hz ".
  return t.Label[216] + Format(" %.2fHz ", maskFrequency) + t.Label[217];
}

void ApplyFftSetup(float timeLimit, float maskFrequency) {
  KindApplySteps& steps = CurrentKindApplySteps();
  {
    MutexLock lock(WorkspaceMutex);
    // Below 1 s the spectrum would get no samples.
    FFTTimeLimit = timeLimit >= 1 ? timeLimit : 1.0f;
    SpecFreqMin = maskFrequency;
  }
  // The lock is released around this call, so the caption handler runs without it and may take it.
  steps.SetMaskCaption(FftMaskCaption(maskFrequency));
  {
    MutexLock lock(WorkspaceMutex);
    const int used = std::clamp<int>(AreasInUse, 0, kMaxAreas);
    // Areas are only marked here; no spectrum is computed in this function.
    for (int a = 1; a <= used; ++a) {
      const TGraphArea& g = GraphAreas[a];
      if (g.FFTAmplitude || g.FFTPhase || g.FFTdB || g.LowPass || g.HighPass || g.BandPass || g.BandStop)
        AreaDirty[a] = 1;
    }
  }
  steps.Refresh();
}

float FftTimeLimitSetting() {
  MutexLock lock(WorkspaceMutex);
  return FFTTimeLimit;
}

float FftMaskFrequencySetting() {
  MutexLock lock(WorkspaceMutex);
  return SpecFreqMin;
}

}  // namespace zym

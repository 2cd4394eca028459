// Where a curve's values and stamps come from: the derived kinds show the
// Derived arrays, the others the loaded samples; time-stamped curves take the
// common real-time stamps when their connection runs on that clock. The
// renderers, the cursor lookups and the statistics read through these.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"
#include "common/client/workspace_lock.h"

namespace zym {

// The smoothing, derivative, integral and energy kinds show Derived values.
bool IsDerivedKind(const TGraphArea& g);
// X - Y, X-Y Align and the crown/flatness X-Y maps.
bool IsXYKind(const TGraphArea& g);
bool IsFFTKind(const TGraphArea& g);
bool IsFilterKind(const TGraphArea& g);
// The kinds whose scale is the spectrum range (SpecMax..SpecMin): FFT and FFT filter.
bool UsesSpectrumRange(const TGraphArea& g);

// The values an area shows of display signal si: Derived for the derived
// kinds, else Samples; never longer than `count` nor than the array.
std::span<const float> CurveValues(const TGraphArea& g, int si, int32_t count) REQUIRES(WorkspaceMutex);
// The loaded samples of si, at most `count`.
std::span<const float> RawSamples(int si, int32_t count) REQUIRES(WorkspaceMutex);
// The stamps of a curve: the common real-time clock when its connection
// uses it, else the signal's own; nullptr when there are none.
const std::vector<TDateTime>* CurveStamps(const TAreaCurve& k) REQUIRES(WorkspaceMutex);
// The signal's sample count, held to the length of its sample array.
int32_t LoadedCount(int si) REQUIRES(WorkspaceMutex);

}  // namespace zym

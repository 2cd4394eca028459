// Spectra of the FFT areas and the FFT-filter areas: the transform of an
// area's curves over the shown window, the value a spectral line stands for,
// the FFT lookup of the cursors and the statistics between the cursors.
#pragma once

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

// The drawn value of spectral line `line` of curve [area][curve].
float SpectrumValue(int area, int curve, int32_t line) REQUIRES(WorkspaceMutex);
// The angle of (re, im) in degrees 0..360.
double PhaseDegrees(double re, double im);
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

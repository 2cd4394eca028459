/*
 * Turns a signal index into bounded views of the shared sample, derived and stamp tables, giving
 * an empty or shorter result where the index or count runs past them. The spans and the stamp
 * pointer refer to the tables' own storage, so keep WorkspaceMutex held until done with them.
 */
#include "client/trend/curve_data.h"

#include <algorithm>

#include "client/trend/curve_loading.h"

namespace zym {

bool IsDerivedKind(const TGraphArea& g) { return g.PT1 || g.DT1 || g.PDT1 || g.Derivative || g.Integral || g.Energy; }
bool IsXYKind(const TGraphArea& g) { return g.XY || g.XYAlign || g.ProfileXY; }
bool IsFFTKind(const TGraphArea& g) { return g.FFTAmplitude || g.FFTPhase || g.FFTdB; }
bool IsFilterKind(const TGraphArea& g) { return g.LowPass || g.HighPass || g.BandPass || g.BandStop; }
bool UsesSpectrumRange(const TGraphArea& g) { return IsFFTKind(g) || IsFilterKind(g); }

namespace {
std::span<const float> Slice(const std::vector<std::vector<float>>& table, int si, int32_t count) {
  // The sign is tested first because a negative index would turn huge in the cast.
  if (si < 0 || static_cast<std::size_t>(si) >= table.size() || count <= 0) return {};
  const std::vector<float>& v = table[static_cast<std::size_t>(si)];
  // A count of 500 over 300 stored values gives 300.
  return {v.data(), std::min<std::size_t>(v.size(), static_cast<std::size_t>(count))};
}
}  // namespace

std::span<const float> CurveValues(const TGraphArea& g, int si, int32_t count) {
  return Slice(IsDerivedKind(g) ? Derived : Samples, si, count);
}

std::span<const float> RawSamples(int si, int32_t count) { return Slice(Samples, si, count); }

const std::vector<TDateTime>* CurveStamps(const TAreaCurve& k) {
  // Entry 0 serves every curve on this clock, whatever its SignalIndex; the vector returned may
  // itself be empty.
  if (UsesRealtimeClock(k.ConnIndex)) return ConnectionStamps.empty() ? nullptr : &ConnectionStamps[0];
  const int si = k.SignalIndex;
  if (si < 0 || static_cast<std::size_t>(si) >= Stamps.size()) return nullptr;
  return &Stamps[static_cast<std::size_t>(si)];
}

int32_t LoadedCount(int si) {
  if (!IsValidSignalIndex(si)) return 0;
  const int32_t n = DisplaySignals[si].Count;
  // Measured against Samples even when the area shows Derived values.
  if (n <= 0 || static_cast<std::size_t>(si) >= Samples.size()) return 0;
  return static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(n), Samples[si].size()));
}

}  // namespace zym

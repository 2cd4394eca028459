/*
 * Copies the visible values of two curves into float arrays for the fits. A read goes from area
 * and slot to the curve record, through its signal index to the display signal's visible range,
 * and then value by value into the table that the area's kind selects. Both pair readers compare
 * the lengths of the two ranges before they copy, because x and y are matched by position. The
 * workspace lock must stay held from that check to the last copy.
 */
#include "client/trend/fit_sources.h"

#include <cmath>
#include <algorithm>
#include <complex>

#include "client/model/sample_slot.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_data.h"
#include "client/trend/spectrum.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/format.h"

namespace zym {

namespace {

// The sign tests come before the casts, since a negative number cast to size_t would become a huge
// index. On false, out keeps its old value.
template <typename T>
bool At(const std::vector<std::vector<T>>& table, int si, int32_t index, T& out) {
  if (si < 0 || static_cast<std::size_t>(si) >= table.size() || index < 0) return false;
  const std::vector<T>& a = table[static_cast<std::size_t>(si)];
  if (static_cast<std::size_t>(index) >= a.size()) return false;
  out = a[static_cast<std::size_t>(index)];
  return true;
}

// Changes each digit 3, also one inside a longer number: "13" becomes "12".
std::string Replace3By2(std::string text) {
  for (char& c : text)
    if (c == '3') c = '2';
  return text;
}

// First to last visible index of a slot's display signal; false without one.
bool VisibleSpan(int area, int slot, int32_t& first, int64_t& count) REQUIRES(WorkspaceMutex) {
  const TAreaCurve* k = FindAreaCurve(area, slot);
  if (!k) return false;
  const int si = k->SignalIndex;
  const TDisplaySignal* d = FindDisplaySignal(si);
  if (!d) return false;
  first = d->FirstVisible;
  const int32_t last = d->LastVisible;
  // Both ends count, so 100 to 149 gives 50. A last index before the first gives 0 or less, which
  // callers must handle.
  count = static_cast<int64_t>(last) - first + 1;
  return true;
}

}  // namespace

float AreaCurveValue(int area, int slot, int32_t index) {
  const TGraphArea* g = FindGraphArea(area);
  const TAreaCurve* k = FindAreaCurve(area, slot);
  if (!g || !k) return 0;
  const int si = k->SignalIndex;
  if (IsDerivedKind(*g)) {
    float v = 0;
    return At(Derived, si, index, v) ? v : 0.0f;
  }
  if (IsFFTKind(*g)) return SpectrumValue(area, slot, index);
  if (!IsFilterKind(*g)) {
    float v = 0;
    return At(Samples, si, index, v) ? v : 0.0f;
  }
  std::complex<double> p;
  if (!At(FFTData, si, index, p)) return 0;
  const double m = std::abs(p);
  // The sign comes from the real part alone: 3-4i gives 5, -3+4i gives -5.
  return static_cast<float>(p.real() < 0 ? -m : m);
}

bool VisibleCurveValues(int area, int slot, std::vector<float>& out) {
  int32_t first = 0;
  int64_t count = 0;
  out.clear();
  if (!VisibleSpan(area, slot, first, count)) return false;
  // True means only that a display signal exists; an empty or oversized range leaves out empty.
  if (count <= 0 || count > kMaxSlotSamples) return true;
  out.resize(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = AreaCurveValue(area, slot, static_cast<int32_t>(first + i));
  return true;
}

std::string AreaFitPoints(int area, std::vector<float>& x, std::vector<float>& y) {
  const TLangStr& l = SystemRuleLangStr();
  x.clear();
  y.clear();
  if (area < 1 || area > kMaxAreas || AreaCurveCount[area] < 2) return Replace3By2(l.Message[64]);
  const TAreaCurve* k1 = FindAreaCurve(area, 1);
  const TAreaCurve* k2 = FindAreaCurve(area, 2);
  if (k1->CurveClass == kClassText || k2->CurveClass == kClassText) return Replace3By2(l.Label[309]);
  int32_t f1 = 0, f2 = 0;
  int64_t nx = 0, ny = 0;
  // The first visible indexes may differ, only the lengths must agree. A single point is refused
  // too.
  if (!VisibleSpan(area, 1, f1, nx) || !VisibleSpan(area, 2, f2, ny) || nx != ny || nx <= 1) return l.Message[6];
  VisibleCurveValues(area, 1, x);
  VisibleCurveValues(area, 2, y);
  return {};
}

std::vector<std::string> FitCurveEntries() {
  std::vector<std::string> out;
  const int areas = std::min(AreasInUse, kMaxAreas);
  for (int a = 1; a <= areas; ++a) {
    const int curves = std::min(AreaCurveCount[a], kCurvesPerArea);
    // The numbers come first so that FitCurvePair can read them by comma even when the name
    // contains commas.
    for (int c = 1; c <= curves; ++c) out.push_back(Format("%d,%d,%s", a, c, AreaCurves[a][c].Name.str()));
  }
  return out;
}

std::string FitCurvePair(const std::string& yEntry, const std::string& xEntry, std::vector<float>& yRaw,
                         std::vector<float>& xRaw) {
  const std::string pairError = SystemRuleLangStr().Message[6];
  yRaw.clear();
  xRaw.clear();
  const int a1 = StrToIntSafe(GetField(yEntry, 1, ",")), c1 = StrToIntSafe(GetField(yEntry, 2, ","));
  const int a2 = StrToIntSafe(GetField(xEntry, 1, ",")), c2 = StrToIntSafe(GetField(xEntry, 2, ","));
  const int areas = std::min(AreasInUse, kMaxAreas);
  // The areas are checked before the curves because a1 and a2 index AreaCurveCount in the next
  // tests.
  if (a1 < 1 || a1 > areas || a2 < 1 || a2 > areas) return pairError;
  if (c1 < 1 || c1 > std::min(AreaCurveCount[a1], kCurvesPerArea)) return pairError;
  if (c2 < 1 || c2 > std::min(AreaCurveCount[a2], kCurvesPerArea)) return pairError;
  int32_t f1 = 0, f2 = 0;
  int64_t ny = 0, nx = 0;
  if (!VisibleSpan(a1, c1, f1, ny) || !VisibleSpan(a2, c2, f2, nx) || ny != nx || ny <= 1) return pairError;
  VisibleCurveValues(a1, c1, yRaw);
  VisibleCurveValues(a2, c2, xRaw);
  return {};
}

}  // namespace zym

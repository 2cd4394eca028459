/*
 * Turns the shared view window into a time window for each area in use, tells whether a spectrum
 * or an aligned redraw is due, broadcasts the cursor time and keeps the navigator picture current.
 * Aligned areas narrow the view to a run of samples of curve 1 that meet a comparison; other areas
 * take the view as it is. The navigator part remembers what it last drew, under WorkspaceMutex,
 * and draws again only when that key differs or a request is waiting.
 */
#include "client/trend/refresh_pipeline.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "common/datetime.h"
#include "platform/local_bus.h"

namespace zym {
namespace {

// An operator other than 1 to 3 matches nothing, and neither does a not-a-number sample.
bool Holds(int op, double s, double v) {
  switch (op) {
    case 1: return s > v;
    case 2: return s < v;
    case 3: return s == v;
    default: return false;
  }
}

}  // namespace

double SpecWindowStart = 0, SpecWindowEnd = 0;
std::atomic<bool> SpectrumBusy{false};
bool SpectrumRecompute = true;

// The range test comes first because it guards the index into GraphAreas, whose areas count from
// 1. The busy flags are only read here, not set.
bool SpectrumComputationAllowed(int a) {
  if (a < 1 || a > kMaxAreas || !SpectrumRecompute) return false;
  const TGraphArea& g = GraphAreas[a];
  return (IsFFTKind(g) || IsFilterKind(g)) && !SpectrumBusy.load() && !OnlineRefreshBusy.load();
}

AlignedWindow AlignEquidistant(int a) {
  AlignedWindow w{ViewStart, ViewEnd};
  if (a < 1 || a > kMaxAreas) return w;
  const TGraphArea& g = GraphAreas[a];
  if (!g.TimeAlign && !g.XYAlign) return w;
  const TAreaCurve& k = AreaCurves[a][1];
  const int32_t n = LoadedCount(k.SignalIndex);
  if (n <= 0) return w;
  const std::span<const float> S = RawSamples(k.SignalIndex, n);
  const double v = g.KindParam;
  const int op = g.AlignOp;
  int64_t first = SampleIndexAtTime(a, 1, ViewStart);
  int64_t last = std::min<int64_t>(SampleIndexAtTime(a, 1, ViewEnd), n - 1);
  first = std::clamp<int64_t>(first, 0, n - 1);
  // Finds the last matching sample in the view; if there is none, last stays at the view's end.
  for (int64_t i = last; i >= first; --i)
    if (Holds(op, S[i], v)) {
      last = i;
      break;
    }
  // Walks back to where the run begins, past the view's start if need be. With operator 1, limit
  // 10 and samples 5, 12, 13, 4 all in view, last becomes 2 and first 1. A run without such an
  // edge keeps the view's first index.
  for (int64_t j = last; j >= 1; --j)
    if (Holds(op, S[j], v) && !Holds(op, S[j - 1], v)) {
      first = j;
      break;
    }
  const TDisplaySignal& d = DisplaySignals[k.SignalIndex];
  // Times count in days and Period in milliseconds: sample 3000 at 20 ms lies 60 s after
  // StartTime.
  w.start = d.StartTime + first * k.Period / kMsPerDay;
  w.end = d.StartTime + last * k.Period / kMsPerDay;
  return w;
}

StampedAlignment AlignStamped(int a) {
  StampedAlignment al;
  al.start = ViewStart;
  al.end = ViewEnd;
  if (a < 1 || a > kMaxAreas) return al;
  const TGraphArea& g = GraphAreas[a];
  if (!g.TimeAlign && !g.XYAlign) return al;
  const TAreaCurve& k = AreaCurves[a][1];
  const int32_t n0 = LoadedCount(k.SignalIndex);
  const std::vector<TDateTime>* st = CurveStamps(k);
  if (n0 <= 0 || !st) return al;
  // Stamps and samples may differ in number; the smaller count keeps both indexes in range.
  const int32_t n = static_cast<int32_t>(std::min<std::size_t>(st->size(), static_cast<std::size_t>(n0)));
  const std::span<const float> S = RawSamples(k.SignalIndex, n);
  const double v = g.KindParam;
  const int op = g.AlignOp;
  al.aligned = true;
  int32_t e = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    const TDateTime t = (*st)[i];
    if (t < ViewStart || t > ViewEnd) continue;
    if (Holds(op, S[i], v)) {
      e = i;
      break;
    }
  }
  int32_t b = e;
  // Steps back from e to the nearest sample that fails and starts just after it: with limit 10,
  // operator 1 and samples 5, 5, 12, 13, 4 in view, e is 3, j stops at 1 and b is 2.
  for (int32_t j = e; j >= 1; --j)
    if (!Holds(op, S[j], v)) {
      b = j + 1;
      break;
    }
  // b = e = 0 stands for no usable range; start and end are then both the first stamp.
  if (b >= e) b = e = 0;
  al.b = b;
  al.e = e;
  al.start = n > 0 ? (*st)[b] : 0;
  al.end = n > 0 ? (*st)[e] : 0;
  return al;
}

void FollowViewInAreaWindows() {
  for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) {
    TGraphArea& g = GraphAreas[a];
    if (TimeStampedMode) {
      const StampedAlignment al = AlignStamped(a);
      g.OwnStart = al.start;
      g.OwnEnd = al.end;
    } else {
      const AlignedWindow w = AlignEquidistant(a);
      g.OwnStart = w.start;
      g.OwnEnd = w.end;
    }
  }
}

bool StampedAlignedRedraw(const TGraphArea& g, const StampedAlignment& al, int32_t alignRedraw) {
  // An area with X-Y alignment alone accepts b = e, so the 0, 0 of AlignStamped counts as found
  // there; a time-aligned area needs b < e.
  const bool found = g.XYAlign && !g.TimeAlign ? al.b <= al.e : al.b < al.e;
  return found || alignRedraw != 0 ||
         (al.e != 0 && (al.start != g.DrawnStart || al.end != g.DrawnEnd));
}

// Gives up after 21 sleeps, so with sleepMs 10 it waits about 210 ms before returning false.
bool WaitIdle(int sleepMs) {
  for (int sleeps = 0; CurvesBusy.load() != 0 || DrawingBusy.load(); ++sleeps) {
    if (sleeps >= 21) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  }
  return true;
}

// Packs one field a byte, lowest first, with the milliseconds in the upper half of the second
// word: 2024-03-05 14:30:15.250 gives 0x0E050318 and 0x00FA0F1E. A time that cannot be decoded
// gives two zeros.
std::pair<uint32_t, uint32_t> PackCursorTime(TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return {0, 0};
  const uint32_t w = (static_cast<uint32_t>(p.year - 2000) & 0xFF) | (static_cast<uint32_t>(p.month & 0xFF) << 8) |
                     (static_cast<uint32_t>(p.day & 0xFF) << 16) | (static_cast<uint32_t>(p.hour & 0xFF) << 24);
  const uint32_t l = (static_cast<uint32_t>(p.minute) & 0xFF) | ((static_cast<uint32_t>(p.second) & 0xFF) << 8) |
                     ((static_cast<uint32_t>(p.msec) & 0xFFFF) << 16);
  return {w, l};
}

bool BroadcastCursorTime() {
  if (!CursorsOn) return false;
  try {
    // Registered once and kept, even when the id is 0; only a registration that throws is tried
    // again on the next call.
    static const uint32_t id = platform::RegisterMessage(kCursorTimeMessage);
    if (id == 0) return false;
    const auto [w, l] = PackCursorTime(CursorTime1);
    platform::BroadcastBusMessage(id, w, l);
    return true;
  } catch (...) {
    return false;  // a broadcast never disturbs the redraw
  }
}

// ---- Navigator ----

namespace {

NavigatorView* g_navigator GUARDED_BY(WorkspaceMutex) = nullptr;

// What the navigator picture shows of one curve of area 1: the slot, and
// which samples it drew (a new recording of the same span brings other
// samples under the same port and channel).
struct NavigatorCurve {
  int32_t Port = 0;
  uint8_t CurveClass = 0;
  int16_t Channel = 0;
  int16_t AxisNo = 0;
  int16_t SignalIndex = 0;
  int32_t Count = 0;
  double FullMax = 0, FullMin = 0;
  uint32_t Color = 0;
  // Compares every field, so a new field joins the redraw test by itself. A not-a-number FullMax
  // or FullMin never equals itself and forces a drawing each time.
  bool operator==(const NavigatorCurve&) const = default;
};
struct NavigatorInputs {
  // The -1 sizes match no real panel, so the first refresh with the page shown draws.
  int width = -1, height = -1;
  TDateTime start = 0, end = 0;
  int32_t scaleMargin = 0, barGraphWidth = 0;
  uint64_t workspace = 0;  // WorkspaceGeneration: the set of opened files
  bool operator==(const NavigatorInputs&) const = default;
};
// The key of the picture the navigator holds. It is taken only when the
// picture is drawn: what changes while the page is hidden is still new when
// the page comes back.
std::array<NavigatorCurve, kCurvesPerArea + 1> g_snapshot GUARDED_BY(WorkspaceMutex){};
NavigatorInputs g_drawnInputs GUARDED_BY(WorkspaceMutex);
// Carries a NavigatorDirty request over refreshes made while the page is hidden.
bool g_drawPending GUARDED_BY(WorkspaceMutex) = false;

// A slot without a display signal keeps count, limits and colour at zero, so a signal that appears
// later shows as a change.
NavigatorCurve NavigatorCurveOf(const TAreaCurve& k) REQUIRES(WorkspaceMutex) {
  NavigatorCurve n{k.Port, k.CurveClass, k.Channel, k.AxisNo, k.SignalIndex};
  if (const TDisplaySignal* d = FindDisplaySignal(k.SignalIndex)) {
    n.Count = d->Count;
    n.FullMax = d->FullMax;
    n.FullMin = d->FullMin;
    n.Color = d->Color;
  }
  return n;
}

}  // namespace

void SetNavigatorView(NavigatorView* view) { g_navigator = view; }
NavigatorView* CurrentNavigatorView() { return g_navigator; }

// Forgets the drawn picture but keeps the installed view, which then draws at its next shown
// refresh.
void ResetNavigatorMemory() {
  g_snapshot = {};
  g_drawnInputs = {};
  g_drawPending = false;
  NavigatorCurveCount = 0;
  NavigatorDirty = false;
}

void RefreshNavigator(bool stamped) {
  NavigatorView* nav = g_navigator;
  const TPanelLayout& L = PanelLayout;
  if (nav && !NavigatorDragging && (!stamped || nav->PageShown())) {
    // An empty data span would divide by zero; the markers then keep their places.
    if (DataStart < DataEnd) {
      const double w = nav->PanelWidth() - (L.ScaleMargin + L.BarGraphWidth + 3);
      const double span = DataEnd - DataStart;
      // A view zoomed far out of a short recording puts its edges far past
      // the navigator's: held within the pixel limit, still past them.
      NavMarkerLeft = TruncPixel((ViewStart - DataStart) * w / span) + L.ScaleMargin;
      // With 450 usable pixels, a margin of 40 and 10 h of data, a view from 2 h to 4 h puts the
      // markers at 130 and 220.
      NavMarkerRight = TruncPixel((ViewEnd - DataStart) * w / span) + L.ScaleMargin;
    }
    // Keeps the marker at least 2 pixels wide, however short the view.
    if (NavMarkerRight <= NavMarkerLeft) NavMarkerRight = NavMarkerLeft + 2;
    nav->RefreshMarker();
  }
  const int count = std::clamp<int>(AreaCurveCount[1], 0, kCurvesPerArea);
  struct Kept {
    int32_t first, last;
    double msPerPixel;
  };
  std::array<Kept, kCurvesPerArea + 1> kept{};
  std::array<NavigatorCurve, kCurvesPerArea + 1> now{};
  // Only slots up to count are compared below; this test catches curves added or removed.
  bool curvesChanged = count != NavigatorCurveCount;
  for (int c = 1; c <= count; ++c) {
    const TAreaCurve& k = AreaCurves[1][c];
    // Saved before the drawing and put back at the end, so that ranges DrawNavigator may set for
    // the whole recording do not replace those of the main view.
    if (const TDisplaySignal* d = FindDisplaySignal(k.SignalIndex)) kept[c] = {d->FirstVisible, d->LastVisible, d->MsPerPixel};
    now[c] = NavigatorCurveOf(k);
    if (!(now[c] == g_snapshot[c])) curvesChanged = true;
  }
  // A request made while the page is hidden waits for the page.
  if (NavigatorDirty) g_drawPending = true;
  NavigatorDirty = false;
  if (nav && nav->PageShown()) {
    const NavigatorInputs inputs{nav->PanelWidth(), nav->PanelHeight(), DataStart,     DataEnd,
                                 L.ScaleMargin,     L.BarGraphWidth,     WorkspaceGeneration};
    if (g_drawPending || curvesChanged || !(inputs == g_drawnInputs)) {
      nav->DrawNavigator(inputs.width, inputs.height, DataStart, DataEnd, stamped);
      g_drawnInputs = inputs;
      g_snapshot = now;
      NavigatorCurveCount = count;
      g_drawPending = false;
    }
  }
  for (int c = 1; c <= count; ++c) {
    if (TDisplaySignal* d = FindDisplaySignal(AreaCurves[1][c].SignalIndex)) {
      d->FirstVisible = kept[c].first;
      d->LastVisible = kept[c].last;
      d->MsPerPixel = kept[c].msPerPixel;
    }
  }
}

}  // namespace zym

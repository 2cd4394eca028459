/*
 * Defines the storage behind the trend display and the functions that look up, grow and reset it.
 * Lookups turn a number into a pointer into fixed tables, while Samples and Texts start empty and
 * need GrowSignalArrays before a signal's entry is indexed. ResetTrendWorkspace restores the start
 * values given at the definitions. Nothing here takes WorkspaceMutex: the caller holds it for the
 * call and for as long as it uses a returned pointer.
 */
#include "client/model/trend_tables.h"

#include <algorithm>

#include "client/model/pen_brush.h"
#include "client/model/sample_summary.h"

namespace zym {
namespace {

// The length 32 is also written out in MakeCurveColors and CurveColor, so a palette of another
// size needs all three changed.
constexpr std::array<uint32_t, 32> kBaseColors = {
    0xFF0000, 0x0000FF, 0x00CC00, 0x008080, 0x800080, 0x808000, 0x808080, 0xC00000,
    0x008000, 0x0000CC, 0xCCCC00, 0xCC00CC, 0x00CCCC, 0x8000FF, 0xFF8000, 0x800000,
    0x00FF00, 0x00FFFF, 0xFFFF00, 0x800040, 0x8080FF, 0xFF0080, 0x0080FF, 0x000080,
    0x804000, 0xFF00FF, 0x004000, 0xC0C0C0, 0x004080, 0x400040, 0x808040, 0xC08080,
};

// Entry 0 stays 0 because curves count from 1. Curve 33 gives (33 - 1) % 32 = 0 and so takes the
// first colour again.
constexpr std::array<uint32_t, kCurvesPerArea + 1> MakeCurveColors() {
  std::array<uint32_t, kCurvesPerArea + 1> c{};
  for (int n = 1; n <= kCurvesPerArea; ++n) c[n] = kBaseColors[(n - 1) % 32];
  return c;
}

template <class T>
void EmptyInner(std::vector<std::vector<T>>& v, std::size_t outer) {
  // Keeps the outer length, so an index below `outer` stays valid after a reset and finds an empty
  // array.
  v.assign(outer, {});
}

}  // namespace

AreaCurveTable AreaCurves{};
std::array<TGraphArea, kMaxAreas + 1> GraphAreas{};
std::array<TDisplaySignal, kDisplaySignalCount> DisplaySignals{};

std::vector<std::vector<float>> Samples;
std::vector<std::vector<ShortString<kTextLength>>> Texts;
std::vector<std::vector<TDateTime>> Stamps(kDisplaySignalCount);
std::vector<std::vector<TDateTime>> ConnectionStamps(kDisplaySignalCount);
std::vector<std::vector<float>> Derived(kDisplaySignalCount);
std::vector<std::vector<std::complex<double>>> FFTData(kDisplaySignalCount);
std::vector<std::vector<float>> FFTFreq(kDisplaySignalCount);
std::vector<std::vector<TDateTime>> FFTStamps(kDisplaySignalCount);

int32_t AreasInUse = 0;
std::array<int32_t, kMaxAreas + 1> AreaCurveCount{};
// Filled by a lambda because an initializer of {0.96f} would set entry 0 alone and leave the areas
// at 0.
std::array<float, kMaxAreas + 1> AreaYFactor = [] {
  std::array<float, kMaxAreas + 1> f{};
  f.fill(0.96f);
  return f;
}();

const std::array<uint32_t, kCurvesPerArea + 1> CurveColors = MakeCurveColors();

std::array<TZoomStep, kZoomSteps + 1> ZoomHistory{};
int32_t ZoomTop = 1;

// The start values from here to BoolSpacing are written a second time in ResetTrendWorkspace;
// change both together.
double TimeBase = 20.0;
// The empty span is inverted, 2099 to 1991, so DataStart < DataEnd is false until it is replaced.
TDateTime DataStart = kEmptyDataStart;
TDateTime DataEnd = kEmptyDataEnd;
TDateTime ViewStart = 0;
TDateTime ViewEnd = 0;
int32_t PlotWidth = 0;
bool TimeStampedMode = false;
bool RealtimeClockOn = false;
// ToggleMonitoring stores -1 for on, so test against 0, not 1.
std::atomic<int32_t> MonitoringOn{0};
std::atomic<int32_t> PlaybackStopped{0};
double ClockOffset = 0;
int32_t CurrentArea = 1;

int32_t ColumnCount = 1;
int32_t ColourScheme = 2;
double OnlineTime = 600000.0;
float FFTTimeLimit = 60.0f;
Bool8 YScaleShown = 1;
Bool8 NamesShown = 1;
int32_t BarGraphOn = 0;
int16_t BarStyle = 1;
float MoldWidthOffset = 500.0f;
float MoldWidthMax = 2000.0f;
uint8_t BoolHeight = 6;
uint8_t BoolSpacing = 3;
namespace {
// Every area starts with automatic Y scaling on (entry 0 is unused).
std::array<Bool8, kMaxAreas + 1> AutoScaleStart() {
  std::array<Bool8, kMaxAreas + 1> a{};
  for (int i = 1; i <= kMaxAreas; ++i) a[i] = 1;
  return a;
}
}  // namespace
std::array<Bool8, kMaxAreas + 1> AutoScaleOn = AutoScaleStart();

uint64_t WorkspaceGeneration = 0;

std::atomic<int32_t> CurvesBusy{0};
std::atomic<bool> DrawingBusy{false};
std::atomic<bool> OnlineRefreshBusy{false};
std::array<std::atomic<bool>, 3> OnlineWaitFlags{};

TAreaCurve* FindAreaCurve(int area, int curve) {
  if (area < 1 || area > kMaxAreas || curve < 1 || curve > kCurvesPerArea) return nullptr;
  return &AreaCurves[area][curve];
}

TGraphArea* FindGraphArea(int area) {
  if (area < 1 || area > kMaxAreas) return nullptr;
  return &GraphAreas[area];
}

TDisplaySignal* FindDisplaySignal(int index) {
  return IsValidSignalIndex(index) ? &DisplaySignals[index] : nullptr;
}

uint32_t CurveColor(int n) {
  // Without the clamp, n = 0 would give -1 % 32 = -1, an index before the palette.
  if (n < 1) n = 1;
  return kBaseColors[(n - 1) % 32];
}

void ClearZoomHistory() {
  ZoomTop = 1;
  // SpecStart and SpecEnd keep their old values here; the full reset zeroes them too.
  for (int i = 1; i <= kZoomSteps; ++i) {
    ZoomHistory[i].ViewStart = 0;
    ZoomHistory[i].ViewEnd = 0;
  }
}

bool GrowSignalArrays(int index) {
  if (!IsValidSignalIndex(index)) return false;
  // Index 5 needs six entries, since entry 0 exists. Growing may move the outer array, which
  // invalidates references to its entries taken earlier.
  const std::size_t need = static_cast<std::size_t>(index) + 1;
  if (Samples.size() < need) Samples.resize(need);
  if (Texts.size() < need) Texts.resize(need);
  return true;
}

void ResetTrendWorkspace() {
  // Counted under the same lock as the clearing, so a reader holding the lock never sees the new
  // count with the old tables.
  ++WorkspaceGeneration;
  for (auto& ds : DisplaySignals) {
    // Must come before DisplaySignals is refilled below, which overwrites the handles and would
    // leave nothing to free them by.
    DeletePenBrush(ds.Pen);
    DeletePenBrush(ds.Brush);
  }
  // Filled element by element: a whole-table temporary would not fit a thread's stack.
  for (auto& area : AreaCurves) area.fill(TAreaCurve{});
  GraphAreas.fill(TGraphArea{});
  DisplaySignals.fill(TDisplaySignal{});
  Samples.clear();
  NoteSamplesChanged();
  Texts.clear();
  EmptyInner(Stamps, kDisplaySignalCount);
  EmptyInner(ConnectionStamps, kDisplaySignalCount);
  EmptyInner(Derived, kDisplaySignalCount);
  EmptyInner(FFTData, kDisplaySignalCount);
  EmptyInner(FFTFreq, kDisplaySignalCount);
  EmptyInner(FFTStamps, kDisplaySignalCount);
  AreasInUse = 0;
  AreaCurveCount = {};
  AreaYFactor.fill(0.96f);
  ZoomHistory = {};
  ZoomTop = 1;
  TimeBase = 20.0;
  DataStart = kEmptyDataStart;
  DataEnd = kEmptyDataEnd;
  ViewStart = ViewEnd = 0;
  PlotWidth = 0;
  TimeStampedMode = false;
  RealtimeClockOn = false;
  // MonitoringOn and PlaybackStopped stay: the online workers and the
  // playback own them and clear them themselves when they stop.
  ClockOffset = 0;
  CurrentArea = 1;
  ColumnCount = 1;
  ColourScheme = 2;
  OnlineTime = 600000.0;
  FFTTimeLimit = 60.0f;
  YScaleShown = 1;
  NamesShown = 1;
  BarGraphOn = 0;
  BarStyle = 1;
  MoldWidthOffset = 500.0f;
  MoldWidthMax = 2000.0f;
  BoolHeight = 6;
  BoolSpacing = 3;
  // Shares its function with the definition, so the two start values cannot drift apart.
  AutoScaleOn = AutoScaleStart();
}

}  // namespace zym

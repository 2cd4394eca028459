// Opening a recording of 200 signals x 1 million samples (version 86, about
// 320 MB) with a template of 20 areas, 14 of them in view, as the program
// does it: the file opened, every curve loaded, the shown areas drawn as
// soon as their curves are in (counter first_picture_s, which comes before
// the load ends: first_picture_over_open < 1), and the closing redraw;
// beside inflating every compressed stream of the same file into fresh
// buffers on as many threads. Counter open_over_parallel_inflate (lower is
// better): the argument is the number of threads of both sides, 0 for one
// per core this process may use.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QApplication>
#include <QScrollArea>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/temp_folder.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_loading.h"
#include "client/trend/ui/trend_panel.h"
#include "samples/data_file_writer.h"

namespace {

using namespace zym;
using namespace zym::sample;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 200;
constexpr int kSamples = 1000000;
constexpr int kAreas = 20;
constexpr int16_t kAreaHeight = 137;
// Distinct signals; the channels take them in turn (deflating 200 streams at
// level 9 would only make the set-up slow).
constexpr int kShapes = 8;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_open_recording";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A process value: a slow wave with measurement noise, one decimal.
std::vector<float> Shape(int s) {
  std::vector<float> v(kSamples);
  uint32_t x = 12345u + s;
  for (int i = 0; i < kSamples; ++i) {
    x = x * 1664525u + 1013904223u;
    const double wave = 400 * std::sin(i * 6.283185307 / (20000 + 3170 * s)) + 50 * s;
    v[i] = static_cast<float>(std::round((wave + (x >> 24) / 64.0) * 10) / 10);
  }
  return v;
}

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

struct Recording {
  Recording() {
    ProgramDir = folder.path();  // log lines of the readers, if any
    RecordBytes head = Header66(86, Day(2024, 3, 5, 8), 1, 1, kSamples, 2);
    head.Raw(Connection358(7, kChannels, 1, 1, ""));
    for (int c = 1; c <= kChannels; ++c) head.Raw(Channel1321("s" + std::to_string(c)));
    CompressedFile f(86, head.b);
    for (int s = 0; s < kShapes; ++s) streams.push_back(Deflate(FloatBytes(Shape(s))));
    for (int c = 1; c <= kChannels; ++c)
      f.Entry(7, 5, static_cast<uint16_t>(c), f.Put(streams[c % kShapes]), -1000, 1000);
    const Bytes bytes = f.Finish();
    fileBytes = bytes.size();
    path = folder.path() + "/recording.dat";
    ok = WriteBytes(path, bytes);
  }
  zym::bench::TempFolder folder{"zym-bench-open-"};
  std::vector<Bytes> streams;
  std::string path;
  std::size_t fileBytes = 0;
  bool ok = false;
};

const Recording& TheRecording() {
  static const Recording* r = new Recording;
  return *r;
}

// The trend panel in its scrolling frame, and the window's part of a load:
// the first picture of the shown areas, its time noted.
struct Window : CurveLoadFeedback {
  Window() {
    App();
    scroll = std::make_unique<QScrollArea>();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->resize(1920, 1050);
    panel = new TPanelA;
    scroll->setWidget(panel);
    panel->SetParentFrame(scroll.get());
    scroll->show();
    QCoreApplication::processEvents();
    MutexLock lock(WorkspaceMutex);
    InitColourSchemes();
    InitDrawingResources();
  }
  void SetBusy(bool) override {}
  void Progress(int, int, const std::string&) override {}
  AreaSet ShownAreas() override { return panel->ShownAreas(); }
  void AreasLoaded(const AreaSet& areas) override {
    panel->DrawLoadedAreas(areas, !pictured);
    panel->repaint();
    if (!pictured) firstPicture = Clock::now();
    pictured = true;
  }
  std::unique_ptr<QScrollArea> scroll;
  TPanelA* panel = nullptr;
  Clock::time_point firstPicture;
  bool pictured = false;
};

// Open, the template's curves (ten per area, two columns), the load with its
// first picture and the redraw that ends it; false when the file did not open.
bool OpenAndDraw(Window& w, const Recording& r) {
  {
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetAllCacheKeys();
    ColumnCount = 2;
    // Seven areas of each column in view, as on a maximised window.
    for (int a = 1; a <= kAreas; ++a) {
      GraphAreas[a].Column = static_cast<uint8_t>((a - 1) / 10 + 1);
      GraphAreas[a].Height = kAreaHeight;
      GraphAreas[a].FixedHeight = 1;
    }
    AreasInUse = kAreas;
  }
  if (!OpenDataFiles(0, r.path, true, false)) return false;
  for (int c = 1; c <= kChannels; ++c) {
    NewCurve k;
    k.name = "s" + std::to_string(c);
    k.port = 7;
    k.channel = static_cast<int16_t>(c);
    k.area = static_cast<int16_t>(1 + (c - 1) % kAreas);
    k.period = 1;
    k.axisNo = 1;
    AddCurve(0, k);  // placed; the load reads it
  }
  {
    MutexLock lock(WorkspaceMutex);
    w.panel->InitGraphics();
    w.panel->LayoutAreas();
  }
  PlaybackStopped.store(-1);
  w.pictured = false;
  SetCurveLoadFeedback(&w);
  LoadPanelCurves(0);
  SetCurveLoadFeedback(nullptr);
  w.panel->AllRefresh();
  MutexLock lock(WorkspaceMutex);
  return DisplaySignals[kChannels].Count == kSamples;
}

// Every stream inflated once into a new buffer, the channels shared out to
// `threads` threads as the curve loading shares them.
void InflateAll(const Recording& r, unsigned threads) {
  std::vector<std::unique_ptr<float[]>> out(kChannels + 1);
  std::atomic<int> next{1};
  auto work = [&] {
    for (int c; (c = next.fetch_add(1)) <= kChannels;) {
      out[c].reset(new float[kSamples]);  // not zeroed: first touched while inflating
      const Bytes& z = r.streams[c % kShapes];
      uLongf size = kSamples * sizeof(float);
      uncompress(reinterpret_cast<Bytef*>(out[c].get()), &size, z.data(), z.size());
      benchmark::DoNotOptimize(out[c].get());
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

void BM_OpenRecording(benchmark::State& state) {
  const Recording& r = TheRecording();
  static Window* window = new Window;
  const unsigned threads = state.range(0) > 0 ? static_cast<unsigned>(state.range(0)) : UsableCores();
  SetCurveLoadThreads(threads);
  double ours = 0, reference = 0, first = 0;
  bool allFirst = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool loaded = r.ok && OpenAndDraw(*window, r);
    const auto t1 = Clock::now();
    allFirst = allFirst && window->pictured;
    first += std::chrono::duration<double>((window->pictured ? window->firstPicture : t1) - t0).count();
    InflateAll(r, threads);
    const auto t2 = Clock::now();
    CloseDataFiles();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
    }
    if (!loaded) {
      state.SkipWithError("the generated recording did not load");
      break;
    }
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  SetCurveLoadThreads(0);
  const double rounds = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["threads"] = threads;
  state.counters["file_mb"] = r.fileBytes / 1e6;
  state.counters["open_s"] = ours / rounds;
  state.counters["parallel_inflate_s"] = reference / rounds;
  state.counters["first_picture_s"] = first / rounds;
  // Below 1 only while every first picture came before its load ended.
  state.counters["first_picture_over_open"] = allFirst && ours > 0 ? first / ours : 1;
  state.counters["open_over_parallel_inflate"] = reference > 0 ? ours / reference : 0;  // goal: at most 1.3
}
BENCHMARK(BM_OpenRecording)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

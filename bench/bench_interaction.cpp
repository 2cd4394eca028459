// What a user waits for on a large recording: 20 time areas of 10 curves,
// one million samples each, in a 1920 x 1050 panel. A page step, a wheel
// zoom, a rectangle zoom and a cursor move, each beside drawing the same
// curves as plain polylines of one point per pixel column into a picture of
// the panel's size; and the statistics of the whole recording beside one
// pass that sums, squares and takes the extremes of the same samples on the
// same threads.
//   step_over_polyline, zoom_over_polyline, cursor_over_polyline (goal <= 2)
//   stats_over_parallel_loop (goal <= 1.5)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollArea>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"

namespace {

using namespace zym;

constexpr int kAreas = 20;
constexpr int kCurves = 10;
constexpr int kSamples = 1000000;
constexpr int kWidth = 1920, kHeight = 1050;
constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr double kPeriodMs = 1.0;
constexpr double kDayMs = 86400000.0;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_interaction";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Interaction {
  std::unique_ptr<QScrollArea> scroll;
  TPanelA* panel = nullptr;
  TDateTime end = 0;

  Interaction() {
    scroll = std::make_unique<QScrollArea>();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->resize(kWidth, kHeight);
    panel = new TPanelA;
    scroll->setWidget(panel);
    panel->SetParentFrame(scroll.get());
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetAllCacheKeys();
    InitColourSchemes();
    InitDrawingResources();
    ColumnCount = 1;
    end = kStart + kSamples * kPeriodMs / kDayMs;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int a = 1; a <= kAreas; ++a) {
      for (int c = 1; c <= kCurves; ++c) {
        const int s = (a - 1) * kCurves + c;
        TAreaCurve& k = AreaCurves[a][c];
        k.Port = 0;
        k.Channel = static_cast<int16_t>(s);
        k.SignalIndex = static_cast<int16_t>(s);
        k.AxisNo = static_cast<int16_t>(c);
        k.CurveClass = kClassAnalog;
        k.Period = kPeriodMs;
        k.HH = 1.2f;
        k.HI = 1.0f;
        k.LO = -1.0f;
        k.LL = -1.2f;
        GrowSignalArrays(s);
        TDisplaySignal& d = DisplaySignals[s];
        d.Color = CurveColor(c);
        d.Pen = CreateSolidPen(d.Color, 1);
        d.Brush = CreateSolidBrush(d.Color);
        d.StartTime = kStart;
        d.Count = kSamples;
        d.ShownMin = -1.5;
        d.ShownMax = 1.5;
        // A slow wave, noise, and now and then a spike of one sample.
        std::vector<float>& v = Samples[s];
        v.resize(kSamples);
        const float f = static_cast<float>((c + a * 0.1) * 1e-5);
        float phase = 0;
        for (int i = 0; i < kSamples; ++i) {
          phase += f;
          if (phase > 6.2831853f) phase -= 6.2831853f;
          v[i] = 0.8f * (1 - phase * phase / 20) + 0.05f * u(rng);
          if ((i & 0x3fff) == 0) v[i] = 1.4f * u(rng);
        }
      }
    }
    RecountAreaCurves();
    AreasInUse = UsedAreaCount();
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = end;
    StatTime = 1e12;  // the whole recording may be counted
    CursorsOn = false;
    PlaybackStopped = -1;
    MonitoringOn = 0;
    panel->InitGraphics();
    panel->LayoutAreas();
  }

  // What a view command does once it changed the window: the full redraw.
  void Show(double fromMs, double toMs) {
    {
      MutexLock lock(WorkspaceMutex);
      ViewStart = kStart + fromMs / kDayMs;
      ViewEnd = kStart + toMs / kDayMs;
      ResetAllCacheKeys();
    }
    panel->AllRefresh();
  }

  // A drag of cursor 2 by one pixel, as the panel receives it.
  void MoveCursor(int x) {
    const QPointF at(x, 30);
    QMouseEvent move(QEvent::MouseMove, at, panel->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
  }

  // The same curves as polylines of one point per pixel column of their
  // area, in a picture of the panel's size.
  static QImage Polylines() {
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    MutexLock lock(WorkspaceMutex);
    const int pw = PanelLayout.PlotWidth > 0 ? PanelLayout.PlotWidth : kWidth - 100;
    const int left = kWidth - pw;
    const int h = kHeight / kAreas;
    const double perColumn = (ViewEnd - ViewStart) * kDayMs / kPeriodMs / pw;
    const double first = (ViewStart - kStart) * kDayMs / kPeriodMs;
    QPolygon line(pw);
    for (int a = 1; a <= kAreas; ++a)
      for (int c = 1; c <= kCurves; ++c) {
        const int s = (a - 1) * kCurves + c;
        const TDisplaySignal& d = DisplaySignals[s];
        const std::vector<float>& v = Samples[s];
        const YMapping m = MakeYMapping(d.ShownMax, d.ShownMin, 0.96f, h, 0);
        for (int x = 0; x < pw; ++x) {
          const auto i = std::clamp<int64_t>(static_cast<int64_t>(first + x * perColumn), 0, kSamples - 1);
          line[x] = QPoint(left + x, (a - 1) * h + m.Y(v[static_cast<std::size_t>(i)]));
        }
        p.setPen(QPen(QColor::fromRgb(d.Color & 0xFF, (d.Color >> 8) & 0xFF, (d.Color >> 16) & 0xFF), 1));
        p.drawPolyline(line);
      }
    return img;
  }

  // Sum, square sum, minimum and maximum of every curve over the whole
  // recording, curves shared out to one thread per core.
  static double ParallelLoop() {
    MutexLock lock(WorkspaceMutex);
    constexpr int kTotal = kAreas * kCurves;
    std::vector<double> result(kTotal + 1);
    std::vector<const float*> curves(kTotal + 1);
    for (int s = 1; s <= kTotal; ++s) curves[s] = Samples[s].data();
    std::atomic<int> next{1};
    const auto work = [&] {
      for (int s; (s = next.fetch_add(1)) <= kTotal;) {
        const float* v = curves[s];
        double sum = 0, sum2 = 0, mn = v[0], mx = v[0];
        for (int i = 0; i < kSamples; ++i) {
          const double x = v[i];
          sum += x;
          sum2 += x * x;
          mn = x < mn ? x : mn;
          mx = x > mx ? x : mx;
        }
        result[s] = sum + sum2 + mx - mn;
      }
    };
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
    double total = 0;
    for (double r : result) total += r;
    return total;
  }
};

Interaction& Fixture() {
  App();
  static Interaction* f = [] {
    auto* made = new Interaction;
    // The picture the user looks at before the first step: the curves'
    // summaries and the drawing threads exist from then on.
    made->Show(0, kSamples);
    return made;
  }();
  return *f;
}

template <typename Op>
void Ratio(benchmark::State& state, const char* counter, Op op) {
  Interaction& f = Fixture();
  double ours = 0, reference = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    op(f);
    ours += Seconds(std::chrono::steady_clock::now() - t0);
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Interaction::Polylines());
    reference += Seconds(std::chrono::steady_clock::now() - t0);
  }
  state.counters[counter] = reference > 0 ? ours / reference : 0;
  state.counters["ours_ms"] = 1000 * ours / static_cast<double>(state.iterations());
  state.counters["polyline_ms"] = 1000 * reference / static_cast<double>(state.iterations());
}

// Page steps through a window of a fifth of the recording.
void BM_PageStep(benchmark::State& state) {
  int page = 0;
  Ratio(state, "step_over_polyline", [&](Interaction& f) {
    page = (page + 1) % 5;
    f.Show(page * 200000.0, (page + 1) * 200000.0);
  });
}
BENCHMARK(BM_PageStep)->Unit(benchmark::kMillisecond)->MinTime(2);

// A wheel turn over the time row: the window halves or doubles around a time.
void BM_WheelZoom(benchmark::State& state) {
  bool in = false;
  Ratio(state, "zoom_over_polyline", [&](Interaction& f) {
    in = !in;
    if (in) f.Show(250000, 750000);
    else f.Show(0, kSamples);
  });
}
BENCHMARK(BM_WheelZoom)->Unit(benchmark::kMillisecond)->MinTime(2);

// A rectangle drawn over part of the picture becomes the window.
void BM_RectangleZoom(benchmark::State& state) {
  bool in = false;
  Ratio(state, "zoom_over_polyline", [&](Interaction& f) {
    in = !in;
    if (in) f.Show(312345.5, 447890.25);
    else f.Show(0, kSamples);
  });
}
BENCHMARK(BM_RectangleZoom)->Unit(benchmark::kMillisecond)->MinTime(2);

// Cursor 2 dragged over the whole recording, cursor 1 at its start: the
// statistics of every curve between them and the grid.
void BM_CursorMove(benchmark::State& state) {
  Interaction& f = Fixture();
  f.Show(0, kSamples);
  int left = 0, right = 0;
  {
    MutexLock lock(WorkspaceMutex);
    CursorsOn = true;
    left = PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin;
    right = left + PanelLayout.PlotWidth - 1;
    CursorX1 = left + 1;
    CursorX2 = right - 1;
    Cursor2Grabbed = true;
  }
  bool back = false;
  Ratio(state, "cursor_over_polyline", [&](Interaction& g) {
    back = !back;
    g.MoveCursor(back ? right - 2 : right - 1);
  });
  MutexLock lock(WorkspaceMutex);
  Cursor2Grabbed = false;
  CursorsOn = false;
}
BENCHMARK(BM_CursorMove)->Unit(benchmark::kMillisecond)->MinTime(2);

// F11 on the whole recording: the statistics of every curve from its first
// sample to its last.
void BM_WholeRecordingStatistics(benchmark::State& state) {
  Interaction& f = Fixture();
  f.Show(0, kSamples);
  {
    MutexLock lock(WorkspaceMutex);
    CursorsOn = true;
    CursorX1 = PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin;
    CursorX2 = CursorX1 + PanelLayout.PlotWidth;
  }
  double ours = 0, reference = 0;
  int32_t counted = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      MutexLock lock(WorkspaceMutex);
      CursorStatistics();
      counted = AreaCurves[1][1].StatCount;
    }
    ours += Seconds(std::chrono::steady_clock::now() - t0);
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Interaction::ParallelLoop());
    reference += Seconds(std::chrono::steady_clock::now() - t0);
  }
  state.counters["samples_counted"] = counted;
  state.counters["stats_over_parallel_loop"] = reference > 0 ? ours / reference : 0;
  state.counters["ours_ms"] = 1000 * ours / static_cast<double>(state.iterations());
  state.counters["loop_ms"] = 1000 * reference / static_cast<double>(state.iterations());
  MutexLock lock(WorkspaceMutex);
  CursorsOn = false;
}
BENCHMARK(BM_WholeRecordingStatistics)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

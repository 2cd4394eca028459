// Composing the trend panel: 32 area pictures at 1920 x 1080 (four columns of
// eight) laid into one picture, beside a memcpy of the same number of pixels.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QScrollArea>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/trend/ui/trend_panel.h"

namespace {

using namespace zym;

// Sets up global trend workspace state as well as the widgets: the constructor resets the shared
// tables and refills them. It creates widgets, so App() has to run first.
struct ComposeFixture {
  std::unique_ptr<QScrollArea> scroll;
  // Not owned here: setWidget() hands the panel to the scroll area, which deletes it.
  TPanelA* panel = nullptr;

  ComposeFixture() {
    scroll = std::make_unique<QScrollArea>();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->resize(1920, 1080);
    panel = new TPanelA;
    scroll->setWidget(panel);
    panel->SetParentFrame(scroll.get());
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    InitColourSchemes();
    InitDrawingResources();
    ColumnCount = 4;
    // Areas count from 1 and each gets one curve. The integer division puts eight areas in a
    // column: 1 to 8 give column 1, 9 gives 2, and 32 gives 31 / 8 + 1 = 4.
    for (int a = 1; a <= kMaxAreas; ++a) {
      AreaCurves[a][1].Port = 0;
      AreaCurves[a][1].Channel = 1;
      AreaCurves[a][1].SignalIndex = static_cast<int16_t>(a);
      AreaCurves[a][1].AxisNo = 1;
      GraphAreas[a].Column = static_cast<uint8_t>((a - 1) / 8 + 1);
    }
    RecountAreaCurves();
    AreasInUse = UsedAreaCount();
    panel->InitGraphics();
    panel->LayoutAreas();
    for (int a = 1; a <= kMaxAreas; ++a) {
      panel->ResetAreaBitmap(a);
      // A flat colour stands in for drawn curves, so the benchmark measures laying out finished
      // pictures. The channels stay within 0..255 up to area 32, which gets (224, 95, 96).
      panel->AreaPicture(a).fill(qRgb(a * 7, 255 - a * 5, a * 3));
    }
    panel->BuildCursorLineBitmaps();
    CursorsOn = true;
    CursorX1 = PanelLayout.ColumnPlotX[1] + 100;
    CursorX2 = PanelLayout.ColumnPlotX[3] + 50;
  }
};

// QApplication keeps referring to argc and argv for its whole life, hence the statics. The
// platform is chosen before construction, because Qt reads the variable then; a value already set
// in the environment wins.
QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_trend_compose";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void BM_Compose(benchmark::State& state) {
  App();
  ComposeFixture f;
  const QRect rect(0, 0, 1920, 1080);
  // RGB32 takes 4 bytes a pixel, so one picture is 1920 * 1080 * 4 = 8294400 bytes, the size the
  // memcpy moves.
  QImage target(rect.size(), QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&target);
    f.panel->Compose(p, rect);
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetBytesProcessed(state.iterations() * rect.width() * rect.height() * 4);
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMicrosecond);

void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = size_t{1920} * 1080 * 4;
  std::vector<uint8_t> src(bytes, 0x5A), dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// Both in one run, same pixels, warm against warm: compose_over_memcpy.
void BM_ComposeOverMemcpy(benchmark::State& state) {
  App();
  ComposeFixture f;
  const QRect rect(0, 0, 1920, 1080);
  QImage target(rect.size(), QImage::Format_RGB32);
  const size_t bytes = size_t{1920} * 1080 * 4;
  std::vector<uint8_t> src(bytes, 0x5A), dst(bytes, 0);
  double composeNs = 0, copyNs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      // The inner scope ends the painter before t1 is taken, so its teardown counts as composing.
      QPainter p(&target);
      f.panel->Compose(p, rect);
    }
    benchmark::DoNotOptimize(target.constBits());
    auto t1 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    composeNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    copyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  // A ratio of the summed times, not a mean of ratios: 6 ms of composing against 3 ms of copying
  // gives 2.
  state.counters["compose_over_memcpy"] = copyNs > 0 ? composeNs / copyNs : 0;
}
BENCHMARK(BM_ComposeOverMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

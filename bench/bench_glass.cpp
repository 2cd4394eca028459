// The glass's raster operations over a 1000 x 400 picture beside QPainter's
// raster-op composition of the same background into the same colour fill.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <chrono>

#include "client/controls/glass_rop.h"

namespace {

// Times GlassCombineRow, called row by row, against QPainter drawing the same generated background
// over a colour fill. Both run in turn within each iteration, and the ratio of their summed times
// is reported. The pictures of the last iteration are compared afterwards, so a ratio between
// differing results is marked as an error. The platform variable has to be set before the
// application object is made, and argc and argv are static because Qt refers to them for the
// object's whole life.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "bench_glass";
  static char* argv[] = {name, nullptr};
  // Without a display the pictures are made offscreen.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

QImage Background() {
  QImage img(1000, 400, QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
    // Unsigned products wrap, which spreads the bits into a pattern without flat areas; the alpha
    // byte is forced to 0xFF as Format_RGB32 expects. Pixel (1, 0) becomes 0xFF3779B1.
    for (int x = 0; x < img.width(); ++x) row[x] = 0xFF000000u | static_cast<uint32_t>(x * 2654435761u ^ y * 40503u);
  }
  return img;
}

void Glass(const QImage& bg, QImage& out, zym::TGlassStyle style, uint32_t colour) {
  for (int y = 0; y < bg.height(); ++y)
    zym::GlassCombineRow(style, colour, reinterpret_cast<const uint32_t*>(bg.constScanLine(y)),
                         reinterpret_cast<uint32_t*>(out.scanLine(y)), static_cast<std::size_t>(bg.width()));
}

void Painter(const QImage& bg, QImage& out, QPainter::CompositionMode mode, QColor colour) {
  // The fill is the destination and the background the source of the raster operation, so it must
  // come first.
  out.fill(colour);
  QPainter p(&out);
  p.setCompositionMode(mode);
  p.drawImage(0, 0, bg);
}

// The glass's default (SRCAND) and SRCINVERT, warm against warm.
template <zym::TGlassStyle Style, QPainter::CompositionMode Mode>
void BM_GlassOverQPainter(benchmark::State& state) {
  App();
  const QImage bg = Background();
  QImage ours(bg.size(), QImage::Format_RGB32), theirs(bg.size(), QImage::Format_RGB32);
  const QColor colour(60, 150, 240);
  double oursNs = 0, theirsNs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Glass(bg, ours, Style, colour.rgb());
    benchmark::DoNotOptimize(ours.constBits());
    // Ends the first measurement and starts the second, leaving no gap between them.
    auto t1 = std::chrono::steady_clock::now();
    Painter(bg, theirs, Mode, colour);
    benchmark::DoNotOptimize(theirs.constBits());
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    theirsNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  if (ours != theirs) state.SkipWithError("the two compositions differ");
  state.counters["glass_over_qpainter"] = theirsNs > 0 ? oursNs / theirsNs : 0;
}
// Both template arguments must name the same operation, or the comparison of the pictures fails
// the run.
BENCHMARK(BM_GlassOverQPainter<zym::TGlassStyle::gsSrcAnd, QPainter::RasterOp_SourceAndDestination>)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlassOverQPainter<zym::TGlassStyle::gsSrcInvert, QPainter::RasterOp_SourceXorDestination>)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

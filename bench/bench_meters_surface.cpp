// The tracking surface of one RM, one FM and one DC zone list of 20 zones
// each: the pass (values to picture) and the painting at 1920 x 1080, beside
// a plain fill of the same image in the same run.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <chrono>

#include "client/meters/tracking_pass.h"
#include "client/meters/ui/tracking_surface.h"

namespace {

QGuiApplication& App() {
  // QGuiApplication keeps references to argc and argv, so they are static and live as long as the
  // application, which is never deleted.
  static int argc = 1;
  static char name[] = "bench_meters_surface";
  static char* argv[] = {name, nullptr};
  // Without a display the pictures are made offscreen.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

// Builds a list of 20 zones, 9.5 units wide and laid edge to edge. The geometry has to agree: 20 x
// 9.5 = 190 is WholeRightPos, and at 10 pixels per unit it fills the 1900 pixels from WholeLeft to
// WholeRight.
zym::TZoneTrace Line(uint8_t kind, int32_t top) {
  zym::TZoneTrace z;
  z.Kind = kind;
  z.ZoneNum = 20;
  // The call gets nothing but z, so ZoneNum must be set before it, and the lists must have their
  // size before the loop indexes them.
  zym::ResizeZoneLists(z);
  for (int i = 0; i < 20; ++i) {
    const auto k = static_cast<std::size_t>(i);
    z.ZoneWidth[k] = 9.5f;
    z.ZoneLeftPos[k] = 9.5f * static_cast<float>(i);
    z.ZoneName[k] = "Zone" + std::to_string(i);
    z.TraceIdConnectionNo[k] = z.SpeedConnectionNo[k] = z.ThirdConnectionNo[k] = z.FourthConnectionNo[k] = 1;
    // Four channels in a row belong to a zone: zone 3 uses 12 to 15. The signal function below
    // undoes this numbering with / 4 and % 4.
    z.TraceIdChannel[k] = static_cast<int16_t>(4 * i);
    z.SpeedChannel[k] = static_cast<int16_t>(4 * i + 1);
    z.ThirdChannel[k] = static_cast<int16_t>(4 * i + 2);
    z.FourthChannel[k] = static_cast<int16_t>(4 * i + 3);
  }
  z.TrueColor = 0x0000FF;
  z.WholeLeft = 10;
  z.WholeRight = 1910;
  z.WholeRightPos = 190;
  z.PixelsPerUnit = 10;
  z.Top = top;
  return z;
}

void BM_SurfaceOverFill(benchmark::State& state) {
  App();
  zym::TrackingLayout layout;
  layout.BTrackingPresent = true;
  // All three lists read the same channels, since Line numbers them by zone alone; they differ in
  // kind and in top.
  layout.ZoneTracesB = {Line(zym::kKindRMTraceB, 40), Line(zym::kKindFMTraceB, 300), Line(zym::kKindDCTraceB, 560)};
  zym::TTraceIdCoilId pairs;
  for (int j = 0; j < 20; ++j) {
    pairs.TraceIdPort.push_back(1);
    pairs.TraceIdConnectionNo.push_back(1);
    // The same numbers as TraceIdChannel in Line, so every zone's trace id has an entry here.
    pairs.TraceIdChannel.push_back(4 * j);
    pairs.TraceIdChannelChecked.push_back(4 * j);
    pairs.CoilIdPort.push_back(1);
    pairs.CoilIdConnectionNo.push_back(1);
    pairs.CoilIdHighChannel.push_back(4 * j + 1);
    pairs.CoilIdHighChannelChecked.push_back(4 * j + 1);
    pairs.CoilIdLowChannel.push_back(4 * j + 2);
    pairs.CoilIdLowChannelChecked.push_back(4 * j + 2);
  }
  layout.CoilIds = {pairs};
  zym::TrackingPass pass(std::move(layout));
  // Every zone holds a strip: positions inside its zone, trace ids that find
  // their pairs.
  const zym::TrackingSignal signal = [](int16_t, int32_t ch) {
    // Channel 14 is zone 3, remainder 2, and yields 9.5 x 3 + 7 = 35.5; channel 15 yields 30.5.
    // Both lie inside zone 3, which spans 28.5 to 38.
    const int zone = ch / 4;
    switch (ch % 4) {
      case 0: return static_cast<double>(1000 + zone);
      case 1: return 12.5;
      case 2: return 9.5 * zone + 7.0;
      default: return 9.5 * zone + 2.0;
    }
  };
  QImage surface(1920, 1080, QImage::Format_RGB32);
  QImage plain(1920, 1080, QImage::Format_RGB32);
  // Kept across iterations, so Refresh is handed the previous picture rather than a new one.
  zym::TrackingPicture picture;
  double oursNs = 0, fillNs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pass.Refresh(signal, picture);
    zym::PaintTrackingSurface(picture, surface);
    benchmark::DoNotOptimize(surface.constBits());
    auto t1 = std::chrono::steady_clock::now();
    {
      // The inner block destroys the painter, which ends the painting before t2 is read.
      QPainter p(&plain);
      p.fillRect(0, 0, plain.width(), plain.height(), QColor(224, 224, 224));
    }
    benchmark::DoNotOptimize(plain.constBits());
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    fillNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  // Counts the items left by the last Refresh.
  state.counters["items"] = static_cast<double>(picture.Items.size());
  state.counters["surface_over_fill"] = fillNs > 0 ? oursNs / fillNs : 0;
}
BENCHMARK(BM_SurfaceOverFill)->Unit(benchmark::kMicrosecond);

}  // namespace

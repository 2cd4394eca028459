// The report pictures and forms: an offscreen application, drawing
// resources, curves with pens, and the report workspace of the core tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "reports/report_fixture.h"

namespace zym::testing {

// The application is created once per process and never deleted; an instance that already exists
// is returned instead. QApplication keeps references to argc and argv for its whole life, so both
// are static here. The platform variable is read when the application is constructed and must be
// set before that; a value given from outside wins.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "reports_ui_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

constexpr uint32_t kCurveColour = RGB(200, 0, 0);
constexpr QRgb kCurveRgb = qRgb(200, 0, 0);
constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr double kSecond = 1.0 / 86400.0;

class PictureWorkspace : public ReportWorkspace {
 protected:
  void SetUp() override {
    App();
    ReportWorkspace::SetUp();
    MutexLock lock(WorkspaceMutex);
    InitColourSchemes();
    InitDrawingResources();
    // Strip and margin put the plot's left edge at column 16 + 60 = 76, the offset the pixel
    // checks add; a picture 576 wide then has 500 columns of plot.
    PanelLayout.ButtonStripWidth = 16;
    PanelLayout.ScaleMargin = 60;
    PanelLayout.BarGraphWidth = 0;
    PanelLayout.AxesInArea[1] = 1;
    GraphAreas[1].Height = 200;
    AreaYFactor[1] = 0.96f;
    PlaybackStopped = -1;
    MonitoringOn = 0;
  }
  void TearDown() override {
    {
      // The inner block releases the lock before the base class's teardown runs.
      MutexLock lock(WorkspaceMutex);
      for (uint32_t h : handles_) DeletePenBrush(h);
      FreeDrawingResources();
    }
    ReportWorkspace::TearDown();
  }
  // Curve c of `area` in display signal c, one sample per `period` ms from kStart.
  TAreaCurve& Curve(int c, const std::vector<float>& v, uint8_t cls = kClassAnalog, double period = 1000,
                    uint32_t colour = kCurveColour, int area = 1) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = Put(area, c, c, v, period, cls);
    k.AxisNo = 1;
    TDisplaySignal& d = DisplaySignals[c];
    d.Color = colour;
    d.Pen = CreateSolidPen(colour, 1);
    d.Brush = CreateSolidBrush(colour);
    handles_.push_back(d.Pen);
    handles_.push_back(d.Brush);
    d.StartTime = kStart;
    // The extremes start reversed so that the first sample replaces both. With no samples they
    // stay reversed, maximum below minimum.
    d.FullMax = -3.4e38;
    d.FullMin = 3.4e38;
    for (float x : v) {
      d.FullMax = std::max<double>(d.FullMax, x);
      d.FullMin = std::min<double>(d.FullMin, x);
    }
    d.ShownMax = d.FullMax;
    d.ShownMin = d.FullMin;
    k.AutoScale = 1;
    return k;
  }
  // Searches the square of side 2r + 1 around the point for the exact colour. Positions outside
  // the image are skipped, so a point at the border may be asked for.
  static bool Near(const QImage& img, int x, int y, QRgb want, int r = 0) {
    for (int dx = -r; dx <= r; ++dx)
      for (int dy = -r; dy <= r; ++dy)
        if (img.valid(x + dx, y + dy) && img.pixel(x + dx, y + dy) == want) return true;
    return false;
  }
  static int CountColour(const QImage& img, QRgb want) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == want;
    return n;
  }
  std::vector<uint32_t> handles_;
};

}  // namespace zym::testing

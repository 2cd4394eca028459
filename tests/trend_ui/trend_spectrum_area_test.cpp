// The spectrum and FFT-filter renderers: pictures checked at known pixels.
#include "client/trend/ui/trend_spectrum_area.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/spectrum.h"
#include "client/trend/ui/trend_width_area.h"
#include "client/trend/ui/trend_profile_area.h"
#include "client/trend/draw/trend_draw.h"

namespace zym {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "trend_ui_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

constexpr uint32_t kCurve = RGB(200, 0, 0);
constexpr QRgb kCurveRgb = qRgb(200, 0, 0);
constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr double kPeriod = 12.5;  // ms: 512 points put 1.5625 Hz on every line step

class SpectrumAreas : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    panel_ = std::make_unique<TPanelA>();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetCursorState();
    ResetAllCacheKeys();
    ResetTrendDrawState();
    InitColourSchemes();
    InitDrawingResources();
    panel_->InitGraphics();
    TPanelLayout& L = PanelLayout;
    L = TPanelLayout{};
    L.ButtonStripWidth = 16;
    L.ScaleMargin = 60;
    L.PlotWidth = 300;
    L.AreaBitmapWidth = 376;
    L.AreaPlotX[1] = 77;
    L.AreaBottom[1] = 201;
    L.AxesInArea[1] = 1;
    PlotWidth = 300;
    GraphAreas[1].Height = 200;
    AreasInUse = 1;
  }
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    for (uint32_t h : handles_) DeletePenBrush(h);
    panel_->FreeGraphics();
    FreeDrawingResources();
    ResetTrendWorkspace();
    ResetCursorState();
    ResetAllCacheKeys();
    ResetTrendDrawState();
    panel_.reset();
  }
  // Curve 1 of area 1: a sine of `hz` sampled every 12.5 ms, 512 samples,
  // transformed over a view that takes all of them.
  void Sine(double hz, double amplitude) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = AreaCurves[1][1];
    k.Port = 0;
    k.Channel = 1;
    k.SignalIndex = 1;
    k.AxisNo = 1;
    k.CurveClass = kClassAnalog;
    k.Period = kPeriod;
    GrowSignalArrays(1);
    TDisplaySignal& d = DisplaySignals[1];
    d.Color = kCurve;
    d.Pen = CreateSolidPen(kCurve, 1);
    d.Brush = CreateSolidBrush(kCurve);
    handles_.push_back(d.Pen);
    handles_.push_back(d.Brush);
    d.StartTime = kStart;
    std::vector<float> v(512);
    for (int i = 0; i < 512; ++i)
      v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i * kPeriod / 1000.0));
    d.Count = 512;
    Samples[1] = v;
    AreaCurveCount[1] = 1;
    ViewStart = kStart;
    ViewEnd = kStart + 256 * kPeriod / 86400000.0;
    GraphAreas[1].AutoScale = 1;
  }
  void PutCurve(int c, std::vector<float> v) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = AreaCurves[1][c];
    k.Port = 0;
    k.Channel = static_cast<int16_t>(c);
    k.SignalIndex = static_cast<int16_t>(c);
    k.AxisNo = static_cast<int16_t>(c);
    k.CurveClass = kClassAnalog;
    k.Period = 1000;
    GrowSignalArrays(c);
    TDisplaySignal& d = DisplaySignals[c];
    d.Color = kCurve;
    d.Pen = CreateSolidPen(kCurve, 1);
    d.Brush = CreateSolidBrush(kCurve);
    handles_.push_back(d.Pen);
    handles_.push_back(d.Brush);
    d.StartTime = kStart;
    d.Count = static_cast<int32_t>(v.size());
    Samples[c] = std::move(v);
    AreaCurveCount[1] = std::max(AreaCurveCount[1], c);
  }
  static bool Near(const QImage& img, int x, int y, QRgb want, int r = 1) {
    for (int dx = -r; dx <= r; ++dx)
      for (int dy = -r; dy <= r; ++dy)
        if (img.valid(x + dx, y + dy) && img.pixel(x + dx, y + dy) == want) return true;
    return false;
  }

  std::unique_ptr<TPanelA> panel_;
  std::vector<uint32_t> handles_;
};

TEST_F(SpectrumAreas, PeakInTheCurveColourAtItsColumn) {
  MutexLock lock(WorkspaceMutex);
  Sine(5.0, 3.0);
  GraphAreas[1].FFTAmplitude = 1;
  TransformAreaSpectrum(1);
  DrawSpectrumArea(*panel_, 1, 0, 50);
  const QImage& img = panel_->AreaPicture(1);
  // 5 Hz of 0..50 Hz over 300 px: column 30 of the plot; the peak is the
  // maximum, at the top margin (E = 4).
  EXPECT_TRUE(Near(img, 76 + 30, 4, kCurveRgb));
  EXPECT_FALSE(Near(img, 76 + 60, 4, kCurveRgb));
  EXPECT_NEAR(DisplaySignals[1].SpecMax, 3.0, 1e-3);
  EXPECT_EQ(DisplaySignals[1].Count, 256);
  EXPECT_EQ(GraphAreas[1].AutoScale, 0);
}

TEST_F(SpectrumAreas, ConstantSpectrumIsWidened) {
  MutexLock lock(WorkspaceMutex);
  Sine(5.0, 3.0);
  GraphAreas[1].FFTAmplitude = 1;
  GraphAreas[1].FFTType = 3;  // the fundamental's amplitude on every line
  TransformAreaSpectrum(1);
  DrawSpectrumArea(*panel_, 1, 0, 50);
  // The axis group holds its scale in single precision, where the 1e-10
  // widening vanishes; the mapping's own guard keeps the line on the bottom row.
  EXPECT_TRUE(Near(panel_->AreaPicture(1), 76 + 150, 196, kCurveRgb));
}

TEST_F(SpectrumAreas, FilteredSamplesAtTheirTimeColumns) {
  MutexLock lock(WorkspaceMutex);
  Sine(1.5625, 1.0);
  GraphAreas[1].LowPass = 1;
  GraphAreas[1].KindParam = 10;
  TransformAreaSpectrum(1);
  DrawFilterArea(*panel_, 1, kStart, kStart + 512 * kPeriod / 86400000.0);
  const QImage& img = panel_->AreaPicture(1);
  // Sample 32 (-0.707) at column 18.75 -> 19, row 168; sample 128 (0) at
  // column 75, the middle row.
  EXPECT_TRUE(Near(img, 76 + 19, 168, kCurveRgb));
  EXPECT_TRUE(Near(img, 76 + 75, 100, kCurveRgb));
  EXPECT_EQ(DisplaySignals[1].LastVisible, 510);  // the last sample is left out
}

TEST_F(SpectrumAreas, WidthAdjustMouldPicture) {
  std::vector<std::pair<std::string, QRect>> texts;
  panel_->SetTextRecorder([&](int, int, const QString& t, uint32_t colour, const Canvas::TextBox& box) {
    if (colour == RGB(0, 0, 255)) texts.push_back({t.toStdString(), box.ink});
  });
  MutexLock lock(WorkspaceMutex);
  Sine(1.0, 1.0);
  Samples[1].assign(512, 100.0f);
  GraphAreas[1].WidthAdjust = 1;
  MoldWidthOffset = 0;
  MoldWidthMax = 300;  // 1 px per mm over the 300-px plot; centre at 226
  DrawWidthAdjustArea(*panel_, 1, kStart, kStart + (511 * kPeriod + 0.5) / 86400000.0);
  const QImage& img = panel_->AreaPicture(1);
  // Left top bar end 100 px left of the centre on row 3 (y 66), where the
  // 7-px blue edge starts.
  EXPECT_TRUE(Near(img, 126, 66, qRgb(0, 0, 255)));
  EXPECT_FLOAT_EQ(LastDrawnValue[1][1], 100.0f);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0].first, "  100.000");
  // Centred on the centre line by its measured width (the two leading blanks
  // take part in the centring).
  const QString top = "  100.000";
  const int cell = QFontMetrics(CanvasFont("Arial", 14)).horizontalAdvance(top);
  EXPECT_EQ(texts[0].second.right() + 1, 226 - cell / 2 + cell);
}

// Flatness bars of one zone at 50 on 0..150 (blue), between width 0 and 100.
TEST_F(SpectrumAreas, ProfileBandColourAtAKnownPixel) {
  MutexLock lock(WorkspaceMutex);
  PutCurve(1, std::vector<float>(11, 50.0f));
  PutCurve(2, std::vector<float>(11, 0.0f));
  PutCurve(3, std::vector<float>(11, 100.0f));
  GraphAreas[1].Profile = 1;
  GraphAreas[1].AutoScale = 1;
  GraphAreas[1].FlatnessMax = 150;
  GraphAreas[1].FlatnessMin = 0;
  const TDateTime end = kStart + 10000.5 / 86400000.0;
  DrawProfileArea(*panel_, 1, kStart, end);
  const QImage& img = panel_->AreaPicture(1);
  EXPECT_EQ(img.pixel(76 + 100, 100), qRgb(0, 0, 255));
  EXPECT_DOUBLE_EQ(DisplaySignals[1].ShownMax, 100);
  EXPECT_DOUBLE_EQ(DisplaySignals[1].ShownMin, 0);
  EXPECT_EQ(GraphAreas[1].AutoScale, 0);

  // AutoScaleOn off and no one-shot request: the width range stays.
  AutoScaleOn[1] = 0;
  DisplaySignals[1].ShownMax = 300;
  DrawProfileArea(*panel_, 1, kStart, end);
  EXPECT_DOUBLE_EQ(DisplaySignals[1].ShownMax, 300);
}

TEST_F(SpectrumAreas, CrownBarsOfThreeCurvesDrawNoZone) {
  MutexLock lock(WorkspaceMutex);
  const TDateTime end = kStart + 10000.5 / 86400000.0;
  // Four curves: one zone (at 100 of target 100: green) over the width 0..100.
  PutCurve(1, std::vector<float>(11, 100.0f));
  PutCurve(2, std::vector<float>(11, 100.0f));
  PutCurve(3, std::vector<float>(11, 0.0f));
  PutCurve(4, std::vector<float>(11, 100.0f));
  GraphAreas[1].Profile = 2;
  GraphAreas[1].AutoScale = 1;
  GraphAreas[1].CrownUpper = 1;
  GraphAreas[1].CrownLower = -1;
  DrawProfileArea(*panel_, 1, kStart, end);
  EXPECT_EQ(panel_->AreaPicture(1).pixel(76 + 100, 100), qRgb(0, 255, 0));
  // Three curves: no zone.
  AreaCurveCount[1] = 3;
  GraphAreas[1].AutoScale = 1;
  DrawProfileArea(*panel_, 1, kStart, end);
  EXPECT_NE(panel_->AreaPicture(1).pixel(76 + 100, 100), qRgb(0, 255, 0));
}

// Counts the pixels of one colour inside the plot.
int CountColour(const QImage& img, QRgb want) {
  int n = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 76; x < 376; ++x)
      if (img.pixel(x, y) == want) ++n;
  return n;
}

// A window so long that all samples of the zone fall into one pixel column:
// no column change, so nothing is filled.
TEST_F(SpectrumAreas, ProfileZoneInOneColumnDrawsNothing) {
  MutexLock lock(WorkspaceMutex);
  PutCurve(1, std::vector<float>(11, 50.0f));
  PutCurve(2, std::vector<float>(11, 0.0f));
  PutCurve(3, std::vector<float>(11, 100.0f));
  GraphAreas[1].Profile = 1;
  GraphAreas[1].AutoScale = 1;
  GraphAreas[1].FlatnessMax = 150;
  GraphAreas[1].FlatnessMin = 0;
  DrawProfileArea(*panel_, 1, kStart, kStart + 10000.5 / 86400000.0);
  ASSERT_GT(CountColour(panel_->AreaPicture(1), qRgb(0, 0, 255)), 0);
  DrawProfileArea(*panel_, 1, kStart, kStart + 30.0);
  EXPECT_EQ(CountColour(panel_->AreaPicture(1), qRgb(0, 0, 255)), 0);
}

// Time-stamped bars centre zone c on start + c x interval: zone 1 of start 0
// and interval 100 covers widths 50..150, where the equidistant bars put it
// between 0 and 100.
TEST_F(SpectrumAreas, StampedProfileZoneIsCentredOnItsPosition) {
  MutexLock lock(WorkspaceMutex);
  PutCurve(1, std::vector<float>(11, 50.0f));
  PutCurve(2, std::vector<float>(11, 0.0f));
  PutCurve(3, std::vector<float>(11, 100.0f));
  for (int c = 1; c <= 3; ++c) {
    Stamps[c].clear();
    for (int i = 0; i < 11; ++i) Stamps[c].push_back(kStart + i * 1000.0 / 86400000.0);
  }
  TimeStampedMode = true;
  GraphAreas[1].Profile = 1;
  GraphAreas[1].FlatnessMax = 150;
  GraphAreas[1].FlatnessMin = 0;
  AutoScaleOn[1] = 0;  // keeps the width range 0..200 set here
  DisplaySignals[1].ShownMax = 200;
  DisplaySignals[1].ShownMin = 0;
  const TDateTime end = kStart + 10000.5 / 86400000.0;
  DrawStampedProfileArea(*panel_, 1, kStart, end);
  // y(p) = round(196 - 0.96 p): width 100 at y 100, 140 at y 62, 20 at y 177.
  const QImage& img = panel_->AreaPicture(1);
  EXPECT_EQ(img.pixel(176, 100), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(176, 62), qRgb(0, 0, 255));
  EXPECT_NE(img.pixel(176, 177), qRgb(0, 0, 255));
  EXPECT_DOUBLE_EQ(DisplaySignals[1].ShownMax, 200);
  EXPECT_EQ(DisplaySignals[1].FirstVisible, 0);
  EXPECT_EQ(DisplaySignals[1].LastVisible, 10);

  // The equidistant bars of the same curves: 0..100.
  TimeStampedMode = false;
  DrawProfileArea(*panel_, 1, kStart, end);
  EXPECT_EQ(img.pixel(176, 177), qRgb(0, 0, 255));
  EXPECT_NE(img.pixel(176, 62), qRgb(0, 0, 255));
}

// X-Y map: the length curve (0..10) is the horizontal axis; zone 1 is curve 2.
TEST_F(SpectrumAreas, ProfileMapPlacesSamplesByLength) {
  MutexLock lock(WorkspaceMutex);
  std::vector<float> length(11);
  for (int i = 0; i < 11; ++i) length[i] = static_cast<float>(i);
  PutCurve(1, length);
  std::vector<float> zone(11, 50.0f);
  for (int i = 6; i < 11; ++i) zone[i] = 120.0f;  // yellow to red third
  PutCurve(2, zone);
  PutCurve(3, std::vector<float>(11, 0.0f));
  PutCurve(4, std::vector<float>(11, 100.0f));
  GraphAreas[1].ProfileXY = 1;
  GraphAreas[1].AutoScale = 1;
  GraphAreas[1].FlatnessMax = 150;
  GraphAreas[1].FlatnessMin = 0;
  DrawProfileMapArea(*panel_, 1, kStart, kStart + 10000.5 / 86400000.0);
  EXPECT_DOUBLE_EQ(DisplaySignals[1].ShownMax, 10);
  EXPECT_DOUBLE_EQ(DisplaySignals[1].ShownMin, 0);
  EXPECT_DOUBLE_EQ(DisplaySignals[2].ShownMax, 100);
  const QImage& img = panel_->AreaPicture(1);
  // Length 3 lies at column 76 + 90; the column opened at length 7 shows 120.
  EXPECT_EQ(img.pixel(76 + 75, 100), qRgb(0, 0, 255));
  const QRgb late = img.pixel(76 + 195, 100);
  EXPECT_EQ(qRed(late), 255);
  EXPECT_EQ(qBlue(late), 0);
}

}  // namespace
}  // namespace zym

// The drawing routines for any canvas: what lands where, read from the
// pixels for lines and from a recording canvas for texts.
#include "client/trend/draw/trend_draw.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QGuiApplication>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/draw_geometry.h"

namespace zym {
namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "trend_draw_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

struct Written {
  int x, y;
  std::string text;
  uint32_t colour;
  QRect ink;  // where its visible characters went
};

class TrendDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetTrendDrawState();
    PanelLayout = TPanelLayout{};
    InitColourSchemes();
    image_ = QImage(400, 260, QImage::Format_RGB32);
    image_.fill(Qt::white);
  }
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    for (uint32_t h : handles_) DeletePenBrush(h);
    FreeDrawingResources();
    ResetTrendWorkspace();
    ResetTrendDrawState();
    PanelLayout = TPanelLayout{};
  }
  // Analog curve c of area 1 in display signal c with range [min, max].
  TAreaCurve& Put(int c, uint32_t colour, int16_t axis, double max, double min, uint8_t cls = kClassAnalog)
      REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = AreaCurves[1][c];
    k.Port = 1;
    k.Channel = static_cast<int16_t>(c);
    k.SignalIndex = static_cast<int16_t>(c);
    k.AxisNo = axis;
    k.CurveClass = cls;
    TDisplaySignal& d = DisplaySignals[c];
    d.Color = colour;
    d.Pen = CreateSolidPen(colour, 1);
    d.Brush = CreateSolidBrush(colour);
    handles_.push_back(d.Pen);
    handles_.push_back(d.Brush);
    d.ShownMax = max;
    d.ShownMin = min;
    d.Count = 10;  // loaded
    GrowSignalArrays(c);
    AreaCurveCount[1] = std::max(AreaCurveCount[1], c);
    AreasInUse = 1;
    return k;
  }
  std::unique_ptr<Canvas> MakeCanvas() {
    auto c = std::make_unique<Canvas>(&image_);
    c->SetTextRecorder([this](int x, int y, const QString& t, uint32_t colour, const Canvas::TextBox& box) {
      written_.push_back({x, y, t.toStdString(), colour, box.ink});
    });
    return c;
  }
  QRgb Pixel(int x, int y) const { return image_.pixel(x, y); }

  QImage image_;
  std::vector<Written> written_;
  std::vector<uint32_t> handles_;
  TrendFonts fonts_ = MakeTrendFonts(0);
};

constexpr uint32_t kRed = RGB(200, 0, 0), kGreen = RGB(0, 150, 0), kBlue = RGB(0, 0, 180);

TEST_F(TrendDraw, ThreeYAxesStandLeftOfThePlot) {
  MutexLock lock(WorkspaceMutex);
  Put(1, kRed, 1, 100, 0);
  Put(2, kGreen, 2, 1000, 0);
  Put(3, kBlue, 3, 50000, 0);
  PanelLayout.ScaleMargin = 70;
  PanelLayout.AxesInArea[1] = 3;
  YScaleShown = 1;
  const int left = 16, h = 200;
  {
    auto c = MakeCanvas();
    DrawYAxisScales(1, *c, left, h, fonts_);
  }
  // Scale n at left + ScaleMargin - 22 n + 20: - 2, - 24, - 46.
  EXPECT_EQ(Pixel(left + 70 - 2, 100), qRgb(200, 0, 0));
  EXPECT_EQ(Pixel(left + 70 - 24, 100), qRgb(0, 150, 0));
  EXPECT_EQ(Pixel(left + 70 - 46, 100), qRgb(0, 0, 180));
  // Labels: odd scales 20 pixels higher; formats by the range's magnitude.
  std::vector<Written> first, second, third;
  for (const Written& w : written_) {
    if (w.colour == kRed) first.push_back(w);
    if (w.colour == kGreen) second.push_back(w);
    if (w.colour == kBlue) third.push_back(w);
  }
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  ASSERT_FALSE(third.empty());
  // i = 4: y = 20 (odd) and 40 (even); each label centred on its tick by its
  // measured length, written upwards.
  EXPECT_EQ(first[0].x, left + 70 - 2 - 17);
  EXPECT_NEAR(first[0].ink.center().y(), 20, 1);
  EXPECT_NEAR(second[0].ink.center().y(), 40, 1);
  EXPECT_GT(first[0].ink.height(), first[0].ink.width());  // turned
  EXPECT_EQ(first[0].text, ScaleLabelText(ValueAtRow(100, 0, 0.96f, h, 20, 0), 100));
  EXPECT_NE(first[0].text.find('.'), std::string::npos);  // "%.2f"
  EXPECT_NE(third[0].text.find("e+"), std::string::npos);  // "0e+0" beyond 10000
  // Odd scales label up to H div 10 + 2 (every fourth), even ones up to H
  // div 10; a label that would reach below the area moves up, and one that
  // then runs into the label above it is left out.
  EXPECT_EQ(first.size(), 5u);   // i = 4 .. 20 of 22
  for (const auto* scale : {&first, &second, &third}) {
    for (std::size_t i = 0; i < scale->size(); ++i) {
      EXPECT_GE((*scale)[i].ink.top(), 0) << (*scale)[i].text;
      EXPECT_LE((*scale)[i].ink.bottom(), h - 1) << (*scale)[i].text;
      if (i > 0) {
        EXPECT_FALSE((*scale)[i].ink.intersects((*scale)[i - 1].ink)) << (*scale)[i].text;
      }
    }
  }
}

TEST_F(TrendDraw, OneAxisGetsNoScaleButGridLabels) {
  MutexLock lock(WorkspaceMutex);
  Put(1, kRed, 1, 10, 0);
  PanelLayout.ScaleMargin = 60;
  PanelLayout.AxesInArea[1] = 1;
  YScaleShown = 1;
  GraphAreas[1].GridOff = 1;  // no lines, still labels
  {
    auto c = MakeCanvas();
    DrawYAxisScales(1, *c, 16, 100, fonts_);
    DrawHorizontalGrid(1, *c, 16, 100, 300, fonts_);
  }
  ASSERT_EQ(written_.size(), 5u);  // k = 1, 3, 5, 7, 9
  EXPECT_EQ(written_[0].y, 10 - 6);
  EXPECT_EQ(written_[0].text, GridLabelText(ValueAtRow(10, 0, 0.96f, 100, 10, 0)));
  EXPECT_EQ(written_[0].ink.right(), 16 + 60 - 1);  // ends at the plot's left edge
  EXPECT_EQ(Pixel(16 + 60 + 50, 20), qRgb(255, 255, 255));
  GraphAreas[1].GridOff = 0;
  {
    auto c = MakeCanvas();
    DrawHorizontalGrid(1, *c, 16, 100, 300, fonts_);
  }
  EXPECT_NE(Pixel(16 + 60 + 50, 20), qRgb(255, 255, 255));
  // Without samples (its signal is not in the open recording) the range it
  // kept is of other data: the grid has no labels.
  DisplaySignals[1].Count = 0;
  written_.clear();
  {
    auto c = MakeCanvas();
    DrawHorizontalGrid(1, *c, 16, 100, 300, fonts_);
  }
  EXPECT_TRUE(written_.empty());
}

TEST_F(TrendDraw, GridLabelsFitTheScaleStripAndAFlatSignalIsLabelledOnce) {
  struct Case {
    const char* what;
    double max, min;
    std::size_t labels;  // written, top to bottom
  };
  const Case cases[] = {
      {"small values keep three decimals", 10, 0, 5},
      {"five-digit values", 16000.5, 15000.25, 5},
      {"negative five-digit values", -15000.25, -16000.5, 5},
      {"six-digit values", 999000, 998000, 5},
      {"a flat signal", 1.5, 1.5, 1},
  };
  constexpr int kLeft = 16, kMargin = 60;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MutexLock lock(WorkspaceMutex);
    Put(1, kRed, 1, k.max, k.min);
    PanelLayout.ScaleMargin = kMargin;
    PanelLayout.AxesInArea[1] = 1;
    YScaleShown = 1;
    written_.clear();
    {
      auto c = MakeCanvas();
      DrawHorizontalGrid(1, *c, kLeft, 100, 300, fonts_);
    }
    ASSERT_EQ(written_.size(), k.labels);
    for (std::size_t i = 0; i < written_.size(); ++i) {
      // Whole inside the strip between the area buttons and the plot.
      EXPECT_GE(written_[i].ink.left(), kLeft) << written_[i].text;
      EXPECT_EQ(written_[i].ink.right(), kLeft + kMargin - 1) << written_[i].text;
      if (i > 0) {
        EXPECT_NE(written_[i].text, written_[i - 1].text);
      }
    }
    if (k.max - k.min < 100) {
      EXPECT_EQ(written_[0].text, GridLabelText(ValueAtRow(k.max, k.min, 0.96f, 100, 10, 0)));
    }
  }
}

TEST_F(TrendDraw, ValueBarStyles) {
  MutexLock lock(WorkspaceMutex);
  Put(1, kRed, 1, 10, 0);
  BarGraphOn = -1;
  const int h = 100, m = 4;
  const int x = 10 + 20 + 30 + 6 - 5;
  struct Case {
    int16_t style;
    int y;
    int row;
    QRgb want;
  } cases[] = {
      {3, 4, 4, qRgb(200, 0, 0)},     // a value at the top of the band fills the column
      {3, 4, h - m - 1, qRgb(200, 0, 0)},
      {3, 50, 49, qRgb(255, 255, 255)},  // cleared above the value (scheme 2 is white)
      {1, 50, 50, qRgb(200, 0, 0)},
      {1, 50, 48, qRgb(255, 255, 255)},
      {5, 50, 50, qRgb(255, 255, 255)},  // white mark in the curve's band
      {5, 50, 30, qRgb(200, 0, 0)},
      {3, -20, 4, qRgb(200, 0, 0)},   // clamped to the margin
  };
  for (const auto& cs : cases) {
    image_.fill(Qt::white);
    BarStyle = cs.style;
    auto c = MakeCanvas();
    DrawValueBar(cs.y, 1, 1, h, 10, 20, 30, *c, m);
    c.reset();
    EXPECT_EQ(Pixel(x + 2, cs.row), cs.want) << "style " << cs.style << " y " << cs.y << " row " << cs.row;
    EXPECT_EQ(BarValueY[1][1], cs.y);
    EXPECT_EQ(BarMargin[1][1], m);
  }
}

TEST_F(TrendDraw, LegendLinesTitleAndTimeRow) {
  MutexLock lock(WorkspaceMutex);
  for (int c = 1; c <= 7; ++c) Put(c, kRed, static_cast<int16_t>(c == 3 ? 1 : c), 10, 0).Name = "S" + std::to_string(c);
  NamesShown = 1;
  GraphAreas[1].TimeAlign = 1;
  {
    auto c = MakeCanvas();
    DrawCurveLegend(1, *c, 0, 100, 600, 60, fonts_);
    DrawAreaKindTitle(1, *c, 900, 100, fonts_);
  }
  // H = 100: curves 1..5 are listed.
  ASSERT_EQ(written_.size(), 6u);
  for (int c = 1; c <= 5; ++c) {
    EXPECT_EQ(written_[c - 1].y, (c - 1) * 16 + 5);
    EXPECT_EQ(written_[c - 1].x, 83);
  }
  EXPECT_EQ(written_[0].text.substr(0, 7), "[1:1]S1");
  EXPECT_EQ(written_[5].text, "Time Align");
  EXPECT_EQ(written_[5].x, 900 - 80);  // shorter than 80 pixels: at its place
  EXPECT_LE(written_[5].ink.bottom(), 100 - 1);  // above the time row
  // Curve 3 shares curve 1's axis: a bracket at x - 10 from line 1 to line 3.
  EXPECT_EQ(Pixel(83 - 10, 16 * 2), qRgb(200, 0, 0));
  EXPECT_EQ(Pixel(83 - 16, 5 + 7), qRgb(200, 0, 0));  // curve 1's short line

  const TDateTime start = EncodeTDateTime(2024, 1, 1, 0, 0, 0, 0);
  const auto row = [&] {
    written_.clear();
    auto c = MakeCanvas();
    DrawTimeAxisRow(1, *c, 400, RGB(205, 205, 205), 100, 300, 76, start, fonts_);
  };
  DataStart = start;
  DataEnd = start + 3000 / kMsPerDay;
  GridTimeStep = 0;
  row();
  EXPECT_TRUE(written_.empty());  // GridTimeStep 0 draws nothing
  // A label every 100 pixels; those at their grid lines are written first.
  GridTimeStep = 1000;
  MsPerPixelView = 10;
  row();
  ASSERT_GE(written_.size(), 2u);
  EXPECT_EQ(written_[0].x, 100 - 40 + 76);
  EXPECT_EQ(written_[0].text, "  00:00:01.000  ");
  EXPECT_EQ(written_[0].colour, RGB(0, 128, 0));  // Time Align
  // The first grid line 450 ms left of the plot (an offset kept from
  // playback): no label names its time, the first one is the next line's.
  FirstTickOffset = -450;
  row();
  ASSERT_FALSE(written_.empty());
  EXPECT_EQ(written_[0].text, "  00:00:00.550  ");
  for (const Written& w : written_) EXPECT_GE(w.text, "  00:00:00.550  ");
  FirstTickOffset = 0;
  // Lines 80 to 125 pixels apart: the first label, moved in from before the
  // plot, and every other one written stand a digit's width apart at least,
  // or are left out.
  for (double msPerPixel = 8.0; msPerPixel <= 12.5; msPerPixel += 0.25) {
    SCOPED_TRACE(msPerPixel);
    MsPerPixelView = msPerPixel;
    row();
    ASSERT_GE(written_.size(), 2u);
    const int digit = QFontMetrics(fonts_.small).horizontalAdvance('0');
    for (std::size_t i = 0; i < written_.size(); ++i)
      for (std::size_t j = i + 1; j < written_.size(); ++j) {
        const QRect& a = written_[i].ink;
        const QRect& b = written_[j].ink;
        const int apart = std::max(b.left() - a.right(), a.left() - b.right()) - 1;
        EXPECT_GE(apart, digit) << written_[i].text << " / " << written_[j].text;
      }
  }
  MsPerPixelView = 10;
  // Nothing loaded: the window is the empty span's placeholder, no times.
  DataStart = kEmptyDataStart;
  DataEnd = kEmptyDataEnd;
  row();
  EXPECT_TRUE(written_.empty());
}

TEST_F(TrendDraw, PathReplayLeavesOutEndPixels) {
  PathOps ops = {{10, 10, PathOpKind::MoveTo}, {10, 20, PathOpKind::LineTo}, {15, 20, PathOpKind::LineTo}};
  {
    Canvas c(&image_);
    c.SetPen(PenStyle::Solid, 1, RGB(0, 0, 0));
    DrawPath(c, ops);
  }
  EXPECT_EQ(Pixel(10, 10), qRgb(0, 0, 0));
  EXPECT_EQ(Pixel(10, 20), qRgb(0, 0, 0));  // start of the second line
  EXPECT_EQ(Pixel(14, 20), qRgb(0, 0, 0));
  EXPECT_EQ(Pixel(15, 20), qRgb(255, 255, 255));
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

TEST_F(TrendDraw, VerticalGridAndTimeTicks) {
  MutexLock lock(WorkspaceMutex);
  Put(1, kRed, 1, 10, 0);
  GraphAreas[1].Height = 100;
  {
    auto c = MakeCanvas();
    DrawVerticalGrid(1, *c, 16, 300, 60);
  }
  // Every 50 pixels from the plot's left edge, from the area height up.
  for (int x : {126, 176, 376}) EXPECT_NE(Pixel(x, 50), qRgb(255, 255, 255)) << x;
  EXPECT_EQ(Pixel(150, 50), qRgb(255, 255, 255));
  image_.fill(Qt::white);
  GridTimeStep = 1000;
  MsPerPixelView = 10;
  FirstTickOffset = 0;
  {
    auto c = MakeCanvas();
    DrawTimeTicks(1, *c, 16, 100, 300, 60, 3000);
  }
  // Steps of 100 pixels, lines at every half step strictly inside the plot.
  for (int x : {126, 176, 226, 276, 326}) EXPECT_NE(Pixel(x, 50), qRgb(255, 255, 255)) << x;
  EXPECT_EQ(Pixel(76, 50), qRgb(255, 255, 255));
  EXPECT_EQ(Pixel(376, 50), qRgb(255, 255, 255));
  image_.fill(Qt::white);
  GraphAreas[1].GridOff = 1;
  {
    auto c = MakeCanvas();
    DrawVerticalGrid(1, *c, 16, 300, 60);
    DrawTimeTicks(1, *c, 16, 100, 300, 60, 3000);
  }
  for (int x : {126, 176}) EXPECT_EQ(Pixel(x, 50), qRgb(255, 255, 255)) << x;
}

}  // namespace
}  // namespace zym

// The time-trend renderers and the panel's area parts: pictures checked at
// known pixels in the curve colour, texts through the recording canvas.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/time_labels.h"
#include "client/trend/ui/trend_panel.h"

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

struct Written {
  int x, y;
  std::string text;
  uint32_t colour;
  QRect ink;  // where its visible characters went
};

constexpr uint32_t kCurve = RGB(200, 0, 0);
constexpr QRgb kCurveRgb = qRgb(200, 0, 0);
constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kSlack = 0.0005;  // s

class Renderers : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    panel_ = std::make_unique<TPanelA>();
    panel_->SetTextRecorder([this](int x, int y, const QString& t, uint32_t colour, const Canvas::TextBox& box) {
      written_.push_back({x, y, t.toStdString(), colour, box.ink});
    });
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
  // Curve c of area 1 in display signal c with the given samples, one per period.
  TAreaCurve& Put(int c, const std::vector<float>& v, uint8_t cls = kClassAnalog, double period = 1000,
                  uint32_t colour = kCurve) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = AreaCurves[1][c];
    k.Port = 0;
    k.Channel = static_cast<int16_t>(c);
    k.SignalIndex = static_cast<int16_t>(c);
    k.AxisNo = 1;
    k.CurveClass = cls;
    k.Period = period;
    GrowSignalArrays(c);
    TDisplaySignal& d = DisplaySignals[c];
    d.Color = colour;
    d.Pen = CreateSolidPen(colour, 1);
    d.Brush = CreateSolidBrush(colour);
    handles_.push_back(d.Pen);
    handles_.push_back(d.Brush);
    d.StartTime = kStart;
    d.Count = static_cast<int32_t>(v.size());
    Samples[c] = v;
    AreaCurveCount[1] = std::max(AreaCurveCount[1], c);
    return k;
  }
  // The window ends half a millisecond after the last sample, so that the
  // last sample's index is not lost to the binary fraction of the end time.
  QImage Draw(double seconds, bool stamped = false) {
    MutexLock lock(WorkspaceMutex);
    ResetAllCacheKeys();
    const TDateTime end = kStart + (seconds + kSlack) * kSecond;
    if (stamped) panel_->DrawStampedTrendArea(1, kStart, end);
    else panel_->DrawTrendArea(1, kStart, end);
    return panel_->AreaPicture(1).copy();
  }
  static bool Near(const QImage& img, int x, int y, QRgb want, int r = 0) {
    for (int dx = -r; dx <= r; ++dx)
      for (int dy = -r; dy <= r; ++dy)
        if (img.valid(x + dx, y + dy) && img.pixel(x + dx, y + dy) == want) return true;
    return false;
  }
  std::vector<Written> TextsAt(int y) const {
    std::vector<Written> out;
    for (const Written& w : written_)
      if (w.y == y) out.push_back(w);
    return out;
  }

  std::unique_ptr<TPanelA> panel_;
  std::vector<Written> written_;
  std::vector<uint32_t> handles_;
};

// x of sample i of a window of n - 1 periods over the 300-pixel plot.
int SampleX(int i, int n) {
  return static_cast<int>(std::trunc(i * 1000.0 / (((n - 1) + kSlack) * 1000.0 / 299))) + 76;
}

TEST_F(Renderers, RangeFillsTheAreaBetweenTheMargins) {
  {
    MutexLock lock(WorkspaceMutex);
    std::vector<float> v;
    for (int i = 0; i <= 10; ++i) v.push_back(static_cast<float>(i));
    Put(1, v);
  }
  const QImage img = Draw(10);
  // E = 4: the minimum at row 196, the maximum at row 4.
  EXPECT_EQ(img.pixel(SampleX(0, 11), 196), kCurveRgb);
  EXPECT_EQ(img.pixel(SampleX(10, 11), 4), kCurveRgb);
  EXPECT_TRUE(Near(img, SampleX(5, 11), 100, kCurveRgb, 1));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[1].FirstVisible, 0);
  EXPECT_EQ(DisplaySignals[1].LastVisible, 10);
  EXPECT_FLOAT_EQ(LastDrawnValue[1][1], 10.0f);
  EXPECT_NEAR(GridTimeStep, 10000.5 * 100 / 300, 1e-3);
  EXPECT_NEAR(MsPerPixelView, 10000.5 / 300, 1e-5);
}

TEST_F(Renderers, FlatCurveLiesOnTheBottomMarginAndShiftMovesItUp) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, std::vector<float>(11, 1.0f));
  }
  QImage img = Draw(10);
  EXPECT_EQ(img.pixel(150, 196), kCurveRgb);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_DOUBLE_EQ(DisplaySignals[1].ShownMax, DisplaySignals[1].ShownMin + 1e-10);
    AreaCurves[1][1].Shift = 5000;
  }
  img = Draw(10);
  EXPECT_EQ(img.pixel(150, 96), kCurveRgb);  // H div 2 higher
  EXPECT_NE(img.pixel(150, 196), kCurveRgb);
}

TEST_F(Renderers, EmptyWindowSpansPlotWidthTimesTimeBase) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, std::vector<float>(11, 1.0f));
    TimeBase = 100;
  }
  Draw(-kSlack);  // start = end
  MutexLock lock(WorkspaceMutex);
  EXPECT_DOUBLE_EQ(GridTimeStep, 300 * 100.0 * 100 / 300);
  EXPECT_DOUBLE_EQ(MsPerPixelView, 100.0);
  EXPECT_DOUBLE_EQ(DisplaySignals[1].MsPerPixel, 30000.0);  // FirstVisible = LastVisible
}

TEST_F(Renderers, BooleanHighRunIsAFilledBlock) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, {0, 1, 1, 0}, kClassBool);
  }
  const QImage img = Draw(3);
  // Strip top 200 - 13 = 187: value 0 at row 197 (line at 196), value 1 six
  // rows higher; the high run fills rows 191..196.
  const int x1 = SampleX(1, 4), x3 = SampleX(3, 4);
  for (int x : {x1 + 5, x1 + 50, x3 - 5}) {  // clear of the sample points
    for (int y = 191; y <= 196; ++y) EXPECT_EQ(img.pixel(x, y), kCurveRgb) << x << " " << y;
    EXPECT_NE(img.pixel(x, 190), kCurveRgb) << x;
  }
  EXPECT_EQ(img.pixel((76 + x1) / 2, 196), kCurveRgb);  // the low run is a line
  EXPECT_NE(img.pixel((76 + x1) / 2, 192), kCurveRgb);
  MutexLock lock(WorkspaceMutex);
  EXPECT_FLOAT_EQ(LastDrawnValue[1][1], 0.0f);
}

TEST_F(Renderers, TextCurveWritesEachChangeOnce) {
  {
    MutexLock lock(WorkspaceMutex);
    TAreaCurve& k = Put(1, {0, 0, 0}, kClassText);
    k.StrLen = 4;
    Texts.resize(Samples.size());
    Texts[1].resize(3);
    Texts[1][0] = "A";
    Texts[1][1] = "A";
    Texts[1][2] = "B";
  }
  Draw(2);
  const auto strip = TextsAt(187);
  ASSERT_EQ(strip.size(), 2u);
  EXPECT_EQ(strip[0].text, "A   ");
  EXPECT_EQ(strip[1].text, "B   ");
  EXPECT_EQ(strip[0].x, 76);
  EXPECT_EQ(strip[1].x, SampleX(2, 3));
  EXPECT_EQ(strip[1].colour, kCurve);
}

TEST_F(Renderers, LimitLinesAtTheirRows) {
  {
    MutexLock lock(WorkspaceMutex);
    TAreaCurve& k = Put(1, std::vector<float>(11, 200.0f));
    k.GFlag = 2;
    k.Decimals = 0;
  }
  const QImage img = Draw(10);
  // Target 200 and the percents 2, 1, -1, -2: range 194..206 over 192 rows.
  struct Row {
    int y;
    QRgb colour;
    const char* label;
  } rows[] = {{36, qRgb(255, 0, 0), "204"},
              {164, qRgb(255, 0, 0), "196"},
              {100, kCurveRgb, "200"},
              {68, qRgb(128, 128, 0), "202"},
              {132, qRgb(128, 128, 0), "198"}};
  for (const Row& r : rows) {
    EXPECT_TRUE(Near(img, 200, r.y, r.colour, 1)) << r.label;
    int found = 0;
    for (const Written& w : TextsAt(r.y - 12)) {
      if (w.text != r.label) continue;
      ++found;
      EXPECT_EQ(w.ink.right(), 376 - 1);  // ends at the plot's right edge
    }
    EXPECT_EQ(found, 1) << r.label;
  }
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AutoScaleOn[1], 0);
  EXPECT_EQ(GraphAreas[1].LimitsShown, 1);
}

TEST_F(Renderers, XYCurveOneIsNotDrawnButReachesTheLegend) {
  {
    MutexLock lock(WorkspaceMutex);
    std::vector<float> x, y;
    for (int i = 0; i <= 10; ++i) {
      x.push_back(static_cast<float>(i));
      y.push_back(static_cast<float>(10 - i));
    }
    Put(1, x, kClassAnalog, 1000, RGB(0, 0, 200));
    Put(2, y);
    AreaCurves[1][2].AxisNo = 2;
    GraphAreas[1].XY = 1;
  }
  const QImage img = Draw(10);
  bool blue = false;
  for (int yy = 0; yy < 200 && !blue; ++yy)
    for (int xx = 76; xx < 376 && !blue; ++xx) blue = img.pixel(xx, yy) == qRgb(0, 0, 200);
  EXPECT_FALSE(blue);
  // y = 10 - x drawn against x: from the top left to the bottom right.
  EXPECT_TRUE(Near(img, 76, 4, kCurveRgb, 1));
  EXPECT_TRUE(Near(img, 375, 196, kCurveRgb, 1));
  MutexLock lock(WorkspaceMutex);
  EXPECT_FLOAT_EQ(LastDrawnValue[1][1], 10.0f);
}

TEST_F(Renderers, TitleAndRows) {
  MutexLock lock(WorkspaceMutex);
  PanelLayout.PlotWidth = 900;
  GraphAreas[1].Energy = 1;  // "Energy chart": 12 characters
  QImage img(1000, 213, QImage::Format_RGB32);
  {
    Canvas c(&img);
    c.SetTextRecorder([this](int x, int y, const QString& t, uint32_t colour, const Canvas::TextBox& box) {
      written_.push_back({x, y, t.toStdString(), colour, box.ink});
    });
    panel_->DrawAreaTitle(1, c);
    ASSERT_EQ(written_.size(), 1u);
    // Right-aligned at the plot's right edge, just above the time row.
    EXPECT_EQ(written_[0].ink.right(), 16 + 60 + 900 - 1);
    EXPECT_LE(written_[0].ink.bottom(), 200 - 1);
    EXPECT_GE(written_[0].ink.bottom(), 200 - 4);
    EXPECT_EQ(written_[0].text, "Energy chart");

    // A 250-pixel plot: labels for plot positions 50, 150 and 250; the last
    // would stand past the plot's end, where the row is not shown: moved
    // back under the plot it would run into the one before, so it is left out.
    PanelLayout.PlotWidth = 250;
    written_.clear();
    panel_->DrawFrequencyRowEvery100(1, c, 500, 0);
    ASSERT_EQ(written_.size(), 2u);
    EXPECT_EQ(written_[0].text, "100.000 Hz");
    EXPECT_EQ(written_[1].text, "300.000 Hz");
    EXPECT_EQ(written_[1].x, 16 + 60 + 100 + 30);
    PanelLayout.PlotWidth = 400;
    written_.clear();
    panel_->DrawFrequencyRowEvery100(1, c, 800, 0);
    ASSERT_EQ(written_.size(), 4u);
    EXPECT_EQ(written_[2].x, 16 + 60 + 200 + 30);
    EXPECT_LE(written_[3].ink.right(), 16 + 60 + 400 - 1);
    PanelLayout.PlotWidth = 250;
    written_.clear();
    panel_->DrawFrequencyRowEvery100(1, c, 200, -50);  // the first label falls on 0 Hz
    EXPECT_EQ(written_[0].text, "1.000 Hz");
    ReciprocalFrequency = true;
    written_.clear();
    panel_->DrawFrequencyRowEvery100(1, c, 200, -50);
    EXPECT_EQ(written_[0].text, "1000.0 ms");
    written_.clear();
    panel_->DrawTimeRowEvery100(1, c, kStart + 25 * kSecond, kStart);
    ASSERT_EQ(written_.size(), 2u);  // the label at 250 is left out as above
    EXPECT_EQ(written_[1].text, "  08:00:15.000  ");
    EXPECT_EQ(written_[1].x, 16 + 60 + 100 + 10);

    // GridOff: no grid lines, the labels stay.
    img.fill(Qt::white);
    GraphAreas[1].GridOff = 1;
    GridTimeStep = 1000;
    MsPerPixelView = 10;
    DataStart = kStart;
    DataEnd = kStart + 25 * kSecond;
    written_.clear();
    panel_->DrawTimeGrid(1, c, 200, 250, 16, 2500);
    panel_->DrawTimeRowAtGrid(1, c, RGB(205, 205, 205), 200, 250, 16, 376, kStart);
    // The lines at 0, 100 and 200: the labels of 100 and 200 stand at their
    // lines; the first, which would start at the plot's left edge instead of
    // 40 pixels before it, has no room beside the second and is left out.
    ASSERT_EQ(written_.size(), 2u);
    EXPECT_EQ(written_[0].x, 16 + 60 + 100 - 40);
    EXPECT_EQ(written_[0].text, "  08:00:01.000  ");
    EXPECT_EQ(written_[1].x, 16 + 60 + 200 - 40);
    // With nothing loaded the window is the empty span's placeholder: no
    // time is named.
    DataStart = kEmptyDataStart;
    DataEnd = kEmptyDataEnd;
    written_.clear();
    panel_->DrawTimeRowAtGrid(1, c, RGB(205, 205, 205), 200, 250, 16, 376, kEmptyDataStart);
    EXPECT_TRUE(written_.empty());
    EXPECT_EQ(img.pixel(176, 100), qRgb(255, 255, 255));
    GraphAreas[1].GridOff = 0;
    panel_->DrawTimeGrid(1, c, 200, 250, 16, 2500);
    // Steps of 1000 ms at 10 ms per pixel: lines every half step.
    for (int x : {126, 176, 226, 276}) EXPECT_NE(img.pixel(x, 100), qRgb(255, 255, 255)) << x;
    // GridTimeStep 0 draws neither lines nor labels.
    GridTimeStep = 0;
    written_.clear();
    img.fill(Qt::white);
    panel_->DrawTimeGrid(1, c, 200, 250, 16, 2500);
    panel_->DrawTimeRowAtGrid(1, c, RGB(205, 205, 205), 200, 250, 16, 376, kStart);
    EXPECT_TRUE(written_.empty());
    EXPECT_EQ(img.pixel(176, 100), qRgb(255, 255, 255));
  }
}

TEST_F(Renderers, LegendLinesBoxesAndCursorValues) {
  {
    MutexLock lock(WorkspaceMutex);
    GraphAreas[1].Height = 100;
    for (int c = 1; c <= 10; ++c) Put(c, {1, 1}).Name = "S" + std::to_string(c);
    AreaCurves[1][2].CurveClass = kClassBool;
    AreaCurves[1][2].AxisNo = 2;
    Cursor1Values[1][2] = 1;
    Cursor2Values[1][2] = 0;
    LastDrawnValue[1][2] = 1;
    NamesShown = 1;
    panel_->ResetAreaBitmap(1);
    CursorsOn = true;
    panel_->DrawAreaLegend(1);
  }
  MutexLock lock(WorkspaceMutex);
  // Five lines fit: the fifth says how many of the ten are left out
  // (written first, into the picture only); texts for curves 1..4 into the
  // picture, then (with values) into the cursor layer.
  ASSERT_EQ(written_.size(), 9u);
  EXPECT_EQ(written_[0].text.rfind("+6", 0), 0u) << written_[0].text;
  EXPECT_EQ(written_[0].y, 4 * 16 + 5);
  EXPECT_EQ(written_[2].text, "[0:2]S2");
  EXPECT_EQ(written_[6].text, "[0:2]S2[1  0  -1  1]");
  EXPECT_EQ(written_[8].y, 3 * 16 + 5);
  for (int c = 1; c <= 10; ++c) EXPECT_EQ(LegendBoxes[1][c].Upper.Left != 0, c <= 8) << c;
  EXPECT_EQ(LegendBoxes[1][2].Upper.Right, 100 + LegendWidth("[0:2]S2[1  0  -1  1]", false));

  // Drawn again over the same picture (a cursor drag): only the values on
  // the cursor layer are written; the names the picture holds are not
  // written over themselves. A picture drawn afresh gets them again, as
  // does one whose lines changed.
  struct Case {
    const char* what;
    bool fresh, renamed;
    std::size_t written;
  };
  for (const Case& c : {Case{"the same picture", false, false, 4}, Case{"a picture drawn afresh", true, false, 9},
                        Case{"a curve renamed", false, true, 9}}) {
    SCOPED_TRACE(c.what);
    if (c.fresh) panel_->ResetAreaBitmap(1);
    if (c.renamed) AreaCurves[1][3].Name = "T3";
    written_.clear();
    panel_->DrawAreaLegend(1);
    EXPECT_EQ(written_.size(), c.written);
    for (std::size_t i = 0; i < written_.size(); ++i) {
      if (c.written == 4) {
        EXPECT_EQ(std::count(written_[i].text.begin(), written_[i].text.end(), '['), 2) << written_[i].text;
      }
    }
  }
}

// The legend's last value is the curve's last drawn sample: with the view
// ending at the last sample's time (the whole view of a recording, a live
// view paused at its newest sample), that sample; zoomed, the last sample at
// or before the view's end. A minute of a 10-ms curve, from a recording (an
// even clock) and live (each sample's stamp as gatherd writes it).
TEST_F(Renderers, LegendsLastValueIsTheLastDrawnSample) {
  constexpr int kCount = 6000;
  constexpr double kMsPerDay = 86400000.0;
  const auto valueOf = [](int i) { return 100.0f + static_cast<float>(i % 997) * 0.25f + 0.125f; };
  const auto timeOf = [&](int i) { return kStart + i * 10.0 / kMsPerDay; };  // as readers and gatherd count it
  struct Case {
    const char* what;
    double fromMs;
    TDateTime to;
    int last;  // the sample whose value the legend ends with
  };
  const Case cases[] = {
      {"whole minute", 0, timeOf(kCount - 1), kCount - 1},
      {"beyond the end", 0, timeOf(kCount - 1) + 500 / kMsPerDay, kCount - 1},
      {"zoomed onto a sample", 12000, timeOf(3000), 3000},
      {"zoomed between samples", 12000, timeOf(3000) + 4.5 / kMsPerDay, 3000},
      {"zoomed just before a sample", 12000, timeOf(3000) - 0.5 / kMsPerDay, 2999},
      {"zoomed to the last two seconds", 58000, timeOf(kCount - 1), kCount - 1},
  };
  for (const bool stamped : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(stamped ? "live, " : "recording, ") + c.what);
      {
        MutexLock lock(WorkspaceMutex);
        std::vector<float> v(kCount);
        for (int i = 0; i < kCount; ++i) v[static_cast<std::size_t>(i)] = valueOf(i);
        TAreaCurve& k = Put(1, v, kClassAnalog, 10);
        k.Name = "Speed";
        k.Unit = "m/s";
        k.Decimals = 3;
        Stamps[1].clear();
        if (stamped)
          for (int i = 0; i < kCount; ++i) Stamps[1].push_back(timeOf(i));
        ResetAllCacheKeys();
        Cursor1Values[1][1] = Cursor2Values[1][1] = std::numeric_limits<float>::quiet_NaN();
        const TDateTime from = kStart + c.fromMs / kMsPerDay;
        if (stamped) panel_->DrawStampedTrendArea(1, from, c.to);
        else panel_->DrawTrendArea(1, from, c.to);
        EXPECT_EQ(LastDrawnValue[1][1], valueOf(c.last)) << "sample " << c.last;
        NamesShown = 1;
        CursorsOn = true;
        written_.clear();
        panel_->DrawAreaLegend(1);
        CursorsOn = false;
      }
      char want[64];
      std::snprintf(want, sizeof want, "  %.3fm/s]", static_cast<double>(valueOf(c.last)));
      bool shown = false;
      for (const Written& w : written_)
        if (w.text.rfind("[0:1]Speed[", 0) == 0) {
          shown = true;
          EXPECT_TRUE(w.text.ends_with(want)) << w.text << " where sample " << c.last << " ends with" << want;
        }
      EXPECT_TRUE(shown);
    }
  }
}

TEST_F(Renderers, StampedCurveNeedsAHundredOwnStamps) {
  std::vector<TDateTime> seen;
  panel_->SetAlarmCheck([&seen](int, int, std::span<const TDateTime> stamps, std::span<const float>) {
    seen.insert(seen.end(), stamps.begin(), stamps.end());
  });
  const auto setUp = [this](int n) {
    MutexLock lock(WorkspaceMutex);
    std::vector<float> v(static_cast<std::size_t>(n), 5.0f);
    Put(1, v, kClassAnalog, 100);
    Stamps[1].clear();
    for (int i = 0; i < n; ++i) Stamps[1].push_back(kStart + i * 0.1 * kSecond);
  };
  setUp(99);
  Draw(20, true);
  EXPECT_EQ(seen.size(), 1u);  // only sample 0
  seen.clear();
  setUp(100);
  Draw(20, true);
  EXPECT_EQ(seen.size(), 100u);
  // A stamp going backwards is not drawn, nor later ones until one is later
  // than the last drawn.
  {
    MutexLock lock(WorkspaceMutex);
    Stamps[1][50] = Stamps[1][40];
    Stamps[1][51] = Stamps[1][45];
  }
  seen.clear();
  Draw(20, true);
  EXPECT_EQ(seen.size(), 98u);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[1].FirstVisible, 0);
  EXPECT_EQ(DisplaySignals[1].LastVisible, 99);
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

TEST_F(Renderers, HighlightRedrawsTheCurveWithAWideDottedPen) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, std::vector<float>(11, 1.0f), kClassAnalog, 1000, RGB(0, 0, 200));
  }
  Draw(10);
  MutexLock lock(WorkspaceMutex);
  // The picture as drawn, with the flat curve on row 196 in the curve colour.
  QImage& pic = panel_->AreaPicture(1);
  for (int x = 76; x < 376; ++x) pic.setPixel(x, 196, qRgb(255, 255, 255));
  const std::size_t live = LivePenBrushCount();
  panel_->DrawCurveHighlight(1, 1, kStart, kStart + (10 + kSlack) * kSecond);
  EXPECT_EQ(LivePenBrushCount(), live);  // its pen is deleted again
  int marked = 0, wide = 0;
  for (int x = 80; x < 370; ++x) {
    marked += pic.pixel(x, 196) == qRgb(0, 0, 200);
    wide += pic.pixel(x, 195) == qRgb(0, 0, 200) || pic.pixel(x, 197) == qRgb(0, 0, 200);
  }
  EXPECT_GT(marked, 50);   // dotted: not every pixel
  EXPECT_LT(marked, 290);
  EXPECT_GT(wide, 50);     // three pixels wide
}

}  // namespace
}  // namespace zym

// Property: the renderers draw analog curves in whole pixel columns, yet the
// picture is the one the column rule gives when it is followed sample by
// sample. Random curves (NaN and flat runs, spikes, values far outside the
// shown range) over random windows, drawn by each renderer and by the plain
// rule written out below, must agree pixel for pixel.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "client/canvas/canvas.h"
#include "client/config/client_settings.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/sample_summary.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/draw/trend_draw.h"
#include "client/trend/draw_geometry.h"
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

constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr int kPlotLeft = 76;
constexpr int kPlotWidth = 300;
constexpr int kHeight = 160;

// The column rule of the equidistant renderer, one sample at a time.
void PlainEquidistant(Canvas& c, const std::vector<float>& v, int32_t fv, int32_t lv, double period, double mpp,
                      const YMapping& m, bool points) {
  bool first = true;
  int px = 0, py = 0, cmin = 100000, cmax = -100000;
  for (int64_t i = std::max(fv, 0); i <= lv && i < static_cast<int64_t>(v.size()); ++i) {
    if (std::isnan(v[i])) continue;
    const int y = m.Y(v[i]);
    const int x = TruncPixel((static_cast<double>(i) - fv) * period / mpp) + kPlotLeft;
    if (first) {
      first = false;
      px = x;
      py = y;
      c.MoveTo(x, y);
    }
    if (i == lv) c.LineTo(x, y);
    if (x == px) {
      if (y < cmin || y > cmax) {
        c.LineTo(x, y);
        cmin = std::min(cmin, y);
        cmax = std::max(cmax, y);
      }
    } else {
      cmin = 10000;
      cmax = -10000;
      c.LineTo(px, py);
      c.LineTo(x, y);
    }
    if (points) c.Ellipse(x - 2, y - 2, x + 2, y + 2);
    px = x;
    py = y;
  }
}

// The column rule of the time-stamped renderer over the accepted samples.
void PlainStamped(Canvas& c, const std::vector<float>& v, const std::vector<TDateTime>& t, int32_t fv, int32_t lv,
                  TDateTime s, TDateTime e, double span, const YMapping& m, bool points) {
  bool first = true;
  int px = 0, cmin = 100000, cmax = -100000;
  TDateTime lastDrawn = -std::numeric_limits<double>::infinity();
  for (int64_t i = std::max(fv, 0); i <= lv && i < static_cast<int64_t>(v.size()); ++i) {
    const TDateTime ti = t[i];
    if (!(s <= ti && ti <= e) || (i > 0 && !(t[i - 1] < ti)) || !(ti > lastDrawn)) continue;
    lastDrawn = ti;
    if (std::isnan(v[i])) continue;
    const int y = m.Y(v[i]);
    const int x = RoundPixel((ti - s) * 86400000.0 * kPlotWidth / span) + kPlotLeft;
    if (first) {
      first = false;
      px = x;
      c.MoveTo(x, y);
    }
    if (x == px) {
      if (y < cmin || y > cmax) {
        c.LineTo(x, y);
        cmin = std::min(cmin, y);
        cmax = std::max(cmax, y);
      }
    } else {
      cmin = 100000;
      cmax = -100000;
      c.LineTo(x, y);
    }
    if (points) c.Ellipse(x - 2, y - 2, x + 2, y + 2);
    px = x;
  }
}

class ColumnRuleProperty : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    App();
    panel_ = std::make_unique<TPanelA>();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetAllCacheKeys();
    ResetTrendDrawState();
    InitColourSchemes();
    InitDrawingResources();
    panel_->InitGraphics();
    TPanelLayout& L = PanelLayout;
    L = TPanelLayout{};
    L.ButtonStripWidth = 16;
    L.ScaleMargin = 60;
    L.PlotWidth = kPlotWidth;
    L.AreaBitmapWidth = kPlotLeft + kPlotWidth;
    L.AxesInArea[1] = 1;
    PlotWidth = kPlotWidth;
    GraphAreas[1].Height = kHeight;
    GraphAreas[1].GridOff = 1;  // nothing but the curve inside the plot
    YScaleShown = 0;            // grid labels would reach into it
    AreasInUse = 1;
    AreaCurveCount[1] = 1;
    TAreaCurve& k = AreaCurves[1][1];
    k.Port = 0;
    k.Channel = 1;
    k.SignalIndex = 1;
    k.AxisNo = 1;
    k.CurveClass = kClassAnalog;
    GrowSignalArrays(1);
    TDisplaySignal& d = DisplaySignals[1];
    d.Color = RGB(200, 0, 0);
    d.Pen = CreateSolidPen(d.Color, 1);
    d.Brush = CreateSolidBrush(d.Color);
  }
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    DeletePenBrush(DisplaySignals[1].Pen);
    DeletePenBrush(DisplaySignals[1].Brush);
    panel_->FreeGraphics();
    FreeDrawingResources();
    ResetTrendWorkspace();
    ResetAllCacheKeys();
    ResetTrendDrawState();
    panel_.reset();
  }
  std::unique_ptr<TPanelA> panel_;
};

std::vector<float> RandomCurve(std::mt19937& rng, int n) {
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> v(static_cast<std::size_t>(n));
  float x = 0;
  const float step = std::pow(10.0f, u(rng) * 4 - 2);
  for (int i = 0; i < n; ++i) {
    const float r = u(rng);
    if (r < 0.01f) {  // a run of NaN
      const int len = 1 + static_cast<int>(u(rng) * 40);
      for (int j = 0; j < len && i < n; ++j) v[static_cast<std::size_t>(i++)] = std::numeric_limits<float>::quiet_NaN();
      --i;
      continue;
    }
    if (r < 0.02f) {  // a flat run
      const int len = 1 + static_cast<int>(u(rng) * 200);
      for (int j = 0; j < len && i < n; ++j) v[static_cast<std::size_t>(i++)] = x;
      --i;
      continue;
    }
    if (r < 0.025f) {  // a spike
      v[static_cast<std::size_t>(i)] = x + step * 1000 * (u(rng) - 0.5f);
      continue;
    }
    x += step * (u(rng) - 0.5f);
    v[static_cast<std::size_t>(i)] = x;
  }
  return v;
}

TEST_P(ColumnRuleProperty, RendererEqualsThePlainRule) {
  const bool stamped = GetParam();
  int drawnRounds = 0;
  for (int round = 0; round < 150; ++round) {
    std::mt19937 rng(static_cast<uint32_t>(1000 + round));
    std::uniform_real_distribution<double> u(0, 1);
    const int n = 100 + static_cast<int>(u(rng) * u(rng) * 30000);
    const double period = 1 + u(rng) * 20;  // ms
    std::vector<float> values = RandomCurve(rng, n);
    std::vector<TDateTime> stamps;
    double dataMs = 0;
    if (stamped) {
      double t = 0;
      for (int i = 0; i < n; ++i) {
        const double r = u(rng);
        t += r < 0.01 ? -period * 3 : r < 0.02 ? 0 : period * (0.5 + u(rng));  // backwards, repeated, forwards
        stamps.push_back(kStart + t / 86400000.0);
      }
      dataMs = t;
    } else {
      dataMs = n * period;
    }
    // A window inside, across or around the data.
    const double from = (u(rng) * 1.2 - 0.1) * dataMs;
    const double length = std::max(1.0, u(rng) * u(rng) * 1.2 * dataMs);
    const TDateTime s = kStart + from / 86400000.0, e = s + length / 86400000.0;
    QImage drawn, reference;
    {
      MutexLock lock(WorkspaceMutex);
      TAreaCurve& k = AreaCurves[1][1];
      k.Period = period;
      k.Shift = u(rng) < 0.3 ? static_cast<int32_t>(u(rng) * 6000 - 3000) : 0;
      TDisplaySignal& d = DisplaySignals[1];
      d.StartTime = kStart;
      d.Count = n;
      Samples[1] = values;
      Stamps[1] = stamps;
      // Automatic scaling, or a fixed range the curve may leave far behind.
      AutoScaleOn[1] = u(rng) < 0.6 ? 1 : 0;
      d.ShownMin = u(rng) * 2 - 1;
      d.ShownMax = d.ShownMin + std::pow(10.0, u(rng) * 4 - 3);
      EnableUPA = u(rng) < 0.15 ? 1 : 0;
      ResetAllCacheKeys();
      if (stamped) panel_->DrawStampedTrendArea(1, s, e);
      else panel_->DrawTrendArea(1, s, e);
      drawn = panel_->AreaPicture(1).copy();

      reference = QImage(drawn.size(), QImage::Format_RGB32);
      reference.fill(ColorFromColorRef(CurrentScheme().BackColour));
      Canvas c(&reference);
      c.SelectPen(d.Pen);
      c.SelectBrush(d.Brush);
      const YMapping m = MakeYMapping(d.ShownMax, d.ShownMin, AreaYFactor[1], kHeight, k.Shift);
      const double span = (e - s) * 86400000.0;
      const bool points = span < kPlotWidth * period / 5 || (!stamped && EnableUPA);
      if (stamped) PlainStamped(c, values, stamps, d.FirstVisible, d.LastVisible, s, e, span, m, points);
      else PlainEquidistant(c, values, d.FirstVisible, d.LastVisible, period, d.MsPerPixel, m, points);
    }
    int curvePixels = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = kPlotLeft; x < drawn.width(); ++x) curvePixels += drawn.pixel(x, y) == qRgb(200, 0, 0);
    if (curvePixels >= 100) ++drawnRounds;
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = kPlotLeft; x < drawn.width(); ++x)
        if (drawn.pixel(x, y) != reference.pixel(x, y)) {
          if (!differing++) {
            firstX = x;
            firstY = y;
          }
        }
    if (differing && std::getenv("ZYM_DUMP")) {
      drawn.scaled(drawn.size() * 3).save("/tmp/wt15_drawn.png");
      reference.scaled(reference.size() * 3).save("/tmp/wt15_ref.png");
    }
    ASSERT_EQ(differing, 0) << "round " << round << ": " << differing << " pixels differ, first at (" << firstX
                            << ", " << firstY << "), n " << n;
  }
  // Most windows show a good part of their curve: the comparison is not empty.
  EXPECT_GT(drawnRounds, 75);
}

// Curves with far more samples than columns are drawn from block extremes;
// the picture must stay the one of every sample. Spikes of one sample, NaN
// runs and flat stretches, at zoom levels from fewer samples than columns to
// thousands per column, over windows that start and end between samples.
class DecimatedDrawing : public ColumnRuleProperty {
 protected:
  // Draws [s, e] through the renderer and by the plain rule; the count of
  // differing pixels, with the first one in `where`.
  int Differences(const std::vector<float>& values, double period, TDateTime s, TDateTime e, std::string& where,
                  int& curvePixels) {
    QImage drawn, reference;
    {
      MutexLock lock(WorkspaceMutex);
      TDisplaySignal& d = DisplaySignals[1];
      TAreaCurve& k = AreaCurves[1][1];
      ResetAllCacheKeys();
      panel_->DrawTrendArea(1, s, e);
      drawn = panel_->AreaPicture(1).copy();
      reference = QImage(drawn.size(), QImage::Format_RGB32);
      reference.fill(ColorFromColorRef(CurrentScheme().BackColour));
      Canvas c(&reference);
      c.SelectPen(d.Pen);
      c.SelectBrush(d.Brush);
      const YMapping m = MakeYMapping(d.ShownMax, d.ShownMin, AreaYFactor[1], kHeight, k.Shift);
      PlainEquidistant(c, values, d.FirstVisible, d.LastVisible, period, d.MsPerPixel, m, false);
    }
    int differing = 0;
    curvePixels = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = kPlotLeft; x < drawn.width(); ++x) {
        curvePixels += drawn.pixel(x, y) == qRgb(200, 0, 0);
        if (drawn.pixel(x, y) != reference.pixel(x, y) && !differing++)
          where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    return differing;
  }
  void Show(const std::vector<float>& values, double period, double shownMin, double shownMax) {
    MutexLock lock(WorkspaceMutex);
    TAreaCurve& k = AreaCurves[1][1];
    k.Period = period;
    TDisplaySignal& d = DisplaySignals[1];
    d.StartTime = kStart;
    d.Count = static_cast<int32_t>(values.size());
    Samples[1] = values;
    NoteSamplesChanged();
    AutoScaleOn[1] = 0;
    d.ShownMin = shownMin;
    d.ShownMax = shownMax;
    EnableUPA = 0;
  }
};

// A slow wave with single-sample spikes up and down, some beyond the shown
// range, runs of NaN and a flat stretch.
std::vector<float> SpikedCurve(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = std::sin(i * 3e-5f) + 0.02f * u(rng);
  for (int s = 0; s < n / 5000 + 3; ++s) {
    const auto i = static_cast<std::size_t>(u(rng) * (n - 1));
    const float r = u(rng);
    v[i] = r < 0.4f ? 1.6f : r < 0.8f ? -1.7f : (r < 0.9f ? 40.0f : -std::numeric_limits<float>::infinity());
  }
  for (int s = 0; s < 4; ++s) {
    const auto i = static_cast<std::size_t>(u(rng) * (n - 1000));
    const std::size_t len = 1 + static_cast<std::size_t>(u(rng) * 700);
    std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(i), len, std::numeric_limits<float>::quiet_NaN());
  }
  // A run of NaN at a known place: windows that end inside it end on a
  // column whose pen stops where its extremes leave it.
  // Before it, wide noise: the extremes of a column lie rows apart, in any order.
  for (int i = n * 6 / 10 - 5000; i < n * 6 / 10; ++i) v[static_cast<std::size_t>(i)] = 3 * u(rng) - 1.5f;
  std::fill_n(v.begin() + n * 6 / 10, 500, std::numeric_limits<float>::quiet_NaN());
  const auto f = static_cast<std::size_t>(n / 3);
  std::fill_n(v.begin() + static_cast<std::ptrdiff_t>(f), std::min<std::size_t>(5000, n - f), 0.25f);
  return v;
}

TEST_F(DecimatedDrawing, EqualsDrawingEverySampleAtEveryZoom) {
  constexpr int n = 1000000;
  const double period = 1;  // ms
  const std::vector<float> values = SpikedCurve(n, 7);
  Show(values, period, -2, 2);
  // Windows in ms: the whole curve, thousands to a few samples per column,
  // fewer samples than columns; starts and ends off the sample instants.
  struct Window {
    double from, length;
  };
  const Window windows[] = {
      {0, n},           {-1000.5, n + 2000.0}, {12345.25, 600000.7}, {333333.3, 98765.4},
      {n / 3 - 100.5, 20000.25}, {250000.4, 40000.3}, {500000.5, 3001.3}, {700000.75, 150.5},  {999000.2, 999.6},
  };
  std::vector<Window> all(std::begin(windows), std::end(windows));
  // And random ones, from about one sample a column to the whole curve.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  for (double length = 40000; length < n * 0.6; length *= 1.25) all.push_back({600250.5 - length, length});
  for (int r = 0; r < 40; ++r) {
    const double length = 300 * std::pow(10.0, u(rng) * 3.6);
    all.push_back({u(rng) * (n - length), length});
  }
  int drawnWindows = 0;
  for (std::size_t r = 0; r < all.size(); ++r) {
    const Window& w = all[r];
    const TDateTime s = kStart + w.from / 86400000.0, e = s + w.length / 86400000.0;
    // Every other window scales itself to the samples it shows.
    const bool autoScale = r % 2 == 1;
    {
      MutexLock lock(WorkspaceMutex);
      AutoScaleOn[1] = autoScale;
      YAutoScaleTime = 1e12;
      DisplaySignals[1].ShownMin = -2;
      DisplaySignals[1].ShownMax = 2;
    }
    std::string where;
    int curvePixels = 0;
    const int differing = Differences(values, period, s, e, where, curvePixels);
    EXPECT_EQ(differing, 0) << "window from " << w.from << " ms, " << w.length << " ms: first at " << where;
    drawnWindows += curvePixels >= 100;
    if (!autoScale) continue;
    MutexLock lock(WorkspaceMutex);
    const TDisplaySignal& d = DisplaySignals[1];
    double mx = -3.4e38, mn = 3.4e38;
    for (int64_t i = std::max(d.FirstVisible, 0); i <= std::min<int64_t>(d.LastVisible, n - 1); ++i)
      if (!std::isnan(values[i])) {
        mx = std::max<double>(mx, values[i]);
        mn = std::min<double>(mn, values[i]);
      }
    EXPECT_EQ(d.ShownMax, mx) << "window from " << w.from << " ms";
    EXPECT_EQ(d.ShownMin, mn) << "window from " << w.from << " ms";
  }
  EXPECT_GE(drawnWindows, 40);  // the comparisons are not empty
}

TEST_F(DecimatedDrawing, SamplesChangedInPlaceAreDrawnAnew) {
  constexpr int n = 400000;
  std::vector<float> values = SpikedCurve(n, 11);
  Show(values, 1, -2, 2);
  const TDateTime s = kStart, e = s + n / 86400000.0;
  std::string where;
  int curvePixels = 0;
  ASSERT_EQ(Differences(values, 1, s, e, where, curvePixels), 0) << where;
  // A new spike in the same array, the way an editing command writes it.
  {
    MutexLock lock(WorkspaceMutex);
    Samples[1][123457] = 1.9f;
    NoteSamplesChanged();
  }
  values[123457] = 1.9f;
  EXPECT_EQ(Differences(values, 1, s, e, where, curvePixels), 0) << where;
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, ColumnRuleProperty, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("TimeStamped") : std::string("Equidistant");
                         });

}  // namespace
}  // namespace zym

// Report pictures of a graph area: the recorded and the online renderer at a
// report's size, checked at pixels and through the recording canvas.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "client/alarms/alarm_engine.h"
#include "client/reports/cylinder_evaluations.h"
#include "client/reports/ui/report_picture.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "reports_ui/reports_ui_fixture.h"

namespace zym {
namespace {

using testing::kSecond;
using testing::kStart;
constexpr int kWidth = 576;  // plot width 500
constexpr int kH = 200;
constexpr uint32_t kRed = RGB(255, 0, 0);

class Pictures : public testing::PictureWorkspace {
 protected:
  struct Written {
    int x, y;
    std::string text;
    QRect ink;
  };
  QImage Draw(TDateTime vs, TDateTime ve, bool marks, bool online = false) {
    QImage image(kWidth, kH + 13, QImage::Format_RGB32);
    image.fill(Qt::white);
    MutexLock lock(WorkspaceMutex);
    Canvas dc(&image);
    dc.SetTextRecorder([this](int x, int y, const QString& t, uint32_t, const Canvas::TextBox& box) {
      written.push_back({x, y, t.toStdString(), box.ink});
    });
    const int p = ReportPlotWidth(kWidth);
    EXPECT_EQ(p, 500);
    if (online) DrawAreaToDCOnline(1, dc, kWidth, vs, ve, kH, p, marks);
    else DrawAreaToDC(1, dc, kWidth, vs, ve, kH, p, marks);
    return image;
  }
  std::vector<Written> written;
};

TEST_F(Pictures, ZeroLengthWindowsDivideByNothing) {
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, {1, 2, 3, 4});
    TimeBase = 20;
  }
  Draw(kStart, kStart, false);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_DOUBLE_EQ(MsPerPixelView, 20.0);        // P x TimeBase over P
    EXPECT_DOUBLE_EQ(GridTimeStep, 500 * 20.0 * 100 / 500);
    Stamps[1] = {kStart, kStart + kSecond, kStart + 2 * kSecond, kStart + 3 * kSecond};
  }
  Draw(kStart, kStart, false, true);
  MutexLock lock(WorkspaceMutex);
  EXPECT_DOUBLE_EQ(MsPerPixelView, 1.0 / 500);  // 1 ms over P
  EXPECT_FALSE(DrawingBusy.load());
}

TEST_F(Pictures, AFlatCurveLiesAtTheBottomOfItsRange) {
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, std::vector<float>(100, 5.0f), kClassAnalog, 100);
  }
  const QImage img = Draw(kStart, kStart + 9.9 * kSecond, false);
  MutexLock lock(WorkspaceMutex);
  EXPECT_NEAR(DisplaySignals[1].ShownMax - DisplaySignals[1].ShownMin, 0.001, 1e-9);
  const int y = RoundPixel(kH - kH * (1 - 0.96) / 2);  // the range's bottom row
  for (int x : {80, 300, 560}) EXPECT_TRUE(Near(img, x, y, testing::kCurveRgb, 1)) << x;
}

TEST_F(Pictures, FewSamplesGetCircles) {
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, {0, 10, 0, 10, 0, 10, 0, 10, 0, 10});
  }
  // 10 samples, 1 s apart, in 500 px: one sample per 50 px.
  const QImage img = Draw(kStart, kStart + 9.5 * kSecond, false);
  MutexLock lock(WorkspaceMutex);
  const TDisplaySignal& d = DisplaySignals[1];
  const YMapping m = MakeYMapping(d.ShownMax, d.ShownMin, 0.96f, kH, 0);
  for (int i = 0; i < 10; ++i) {
    const int x = 76 + static_cast<int>(std::trunc(i * 1000 / d.MsPerPixel));
    const int y = m.Y(i % 2 ? 10.0f : 0.0f);
    // The circle's outline two pixels left of the sample, where no line runs.
    EXPECT_TRUE(Near(img, x - 2, y, testing::kCurveRgb, 0) || Near(img, x - 2, y - 1, testing::kCurveRgb, 0)) << i;
  }
}

TEST_F(Pictures, ATextCurveWritesOneTextPerChange) {
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, {1, 2, 3, 4, 5, 6});
    TAreaCurve& k = Curve(2, std::vector<float>(6, 0), kClassText);
    k.StrLen = 4;
    Texts[2].resize(6);
    const char* t[] = {"A", "A", "B", "B", "B", "A"};
    for (int i = 0; i < 6; ++i) Texts[2][static_cast<std::size_t>(i)] = t[i];
  }
  Draw(kStart, kStart + 5.5 * kSecond, false);
  MutexLock lock(WorkspaceMutex);
  const int top = BoolStripTop(1, 2, kH, 0);
  std::vector<std::string> strip;
  for (const Written& w : written)
    if (w.y == top) strip.push_back(w.text);
  EXPECT_EQ(strip, (std::vector<std::string>{"A   ", "B   ", "A   "}));
}

TEST_F(Pictures, MarksWithTheFlagCursorLinesWithout) {
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, std::vector<float>(11, 1.0f));
    for (int m = 1; m <= 4; ++m) StepMarkTimes[static_cast<std::size_t>(m)] = kStart + m * 2 * kSecond;
    CursorsOn = true;
    CursorTime1 = kStart + 1 * kSecond;
    CursorTime2 = kStart + 9 * kSecond;
  }
  const TDateTime ve = kStart + 10 * kSecond;
  const auto xAt = [](double s) { return static_cast<int>(std::trunc(76 + 500 * s / 10)); };
  const QImage marks = Draw(kStart, ve, true);
  // (The column of a time is truncated: a binary fraction may land one left.)
  for (int m = 1; m <= 4; ++m) EXPECT_TRUE(Near(marks, xAt(2.0 * m) - 1, 95, qRgb(255, 0, 0), 1)) << m;
  EXPECT_NE(marks.pixel(xAt(1), 100), qRgb(255, 0, 0));
  const QImage cursors = Draw(kStart, ve, false);
  for (double s : {1.0, 9.0}) {
    EXPECT_TRUE(Near(cursors, xAt(s) - 1, 95, qRgb(255, 0, 0), 1)) << s;
    EXPECT_TRUE(Near(cursors, xAt(s), 5, qRgb(255, 0, 0), 1)) << s;  // the small box at the top
  }
  EXPECT_NE(cursors.pixel(xAt(2), 100), qRgb(255, 0, 0));
  // Cursors off: nothing of them in a recorded picture; a mark far outside is not seen.
  {
    MutexLock lock(WorkspaceMutex);
    CursorsOn = false;
    StepMarkTimes[1] = kStart + 1e6;
    StepMarkTimes[2] = std::numeric_limits<double>::quiet_NaN();
  }
  const QImage none = Draw(kStart, ve, false);
  EXPECT_NE(none.pixel(xAt(1), 100), qRgb(255, 0, 0));
  const QImage far = Draw(kStart, ve, true);
  EXPECT_NE(far.pixel(76, 100), qRgb(255, 0, 0));
  EXPECT_TRUE(Near(far, xAt(6) - 1, 95, qRgb(255, 0, 0), 1));
  (void)kRed;
}

TEST_F(Pictures, LogicalCurvesAreLeftOutAndRangesAreAsOnScreen) {
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, kClassAnalog, 1000, RGB(0, 0, 200));
    TAreaCurve& logical = Curve(2, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    logical.Port = -1;
    NamesShown = 0;  // the legend would show its name in its colour
    DisplaySignals[2].FirstVisible = 77;
  }
  const TDateTime vs = kStart + 2.5 * kSecond, ve = kStart + 7.5 * kSecond;
  const QImage img = Draw(vs, ve, false);
  EXPECT_EQ(CountColour(img, testing::kCurveRgb), 0);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[2].FirstVisible, 77);
  EXPECT_EQ(DisplaySignals[1].FirstVisible, SampleIndexAtTime(1, 1, vs));
  EXPECT_EQ(DisplaySignals[1].LastVisible, SampleIndexAtTime(1, 1, ve));
  EXPECT_EQ(LastDrawnValue[1][1], Samples[1][static_cast<std::size_t>(DisplaySignals[1].LastVisible)]);
  EXPECT_EQ(AreaCurves[1][1].AutoScale, 0);
  EXPECT_DOUBLE_EQ(DisplaySignals[1].ShownMin, DisplaySignals[1].FirstVisible);
}

TEST_F(Pictures, OnlineSamplesReachTheAlarmCheck) {
  std::vector<std::tuple<int, int, TDateTime, float>> checked;
  SetReportAlarmCheck([&](int a, int c, TDateTime t, float v) { checked.emplace_back(a, c, t, v); });
  {
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = true;
    Curve(1, {1, 2, 3, 4, 5, 6});
    TAreaCurve& b = Curve(2, {0, 1, 0, 1, 0, 1}, kClassBool);
    (void)b;
    for (int si : {1, 2})
      for (int i = 0; i < 6; ++i) Stamps[static_cast<std::size_t>(si)].push_back(kStart + i * kSecond);
  }
  AlarmEnabled = 0;
  Draw(kStart + 0.5 * kSecond, kStart + 4.5 * kSecond, false, true);
  EXPECT_TRUE(checked.empty());
  AlarmEnabled = 1;
  Draw(kStart + 0.5 * kSecond, kStart + 4.5 * kSecond, false, true);
  AlarmEnabled = 0;
  SetReportAlarmCheck(nullptr);
  // The analog samples in [start, end): 2, 3, 4, 5; the Boolean curve is not checked.
  ASSERT_EQ(checked.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(std::get<1>(checked[i]), 1);
    EXPECT_EQ(std::get<3>(checked[i]), static_cast<float>(i + 2));
    EXPECT_DOUBLE_EQ(std::get<2>(checked[i]), kStart + static_cast<double>(i + 1) * kSecond);
  }
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[1].FirstVisible, 1);  // the first drawn index
  EXPECT_EQ(DisplaySignals[1].LastVisible, 4);
  EXPECT_EQ(LastDrawnValue[1][1], 5.0f);
  TimeStampedMode = false;
}

// The time row of a 10 s view in 500 px labels every 100 px (2 s); the
// first tick's offset puts the last labelled tick 30 px to 0 px before the
// plot's right end, where its label sticks out and is moved in. Every label
// stays under the plot, and no two come closer than two digits of the row's
// font (Arial 11): closer, two times read as one.
TEST_F(Pictures, TimeLabelsMovedInAtTheRightEndKeepTwoDigitsApart) {
  const int digits = QFontMetrics(CanvasFont("Arial", 11)).horizontalAdvance(QStringLiteral("00"));
  for (int lastTick : {470, 480, 490, 495, 498, 500}) {
    SCOPED_TRACE(lastTick);
    {
      MutexLock lock(WorkspaceMutex);
      Curve(1, std::vector<float>(11, 1.0f));
      FirstTickOffset = lastTick * 20.0 - 4 * 2000.0;  // 20 ms a pixel, a tick every 2000 ms
      DataStart = kStart;  // a recording is open: the row names times
      DataEnd = kStart + 10 * kSecond;
    }
    written.clear();
    Draw(kStart, kStart + 10 * kSecond, false);
    std::vector<QRect> row;
    for (const Written& w : written)
      if (w.y == kH) row.push_back(w.ink);
    ASSERT_GE(row.size(), 4u);
    std::sort(row.begin(), row.end(), [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    for (std::size_t i = 0; i < row.size(); ++i) {
      EXPECT_GE(row[i].left(), 76);
      EXPECT_LE(row[i].right(), 576);
      if (i > 0) EXPECT_GE(row[i].left() - row[i - 1].right() - 1, digits) << written.size();
    }
  }
}

TEST_F(Pictures, TheReportPictureHasTheReportsSize) {
  MutexLock lock(WorkspaceMutex);
  Curve(1, {1, 2, 3});
  ViewStart = kStart;
  ViewEnd = kStart + 3 * kSecond;
  const QImage img = ReportAreaPicture(1, 1050, 336, 323, false);
  EXPECT_EQ(img.size(), QSize(1050, 336));
  const std::string png = PngBytes(img);
  const QImage back = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
  EXPECT_EQ(back.size(), QSize(1050, 336));
}

}  // namespace
}  // namespace zym

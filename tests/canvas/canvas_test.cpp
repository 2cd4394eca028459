#include "client/canvas/canvas.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace zym {
namespace {

constexpr uint32_t kBlue = 0xFF0000;  // COLORREF 0x00BBGGRR

QImage White(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

bool IsWhite(const QImage& img, int x, int y) { return img.pixel(x, y) == qRgb(255, 255, 255); }

TEST(CanvasTest, ColorRefIsBlueGreenRed) {
  EXPECT_EQ(ColorFromColorRef(0x0000FF), QColor(255, 0, 0));
  EXPECT_EQ(ColorFromColorRef(0x00FF00), QColor(0, 255, 0));
  EXPECT_EQ(ColorFromColorRef(kBlue), QColor(0, 0, 255));
  EXPECT_EQ(ColorRefFromColor(QColor(1, 2, 3)), 0x030201u);
}

TEST(CanvasTest, PixelCoordRoundsHalfToEvenAndSaturates) {
  const struct {
    double v;
    int expected;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.49, 0}, {1e300, 100}, {-1e300, -100},
               {std::numeric_limits<double>::infinity(), 100}, {std::nan(""), -100}, {99.6, 100}};
  for (const auto& c : cases) EXPECT_EQ(PixelCoord(c.v, -100, 100), c.expected) << c.v;
  EXPECT_EQ(PixelCoord(1e12), 32767);
}

TEST(CanvasTest, LineLeavesOutItsEndPixel) {
  const struct {
    int x1, y1, x2, y2;
  } lines[] = {{2, 5, 10, 5}, {10, 5, 2, 5}, {5, 1, 5, 12}, {2, 2, 12, 12}, {2, 3, 15, 8}, {3, 3, 4, 3}};
  for (const auto& l : lines) {
    QImage img = White(20, 20);
    {
      Canvas c(&img);
      c.SetPen(PenStyle::Solid, 1, kBlue);
      c.Line(l.x1, l.y1, l.x2, l.y2);
    }
    EXPECT_FALSE(IsWhite(img, l.x1, l.y1)) << l.x1 << "," << l.y1;
    EXPECT_TRUE(IsWhite(img, l.x2, l.y2)) << l.x2 << "," << l.y2;
    // The pixel before the end along the major axis is drawn.
    if (l.y1 == l.y2) {
      EXPECT_FALSE(IsWhite(img, l.x2 + (l.x1 < l.x2 ? -1 : 1), l.y2));
    }
    // Nothing beyond the line's box.
    int drawn = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        if (!IsWhite(img, x, y)) {
          ++drawn;
          EXPECT_GE(x, std::min(l.x1, l.x2));
          EXPECT_LE(x, std::max(l.x1, l.x2));
        }
    EXPECT_EQ(drawn, std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1)));
  }
}

// A batch, and runs worked out ahead, set the pixels that one call per line
// sets: straight lines, single pixels and slopes, inside, across and beyond
// the picture's edges, in each picture format the trend and report pictures use.
TEST(CanvasTest, BatchedLinesSetThePixelsOfOneCallEach) {
  std::srand(11);
  const auto coord = [](int size) { return std::rand() % (size + 40) - 20; };
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(::testing::Message() << "format " << format << ", round " << round);
      const int w = 30 + round, h = 25 + round % 7;
      struct Step {
        bool move;
        int x, y;
      };
      std::vector<Step> steps;
      int x = coord(w), y = coord(h);
      steps.push_back({true, x, y});
      for (int i = 0; i < 60; ++i) {
        switch (std::rand() % 5) {
          case 0: y = coord(h); break;                         // along the column
          case 1: x = coord(w); break;                         // along the row
          case 2: x += std::rand() % 3 - 1; y += std::rand() % 3 - 1; break;  // a pixel or none
          case 3: x += 1; y = coord(h); break;                 // a steep join
          default: x = coord(w); y = coord(h); break;          // anywhere
        }
        steps.push_back({std::rand() % 11 == 0, x, y});
      }
      if (round % 4 == 0) steps.push_back({false, -40000, 32767});  // far outside
      QImage one(w, h, format), batch(w, h, format);
      one.fill(Qt::white);
      batch.fill(Qt::white);
      const uint32_t colour = static_cast<uint32_t>(std::rand()) & 0xFFFFFF;
      {
        Canvas c(&one);
        c.SetPen(PenStyle::Solid, 1, colour);
        for (const Step& s : steps) s.move ? c.MoveTo(s.x, s.y) : c.LineTo(s.x, s.y);
      }
      {
        Canvas c(&batch);
        c.SetPen(PenStyle::Solid, 1, colour);
        c.BeginLines();
        for (const Step& s : steps) s.move ? c.MoveTo(s.x, s.y) : c.LineTo(s.x, s.y);
        c.EndLines();
      }
      ASSERT_EQ(one, batch);
      // The same path worked out ahead as runs.
      QImage runs(w, h, format);
      runs.fill(Qt::white);
      {
        ThinPath path;
        for (const Step& s : steps) s.move ? path.MoveTo(s.x, s.y) : path.LineTo(s.x, s.y);
        path.Finish();
        Canvas c(&runs);
        c.SetPen(PenStyle::Solid, 1, colour);
        c.DrawThinRuns(path.Runs());
      }
      ASSERT_EQ(one, runs);
    }
  }
}

TEST(CanvasTest, RectanglesLeaveOutRightAndBottom) {
  QImage img = White(20, 20);
  {
    Canvas c(&img);
    c.FillRect(2, 3, 6, 8, kBlue);
  }
  EXPECT_FALSE(IsWhite(img, 2, 3));
  EXPECT_FALSE(IsWhite(img, 5, 7));
  EXPECT_TRUE(IsWhite(img, 6, 7));
  EXPECT_TRUE(IsWhite(img, 5, 8));

  img = White(20, 20);
  {
    Canvas c(&img);
    c.SetPen(PenStyle::Solid, 1, 0);
    c.SetBrush(kBlue);
    c.Rectangle(2, 3, 10, 9);
  }
  EXPECT_EQ(img.pixel(2, 3), qRgb(0, 0, 0));   // outline
  EXPECT_EQ(img.pixel(9, 8), qRgb(0, 0, 0));   // last outline pixel inside
  EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 255)); // inside
  EXPECT_TRUE(IsWhite(img, 10, 8));
  EXPECT_TRUE(IsWhite(img, 9, 9));
}

TEST(CanvasTest, PensComeFromTheirHandles) {
  const uint32_t pen = CreatePen(PenStyle::Solid, 1, 0x0000FF);
  QImage img = White(10, 10);
  {
    Canvas c(&img);
    c.SelectPen(pen);
    c.Line(0, 4, 9, 4);
    c.SelectPen(0);  // a bad handle keeps the pen
    c.Line(0, 6, 9, 6);
  }
  EXPECT_EQ(img.pixel(3, 4), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(3, 6), qRgb(255, 0, 0));
  DeletePenBrush(pen);
}

TEST(CanvasTest, OpaqueTextFillsItsCellFromTheTop) {
  int argc = 1;
  char name[] = "canvas_test";
  char* argv[] = {name, nullptr};
  static QGuiApplication* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
  (void)app;
  const QFont font = CanvasFont("Arial", 14);
  for (BkMode mode : {BkMode::Opaque, BkMode::Transparent}) {
    QImage img = White(100, 40);
    int h = 0;
    {
      Canvas c(&img);
      c.SelectFont(font);
      c.SetBkMode(mode);
      c.SetBkColor(kBlue);
      c.SetTextColor(0);
      c.TextOut(10, 5, "Wg");
      h = c.TextHeight();
    }
    // The background of the cell's corners (never the glyphs' pixels).
    const bool filled = img.pixel(10, 5) == qRgb(0, 0, 255);
    EXPECT_EQ(filled, mode == BkMode::Opaque);
    EXPECT_TRUE(IsWhite(img, 10, 4));
    EXPECT_TRUE(IsWhite(img, 10, 5 + h));
    if (mode == BkMode::Opaque) {
      EXPECT_EQ(img.pixel(10, 5 + h - 1), qRgb(0, 0, 255));
    }
  }
}

// On a picture of two device pixels per logical pixel a solid 1-px line, a
// run and a single pixel cover the 2 x 2 device pixels of every logical pixel
// they cover at ratio 1, and only those, in the pen's colour alone (no
// smoothing); a rectangle's outline the same. The canvas's bounds stay in
// logical pixels.
TEST(CanvasTest, ThinSolidLinesCoverWholeLogicalPixelsOnAFinerPicture) {
  const struct {
    const char* what;
    std::function<void(Canvas&)> draw;
  } cases[] = {
      {"across", [](Canvas& c) { c.Line(2, 5, 12, 5); }},
      {"down", [](Canvas& c) { c.Line(7, 1, 7, 13); }},
      {"one pixel", [](Canvas& c) { c.Line(4, 4, 5, 4); }},
      {"runs", [](Canvas& c) { c.DrawThinRuns({{1, 2, 1, 9}, {2, 9, 8, 9}, {9, 3, 9, 3}, {10, 3, 10, 12}}); }},
      {"batch", [](Canvas& c) {
         c.BeginLines();
         c.Line(1, 1, 14, 1);
         c.Line(3, 12, 3, 4);
         c.EndLines();
       }},
      {"outline", [](Canvas& c) { c.Rectangle(2, 3, 11, 12); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    QImage coarse = White(16, 16);
    {
      Canvas c(&coarse);
      c.SetPen(PenStyle::Solid, 1, kBlue);
      k.draw(c);
    }
    QImage fine = MakePicture(16, 16, QImage::Format_RGB32, 2.0);
    ASSERT_EQ(fine.size(), QSize(32, 32));
    fine.fill(Qt::white);
    {
      Canvas c(&fine);
      EXPECT_EQ(c.Bounds(), QRect(0, 0, 16, 16));
      c.SetPen(PenStyle::Solid, 1, kBlue);
      k.draw(c);
    }
    int differ = 0, other = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const QRgb p = fine.pixel(x, y);
        if (p != qRgb(255, 255, 255) && p != qRgb(0, 0, 255)) ++other;
        if (p != coarse.pixel(x / 2, y / 2)) ++differ;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(other, 0);
  }
}

}  // namespace
}  // namespace zym

/*
 * Paints tracking pictures into images and probes single pixels against the colours they should
 * have. Most tests fill a TrackingPicture by hand and give it to PaintTrackingSurface; the circle
 * test lets a TrackingPass write the picture from a model and a signal lookup. The last test takes
 * the whole path: a layout file is opened in the form, a pass is built from the form's layout, its
 * picture is applied, and the viewport is grabbed. A picture only counts for the layout generation
 * it was made for.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>
#include <fstream>

#include "client/meters/meter_model.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/tracking_surface.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "meters_ui/meters_ui_suite.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

class TrackingSurface : public MetersUiSuite {
 protected:
  // Each test gets its own directory, and TearDown removes it with all that was written there.
  void SetUp() override { dir_ = testing_support::MakeTempDir("zym-tracking-ui-"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// Gives the pixel as a colour number with red in the low byte, so 0x0000FF in these tests is red
// and 0x00FF00 green.
uint32_t At(const QImage& img, int x, int y) { return ColorRefFromColor(img.pixelColor(x, y)); }

TEST_F(TrackingSurface, BarPanelAndText) {
  TrackingPicture p;
  // The far ends are left out: columns 250 to 349 and rows 134 to 136 are painted, 350 and 137 are
  // not.
  p.AddBar(350, 250, 134, 137, 0x0000FF);  // either order
  // Unlike the bar, the panel includes its far corner: column 60 and row 30 still belong to it, 61
  // does not.
  p.AddPanel(10, 10, 60, 30);
  p.AddText(100, 40, 0, "WWW");
  const QImage img = PaintTrackingSurface(p, QSize(400, 200));
  ASSERT_FALSE(img.isNull());
  const struct {
    const char* what;
    int x, y;
    uint32_t want;
  } cases[] = {
      {"bar first column", 250, 134, 0x0000FF},
      {"bar last column, last row", 349, 136, 0x0000FF},
      {"column after the bar", 350, 134, kTrackingBackground},
      {"row after the bar", 250, 137, kTrackingBackground},
      {"fill", 0, 199, kTrackingBackground},
      {"panel top-left: light", 10, 10, kPanelLight},
      {"panel light right edge", 59, 15, kPanelLight},
      {"panel light bottom edge", 15, 29, kPanelLight},
      {"panel dark right edge", 60, 15, kPanelDark},
      {"panel dark bottom edge", 15, 30, kPanelDark},
      {"panel dark corner", 60, 30, kPanelDark},
      {"beyond the panel", 61, 30, kTrackingBackground},
      {"panel inner dark top", 15, 11, kPanelDark},
      {"panel face", 12, 12, kPanelFace},
      {"panel face last pixel", 57, 27, kPanelFace},
  };
  for (const auto& c : cases) EXPECT_EQ(At(img, c.x, c.y), c.want) << c.what;
  // The text's cell starts at its top: ink in the 14 rows from 40, none above.
  bool inkAbove = false, inkInside = false;
  for (int x = 100; x < 140; ++x) {
    // Any departure from the background counts here, so even a faint smoothed edge above the cell
    // fails the test.
    for (int y = 30; y < 40; ++y) inkAbove = inkAbove || At(img, x, y) != kTrackingBackground;
    // Inside the cell only full black counts as ink, which a smoothed edge pixel alone would not
    // give.
    for (int y = 40; y < 54; ++y) inkInside = inkInside || At(img, x, y) == 0;
  }
  EXPECT_FALSE(inkAbove);
  EXPECT_TRUE(inkInside);
}

TEST_F(TrackingSurface, TextsLookAsTheCanvasWritesThem) {
  // Pairs such as AV, To and Ty would show a difference in kerning, and g, j and q one in the
  // baseline.
  const char* texts[] = {"0.00", "-1234.57", "Zone 7", "2622040000", "ff00", "WMW|gjq", "AVATAR To Ty"};
  for (const char* t : texts) {
    TrackingPicture p;
    p.AddText(3, 5, 0x0000FF, t);
    const QImage ours = PaintTrackingSurface(p, QSize(200, 30));
    QImage want(200, 30, QImage::Format_RGB32);
    {
      // The canvas lives in its own block, so that it is finished with the image before the pixels
      // are compared.
      Canvas dc(&want);
      // A new QImage holds undefined pixels; without this fill the comparison would read garbage
      // wherever no text falls.
      dc.FillRect(0, 0, 200, 30, kTrackingBackground);
      dc.SelectFont(TrackingSurfaceFont());
      dc.SetBkMode(BkMode::Transparent);
      dc.SetTextColor(0x0000FF);
      dc.TextOut(3, 5, QString::fromLatin1(t));
    }
    int diff = 0;
    QRect where;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 200; ++x)
        if (ours.pixel(x, y) != want.pixel(x, y)) {
          // Differences are counted and their rectangle is grown, so a mismatch gives one message
          // with its place instead of thousands.
          ++diff;
          where |= QRect(x, y, 1, 1);
        }
    EXPECT_EQ(diff, 0) << t << " differs at " << where.x() << "," << where.y() << " " << where.width() << "x"
                       << where.height();
  }
}

TEST_F(TrackingSurface, FarCoordinatesDrawWhatShows) {
  TrackingPicture p;
  // The bar's width is 4294967295, more than an int holds, so the ends have to be cut to the image
  // before they are subtracted. The lowest int is written as a difference because 2147483648 does
  // not fit an int literal.
  p.AddBar(-2147483647 - 1, 2147483647, 5, 8, 0x00FF00);
  // Both side edges lie far outside, so only the horizontal edges show: light in row 20, dark in
  // row 21, then the face.
  p.AddPanel(-2147483647, 20, 2147483647, 40);
  p.AddText(2147483647, 2147483647, 0, "x");
  // The first line crosses the whole image in row 45; the second runs up a column far to the right
  // and shows nothing.
  p.AddLines({{-2147483647 - 1, 45}, {2147483647, 45}, {2147483647, -2147483647 - 1}}, 0x0000FF);
  p.AddLines({{-2147483647 - 1, -2147483647 - 1}, {-5, -5}}, 0x0000FF);  // wholly off the image
  const QImage img = PaintTrackingSurface(p, QSize(50, 50));
  EXPECT_EQ(At(img, 0, 5), 0x00FF00u);
  EXPECT_EQ(At(img, 49, 7), 0x00FF00u);
  EXPECT_EQ(At(img, 25, 20), kPanelLight);
  EXPECT_EQ(At(img, 25, 21), kPanelDark);
  EXPECT_EQ(At(img, 25, 30), kPanelFace);
  EXPECT_EQ(At(img, 0, 45), 0x0000FFu);
  EXPECT_EQ(At(img, 49, 45), 0x0000FFu);
}

TEST_F(TrackingSurface, LinesLeaveOutTheirEndPoint) {
  TrackingPicture p;
  // The corner (20, 10) is the excluded end of the first line and the included start of the
  // second, so it is painted; (20, 20) starts no line and stays background.
  p.AddLines({{10, 10}, {20, 10}, {20, 20}}, 0x0000FF);
  const QImage img = PaintTrackingSurface(p, QSize(40, 40));
  const struct {
    int x, y;
    uint32_t want;
  } cases[] = {
      {10, 10, 0x0000FF}, {19, 10, 0x0000FF}, {20, 10, 0x0000FF},  // the second line's start
      {20, 19, 0x0000FF}, {20, 20, kTrackingBackground},           // the last end point
      {9, 10, kTrackingBackground}, {21, 10, kTrackingBackground},
  };
  for (const auto& c : cases) EXPECT_EQ(At(img, c.x, c.y), c.want) << c.x << "," << c.y;
}

// CircleB through a whole pass: its outline in TruePen's colour above 0.1,
// FalsePen's at or below; outline only, its name in black below the centre.
TEST_F(TrackingSurface, CircleBOutlineFollowsItsSignal) {
  MeterModel model;
  TTraceCircle c;
  c.Main.ConnectionNo = 1;
  c.Main.Channel = 3;
  c.TrueColor = 0x0000FF;
  c.FalseColor = 0x00FF00;
  c.CenterPos = 10;
  c.PixelsPerUnit = 2;
  c.WholeLeft = 100;  // centre column 120, from 109 to 130: radius 10, centre (119, 70)
  c.Top = 50;
  c.Width = 21;
  c.Height = 40;
  c.DeviceName = "Shear";
  model.PlaceCircle(CircleB, 0, c);
  TrackingPass pass(TakeTrackingLayout(model, true));
  const struct {
    double value;
    // The limit itself belongs to FalsePen, since only values above 0.1 take TruePen. The extremes
    // -3 and 1e9 change the colour at most, never the place of the circle.
    uint32_t pen;
  } cases[] = {{0.2, 0x0000FF}, {0.1, 0x00FF00}, {0, 0x00FF00}, {-3, 0x00FF00}, {1e9, 0x0000FF}};
  for (const auto& k : cases) {
    TrackingPicture p;
    // Any other connection or channel reads 0, which selects FalsePen, so a lookup with the wrong
    // address fails the cases 0.2 and 1e9.
    pass.Refresh([&](int16_t con, int32_t ch) { return con == 1 && ch == 3 ? k.value : 0.0; }, p);
    const QImage img = PaintTrackingSurface(p, QSize(200, 120));
    SCOPED_TRACE(k.value);
    // Angles start straight below the centre and run through the right side: 0 degrees is (119, 70
    // + 10), 90 degrees is (119 + 10, 70).
    EXPECT_EQ(At(img, 119, 80), k.pen);  // the first point
    EXPECT_EQ(At(img, 129, 70), k.pen);  // at 90 degrees
    EXPECT_EQ(At(img, 109, 70), k.pen);  // at 270 degrees
    EXPECT_EQ(At(img, 119, 60), k.pen);  // at 180 degrees
    EXPECT_EQ(At(img, 119, 75), kTrackingBackground);  // inside: no fill
    EXPECT_EQ(At(img, 107, 70), kTrackingBackground);  // outside
    EXPECT_EQ(At(img, 119, 58), kTrackingBackground);
    bool nameInk = false;
    // Neither pen is black, so a pixel of value 0 can only come from the name.
    for (int x = 116; x < 150; ++x)
      for (int y = 62; y < 76; ++y) nameInk = nameInk || At(img, x, y) == 0;
    EXPECT_TRUE(nameInk);
  }
}

TEST_F(TrackingSurface, FormShowsThePictureOverTheBackgroundAtTheVisibleCorner) {
  // A red background picture beside the layout.
  QImage red(16, 16, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  // The picture shares the layout's base name, l, and its directory; that is how the form finds
  // it.
  ASSERT_TRUE(red.save(QString::fromStdString((dir_ / "l.bmp").string()), "BMP"));
  const std::string path = (dir_ / "l.dmc").string();
  // The unnamed stream closes at the end of this statement, so the file is complete before it is
  // opened below. The label at (3000, 3000) makes the canvas larger than the viewport, without
  // which there would be nothing to scroll. The zone is 10 units of 10 pixels, hence 100 wide.
  std::ofstream(path, std::ios::binary) << "[Number]\nRMTraceB=1\nLabelA=1\n[LabelA0]\nLeft=3000\nTop=3000\n"
                                           "[RMTraceB0]\nZoneNum=1\nZoneWidth=10\nWholeLeft=0\nWholeRight=100\n"
                                           "WholeRightPos=10\nTrueColor=255\nTop=20\n";
  TDigitalMetersForm form;
  form.LayoutSearched = true;
  ASSERT_TRUE(DigitalMetersOpen(form.Screen(), form, path));
  ASSERT_TRUE(form.Screen().BTrackingPresent);
  form.resize(400, 300);
  form.show();
  // Delivers the pending resize and layout events, so that the viewport has its final size before
  // it is grabbed or measured.
  QApplication::processEvents();
  auto shot = [&] { return form.ScrollArea()->viewport()->grab().toImage(); };
  EXPECT_EQ(At(shot(), 5, 5), 0x0000FFu);  // the picture until the first refresh

  TrackingPicture stale;
  // One generation off is enough for the picture to be refused; no surface image comes into being.
  stale.Generation = form.Screen().Meters.Generation() + 1;
  form.ApplyTrackingPicture(stale);
  EXPECT_TRUE(form.TrackingSurfaceImage().isNull());

  TrackingPass pass(form.TrackingLayoutOfScreen());
  TrackingPicture p;
  pass.Refresh([](int16_t, int32_t) { return 0.0; }, p);
  form.ApplyTrackingPicture(p);
  ASSERT_FALSE(form.TrackingSurfaceImage().isNull());
  // The surface covers the visible part only, not the canvas of more than 3000 pixels.
  EXPECT_EQ(form.TrackingSurfaceImage().size(), form.ScrollArea()->viewport()->size());
  QImage img = shot();
  EXPECT_EQ(At(img, 5, 5), kTrackingBackground);  // the fill hides the picture
  // The zone's panel from (0, 107) to (100, 122): its light corner.
  EXPECT_EQ(At(img, 0, 107), kPanelLight);

  // Scrolled: the surface stays where it was on the screen.
  form.ScrollArea()->verticalScrollBar()->setValue(50);
  form.ScrollArea()->horizontalScrollBar()->setValue(30);
  // Lets the scrolling take effect first; the probes below use the same viewport coordinates as
  // before it.
  QApplication::processEvents();
  img = shot();
  EXPECT_EQ(At(img, 0, 107), kPanelLight);
  EXPECT_EQ(At(img, 5, 5), kTrackingBackground);

  // A load without B kinds leaves nothing of the surface.
  std::ofstream(path, std::ios::binary) << "[Number]\nLabelA=1\n";
  ASSERT_TRUE(DigitalMetersOpen(form.Screen(), form, path));
  EXPECT_TRUE(form.TrackingSurfaceImage().isNull());
  // The picture of the earlier layout arrives late here and must not bring the surface back.
  form.ApplyTrackingPicture(p);
  EXPECT_TRUE(form.TrackingSurfaceImage().isNull());
}

}  // namespace
}  // namespace zym

// gatherd's status window, offscreen: its size, the lamps between paints and
// the heading's colour, fed by the status thread's cadence.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "gatherd/status_picture.h"
#include "gatherd/texts.h"
#include "gatherd/ui/status_window.h"

namespace zym::gatherd {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_gatherd_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

Rgb Pixel(const QImage& image, int x, int y) {
  const QColor c = image.pixelColor(x, y);
  return Rgb{static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())};
}

class StatusWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    SetTextLanguage(0);
  }
  // Five passes of the status thread: the last one paints.
  StatusPicture NextPicture(int connections) {
    StatusPicture picture;
    for (int n = 1; n < kPassesPerPaint; ++n) EXPECT_FALSE(cadence_.Pass(alive_, connections, picture));
    EXPECT_TRUE(cadence_.Pass(alive_, connections, picture));
    picture.Phase = StatusPhase::Serving;  // as the service marks it once it serves
    return picture;
  }
  QImage Paint(StatusWindow& window, const StatusPicture& picture) {
    window.ShowPicture(picture);
    QImage image(window.size(), QImage::Format_RGB32);
    window.render(&image);
    return image;
  }
  // The middle of lamp j, inside its pen.
  static Rgb Lamp(const QImage& image, int connections, int j) {
    const PixelRect r = ComputeStatusGeometry(connections).Lamp(j);
    return Pixel(image, (r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
  }

  AliveCounters alive_;
  StatusCadence cadence_;
};

TEST_F(StatusWindowTest, SeventeenConnectionsTwoRowsOfLamps) {
  StatusWindow window;
  for (int i = 1; i <= 17; ++i) alive_.value[i] = 10;
  alive_.value[2] = 0;
  std::vector<Rgb> first, second;
  for (int paint = 0; paint < 4; ++paint) {
    const QImage image = Paint(window, NextPicture(17));
    ASSERT_EQ(window.width(), 560);
    ASSERT_EQ(window.height(), 230);
    first.push_back(Lamp(image, 17, 1));
    second.push_back(Lamp(image, 17, 2));
    for (int j = 18; j <= 32; ++j) EXPECT_EQ(Lamp(image, 17, j), kWindowGrey) << j;
    // The pen and the grid: lamp 17 starts the second row at (80, 45).
    EXPECT_EQ(Pixel(image, 80, 45), kLampPen);
    EXPECT_EQ(Pixel(image, 99, 64), kLampPen);
    EXPECT_EQ(Pixel(image, 100, 64), kWindowGrey) << "the right edge is left out";
    // The etched frame: dark at the left and top, light at the right and bottom.
    EXPECT_EQ(Pixel(image, 40, 120), kEtchDark);
    EXPECT_EQ(Pixel(image, 300, 80), kEtchDark);
    EXPECT_EQ(Pixel(image, 520, 120), kEtchLight);
    EXPECT_EQ(Pixel(image, 300, 160), kEtchLight);
  }
  // Blink 1, 2, 3, 4: grey on odd, green on even.
  EXPECT_EQ(first, (std::vector<Rgb>{kWindowGrey, kLampGreen, kWindowGrey, kLampGreen}));
  EXPECT_EQ(second, (std::vector<Rgb>(4, kWindowGrey))) << "a silent connection stays grey";
  EXPECT_FALSE(window.headingGreen());
}

TEST_F(StatusWindowTest, HeadingIsGreenOnlyWhileEveryCounterIsAboveZero) {
  StatusWindow window;
  struct Case {
    std::vector<int32_t> counters;  // connections 1..n
    bool green;
  };
  const Case cases[] = {
      {{1, 10, 5}, true}, {{1, 0, 5}, false}, {{-1, 10, 5}, false}, {{10}, true}, {{}, true},
  };
  for (const Case& c : cases) {
    // Counters beyond the connection count stay 0 and do not matter.
    for (auto& v : alive_.value) v = 0;
    for (std::size_t i = 0; i < c.counters.size(); ++i) alive_.value[i + 1] = c.counters[i];
    const int n = static_cast<int>(c.counters.size());
    Paint(window, NextPicture(n));
    EXPECT_EQ(window.headingGreen(), c.green) << n;
    EXPECT_EQ(HeadingColour(window.picture()), c.green ? kHeadingGreen : kHeadingGrey);
    EXPECT_EQ(window.height(), 25 * ComputeStatusGeometry(n).Rows + 180);
  }
}

// Before a configuration is served, and after a start-up that served none,
// the heading never says that data is gathering.
TEST_F(StatusWindowTest, HeadingSpeaksOfGatheringOnlyWhileServing) {
  struct Case {
    int language;
    StatusPhase phase;
    const char* heading;
  };
  for (const Case& c : {Case{0, StatusPhase::Starting, "Starting..."}, Case{0, StatusPhase::Ended, "Not gathering"},
                        Case{0, StatusPhase::Serving, "All data is gathering..."},
                        Case{1, StatusPhase::Starting, "正在启动..."}, Case{1, StatusPhase::Ended, "未在采集"},
                        Case{1, StatusPhase::Serving, "所有数据正在采集..."}}) {
    SetTextLanguage(c.language);
    StatusWindow window;
    StatusPicture picture;
    picture.Phase = c.phase;
    const QImage image = Paint(window, picture);
    EXPECT_EQ(window.headingText(), QString::fromUtf8(c.heading));
    EXPECT_EQ(window.headingGreen(), c.phase == StatusPhase::Serving);
    // No pixel of the heading is green unless it serves.
    const StatusGeometry g = ComputeStatusGeometry(0);
    bool green = false;
    for (int y = g.HeadingY(); y < g.HeadingY() + 46; ++y)
      for (int x = 0; x < image.width(); ++x) green = green || Pixel(image, x, y) == kHeadingGreen;
    EXPECT_EQ(green, c.phase == StatusPhase::Serving) << c.heading;
  }
  // A window just made has no picture yet: it is starting.
  StatusWindow fresh;
  EXPECT_EQ(fresh.headingText(), QString::fromUtf8("正在启动..."));
  SetTextLanguage(0);
}

// A connection that is not served is red and steady, one whose items the PLC
// all refuses is amber where a gathering one is green; below the frame one
// line names each, and the window grows to hold them.
TEST_F(StatusWindowTest, UnservedAndRefusedConnectionsHaveLampsAndLinesOfTheirOwn) {
  StatusWindow window;
  for (int i = 1; i <= 3; ++i) alive_.value[i] = 10;
  alive_.unserved[2] = true;
  alive_.itemsRefused[3] = true;
  const std::string longNote(140, 'x');
  std::vector<Rgb> lamp2, lamp3;
  for (int paint = 0; paint < 2; ++paint) {
    StatusPicture picture = NextPicture(3);
    picture.Notes = {"Connection 2 (port 5001) is not served: frame of 32,770 bytes over 32,767.", longNote};
    const QImage image = Paint(window, picture);
    const StatusGeometry g = ComputeStatusGeometry(3, 2, window.width());
    for (auto [j, seen] : {std::pair{2, &lamp2}, std::pair{3, &lamp3}}) {
      const PixelRect r = g.Lamp(j);
      seen->push_back(Pixel(image, (r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2));
    }
    EXPECT_FALSE(window.headingGreen());
    EXPECT_EQ(window.height(), 25 + 180 + 2 * kNoteLineHeight + 10);
    EXPECT_GT(window.width(), 560) << "the long line widens the window";
    // Each line is drawn: dark pixels on its row.
    for (int k = 0; k < 2; ++k) {
      int dark = 0;
      for (int y = g.NoteY(k); y < g.NoteY(k) + kNoteLineHeight; ++y)
        for (int x = 0; x < image.width(); ++x) dark += Pixel(image, x, y).g < 100;
      EXPECT_GT(dark, 20) << k;
    }
  }
  EXPECT_EQ(lamp2, (std::vector<Rgb>{kLampRed, kLampRed}));
  EXPECT_EQ(lamp3, (std::vector<Rgb>{kWindowGrey, kLampAmber}));
}

TEST(StatusGeometry, Table) {
  struct Case {
    int connections, lamps, rows, height;
  };
  for (const Case c : {Case{0, 0, 0, 180}, Case{1, 16, 1, 205}, Case{16, 16, 1, 205}, Case{17, 32, 2, 230},
                       Case{100, 112, 7, 355}}) {
    const StatusGeometry g = ComputeStatusGeometry(c.connections);
    EXPECT_EQ(g.LampCount, c.lamps) << c.connections;
    EXPECT_EQ(g.Rows, c.rows) << c.connections;
    EXPECT_EQ(g.ClientHeight, c.height) << c.connections;
    EXPECT_EQ(g.Left, 80);
  }
  const StatusGeometry g = ComputeStatusGeometry(17);
  const PixelRect last = g.Lamp(32);
  EXPECT_EQ(last.x1, 80 + 25 * 15);
  EXPECT_EQ(last.y1, 45);
  EXPECT_EQ(last.x2, last.x1 + 20);
  // Lamps beyond index 100 are grey whatever the picture says.
  StatusPicture p;
  p.ConnectionCount = 112;
  p.Blink = 2;
  p.Alive.fill(true);
  EXPECT_EQ(LampColour(p, 100), kLampGreen);
  EXPECT_EQ(LampColour(p, 101), kWindowGrey);
}

}  // namespace
}  // namespace zym::gatherd

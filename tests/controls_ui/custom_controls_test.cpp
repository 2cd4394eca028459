/*
 * Checks the glass and the colour button by the pixels they produce. The glass tests lay a TGlass
 * over a parent with a known pattern and compare Compose with GlassPixel or with the pattern
 * itself. The button tests show a window with two buttons, move the focus or change the state,
 * then grab the button and read chosen pixels. Both fixtures create the shared application first,
 * because no widget can exist without it.
 */
#include "client/controls/ui/custom_controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QtTest/QTest>

#include <memory>

namespace zym {
namespace {

// Built on the first call and never deleted, so it outlives the widgets of all the tests.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_controls_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A parent that paints four distinct pixels in each 2 x 2 block.
class Checkered : public QWidget {
 public:
  static constexpr QRgb kColours[4] = {0xFF123456u, 0xFF00FF00u, 0xFFA5A5A5u, 0xFFFFFFFFu};
  Checkered() { resize(40, 40); }
  // The index is row parity times 2 plus column parity: (3, 5) gives 1 * 2 + 1 = 3, the white
  // pixel.
  static QRgb At(int x, int y) { return kColours[(y % 2) * 2 + (x % 2)]; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) {
        p.setPen(QColor::fromRgb(At(x, y)));
        p.drawPoint(x, y);
      }
  }
};

class GlassTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

TEST_F(GlassTest, EveryStyleCombinesTheParentsPainting) {
  Checkered parent;
  TGlass glass(&parent);
  glass.setGeometry(3, 5, 2, 2);  // odd x: the pattern is taken from the glass's own place
  for (int s = 0; s < kGlassStyleCount; ++s) {
    const auto style = static_cast<TGlassStyle>(s);
    for (QColor colour : {QColor(Qt::white), QColor(60, 90, 240)}) {
      glass.SetStyle(style);
      glass.SetColor(colour);
      const QImage img = glass.Compose();
      ASSERT_EQ(img.size(), QSize(2, 2));
      // Image pixel (0, 0) belongs to parent pixel (3, 5), colour 3. A glass that read from the
      // parent's corner would get colour 0 and fail.
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
          EXPECT_EQ(img.pixel(x, y), GlassPixel(style, Checkered::At(3 + x, 5 + y), colour.rgb()))
              << "style " << s << " at " << x << "," << y;
    }
  }
}

TEST_F(GlassTest, DefaultIsSrcAndWithWhiteSoTheBackgroundShows) {
  Checkered parent;
  TGlass glass(&parent);
  EXPECT_EQ(glass.size(), QSize(100, 100));
  EXPECT_EQ(glass.Style(), TGlassStyle::gsSrcAnd);
  EXPECT_EQ(glass.Color(), QColor(Qt::white));
  glass.setGeometry(0, 0, 4, 4);
  const QImage img = glass.Compose();
  // ANDing with white changes no bit, so the parent's pattern must come through exactly.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(img.pixel(x, y), Checkered::At(x, y));
}

TEST_F(GlassTest, UnchangedValuesRequestNoRepaint) {
  TGlass glass;
  glass.SetStyle(TGlassStyle::gsSrcAnd);
  glass.SetColor(Qt::white);
  glass.SetCtl3D(false);
  // The three calls above set the values a new glass already has, so none may count as a change.
  EXPECT_EQ(glass.RepaintRequests(), 0);
  glass.SetStyle(TGlassStyle::gsSrcCopy);
  glass.SetColor(Qt::red);
  EXPECT_EQ(glass.RepaintRequests(), 2);
  glass.SetStyle(TGlassStyle::gsSrcCopy);
  glass.SetColor(Qt::red);
  // Repeating the same two values leaves the count at 2.
  EXPECT_EQ(glass.RepaintRequests(), 2);
}

TEST_F(GlassTest, Ctl3DDrawsARaisedInnerEdgeAndOnPaintFollowsThePaint) {
  Checkered parent;
  TGlass glass(&parent);
  glass.setGeometry(0, 0, 10, 8);
  glass.SetStyle(TGlassStyle::gsBlackness);
  glass.SetCtl3D(true);
  const QImage img = glass.Compose();
  // The top left corner is light and the bottom right one dark; the middle keeps the style's
  // black, so the edge doesn't spread inwards.
  EXPECT_EQ(img.pixel(0, 0), kBtnHighlightColour.rgb());
  EXPECT_EQ(img.pixel(9, 7), kBtnShadowColour.rgb());
  EXPECT_EQ(img.pixel(5, 4), 0xFF000000u);
  int painted = 0;
  glass.OnPaint = [&] { ++painted; };
  glass.grab();
  // At least one, since the number of paints Qt makes for a grab isn't pinned.
  EXPECT_GE(painted, 1);
}

// ---- TColorButton, by pixels ----

class ColorButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    window = std::make_unique<QWidget>();
    window->resize(200, 100);
    button = new TColorButton(QStringLiteral("MMMM"), window.get());
    button->setGeometry(10, 10, 90, 40);
    other = new QPushButton(QStringLiteral("other"), window.get());
    other->setGeometry(10, 60, 60, 20);
    button->SetColor(QColor(200, 230, 255));
    window->show();
    // A widget has the keyboard focus only in the active window, and the focus tests depend on it.
    QApplication::setActiveWindow(window.get());
  }
  // Format_RGB32 reads back with alpha 0xFF, so pixels compare directly with QColor::rgb().
  QImage Grab() { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  static int Count(const QImage& img, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
    return n;
  }
  std::unique_ptr<QWidget> window;
  // The window is the parent of both buttons and deletes them, so these are plain pointers.
  TColorButton* button = nullptr;
  QPushButton* other = nullptr;
};

TEST_F(ColorButtonTest, DisabledCaptionIsEmbossed) {
  button->setEnabled(false);
  const QImage img = Grab();
  const QRgb shadow = kBtnShadowColour.rgb(), light = kBtnHighlightColour.rgb();
  int pairs = 0;
  for (int y = 0; y + 1 < img.height(); ++y)
    for (int x = 0; x + 1 < img.width(); ++x) {
      if (img.pixel(x, y) != light) continue;
      // Every highlight pixel of the caption belongs to a stroke whose
      // shadow copy stands one pixel up and left.
      if (x >= 4 && y >= 4 && x < img.width() - 4 && y < img.height() - 4) {
        // A highlight pixel is accepted here too: inside a stroke thicker than one pixel, the
        // pixel up and left belongs to the caption itself.
        const QRgb above = img.pixel(x - 1, y - 1);
        EXPECT_TRUE(above == shadow || above == light) << x << "," << y;
        pairs += above == shadow;
      }
    }
  // Without this the test would pass on a button with no caption drawn, as the loop would find
  // nothing to check.
  EXPECT_GT(pairs, 0);
}

TEST_F(ColorButtonTest, FocusedNotDefaultHasTheFrameButNoFocusRectangle) {
  button->setFocus();
  ASSERT_TRUE(button->hasFocus());
  EXPECT_FALSE(button->isDefault());
  const QImage img = Grab();
  EXPECT_EQ(img.pixel(0, 0), kWindowFrameColour.rgb());
  EXPECT_EQ(img.pixel(45, 0), kWindowFrameColour.rgb());
  // Both points lie on the line four pixels in, at an even distance from (4, 4), where a focus
  // rectangle would have put a dot.
  EXPECT_EQ(img.pixel(4, 20), QColor(200, 230, 255).rgb());
  EXPECT_EQ(img.pixel(20, 4), QColor(200, 230, 255).rgb());
}

TEST_F(ColorButtonTest, DefaultAndFocusedHasTheFocusRectangleInsetFour) {
  button->SetButtonStyle(true);
  button->setFocus();
  const QImage img = Grab();
  const QRgb frame = kWindowFrameColour.rgb(), face = QColor(200, 230, 255).rgb();
  EXPECT_EQ(img.pixel(0, 0), frame);
  // The dotted rectangle: every other pixel along its edges, face between.
  EXPECT_EQ(img.pixel(4, 4), frame);
  EXPECT_EQ(img.pixel(5, 4), face);
  EXPECT_EQ(img.pixel(6, 4), frame);
  EXPECT_EQ(img.pixel(4, 6), frame);
  // One pixel outside the rectangle, which shows that the inset is four and not three.
  EXPECT_EQ(img.pixel(3, 10), face);
  // Not default: no dots.
  button->SetButtonStyle(false);
  // The button still has the focus, so it is the default state alone that brings the dots.
  EXPECT_EQ(Grab().pixel(4, 4), face);
}

TEST_F(ColorButtonTest, UnfocusedPlainButtonHasNoOuterFrame) {
  other->setFocus();
  const QImage img = Grab();
  // Says only that the edge isn't the frame colour, leaving open what is drawn there.
  EXPECT_NE(img.pixel(45, 0), kWindowFrameColour.rgb());
  // Shows that the button was painted at all, so the check above can't pass on an empty picture.
  EXPECT_EQ(Count(img, QColor(200, 230, 255).rgb()) > 0, true);
}

}  // namespace
}  // namespace zym

// The tool buttons' own pictograms: one of its own for every button and
// state, drawn afresh at the pixels of the screen rather than scaled from a
// small picture, and grey when the command is off.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <string>
#include <vector>

#include "client/shell/command_map.h"
#include "client/shell/ui/tool_pictures.h"
#include "shell_ui/shell_ui_app.h"

namespace zym {
namespace {

// The pictures the buttons start with and those the state refresh shows.
std::vector<int> ShownPictures() {
  std::vector<int> out;
  for (const CommandRow& r : CommandMap())
    if (r.kind == CommandKind::Button) out.push_back(r.picture);
  for (int state : {73, 83, 87, 12, 91, 52, 70, 90}) out.push_back(state);
  return out;
}

TEST(ToolPictures, EveryButtonAndStateHasAPictogramOfItsOwn) {
  App();
  std::vector<int> buttons;
  for (const CommandRow& r : CommandMap())
    if (r.kind == CommandKind::Button) buttons.push_back(r.picture);
  std::vector<QImage> images;
  for (int index : ShownPictures()) {
    const QIcon icon = DrawnToolPicture(index);
    ASSERT_FALSE(icon.isNull()) << index;
    const QImage image = icon.pixmap(QSize(22, 22), 1.0).toImage();
    // Something is drawn: not an empty square.
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y)
      for (int x = 0; x < image.width() && !inked; ++x) inked = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(inked) << index;
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) images.push_back(DrawnToolPicture(buttons[i]).pixmap(22, 22).toImage());
  for (std::size_t i = 0; i < images.size(); ++i)
    for (std::size_t j = i + 1; j < images.size(); ++j)
      EXPECT_NE(images[i], images[j]) << "pictures " << buttons[i] << " and " << buttons[j];
  // Numbers without a picture stay empty.
  EXPECT_TRUE(DrawnToolPicture(-1).isNull());
  EXPECT_TRUE(DrawnToolPicture(kPictureCount).isNull());
}

TEST(ToolPictures, DrawnAtTheDevicePixelsOfTheScreen) {
  App();
  struct Case {
    int size;
    qreal ratio;
  };
  for (const Case c : {Case{16, 1}, Case{22, 1}, Case{22, 2}, Case{32, 2}, Case{22, 1.5}}) {
    for (int index : ShownPictures()) {
      SCOPED_TRACE(std::to_string(index) + " at " + std::to_string(c.size) + " x " + std::to_string(c.ratio));
      const QPixmap pixmap = DrawnToolPicture(index).pixmap(QSize(c.size, c.size), c.ratio);
      const int pixels = qRound(c.size * c.ratio);
      EXPECT_EQ(pixmap.size(), QSize(pixels, pixels));
      EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), c.ratio);
      if (c.ratio == 2) {
        // Finer than the picture of the small size doubled.
        const QImage doubled = DrawnToolPicture(index)
                                   .pixmap(QSize(c.size, c.size), 1.0)
                                   .toImage()
                                   .scaled(pixels, pixels)
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_NE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), doubled);
      }
    }
  }
}

TEST(ToolPictures, DisabledCommandsAreGrey) {
  App();
  for (int index : ShownPictures()) {
    const QImage image = DrawnToolPicture(index).pixmap(QSize(22, 22), 1.0, QIcon::Disabled).toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << index << " at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace zym

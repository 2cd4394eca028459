// The window side of the exports, offscreen: the view copies on a loaded
// panel, the picture with the statistics grid, and the range dialog.
#include "client/trend/ui/curve_export_commands.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/program.h"

namespace zym {
namespace {

// One QApplication serves every test of the process: an instance that already exists is reused,
// otherwise one is made on the first call and never deleted.
QApplication& TheApp() {
  // QApplication keeps a reference to argc and to the argv array, so both are static and outlive
  // this call.
  static int argc = 1;
  static char name[] = "trend_ui_test";
  static char* argv[] = {name, nullptr};
  // Has to precede the constructor, which picks the platform plugin; a value already in the
  // environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A panel inside a 500 x 300 scroll area with two areas of one curve each, laid out but filled
// with plain colour instead of drawn curves.
class ViewCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    TheApp();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ResetAllCacheKeys();
      ResetCursorState();
      PanelLayout = TPanelLayout{};
      InitColourSchemes();
      InitDrawingResources();
    }
    scroll_ = std::make_unique<QScrollArea>();
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->resize(500, 300);
    panel_ = new TPanelA;
    // The scroll area takes ownership of the panel here, so panel_ is a plain pointer and is never
    // deleted directly.
    scroll_->setWidget(panel_);
    panel_->SetParentFrame(scroll_.get());
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= 2; ++a) {
      AreaCurves[a][1].Port = 0;
      AreaCurves[a][1].Channel = 1;
      AreaCurves[a][1].SignalIndex = static_cast<int16_t>(a);
      AreaCurves[a][1].AxisNo = 1;
    }
    RecountAreaCurves();
    AreasInUse = UsedAreaCount();
    panel_->InitGraphics();
    panel_->LayoutAreas();
    panel_->PlaceAreaButtons(AreasInUse);
    for (int a = 1; a <= 2; ++a) {
      panel_->ResetAreaBitmap(a);
      // A flat green stands in for drawn curves, giving the copies known content to carry.
      panel_->AreaPicture(a).fill(qRgb(0, 150, 0));
    }
    panel_->BuildCursorLineBitmaps();
    panel_->BuildYLineBitmap();
  }
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    // The grid is global and would otherwise carry its rows into the next test.
    StatisticsGrid = StatisticsGridTable{};
    // Must come before the scroll area is reset, because that deletes the panel.
    panel_->FreeGraphics();
    scroll_.reset();
    FreeDrawingResources();
  }
  std::unique_ptr<QScrollArea> scroll_;
  TPanelA* panel_ = nullptr;
};

TEST_F(ViewCopies, CopyViewPutsThePanelPictureOnTheClipboard) {
  // Emptied first, so that an image left by an earlier test cannot satisfy the checks.
  QGuiApplication::clipboard()->clear();
  Copy1Click(*panel_);
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), panel_->size());
  // QImage equality also depends on the pixel format, so both sides are brought to RGB32.
  EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32),
            panel_->ComposeToImage(panel_->rect()).convertToFormat(QImage::Format_RGB32));
}

TEST_F(ViewCopies, CopyViewAndStatisticsDrawsTheGridBelow) {
  {
    MutexLock lock(WorkspaceMutex);
    StatisticsGrid.rows.assign(5, GridRow{});
    const char* cells[5][3] = {{"Name", "Max", "Min"}, {"level", "10.5", "1"}, {"speed", "3", "2"},
                               {"a", "b", "c"}, {"long name here", "1", "0"}};
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c) StatisticsGrid.rows[r][c] = cells[r][c];
    // Ties grid row 1 to curve 1 of area 1, whose SignalIndex is 1, hence the colour set on
    // display signal 1.
    GridRowCurve[1] = {1, 1};
    DisplaySignals[1].Color = 0x000000FF;  // red as 0x00BBGGRR
  }
  QGuiApplication::clipboard()->clear();
  Copyviewandstaticgrid1Click(*panel_);
  const QImage image = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(image.isNull());
  const int H = panel_->height();
  EXPECT_EQ(image.height(), H + 130);
  // Table width: per column its widest cell (7 px per byte in row 0, 6 below) plus 6.
  const int W = (14 * 6 + 6) + (4 * 6 + 6) + (3 * 7 + 6);
  EXPECT_EQ(image.width(), std::max(panel_->width(), W) + 10);
  // A row line (width 1) of grid row 2 in the grey pen, between two columns.
  EXPECT_EQ(image.pixel(60, H + 2 * 20 + 15), qRgb(128, 128, 128));
  // The panel picture on top.
  EXPECT_EQ(image.copy(0, 0, panel_->width(), H), panel_->ComposeToImage(panel_->rect()).convertToFormat(QImage::Format_RGB32));
}

TEST(RangeForm, EnterWalksTheEditsAndOkNormalisesAfterACancelledSave) {
  TheApp();
  InitLanguageTexts();
  int asked = 0;
  // Replaces the file dialog by a stub that counts the requests and returns an empty answer, which
  // stands for a cancelled save.
  SetFileDialogService([&](const FileDialogRequest&) {
    ++asked;
    return FileDialogAnswer{};
  });
  TFormRange form;
  EXPECT_EQ(form.size(), QSize(361, 216));
  EXPECT_EQ(form.Edit1->text(), "100.0");
  EXPECT_EQ(form.Edit2->text(), "1000.0");
  form.Label3->setText("[1:2]level");
  form.show();
  form.activateWindow();
  EXPECT_EQ(form.focusWidget(), form.Edit1);
  EXPECT_EQ(form.windowTitle().toStdString(), SystemRuleLangStr().Label[283]);
  QTest::keyClick(form.Edit1, Qt::Key_Return);
  EXPECT_EQ(form.focusWidget(), form.Edit2);
  QTest::keyClick(form.Edit2, Qt::Key_Return);
  EXPECT_EQ(form.focusWidget(), form.BitBtn1);
  // Return in the last edit only moves the focus to the button; it must not close the form.
  EXPECT_TRUE(form.isVisible());

  // Text that is no number ends up as 0, and both edits are rewritten with three decimals. The
  // form still closes as accepted although no file was chosen.
  form.Edit1->setText("abc");
  form.Edit2->setText("12.5");
  form.BitBtn1->click();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(form.Edit1->text(), "0.000");
  EXPECT_EQ(form.Edit2->text(), "12.500");
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The stub refers to the local counter, so it must be removed before the test returns.
  SetFileDialogService(nullptr);
}

TEST(RangeForm, ModalShowSetsTheCurveLineAndCancelCloses) {
  TheApp();
  TFormRange form;
  // Queued before ShowModal blocks, this runs inside the dialog's own event loop. Its click on
  // BitBtn2 is what lets ShowModal return.
  QTimer::singleShot(0, &form, [&] {
    EXPECT_TRUE(form.AsCsv);
    EXPECT_EQ(form.Label3->text(), "[3:4]x");
    form.BitBtn2->click();
  });
  form.ShowModal(true, "[3:4]x");
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace zym

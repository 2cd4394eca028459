// The trend panel follows what the user changed elsewhere: a logical signal
// put into a new area from the logical-signal editor and deleted there again,
// and the real-time clock switched on over a recording that has none.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <set>

#include "client/editors/ui/logical_def_form.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/layout.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/ui/trend_panel.h"
#include "common/view_changes.h"
#include "common/client/language_texts.h"
#include "platform/codepage.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"
#include "samples/data_file_writer.h"

namespace zym {
// Named: the test programs build as one unit with the other journeys.
namespace trend_follows {

QString Ui(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }

QRgb Rgb(uint32_t colorRef) { return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF); }

int PixelsOf(const QImage& picture, uint32_t colorRef) {
  const QImage shot = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb want = Rgb(colorRef) & 0xFFFFFF;
  int hits = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) hits += (shot.pixel(x, y) & 0xFFFFFF) == want;
  return hits;
}

int Colours(const QImage& picture) {
  const QImage shot = picture.convertToFormat(QImage::Format_RGB32);
  std::set<QRgb> seen;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) seen.insert(shot.pixel(x, y));
  return static_cast<int>(seen.size());
}

// The start of the time row under the lowest area, as the panel shows it:
// its first label, the time at the plot's left edge. (The labels further
// right move with the plot's width, which the scroll bar takes from.)
QImage LowestTimeRowStart(TPanelA& panel) {
  QRect row;
  {
    MutexLock lock(WorkspaceMutex);
    const int a = AreasInUse;
    if (a < 1) return {};
    const TPanelLayout& L = PanelLayout;
    row = QRect(L.AreaX[a] + L.ButtonStripWidth + L.ScaleMargin, L.AreaY[a] + GraphAreas[a].Height,
                std::min(100, L.PlotWidth), kTimeRowHeight);
  }
  // Composed as a picture of the panel is: an area out of view is drawn first.
  return panel.ComposeToImage(row).convertToFormat(QImage::Format_RGB32);
}

struct ShownArea {
  bool inView = false;  // inside the scrolling frame's visible part
  int curvePixels = 0;  // pixels of its first curve's colour within the area
};

ShownArea Shown(TForm1& window, int area) {
  TPanelA& panel = *window.Panel1();
  QRect rect;
  uint32_t colour = 0;
  {
    MutexLock lock(WorkspaceMutex);
    if (area > AreasInUse || AreaCurveCount[area] < 1) return {};
    const TAreaRect& r = PanelLayout.AreaRect[area];
    rect = QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom));
    colour = DisplaySignals[AreaCurves[area][1].SignalIndex].Color;
  }
  const QWidget* viewport = window.Frame21()->viewport();
  const QRect seen(panel.mapFrom(viewport, QPoint(0, 0)), viewport->size());
  return {seen.contains(rect), PixelsOf(panel.grab(rect).toImage(), colour)};
}

QTreeWidgetItem* LogicalNode(TFormLogicalDef& form, const QString& name) {
  QTreeWidgetItem* root = form.TreeView2->topLevelItem(0);
  for (int i = 0; root && i < root->childCount(); ++i)
    if (root->child(i)->text(0).endsWith(":" + name)) return root->child(i);
  return nullptr;
}

// "Add to trend" of a logical, by a double click on its name and by its
// popup item: each time a new area comes at once, while the editor is still
// open, with the curve drawn, the panel scrolled to it and under it the time
// row the recording showed before. Pictures in English and in Chinese.
TEST_F(ProgramTest, AddToTrendShowsTheLogicalInANewAreaAtOnce) {
  TForm1& w = Start(Sample());
  // Low enough that the added areas run below the frame.
  w.resize(1200, 330);
  ASSERT_TRUE(WaitFor([&] { return w.height() <= 330; }));
  Panel().AllRefresh();
  const QImage recordingRow = LowestTimeRowStart(Panel());
  ASSERT_GT(Colours(recordingRow), 1);  // a label, not an empty strip
  struct Way {
    const char* language;
    const char* shot;
    bool popup;
  };
  for (const Way& way : {Way{"English1", "logical-area-en", false}, Way{"Chinese1", "logical-area-zh", true}}) {
    SCOPED_TRACE(way.language);
    Trigger(way.language);
    int before = 0;
    {
      MutexLock lock(WorkspaceMutex);
      before = AreasInUse;
    }
    const int area = before + 1;
    ShownArea whileOpen;
    OnModal([&](QWidget* modal) {
      auto* form = dynamic_cast<TFormLogicalDef*>(modal);
      ASSERT_NE(form, nullptr) << modal->metaObject()->className();
      if (!LogicalNode(*form, "Difference")) {
        form->txtName->setText("Difference");
        form->txtExpr->setPlainText("[1:2]-[1:1]");
        QTest::mouseClick(form->Button3, Qt::LeftButton);
      }
      QTreeWidgetItem* node = LogicalNode(*form, "Difference");
      ASSERT_NE(node, nullptr);
      QWidget* tree = form->TreeView2->viewport();
      const QPoint at = form->TreeView2->visualItemRect(node).center();
      if (way.popup) {
        QTest::mousePress(tree, Qt::RightButton, {}, at);
        QTest::mouseRelease(tree, Qt::RightButton, {}, at);
        QMenu* menu = form->PopupMenu2;
        ASSERT_TRUE(menu->isVisible());
        ASSERT_TRUE(form->Addtotrend2->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(form->Addtotrend2).center());
      } else {
        // A double click: press and release, then the second press.
        QTest::mouseClick(tree, Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree, Qt::LeftButton, {}, at);
      }
      WaitFor([&] {
        whileOpen = Shown(w, area);
        return whileOpen.inView && whileOpen.curvePixels > 50;
      });
      form->reject();
    });
    Trigger("Definelogicalsignals1");
    ASSERT_TRUE(Modals().Saw("zym::TFormLogicalDef"));
    EXPECT_TRUE(whileOpen.inView);
    EXPECT_GT(whileOpen.curvePixels, 50);
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(AreasInUse, area);
      EXPECT_EQ(AreaCurves[area][1].Name.str(), "Difference");
      // Ramp - Sine over the whole minute of the recording.
      EXPECT_EQ(DisplaySignals[AreaCurves[area][1].SignalIndex].Count, 6000);
    }
    const ShownArea after = Shown(w, area);
    EXPECT_TRUE(after.inView);
    EXPECT_GT(after.curvePixels, 50);
    const QScrollBar* bar = w.Frame21()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(LowestTimeRowStart(Panel()) == recordingRow) << "the time row starts elsewhere";
    Shot(w, way.shot);
    // A signal dropped beside it keeps that row.
    DragSignalsOntoArea(1, {2}, area);
    EXPECT_TRUE(LowestTimeRowStart(Panel()) == recordingRow) << "the time row starts elsewhere after a drop";
  }
}

// A logical on the trend deleted in the logical-signal editor leaves at once,
// while the editor is still open: its area goes from the panel, which draws
// what a full redraw draws, and its row from the statistics grid, which shows
// what a fresh pass gives for the curves that stay.
TEST_F(ProgramTest, ALogicalDeletedInTheEditorLeavesTheTrendAndTheGridAtOnce) {
  TForm1& w = Start(Sample());
  TfrmSingalGrid& grid = *w.StatisticsGrid();
  if (!grid.isVisible()) Trigger("SignalGrid1");
  ASSERT_TRUE(grid.isVisible());
  Key(Qt::Key_F11);
  int areas = 0;
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
    areas = AreasInUse;
  }
  const auto rowOf = [](const GridTexts& shown, const QString& name) {
    for (std::size_t r = 1; r < shown.size(); ++r)
      if (shown[r][1].endsWith(name)) return static_cast<int>(r);
    return -1;
  };
  GridTexts added, left, fresh;
  int areasLeft = 0;
  QImage shown;
  OnModal([&](QWidget* modal) {
    auto* form = dynamic_cast<TFormLogicalDef*>(modal);
    ASSERT_NE(form, nullptr) << modal->metaObject()->className();
    form->txtName->setText("Difference");
    form->txtExpr->setPlainText("[1:2]-[1:1]");
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    QTreeWidgetItem* node = LogicalNode(*form, "Difference");
    ASSERT_NE(node, nullptr);
    QWidget* tree = form->TreeView2->viewport();
    const QPoint at = form->TreeView2->visualItemRect(node).center();
    QTest::mouseClick(tree, Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree, Qt::LeftButton, {}, at);
    ASSERT_TRUE(WaitFor([&] { return rowOf(ShownGrid(grid), "Difference") > 0; }));
    added = ShownGrid(grid);
    // Deleted by its popup item.
    QTest::mousePress(tree, Qt::RightButton, {}, at);
    QTest::mouseRelease(tree, Qt::RightButton, {}, at);
    QMenu* menu = form->PopupMenu2;
    ASSERT_TRUE(menu->isVisible());
    ASSERT_TRUE(form->Deletelogicalsignal1->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(form->Deletelogicalsignal1).center());
    ASSERT_EQ(LogicalNode(*form, "Difference"), nullptr);
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    left = ShownGrid(grid);
    shown = Panel().grab().toImage();
    {
      MutexLock lock(WorkspaceMutex);
      areasLeft = AreasInUse;
    }
    fresh = FreshGrid();
    form->reject();
  });
  Trigger("Definelogicalsignals1");
  ASSERT_TRUE(Modals().Saw("zym::TFormLogicalDef"));
  ASSERT_EQ(rowOf(added, "Difference"), static_cast<int>(added.size()) - 1) << "the logical's row is the last";
  EXPECT_EQ(rowOf(left, "Difference"), -1) << "the grid keeps the deleted logical's row";
  EXPECT_EQ(left.size() + 1, added.size());
  EXPECT_TRUE(left == fresh) << GridDifference(left, fresh);
  EXPECT_EQ(areasLeft, areas);
  Panel().AllRefresh();
  QApplication::processEvents();
  EXPECT_TRUE(shown == Panel().grab().toImage()) << "the panel still draws the deleted logical's area";
}

// The sample's four signals with the common real-time clock beside them.
void WriteClockedRecording(const std::string& path) {
  constexpr int kSamples = 6000;
  const double start = sample::Day(2024, 3, 5, 8, 0, 0);
  sample::RecordBytes head = sample::Header66(86, start, 1, 10, kSamples, 2);
  head.Raw(sample::Connection358(1, 4, 10, 1, "Sample line"))
      .Raw(sample::Channel1321("Sine", "REAL", "bar"))
      .Raw(sample::Channel1321("Ramp", "REAL", "mm"))
      .Raw(sample::Channel1321("Steps", "REAL", "kN"))
      .Raw(sample::Channel1321("Running", "BOOL", ""));
  sample::CompressedFile file(86, head.b);
  sample::Bytes stamps;
  for (int i = 0; i < kSamples; ++i) sample::PutF64(stamps, start + i * 10 / 86400000.0);
  const uint32_t clock = file.Put(stamps).offset;
  for (int c = 1; c <= 4; ++c) {
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(c * std::sin(i / 100.0));
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    file.Entry(1, c == 4 ? 9 : 5, static_cast<uint16_t>(c), file.Stream(sample::FloatBytes(v)), *lo, *hi);
  }
  file.TimeEntry(0, kSamples * 8, clock);
  ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
}

// "Use realtime clock" needs the clock in the recording: without one a
// message says so and the switch and the view stay as they were; with one
// the switch turns on without a word.
TEST_F(ProgramTest, RealtimeClockIsRefusedWithAMessageForARecordingWithoutClock) {
  WriteClockedRecording(Path("clocked.dat"));
  struct Case {
    std::string file;
    bool clock;
  };
  for (const Case& c : {Case{Sample(), false}, Case{Path("clocked.dat"), true}}) {
    SCOPED_TRACE(c.file);
    TForm1& w = Start(c.file);
    const QImage before = Panel().grab().toImage();
    Modals().Forget();
    Trigger("Realtimeclock1");
    bool told = false;
    for (const ModalWatcher::Seen& s : Modals().seen())
      told = told || (s.type == "QMessageBox" && s.text.trimmed() == Ui(CurrentLangStr().Label[284]).trimmed() &&
                      s.title == Ui(CurrentLangStr().Message[0]));
    EXPECT_EQ(told, !c.clock);
    EXPECT_EQ(w.Action("Realtimeclock1")->isChecked(), c.clock);
    {
      MutexLock lock(WorkspaceMutex);
      EXPECT_EQ(RealtimeClockOn, c.clock);
      // The curves keep (or, on the clock, get again) their samples.
      EXPECT_EQ(DisplaySignals[AreaCurves[1][1].SignalIndex].Count, 6000);
    }
    if (!c.clock) {
      QApplication::processEvents();
      EXPECT_TRUE(Panel().grab().toImage() == before) << "the view changed";
    }
    Stop();
  }
}

}  // namespace trend_follows
}  // namespace zym

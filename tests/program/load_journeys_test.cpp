// Loading a recording through the program: the areas out of view are drawn
// once the user scrolls to them, the settings file sets how many threads
// read the curves, and a long load can be cancelled.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/datafiles/analysis_file.h"
#include "client/datafiles/opened_data_files.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "common/parallel_jobs.h"
#include "program/program_fixture.h"

namespace zym {
// Named: the test programs build as one unit with the other journeys.
namespace load_journeys {

constexpr int kAreas = 12;

// The sample's three analog signals over `areas` areas, one curve each, saved
// as the program folder's default template.
void WriteManyAreaTemplate(const std::string& data, const std::string& path, int areas) {
  ASSERT_TRUE(OpenDataFiles(0, data, false, true));
  {
    MutexLock lock(WorkspaceMutex);
    AreasInUse = static_cast<int16_t>(areas);
  }
  const char* names[] = {"Sine", "Ramp", "Steps"};
  for (int a = 1; a <= areas; ++a) {
    const int channel = (a - 1) % 3 + 1;
    NewCurve c;
    c.name = names[channel - 1];
    c.port = 1;
    c.channel = static_cast<int16_t>(channel);
    c.channelCount = 4;
    c.area = static_cast<int16_t>(a);
    c.connIndex = 1;
    c.period = 10;
    {
      MutexLock lock(WorkspaceMutex);
      c.axisNo = static_cast<int16_t>(FreeCurveNumber(a));
    }
    ASSERT_TRUE(AddCurve(0, c));
  }
  std::filesystem::remove(path);
  ASSERT_TRUE(SaveAnalysisFile([&](const SaveDialogRequest&) -> std::optional<std::string> { return path; }, 0,
                               "Save Analysis"));
  CloseAnalysisFile();
  CloseDataFiles();
  MutexLock lock(WorkspaceMutex);
  ResetTrendWorkspace();
}

QRgb Rgb(uint32_t colorRef) { return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF); }

struct AreaView {
  bool inView = false;  // inside the scrolling frame's visible part
  int curvePixels = 0;  // pixels of its curve's colour, as the panel shows the area
  int plotPixels = 0;   // of those, in the right half of the area above its last 14 rows, where
                        // neither its legend nor its scale nor a time row writes
};

QRect AreaRectOf(int area) {
  MutexLock lock(WorkspaceMutex);
  const TAreaRect& r = PanelLayout.AreaRect[area];
  return QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom));
}

// Area `area` as the panel shows it.
QImage AreaShot(TForm1& window, int area) {
  return window.Panel1()->grab(AreaRectOf(area)).toImage().convertToFormat(QImage::Format_RGB32);
}

AreaView ViewOf(TForm1& window, int area, int curve = 1) {
  TPanelA& panel = *window.Panel1();
  uint32_t colour = 0;
  {
    MutexLock lock(WorkspaceMutex);
    if (area > AreasInUse || AreaCurveCount[area] < curve) return {};
    colour = DisplaySignals[AreaCurves[area][curve].SignalIndex].Color;
  }
  const QRect rect = AreaRectOf(area);
  const QWidget* viewport = window.Frame21()->viewport();
  const QRect seen(panel.mapFrom(viewport, QPoint(0, 0)), viewport->size());
  const QImage shot = AreaShot(window, area);
  int hits = 0, plot = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const bool hit = (shot.pixel(x, y) & 0xFFFFFF) == (Rgb(colour) & 0xFFFFFF);
      hits += hit;
      plot += hit && x >= shot.width() / 2 && y < shot.height() - 14;
    }
  return {seen.intersects(rect), hits, plot};
}

// A template of twelve areas in a low window: the load draws the areas in
// view, and one below them shows its curve once the scroll bar brings it in.
TEST_F(ProgramTest, AreaBelowTheFrameIsDrawnWhenScrolledIntoView) {
  WriteManyAreaTemplate(Sample(), Path("config.zym"), kAreas);
  TForm1& w = Start();
  w.resize(1200, 400);
  ASSERT_TRUE(WaitFor([&] { return w.height() <= 400; }));
  AnswerFileDialog(Sample());
  Trigger("Openonedatafile1");
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreasInUse, kAreas);
    ASSERT_EQ(DisplaySignals[AreaCurves[kAreas][1].SignalIndex].Count, 6000);
  }
  QScrollBar* bar = w.Frame21()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the areas fit the frame";
  bar->setValue(0);
  QApplication::processEvents();
  EXPECT_TRUE(ViewOf(w, 1).inView);
  EXPECT_GT(ViewOf(w, 1).curvePixels, 50);
  const AreaView before = ViewOf(w, kAreas);
  ASSERT_FALSE(before.inView);
  // Not drawn while out of view: what follows is the scrolling's doing.
  EXPECT_EQ(before.curvePixels, 0);

  // Clicks into the scroll bar's trough below its handle, a page each.
  for (int page = 0; page < 20 && bar->value() < bar->maximum(); ++page) {
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - 20));
    QApplication::processEvents();
  }
  ASSERT_EQ(bar->value(), bar->maximum()) << "the scroll bar did not go down";
  AreaView after;
  EXPECT_TRUE(WaitFor([&] {
    after = ViewOf(w, kAreas);
    return after.inView && after.curvePixels > 50;
  })) << "in view: " << after.inView << ", curve pixels: " << after.curvePixels;
  Shot(w, "load-scrolled-area");
}

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1u;
}

// "LoadThreads" of section "System" in ZymClient.ini: the curves of a load
// are read by that many threads; without it (or with 0) by one per core, at
// most one per recorded curve (the sample shows four). The drawing and the
// cursor statistics share out their work to as many threads.
TEST_F(ProgramTest, LoadThreadsOfTheSettingsFileReadTheCurves) {
  const unsigned cores = UsableCores();
  const unsigned perCore = std::min(cores, 4u);
  const struct {
    const char* ini;
    unsigned threads;
    unsigned pool;
  } cases[] = {
      {nullptr, perCore, cores},
      {"[System]\r\nLoadThreads=0\r\n", perCore, cores},
      {"[System]\r\nLoadThreads=1\r\n", 1, 1},
      {"[System]\r\nLoadThreads=2\r\n", std::min(2u, perCore), std::min(2u, cores)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no settings file");
    std::filesystem::remove(Path("ZymClient.ini"));
    if (c.ini) std::ofstream(Path("ZymClient.ini"), std::ios::binary) << c.ini;
    SetCurveLoadThreads(0);
    TForm1& w = Start(Sample());
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(DisplaySignals[AreaCurves[1][1].SignalIndex].Count, 6000);
    }
    EXPECT_EQ(LastCurveLoadThreads(), c.threads);
    EXPECT_EQ(ParallelThreads(), c.pool);
    // The curves are shown, whoever read them.
    EXPECT_GT(ViewOf(w, 1).curvePixels, 50);
    Stop();
  }
}

// Every area in view: each is drawn as soon as its curves are in, while the
// others still load. The reads of areas 2 and 3 are held until the view has
// been looked at: it shows area 1's two curves and nothing yet in area 2;
// once the load ends, area 2 shows its curve too. After a zoom, "zoom out
// all" shows area 1 as the load left it, both its curves in.
TEST_F(ProgramTest, AreasInViewAreDrawnAsTheirCurvesComeIn) {
  CompositionSettings settings;
  settings.curveLoadProgressDelay = std::chrono::milliseconds(0);
  TForm1& w = Start("", settings);
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  // The load's curves in order: Sine and Ramp on area 1, Steps on 2, Running on 3.
  SetCurveReadGate([&](int index) {
    if (index < 2) return;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return released; });
  });
  bool looked = false;
  AreaView sine, ramp, steps;
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* dialog = w.findChild<QProgressDialog*>("CurveLoadProgress");
    if (looked || !dialog || !dialog->isVisible() || dialog->value() < 2) return;
    looked = true;
    sine = ViewOf(w, 1);
    ramp = ViewOf(w, 1, 2);
    steps = ViewOf(w, 2);
    Shot(w, "load-areas-appearing");
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  });
  probe.start();
  AnswerFileDialog(Sample());
  Trigger("Openonedatafile1");
  probe.stop();
  SetCurveReadGate(nullptr);
  ASSERT_TRUE(looked) << "the load never had two curves in";
  ASSERT_TRUE(sine.inView && steps.inView);
  EXPECT_GT(sine.plotPixels, 50) << "area 1 not drawn while the load ran";
  EXPECT_GT(ramp.plotPixels, 50) << "area 1 not drawn while the load ran";
  EXPECT_EQ(steps.plotPixels, 0) << "area 2 drawn before its curve was in";
  EXPECT_GT(ViewOf(w, 2).plotPixels, 50) << "area 2 after the load";
  Shot(w, "load-areas-all-in");

  const QImage whole = AreaShot(w, 1);
  ZoomIntoArea(1);
  ASSERT_NE(AreaShot(w, 1), whole) << "the drag did not zoom";
  Trigger("Zoomoutall2");
  EXPECT_GT(ViewOf(w, 1).plotPixels, 50) << "Sine after zoom out all";
  EXPECT_GT(ViewOf(w, 1, 2).plotPixels, 50) << "Ramp after zoom out all";
  EXPECT_EQ(AreaShot(w, 1), whole) << "zoom out all shows another picture than the load's";
}

// A click on `widget` as the window system delivers it: to the window under
// it first, which hands it on to the widget.
void ClickThroughItsWindow(QWidget* widget) {
  QWidget* top = widget->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, widget->rect().center()));
}

// A long load cancelled from its progress window. The reads after the
// sample's first curve (Sine, on area 1) are held until the Cancel: the load
// ends with that curve alone. Meanwhile the main window is not blocked as a
// modal window would block it (its close would not be heard) yet takes no
// click (its "Open multi data files" button opens nothing). The view shows
// Sine, not Ramp beside it nor Steps on area 2, and a line over the panel
// says that three of the four curves are not loaded; the next open reads
// them all and the line goes.
TEST_F(ProgramTest, LongLoadIsCancelledFromItsProgressWindow) {
  CompositionSettings settings;
  settings.curveLoadProgressDelay = std::chrono::milliseconds(0);
  TForm1& w = Start("", settings);
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  SetCurveReadGate([&](int index) {
    if (index == 0) return;
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return released; });
  });
  QToolButton* openMulti = nullptr;
  for (QToolBar* bar : w.findChildren<QToolBar*>())
    if (QWidget* b = bar->widgetForAction(w.Action("ToolButton26"))) openMulti = qobject_cast<QToolButton*>(b);
  ASSERT_NE(openMulti, nullptr);
  bool cancelled = false, blocked = false;
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* dialog = w.findChild<QProgressDialog*>("CurveLoadProgress");
    if (cancelled || !dialog || !dialog->isVisible() || dialog->value() < 1) return;
    cancelled = true;
    blocked = QGuiApplication::modalWindow() != nullptr;
    ClickThroughItsWindow(openMulti);
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    ClickThroughItsWindow(cancel);
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  });
  probe.start();
  AnswerFileDialog(Sample());
  Trigger("Openonedatafile1");
  probe.stop();
  SetCurveReadGate(nullptr);
  ASSERT_TRUE(cancelled) << "the progress window never showed";
  EXPECT_FALSE(blocked) << "a modal window blocked the main window during the load";
  EXPECT_TRUE(LastCurveLoadCancelled());
  int fileDialogs = 0;
  for (const ModalWatcher::Seen& seen : Modals().seen()) fileDialogs += seen.type == "QFileDialog";
  EXPECT_EQ(fileDialogs, 1) << "a click reached the main window during the load";
  auto* dialog = w.findChild<QProgressDialog*>("CurveLoadProgress");
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->isVisible());
  Shot(w, "load-cancelled");
  EXPECT_GT(ViewOf(w, 1).plotPixels, 50) << "Sine";
  EXPECT_EQ(ViewOf(w, 1, 2).plotPixels, 0) << "Ramp";
  EXPECT_EQ(ViewOf(w, 2).plotPixels, 0) << "Steps";
  auto* line = w.Frame21()->findChild<QLabel*>("StatusLine");
  ASSERT_NE(line, nullptr) << "nothing says the load was cancelled";
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text(), "The load was cancelled: 3 of 4 curves are not loaded. Open the recording again to load them all.");
  EXPECT_LE(line->geometry().bottom(), w.Frame21()->viewport()->geometry().top()) << "the line covers the panel";

  AnswerFileDialog(Sample());
  Trigger("Openonedatafile1");
  EXPECT_FALSE(LastCurveLoadCancelled());
  EXPECT_FALSE(line->isVisible()) << "the line stays after a whole load";
  EXPECT_GT(ViewOf(w, 1, 2).plotPixels, 50) << "Ramp";
  EXPECT_GT(ViewOf(w, 2).plotPixels, 50) << "Steps";
}

// Right after an open the panel has the keys, however the recording was
// opened and wherever the keys were before (here the explorer's find field,
// which keeps Page Up and Page Down for itself): Page Up steps the view
// forward, twice, and Page Down steps it back, without a click into the
// panel.
TEST_F(ProgramTest, PageKeysRightAfterAnOpenMoveTheView) {
  for (const bool fromCommandLine : {false, true}) {
    SCOPED_TRACE(fromCommandLine ? "command line" : "open dialog");
    TForm1& w = fromCommandLine ? Start(Sample()) : Start();
    w.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &w; }));
    if (!fromCommandLine) {
      QLineEdit* find = w.Explorer()->Edit2;
      ASSERT_NE(find, nullptr);
      find->setFocus();
      ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == find; }));
      AnswerFileDialog(Sample());
      Trigger("Openonedatafile1");
      // The window comes back to the front as the dialog goes.
      w.activateWindow();
      ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &w; }));
    }
    EXPECT_EQ(QApplication::focusWidget(), &Panel()) << "the panel does not have the keys";
    double start = 0, dataStart = 0;
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_GT(OpenedDataFileCount, 0);
      start = ViewStart;
      dataStart = DataStart;
    }
    ASSERT_EQ(start, dataStart) << "an open shows the recording from its start";
    const QImage opened = Panel().grab().toImage();
    Key(Qt::Key_PageUp);
    Key(Qt::Key_PageUp);
    double forward = 0;
    {
      MutexLock lock(WorkspaceMutex);
      forward = ViewStart;
    }
    EXPECT_GT(forward, start) << "Page Up did not step the view";
    EXPECT_TRUE(Panel().grab().toImage() != opened) << "the picture did not follow";
    Key(Qt::Key_PageDown);
    {
      MutexLock lock(WorkspaceMutex);
      EXPECT_LT(ViewStart, forward) << "Page Down did not step the view back";
    }
    Stop();
  }
}

}  // namespace load_journeys
}  // namespace zym

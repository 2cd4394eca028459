// Loading a recording through the program: the areas out of view are drawn
// once the user scrolls to them, and the settings file sets how many threads
// read the curves.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "client/datafiles/analysis_file.h"
#include "client/datafiles/opened_data_files.h"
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
};

AreaView ViewOf(TForm1& window, int area) {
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
  const QImage shot = panel.grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
  int hits = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) hits += (shot.pixel(x, y) & 0xFFFFFF) == (Rgb(colour) & 0xFFFFFF);
  return {seen.intersects(rect), hits};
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

}  // namespace load_journeys
}  // namespace zym

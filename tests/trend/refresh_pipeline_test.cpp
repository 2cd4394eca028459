// The Qt-free parts of the full redraw: time alignment, the busy wait, the
// cursor-time broadcast and the navigator step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/trend/refresh_pipeline.h"
#include "platform/local_bus.h"
#include "support/temp_dir.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

// Each test fills the shared workspace globals, such as DisplaySignals, AreaCurves and the view
// and data spans, runs one step of the redraw and checks its result or the globals it wrote.
// WorkspaceMutex is held around that work. Teardown unhooks the navigator view, which was a local
// of the test, makes the navigator forget what it last drew, and clears the two busy flags, so
// that no test starts from another's state.
class RefreshPipeline : public testing::TrendWorkspace {
 protected:
  void TearDown() override {
    {
      // The inner block gives the lock back before the base class's teardown runs.
      MutexLock lock(WorkspaceMutex);
      SetNavigatorView(nullptr);
      ResetNavigatorMemory();
    }
    DrawingBusy = false;
    CurvesBusy = 0;
    TrendWorkspace::TearDown();
  }
  static constexpr TDateTime kT0 = EncodeTDateTime(2026, 3, 4, 5, 0, 0, 0);
  // Times count in days, so milliseconds are divided by those of a day. Near this date
  // neighbouring doubles lie about 0.0006 ms apart, hence the tolerance of 1e-3 ms in the
  // equidistant checks.
  static TDateTime Ms(double ms) { return kT0 + ms / kMsPerDay; }
};

TEST_F(RefreshPipeline, EquidistantAlignmentShowsTheLastEventOfTheView) {
  MutexLock lock(WorkspaceMutex);
  // Signal 2 with a sample every 10 ms. Two runs lie above 5: samples 1 to 2 and samples 4 to 5.
  // The later one is wanted, 40 to 50 ms.
  Put(1, 1, 2, {0, 6, 7, 2, 8, 9, 1}, 10);
  DisplaySignals[2].StartTime = kT0;
  GraphAreas[1].TimeAlign = 1;
  GraphAreas[1].AlignOp = 1;
  GraphAreas[1].KindParam = 5;
  ViewStart = kT0;
  ViewEnd = Ms(60);
  AlignedWindow w = AlignEquidistant(1);
  EXPECT_NEAR((w.start - kT0) * kMsPerDay, 40, 1e-3);  // sample 4
  EXPECT_NEAR((w.end - kT0) * kMsPerDay, 50, 1e-3);    // sample 5
  // "<" 5: the last sample below is 6, the falling crossing before it 6 too.
  GraphAreas[1].AlignOp = 2;
  w = AlignEquidistant(1);
  EXPECT_NEAR((w.start - kT0) * kMsPerDay, 60, 1e-3);
  EXPECT_NEAR((w.end - kT0) * kMsPerDay, 60, 1e-3);
  // An unknown operator never holds: the index window stays.
  GraphAreas[1].AlignOp = 7;
  w = AlignEquidistant(1);
  EXPECT_NEAR((w.start - kT0) * kMsPerDay, 0, 1e-3);
  EXPECT_NEAR((w.end - kT0) * kMsPerDay, 60, 1e-3);
  // Not aligned, or no samples: the view.
  GraphAreas[1].TimeAlign = 0;
  EXPECT_EQ(AlignEquidistant(1).start, ViewStart);
  GraphAreas[1].XYAlign = 1;
  DisplaySignals[2].Count = 0;
  EXPECT_EQ(AlignEquidistant(1).end, ViewEnd);
}

TEST_F(RefreshPipeline, StampedAlignmentAndItsRedrawRule) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 2, {0, 6, 7, 2, 8, 9, 1}, 10);
  // One stamp per sample, at the same times as in the equidistant test, so the same event is
  // found. The ends are the stamps themselves and can be compared exactly.
  for (int i = 0; i < 7; ++i) Stamps[2].push_back(Ms(i * 10));
  TGraphArea& g = GraphAreas[1];
  g.TimeAlign = 1;
  g.AlignOp = 1;
  g.KindParam = 5;
  ViewStart = kT0;
  ViewEnd = Ms(60);
  StampedAlignment al = AlignStamped(1);
  EXPECT_EQ(al.b, 4);
  EXPECT_EQ(al.e, 5);
  EXPECT_EQ(al.start, Ms(40));
  EXPECT_EQ(al.end, Ms(50));
  EXPECT_TRUE(StampedAlignedRedraw(g, al, 0));
  // No event: stamp 0 to stamp 0, and the picture stays while nothing moved.
  g.KindParam = 100;
  al = AlignStamped(1);
  EXPECT_EQ(al.b, 0);
  EXPECT_EQ(al.e, 0);
  EXPECT_EQ(al.start, Ms(0));
  EXPECT_EQ(al.end, Ms(0));
  // Notes the window as already drawn. With equal ends and b not below e, only the last argument
  // can still ask for a redraw.
  g.DrawnStart = al.start;
  g.DrawnEnd = al.end;
  EXPECT_FALSE(StampedAlignedRedraw(g, al, 0));
  EXPECT_TRUE(StampedAlignedRedraw(g, al, 1));  // AlignRedraw
  // An X-Y aligned area: b <= e holds even without an event.
  g.TimeAlign = 0;
  g.XYAlign = 1;
  EXPECT_TRUE(StampedAlignedRedraw(g, al, 0));
  // A single sample above the threshold at the end: b >= e gives 0, 0.
  g.TimeAlign = 1;
  g.XYAlign = 0;
  // Only the 9 at sample 5 exceeds 8.5, so the event would run from 5 to 5. The equidistant
  // alignment keeps such an event of one sample, as with 60 to 60 ms above; the stamped one does
  // not.
  g.KindParam = 8.5;
  al = AlignStamped(1);
  EXPECT_EQ(al.b, 0);
  EXPECT_EQ(al.e, 0);
}

TEST_F(RefreshPipeline, WaitIdleReportsBusyAndLeavesTheFlagSet) {
  EXPECT_TRUE(WaitIdle(0));
  DrawingBusy = true;
  EXPECT_FALSE(WaitIdle(0));
  EXPECT_TRUE(DrawingBusy.load());
  // Cleared first, so that the next refusal can only come from CurvesBusy.
  DrawingBusy = false;
  CurvesBusy = 1;
  EXPECT_FALSE(WaitIdle(0));
  EXPECT_EQ(CurvesBusy.load(), 1);
}

TEST_F(RefreshPipeline, CursorTimePacksLowByteFirst) {
  // Year within the century, month, day and hour take one byte each, so the first word here is
  // 0x0504031A. Minute and second take the low bytes of the second, which is 0x00590706.
  const auto [w, l] = PackCursorTime(EncodeTDateTime(2026, 3, 4, 5, 6, 7, 89));
  EXPECT_EQ(w, 26u | 3u << 8 | 4u << 16 | 5u << 24);
  EXPECT_EQ(l, 6u | 7u << 8 | 89u << 16);
  // Milliseconds run to 999, too many for one byte, so they get the upper 16 bits of the second
  // word.
  const auto [w2, l2] = PackCursorTime(EncodeTDateTime(2099, 12, 31, 23, 59, 59, 999));
  EXPECT_EQ(w2, 99u | 12u << 8 | 31u << 16 | 23u << 24);
  EXPECT_EQ(l2, 59u | 59u << 8 | 999u << 16);
  // A time that is no number gives two zeros, which no real date can, as its month is at least 1.
  EXPECT_EQ(PackCursorTime(std::nan("")), (std::pair<uint32_t, uint32_t>{0, 0}));
}

TEST_F(RefreshPipeline, CursorTimeReachesAListenerOnlyWhileCursorsAreOn) {
  const std::filesystem::path dir = testing_support::MakeTempDir("zym-cursor-time-");
  const char* old = std::getenv("ZYM_RUNTIME_DIR");
  // Copied into a string, because the pointer from getenv may no longer hold once setenv has
  // changed the variable.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("ZYM_RUNTIME_DIR", dir.c_str(), 1);
  {
    platform::BusListener listener;
    ASSERT_TRUE(listener.Listen("CursorTimeTest")) << listener.error();
    std::vector<platform::BusDatagram> got;
    listener.SetHandlers([&](uint32_t, const platform::BusDatagram& m) { got.push_back(m); }, nullptr);
    {
      MutexLock lock(WorkspaceMutex);
      CursorTime1 = EncodeTDateTime(2026, 3, 4, 5, 6, 7, 89);
      EXPECT_FALSE(BroadcastCursorTime());
      CursorsOn = true;
      EXPECT_TRUE(BroadcastCursorTime());
    }
    // The handler fills got here, after the lock is released. A single datagram shows that the
    // call with the cursors off sent nothing.
    listener.DispatchPending();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, kCursorTimeMessage);
    EXPECT_EQ(got[0].value1, 26u | 3u << 8 | 4u << 16 | 5u << 24);
    EXPECT_EQ(got[0].value2, 6u | 7u << 8 | 89u << 16);
  }
  // No listener is no error.
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_TRUE(BroadcastCursorTime());
  }
  if (saved) setenv("ZYM_RUNTIME_DIR", saved->c_str(), 1);
  else unsetenv("ZYM_RUNTIME_DIR");
  std::filesystem::remove_all(dir);
}

class FakeNavigator : public NavigatorView {
 public:
  bool page = true;
  int width = 400, height = 80;
  int markers = 0, draws = 0;
  bool PageShown() const override { return page; }
  int PanelWidth() const override { return width; }
  int PanelHeight() const override { return height; }
  void RefreshMarker() override { ++markers; }
  // Overwrites the visible range of every curve in area 1 with values no test sets, so a caller
  // that fails to put the old ones back is noticed.
  void DrawNavigator(int, int, TDateTime, TDateTime, bool) override REQUIRES(WorkspaceMutex) {
    ++draws;
    for (int c = 1; c <= AreaCurveCount[1]; ++c) {
      TDisplaySignal& d = DisplaySignals[AreaCurves[1][c].SignalIndex];
      d.FirstVisible = 0;
      d.LastVisible = 9999;
      d.MsPerPixel = 123;
    }
  }
};

TEST_F(RefreshPipeline, NavigatorPutsBackTheVisibleRangesAndRedrawsOnlyOnChange) {
  MutexLock lock(WorkspaceMutex);
  FakeNavigator nav;
  SetNavigatorView(&nav);
  Put(1, 1, 2, std::vector<float>(100), 1);
  Put(1, 2, 3, std::vector<float>(100), 1);
  for (int si : {2, 3}) {
    DisplaySignals[si].FirstVisible = 10;
    DisplaySignals[si].LastVisible = 20;
    DisplaySignals[si].MsPerPixel = 0.5;
  }
  PanelLayout.ScaleMargin = 60;
  DataStart = 0;
  DataEnd = 1;
  ViewStart = 0.25;
  ViewEnd = 0.5;
  RefreshNavigator(false);
  EXPECT_EQ(nav.draws, 1);
  // 337 is 3 less than the 340 pixels right of the margin. The view covers 0.25 to 0.5 of the
  // recording, so the marker runs from 60 + 84 = 144 to 60 + 168 = 228.
  EXPECT_EQ(NavMarkerLeft, 60 + 337 / 4);
  EXPECT_EQ(NavMarkerRight, 60 + 337 / 2);
  for (int si : {2, 3}) {
    EXPECT_EQ(DisplaySignals[si].FirstVisible, 10);
    EXPECT_EQ(DisplaySignals[si].LastVisible, 20);
    EXPECT_EQ(DisplaySignals[si].MsPerPixel, 0.5);
  }
  EXPECT_EQ(NavigatorCurveCount, 2);
  RefreshNavigator(false);
  EXPECT_EQ(nav.draws, 1);  // nothing changed
  // The number of curves stays at 2; a changed axis number alone must be enough for a new drawing.
  AreaCurves[1][2].AxisNo = 9;
  RefreshNavigator(false);
  EXPECT_EQ(nav.draws, 2);
  nav.width = 500;
  RefreshNavigator(false);
  EXPECT_EQ(nav.draws, 3);
  NavigatorDirty = true;
  RefreshNavigator(false);
  EXPECT_EQ(nav.draws, 4);
  EXPECT_FALSE(NavigatorDirty);
  DataEnd = 2;
  nav.page = false;  // another page: no drawing
  RefreshNavigator(false);
  EXPECT_EQ(nav.draws, 4);
  // A marker narrower than 3 pixels is widened.
  ViewEnd = ViewStart;
  nav.page = true;
  RefreshNavigator(true);
  EXPECT_EQ(NavMarkerRight, NavMarkerLeft + 2);
}

TEST_F(RefreshPipeline, NavigatorMarkerOfAViewFarPastTheRecordingStaysPastItsEdges) {
  // A recording of a microsecond's span in a view zoomed out to days: the
  // marker covers the whole navigator, or lies wholly past one of its ends.
  MutexLock lock(WorkspaceMutex);
  FakeNavigator nav;
  SetNavigatorView(&nav);
  PanelLayout.ScaleMargin = 60;
  DataStart = 0;
  // About 0.86 microseconds, in days. A view edge at day 10 would lie some 3.4e14 pixels out, far
  // more than a 32-bit int holds, so positions have to be limited without changing side.
  DataEnd = 1e-11;
  struct Case { double start, end; bool covers, after; };
  const Case cases[] = {{-10, 10, true, false}, {10, 20, false, true}, {-20, -10, false, false}};
  for (const Case& c : cases) {
    ViewStart = c.start;
    ViewEnd = c.end;
    RefreshNavigator(false);
    if (c.covers) {
      EXPECT_LE(NavMarkerLeft, 60) << c.start;
      EXPECT_GE(NavMarkerRight, 60 + 337) << c.start;
    } else if (c.after) {
      EXPECT_GE(NavMarkerLeft, 60 + 337) << c.start;
      // Limiting both edges must not make them fall together: the marker keeps a width even out
      // here.
      EXPECT_GT(NavMarkerRight, NavMarkerLeft) << c.start;
    } else {
      EXPECT_LT(NavMarkerLeft, NavMarkerRight) << c.start;
      EXPECT_LE(NavMarkerRight, 60) << c.start;
    }
  }
}

// What changes while the navigator's page is hidden is drawn when the page
// shows again: area 1's curves, the recording (the same span, other
// samples), the span, a redraw request.
TEST_F(RefreshPipeline, NavigatorDrawsOnItsPageWhatChangedWhileItWasHidden) {
  enum Change { kCurveRemoved, kOtherSignal, kOtherRecording, kOtherSamples, kOtherRange, kOtherSpan, kAsked };
  struct Case {
    const char* what;
    Change change;
  };
  const Case cases[] = {
      {"a curve removed", kCurveRemoved},
      {"another signal in a slot", kOtherSignal},
      {"another recording of the same span", kOtherRecording},
      {"other samples loaded", kOtherSamples},
      {"another range", kOtherRange},
      {"another span", kOtherSpan},
      {"a redraw asked for", kAsked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MutexLock lock(WorkspaceMutex);
    // Without this the first refresh could compare with what the previous case drew and skip the
    // drawing that the case starts from.
    ResetNavigatorMemory();
    FakeNavigator nav;
    SetNavigatorView(&nav);
    Put(1, 1, 2, std::vector<float>(100), 1);
    Put(1, 2, 3, std::vector<float>(100), 1);
    DataStart = 0;
    DataEnd = 1;
    RefreshNavigator(false);
    ASSERT_EQ(nav.draws, 1);
    nav.page = false;  // the statistics page shows
    switch (c.change) {
      case kCurveRemoved: AreaCurveCount[1] = 1; break;
      case kOtherSignal: AreaCurves[1][2].Channel = 9; break;
      // Curves, counts and span all stay equal here, so the generation is the only sign of the
      // change.
      case kOtherRecording: ++WorkspaceGeneration; break;
      case kOtherSamples: DisplaySignals[3].Count = 50; break;
      case kOtherRange: DisplaySignals[2].FullMax = 7; break;
      case kOtherSpan: DataEnd = 3; break;
      case kAsked: NavigatorDirty = true; break;
    }
    // Twice, because a refresh on the hidden page must neither draw nor take the change, or the
    // request in NavigatorDirty, as dealt with.
    RefreshNavigator(false);
    RefreshNavigator(false);
    EXPECT_EQ(nav.draws, 1);
    nav.page = true;
    RefreshNavigator(false);
    EXPECT_EQ(nav.draws, 2);
    RefreshNavigator(false);
    EXPECT_EQ(nav.draws, 2);  // drawn once for it
    // nav ends with this pass of the loop, so the pointer to it is taken back first.
    SetNavigatorView(nullptr);
  }
}

}  // namespace
}  // namespace zym

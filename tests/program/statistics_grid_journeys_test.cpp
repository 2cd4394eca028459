// The statistics grid as the user sees it: after a drag of either cursor it
// shows the statistics of the new positions, New Analysis empties it, and
// while monitoring its rows are the live curves' and follow the live data.
#include <QTest>

#include <QApplication>
#include <QMenu>
#include <QTime>
#include <QTreeWidgetItem>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/analysis/ui/parameter_dialogs.h"
#include "client/dialogs/ui/area_view_dialogs.h"
#include "client/dialogs/ui/profile_dialogs.h"
#include "client/dialogs/ui/setup_dialogs.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "client/trend/online_scroll.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/view_changes.h"
#include "common/frame_layout.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"
#include "program/cursor_grid_fixture.h"
#include "program/file_channel.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"
#include "support/connection_config.h"
#include "support/ring_writer.h"

// A named namespace of its own: the file-local names stay apart from those
// of the other program tests compiled in the same unity batch.
namespace zym::grid_journeys {
namespace {

class StatisticsGridJourney : public testing_support::CursorGridTest {
 protected:
  // Double-clicks the signals at `rows` under connection `port` in the
  // explorer: each becomes an area of its own.
  void DoubleClickSignals(int port, std::initializer_list<int> rows) {
    QTreeWidgetItem* connection = ExplorerConnection(Window(), port);
    ASSERT_NE(connection, nullptr);
    ExplorerTree& tree = *Window().Explorer()->TreeView1;
    for (int row : rows) {
      ASSERT_LT(row, connection->childCount());
      QTreeWidgetItem* item = connection->child(row);
      tree.scrollToItem(item);
      tree.setCurrentItem(item);
      const QPoint at(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y());
      QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    QApplication::processEvents();
  }
  // Drags cursor 1 or 2 by its grip at the top of area 1 to `to`, where
  // it must then stand.
  void DragCursor(int cursor, int to) {
    CursorGridTest::DragCursor(cursor, to);
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(cursor == 1 ? CursorX1 : CursorX2, to);
  }
};

// What the statistics columns of a curve must hold, worked out from its
// samples: every sample whose 10-ms step (from its time, the signal's start
// and j periods) meets the stretch between the two cursors' times, each
// time that of the cursor's plot column on the area's window (the time its
// X cell shows).
struct FromSamples {
  std::string name;
  int count = 0;
  double sum = 0, max = -3.4e38, min = 3.4e38;
  int8_t decimals = 0;
};

std::vector<FromSamples> ExpectedRows() {
  std::vector<FromSamples> out;
  MutexLock lock(WorkspaceMutex);
  const int a = PlotX(CursorX1, PanelLayout), b = PlotX(CursorX2, PanelLayout);
  const double day = 86400000.0, same = 1e-3 / day;  // within a microsecond: one time
  for (int area = 1; area <= AreasInUse; ++area)
    for (int c = 1; c <= AreaCurveCount[area]; ++c) {
      const TAreaCurve& k = AreaCurves[area][c];
      const TDisplaySignal& d = DisplaySignals[static_cast<std::size_t>(k.SignalIndex)];
      const std::vector<float>& s = Samples[static_cast<std::size_t>(k.SignalIndex)];
      const TGraphArea& g = GraphAreas[area];
      const auto at = [&](int x) { return g.OwnStart + (x - 1.0) * (g.OwnEnd - g.OwnStart) / (PlotWidth - 1.0); };
      const double tlo = std::min(at(a), at(b)), thi = std::max(at(a), at(b));
      const double P = k.Period;
      FromSamples e;
      e.name = k.Name.str();
      e.decimals = static_cast<int8_t>(k.Decimals);
      for (std::size_t j = 0; j < s.size(); ++j) {
        const double tj = d.StartTime + static_cast<double>(j) * P / day;
        const double next = d.StartTime + static_cast<double>(j + 1) * P / day;
        if (!(tj < thi - same && next > tlo + same)) continue;
        const float v = s[j];
        ++e.count;
        e.sum += v;
        e.max = std::max<double>(e.max, v);
        e.min = std::min<double>(e.min, v);
      }
      out.push_back(e);
    }
  return out;
}

void ExpectStatisticsFromSamples(const GridTexts& shown) {
  const std::vector<FromSamples> expected = ExpectedRows();
  ASSERT_EQ(shown.size(), expected.size() + 1) << "one row per curve under the header row";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const FromSamples& e = expected[i];
    const std::vector<QString>& row = shown[i + 1];
    SCOPED_TRACE(e.name);
    const auto value = [&](double v) { return FormatFigure(e.decimals, v, 1e12); };
    EXPECT_TRUE(row[1].endsWith(QString::fromStdString(e.name))) << row[1].toStdString();
    ASSERT_GT(e.count, 100);
    EXPECT_EQ(row[12].toStdString(), std::to_string(e.count));
    EXPECT_EQ(row[8].toStdString(), value(e.max));
    EXPECT_EQ(row[9].toStdString(), value(e.min));
    EXPECT_EQ(row[11].toStdString(), value(e.sum));
    EXPECT_EQ(row[13].toStdString(), value(e.sum / e.count));
  }
}

// Dragging either cursor's grip: once the events are served the grid shows
// the statistics of the new positions in every cell of every row (no row
// keeps a value of the old positions).
TEST_F(StatisticsGridJourney, ACursorDragShowsTheStatisticsOfTheNewPositions) {
  Start(Sample());
  TfrmSingalGrid& grid = GridWithCursors();
  int x1 = 0, x2 = 0;
  {
    MutexLock lock(WorkspaceMutex);
    x1 = CursorX1;
    x2 = CursorX2;
  }
  ASSERT_GT(x2 - x1, 200) << "the cursors start apart";
  struct Drag {
    const char* what;
    int cursor, to;
  };
  for (const Drag& d : {Drag{"x1 to the right", 1, x1 + 150}, Drag{"x2 to the left", 2, x2 - 175},
                        Drag{"x1 back to the left", 1, x1 + 20}, Drag{"x2 to the right", 2, x2 - 10}}) {
    SCOPED_TRACE(d.what);
    const GridTexts before = ShownGrid(grid);
    DragCursor(d.cursor, d.to);
    const GridTexts shown = ShownGrid(grid);
    EXPECT_TRUE(shown != before);
    ExpectStatisticsFromSamples(shown);
    const GridTexts fresh = FreshGrid();
    EXPECT_TRUE(shown == fresh) << GridDifference(shown, fresh);
  }
  Shot(Window(), "grid-after-drag-en");
  // Another language: the header row the grid shows follows, the rows stay.
  const GridTexts english = ShownGrid(grid);
  Trigger("Chinese1");
  const GridTexts chinese = ShownGrid(grid);
  ASSERT_EQ(chinese.size(), english.size());
  EXPECT_EQ(chinese[0][1].toStdString(), AnsiToQString(CurrentLangStr().Label[0]).toStdString());
  EXPECT_NE(chinese[0][1].toStdString(), english[0][1].toStdString());
  for (std::size_t r = 1; r < english.size(); ++r) EXPECT_TRUE(chinese[r] == english[r]) << "row " << r;
  Shot(Window(), "grid-after-drag-zh");
  Trigger("English1");
}

// "Add x1~x2 to same compare data", then "Save same compare data to data
// file": each channel of the file, read back, holds as many samples as the
// grid's Num for the same cursors, with the cursors where they start and
// dragged between samples.
TEST_F(StatisticsGridJourney, TheCompareExportKeepsTheSamplesTheGridCounts) {
  Start(Sample());
  TfrmSingalGrid& grid = GridWithCursors();
  int x1 = 0, x2 = 0;
  {
    MutexLock lock(WorkspaceMutex);
    x1 = CursorX1;
    x2 = CursorX2;
  }
  struct Place {
    int from1, from2;  // pixels from where the cursors start
  };
  int n = 0;
  for (const Place& p : {Place{0, 0}, Place{37, -53}, Place{151, -9}, Place{-60, 71}}) {
    SCOPED_TRACE(testing::Message() << "x1 " << x1 + p.from1 << " x2 " << x2 + p.from2);
    if (p.from1 != 0) DragCursor(1, x1 + p.from1);
    if (p.from2 != 0) DragCursor(2, x2 + p.from2);
    const GridTexts shown = ShownGrid(grid);
    ASSERT_EQ(shown.size(), 5u) << GridText(shown);
    Trigger("Addsamecomparedata1");
    const std::string file = Path("compare" + std::to_string(++n) + ".dat");
    AnswerFileDialog(file);
    Trigger("Savesamecomparedatatodatafile1");
    ASSERT_TRUE(std::filesystem::exists(file));
    // One set: port 1, a channel a curve in the grid's order (Running a bit).
    for (std::size_t r = 1; r < shown.size(); ++r) {
      SCOPED_TRACE(shown[r][1].toStdString());
      const uint8_t cls = shown[r][1].endsWith("Running") ? 9 : 5;
      const std::vector<float> kept = testing_support::FileChannel(file, 1, static_cast<uint16_t>(r), cls);
      ASSERT_GT(kept.size(), 100u);
      EXPECT_EQ(std::to_string(kept.size()), shown[r][12].toStdString()) << "the grid's Num";
    }
  }
}

// New Analysis empties the panel and the grid with it: the header row over
// one empty row, whether the cursors are on or off.
TEST_F(StatisticsGridJourney, NewAnalysisEmptiesTheGrid) {
  for (const bool cursorsOff : {false, true}) {
    SCOPED_TRACE(cursorsOff ? "cursors switched off before" : "cursors on");
    Start(Sample());
    TfrmSingalGrid& grid = GridWithCursors();
    int x1 = 0;
    {
      MutexLock lock(WorkspaceMutex);
      x1 = CursorX1;
    }
    DragCursor(1, x1 + 100);
    ASSERT_EQ(ShownGrid(grid).size(), 5u);
    if (cursorsOff) Key(Qt::Key_F11);
    const QString header = ShownGrid(grid)[0][1];
    Trigger("Newanalysisfile1");
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(AreasInUse, 0);
    }
    const GridTexts shown = ShownGrid(grid);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0][1].toStdString(), header.toStdString());
    for (const QString& cell : shown[1]) EXPECT_TRUE(cell.isEmpty()) << cell.toStdString();
    // Two of the recording's signals again: their rows alone, the last one
    // current (the current area's last row).
    if (!cursorsOff) {
      DoubleClickSignals(1, {1, 2});
      const GridTexts again = ShownGrid(grid);
      ASSERT_EQ(again.size(), 3u) << GridText(again);
      EXPECT_TRUE(again[1][1].endsWith("Ramp") && again[2][1].endsWith("Steps")) << GridText(again);
      EXPECT_EQ(grid.Grid()->currentIndex().row(), 2);
      const GridTexts fresh = FreshGrid();
      EXPECT_TRUE(again == fresh) << GridDifference(again, fresh);
    }
    Stop();
  }
}

// ---- Monitoring ----

constexpr int32_t kLivePort = 7;

TVar LiveChannel(const char* name) {
  TVar v;
  v.Name = name;
  v.Type = "REAL";
  v.Unit = "bar";
  v.Gain = 1;
  return v;
}

// The connection gatherd serves: two REAL signals at 50 ms, laid out as
// gatherd lays them out.
ConnectionConfig LiveConfig() {
  TConnection c;
  c.Port = kLivePort;
  c.Note = "Live line";
  c.TBase = 50;
  c.Kind = 1;
  c.CH = 2;
  c.Vars = {TVar{}, LiveChannel("LiveA"), LiveChannel("LiveB")};
  ConnectionConfig config;
  config.Connections.push_back(c);
  config.ConnectionCount = 1;
  ComputeFrameLayout(config);
  return config;
}

// The server folder's "online.cfg" of that connection.
std::string OnlineCfg() { return config_test::OnlineCfgBytes(LiveConfig().Connections[1]); }

// gatherd's side of the shared maps: the IndexMap and the connection's ring
// mapped as gatherd maps them (mappings of its own, not the client's), a
// frame written into the next slot and that slot published. Removes them.
class LiveFeed {
 public:
  LiveFeed() : config_(LiveConfig()) {
    const char* p = std::getenv("ZYM_SHM_PREFIX");
    savedPrefix_ = p ? std::optional<std::string>(p) : std::nullopt;
    setenv("ZYM_SHM_PREFIX", (savedPrefix_.value_or("") + "gridlive" + std::to_string(getpid()) + "_").c_str(), 1);
    const TConnection& c = config_.Connections[1];
    index_ = platform::SharedMemory::CreateOrOpen(kIndexMapName, kIndexMapSize, platform::MapAccess::ReadWrite,
                                                  platform::OnOtherSize::Replace);
    ring_ = platform::SharedMemory::CreateOrOpen(RingMapName(kLivePort),
                                                 static_cast<uint64_t>(c.ValueFrameLen) * config_.FramesPerMap,
                                                 platform::MapAccess::ReadWrite, platform::OnOtherSize::Replace);
  }
  // The program is stopped first: the client's mappings go too.
  ~LiveFeed() {
    CloseAllMaps();
    index_ = {};
    ring_ = {};
    platform::RemoveSharedMemory(kIndexMapName);
    platform::RemoveSharedMemory(RingMapName(kLivePort));
    if (savedPrefix_)
      setenv("ZYM_SHM_PREFIX", savedPrefix_->c_str(), 1);
    else
      unsetenv("ZYM_SHM_PREFIX");
  }
  bool ok() const { return index_.valid() && ring_.valid(); }
  // The program took the server's configuration: the same connection.
  static bool ProgramHasIt() {
    const ConnectionConfigPtr now = CurrentConnectionConfig();
    return now && now->ConnectionCount == 1 && now->Connections[1].Port == kLivePort;
  }
  // One tick: both values stamped now, written into the next slot and announced.
  void Tick(float a, float b) {
    const TConnection& c = config_.Connections[1];
    slot_ = (slot_ + 1) % config_.FramesPerMap;
    uint8_t* f = ring_.data() + static_cast<std::size_t>(slot_) * c.ValueFrameLen;
    const std::vector<uint8_t> frame = testing_support::TestRingWriter::ValueFrame(kLivePort, OnlineNow(), c.ValueFrameLen);
    std::memcpy(f, frame.data(), frame.size());
    std::memcpy(f + 14 + c.Vars[1].ValuePos, &a, 4);
    std::memcpy(f + 14 + c.Vars[2].ValuePos, &b, 4);
    auto* words = reinterpret_cast<int32_t*>(index_.data());
    std::atomic_ref<int32_t>(words[1]).store(1 << 16, std::memory_order_release);
    std::atomic_ref<int32_t>(words[0]).store(slot_, std::memory_order_release);
  }

 private:
  ConnectionConfig config_;
  std::optional<std::string> savedPrefix_;
  platform::SharedMemory index_, ring_;
  int32_t slot_ = 0;
};

// Serves events while the feed ticks every 50 ms until `done` holds; false
// when it did not within ~20 s.
bool FeedUntil(LiveFeed& feed, float a, float b, const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    feed.Tick(a, b);
    if (done()) return true;
    QTest::qWait(50);
  }
  return done();
}

// Monitoring two live signals after the sample's statistics were shown and
// New Analysis: the grid's rows are the live curves', its values those of
// the live samples at the cursors and they follow the data while
// "Online enable dynamic Stat Grid Refresh" is ticked; paused, every cell is
// what a fresh computation over the live samples gives.
TEST_F(StatisticsGridJourney, LiveCurvesFillTheGridWithTheirOwnValues) {
  LiveFeed feed;
  ASSERT_TRUE(feed.ok());
  std::ofstream(Path("online.cfg"), std::ios::binary) << OnlineCfg();
  TForm1& w = Start(Sample());
  TfrmSingalGrid& grid = GridWithCursors();
  int x1 = 0;
  {
    MutexLock lock(WorkspaceMutex);
    x1 = CursorX1;
  }
  DragCursor(1, x1 + 150);
  ASSERT_EQ(ShownGrid(grid).size(), 5u);
  Trigger("Newanalysisfile1");
  ASSERT_EQ(ShownGrid(grid).size(), 2u);
  ASSERT_TRUE(w.Action("EnabledynamicStatGridRefresh1")->isChecked());

  Trigger("Monitoringonoff1");
  ASSERT_NE(MonitoringOn.load(), 0);
  ASSERT_TRUE(LiveFeed::ProgramHasIt()) << "the program did not load the server folder's configuration";
  // The two signals double-clicked in the explorer: an area each.
  DoubleClickSignals(kLivePort, {0, 1});
  int right = 0;
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreasInUse, 2);
    ASSERT_TRUE(CursorsOn);
    right = PanelLayout.AreaRect[1].Right;
  }
  // The cursors near the newest samples, so that the live data reach them
  // soon, and far enough apart that many ticks of the feed lie between
  // them however slowly it ticks (under a sanitizer); the press in the plot
  // paused the view, Stop/Play runs it on.
  DragCursor(2, right - 40);
  DragCursor(1, right - 200);
  ASSERT_NE(PlaybackStopped.load(), 0);
  Trigger("Stopplay1");
  ASSERT_EQ(PlaybackStopped.load(), 0);
  // Row r of the grid: its name and the numbers in `columns`, all equal to v.
  const auto rowShows = [&](std::size_t r, const char* name, std::initializer_list<int> columns, double v) {
    const GridTexts shown = ShownGrid(grid);
    if (shown.size() != 3 || shown[r][1] != name) return false;
    for (int c : columns) {
      bool number = false;
      if (shown[r][static_cast<std::size_t>(c)].toDouble(&number) != v || !number) return false;
    }
    return true;
  };
  const auto statisticsEmpty = [&] {
    const GridTexts shown = ShownGrid(grid);
    for (std::size_t r : {1u, 2u})
      for (std::size_t c = 8; c <= 29; ++c)
        if (!shown[r][c].isEmpty()) return false;
    return true;
  };
  // Running: the values at the cursors; no statistics without "Online
  // enable dynamic stat".
  EXPECT_TRUE(FeedUntil(feed, 11, 22, [&] {
    return rowShows(1, "[7:1]LiveA", {5, 6}, 11) && rowShows(2, "[7:2]LiveB", {5, 6}, 22);
  })) << GridText(ShownGrid(grid));
  EXPECT_TRUE(statisticsEmpty());
  // With it, the statistics of the live samples follow the data too.
  Trigger("EnabledynamicStat1");
  EXPECT_TRUE(FeedUntil(feed, 33, 44, [&] {
    return rowShows(1, "[7:1]LiveA", {5, 6, 8, 9, 13}, 33) && rowShows(2, "[7:2]LiveB", {5, 6, 8, 9, 13}, 44);
  })) << GridText(ShownGrid(grid));
  EXPECT_GT(ShownGrid(grid)[1][12].toInt(), 10);

  // Paused, x1 moved: every cell is what a fresh computation gives.
  Trigger("Stopplay1");
  ASSERT_NE(PlaybackStopped.load(), 0);
  {
    MutexLock lock(WorkspaceMutex);
    x1 = CursorX1;
  }
  DragCursor(1, x1 + 5);
  const GridTexts shown = ShownGrid(grid);
  const GridTexts fresh = FreshGrid();
  EXPECT_TRUE(shown == fresh) << GridDifference(shown, fresh);
  // "X2-X1" is the time from X1 to X2.
  const auto ms = [](const QString& cell) { return QTime(0, 0).msecsTo(QTime::fromString(cell.trimmed(), "hh:mm:ss.zzz")); };
  for (std::size_t r : {1u, 2u}) {
    ASSERT_TRUE(QTime::fromString(shown[r][2].trimmed(), "hh:mm:ss.zzz").isValid()) << shown[r][2].toStdString();
    EXPECT_NEAR(ms(shown[r][4]), ms(shown[r][3]) - ms(shown[r][2]), 1) << shown[r][4].toStdString();
  }
  Trigger("Monitoringonoff1");
  Stop();
}

constexpr int kX1 = 2, kX2 = 3;  // the grid's columns of the cursors' X

// "hh:mm:ss.zzz..." of a grid cell as ms after 08:00:00; -1 when it is no time.
double CellMs(const QString& text) {
  const QStringList hms = text.trimmed().split(':');
  if (hms.size() != 3) return -1;
  bool ok1 = false, ok2 = false, ok3 = false;
  const double h = hms[0].toDouble(&ok1), m = hms[1].toDouble(&ok2), sec = hms[2].toDouble(&ok3);
  if (!ok1 || !ok2 || !ok3) return -1;
  return ((h - 8) * 3600 + m * 60 + sec) * 1000;
}

// The times of the cursors' columns on area 1 aligned on its first curve
// "> threshold", worked out from the curve's samples: the window runs from
// the first to the last sample of the last stretch of samples above the
// threshold within the view; ms after 08:00:00.
std::pair<double, double> AlignedCursorMs(double threshold) {
  MutexLock lock(WorkspaceMutex);
  const TAreaCurve& k = AreaCurves[1][1];
  const TDisplaySignal& d = DisplaySignals[static_cast<std::size_t>(k.SignalIndex)];
  const std::vector<float>& s = Samples[static_cast<std::size_t>(k.SignalIndex)];
  const double day = 86400000.0, P = k.Period;
  const double startMs = (d.StartTime - std::floor(d.StartTime)) * day - 8 * 3600000.0;
  const auto ms = [&](std::size_t j) { return startMs + static_cast<double>(j) * P; };
  std::size_t last = s.size(), first = 0;
  for (std::size_t j = s.size(); j-- > 0;) {
    const double t = d.StartTime + static_cast<double>(j) * P / day;
    if (t <= ViewEnd && t >= ViewStart && s[j] > threshold) {
      last = j;
      break;
    }
  }
  if (last == s.size()) return {-1, -1};
  for (first = last; first > 0 && s[first - 1] > threshold;) --first;
  const int pw = PlotWidth;
  const auto at = [&](int x) { return ms(first) + (x - 1.0) * (ms(last) - ms(first)) / (pw - 1.0); };
  return {at(PlotX(CursorX1, PanelLayout)), at(PlotX(CursorX2, PanelLayout))};
}

// An area set up in its dialog and confirmed is shown so at once, without a
// second redraw: the panel draws what a full redraw of it draws (and no
// longer what it drew before), and the grid shows what a fresh pass of the
// statistics gives, its figures those of the samples. An area that was an
// X-Y or a spectrum area before reads its cursors as times again. Align by
// time on "> 25" is answered with Enter twice, as a hand does: X1 and X2 are
// then the times of the cursors' columns on the last stretch of the sine
// above 25 in view, in English and in Chinese.
TEST_F(StatisticsGridJourney, AnAreaSetUpInItsDialogIsShownAtOnce) {
  struct Choice {
    const char* before;  // an area kind chosen from the menu first, or null
    const char* item;
    std::function<void(QWidget*)> answer;
    bool pickCurve = false;  // the sine picked by a right press on its legend first
    const char* language = "English1";
  };
  const auto ok = [](auto* dialog) { QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton); };
  const auto align = [](QWidget* m) {
    auto* d = dynamic_cast<TfrmAlignSet*>(m);
    ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
    d->ComboBox1->setCurrentText(">");
    ASSERT_EQ(d->focusWidget(), d->MaskEdit1);
    d->MaskEdit1->selectAll();
    QTest::keyClicks(d->MaskEdit1, "25");
    QTest::keyClick(d->MaskEdit1, Qt::Key_Return);
    ASSERT_EQ(d->focusWidget(), d->BitBtn1);
    QTest::keyClick(d->BitBtn1, Qt::Key_Return);
  };
  const auto flatness = [ok](QWidget* m) {
    auto* d = dynamic_cast<FlatnessDialog*>(m);
    ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
    ok(d);
  };
  const auto crown = [ok](QWidget* m) {
    auto* d = dynamic_cast<CrownDialog*>(m);
    ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
    ok(d);
  };
  const std::vector<Choice> choices = {
      {nullptr, "Alignbytimebased1", align},
      {"XY1", "Alignbytimebased1", align},
      {"XY1", "Alignbytimebased1", align, false, "Chinese1"},
      {nullptr, "AlignbyLengthbased1",
       [ok](QWidget* m) {
         auto* d = dynamic_cast<TfrmAlignSet*>(m);
         ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
         ok(d);
       }},
      {"Powerspectraldensity1", "Flatness1", flatness},
      {nullptr, "FlatnessXY1", flatness},
      {nullptr, "Crown1", crown},
      {nullptr, "CrownXY1", crown},
      {nullptr, "Sethighlowerlimit1",
       [ok](QWidget* m) {
         auto* d = dynamic_cast<TfrmSetHighLower*>(m);
         ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
         ok(d);
       }},
      {nullptr, "SetBOOLheightandinterval1",
       [ok](QWidget* m) {
         auto* d = dynamic_cast<TfrmBOOLHeightInterval*>(m);
         ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
         d->Edit2->setText("40");
         ok(d);
       }},
      {nullptr, "Setlinewidth1",
       [ok](QWidget* m) {
         auto* d = dynamic_cast<TfrmSetLineWidth*>(m);
         ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
         d->Edit2->setText("6");
         ok(d);
       },
       true},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(std::string(c.language) + ": " + (c.before ? c.before : "a time area") + ", then " + c.item);
    Start(Sample());
    Trigger(c.language);
    TfrmSingalGrid& grid = GridWithCursors();
    // A press on area 1's plot between the cursors makes it the current area.
    QPoint inArea1, legend;
    {
      MutexLock lock(WorkspaceMutex);
      const TAreaRect r = PanelLayout.AreaRect[1];
      inArea1 = QPoint((CursorX1 + CursorX2) / 2 + 7, (r.Top + r.Bottom) / 2);
      const TAreaRect l = LegendBoxes[1][1].Upper;
      legend = QPoint(l.Left + 10, (l.Top + l.Bottom) / 2);
    }
    QTest::mouseClick(&Panel(), Qt::LeftButton, Qt::NoModifier, inArea1);
    if (c.before) Trigger(c.before);
    if (c.pickCurve) {
      QTest::mouseClick(&Panel(), Qt::RightButton, Qt::NoModifier, legend);
      ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));
    }
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(CurrentArea, 1);
    }
    const GridTexts gridBefore = ShownGrid(grid);
    const QImage before = Panel().grab().toImage();
    bool answered = false;
    OnModal([&](QWidget* m) {
      answered = true;
      c.answer(m);
    });
    Trigger(c.item);
    ASSERT_TRUE(answered);
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    const QImage shown = Panel().grab().toImage();
    const GridTexts shownGrid = ShownGrid(grid);
    EXPECT_FALSE(shown == before) << "the panel still draws the area as it was";
    const GridTexts fresh = FreshGrid();
    EXPECT_TRUE(shownGrid == fresh) << GridDifference(shownGrid, fresh);
    EXPECT_EQ(IndependentDifference(shownGrid), "");
    if (c.before) {
      // Read as times again, not as the X values or frequencies of before.
      EXPECT_LT(CellMs(gridBefore[1][kX1]), 0) << gridBefore[1][kX1].toStdString();
      EXPECT_GE(CellMs(shownGrid[1][kX1]), 0) << shownGrid[1][kX1].toStdString();
    }
    if (std::string(c.item) == "Alignbytimebased1") {
      const auto [ms1, ms2] = AlignedCursorMs(25);
      ASSERT_GE(ms1, 0);
      // The cell shows the time cut to its last digit.
      const auto shows = [](const QString& cell, double ms) {
        const double at = CellMs(cell);
        return at >= 0 && at <= ms + 1e-6 && ms < at + 1;
      };
      EXPECT_TRUE(shows(shownGrid[1][kX1], ms1)) << shownGrid[1][kX1].toStdString() << " for " << ms1 << " ms";
      EXPECT_TRUE(shows(shownGrid[1][kX2], ms2)) << shownGrid[1][kX2].toStdString() << " for " << ms2 << " ms";
    }
    Shot(Window(), std::string("area-set-up-") + c.item + (c.before ? std::string("-after-") + c.before : "") + "-" +
                       c.language);
    // What a full redraw draws now.
    Panel().AllRefresh();
    QApplication::processEvents();
    EXPECT_TRUE(shown == Panel().grab().toImage()) << "a full redraw draws the panel otherwise";
    Stop();
  }
}

// Showing the integral dialog turns an area's factor of 0 into 1, and that
// field is also the threshold of an area aligned by time. Area 1 aligned on
// "> 0", then the integral dialog chosen from the area's popup menu and left
// with Escape: the area now lies on the last stretch of the sine above 1,
// and the grid's X1 and X2 show the times of the cursors' columns there
// without any further step, the panel draws the area on that window (what a
// full redraw draws, no longer what it drew before), in English and in
// Chinese.
TEST_F(StatisticsGridJourney, TheIntegralDialogsShowMovesAnAlignedAreaAndTheGridFollows) {
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    Start(Sample());
    Trigger(language);
    TfrmSingalGrid& grid = GridWithCursors();
    QPoint inArea1;
    {
      MutexLock lock(WorkspaceMutex);
      const TAreaRect r = PanelLayout.AreaRect[1];
      inArea1 = QPoint((CursorX1 + CursorX2) / 2 + 7, (r.Top + r.Bottom) / 2);
    }
    QTest::mouseClick(&Panel(), Qt::LeftButton, Qt::NoModifier, inArea1);
    OnModal([](QWidget* m) {
      auto* d = dynamic_cast<TfrmAlignSet*>(m);
      ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
      d->ComboBox1->setCurrentText(">");
      d->MaskEdit1->selectAll();
      QTest::keyClicks(d->MaskEdit1, "0");
      QTest::keyClick(d->MaskEdit1, Qt::Key_Return);
      QTest::keyClick(d->BitBtn1, Qt::Key_Return);
    });
    Trigger("Alignbytimebased1");
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    const auto shows = [](const QString& cell, double ms) {
      const double at = CellMs(cell);  // the time cut to its last digit
      return at >= 0 && at <= ms + 1e-6 && ms < at + 1;
    };
    const auto [above0x1, above0x2] = AlignedCursorMs(0);
    const auto [above1x1, above1x2] = AlignedCursorMs(1);
    ASSERT_GE(above0x1, 0);
    ASSERT_GE(above1x1, 0);
    // The sample's sine rises through 0 and 1 in different samples.
    ASSERT_GE(std::fabs(above1x1 - above0x1), 1);
    const GridTexts aligned = ShownGrid(grid);
    ASSERT_TRUE(shows(aligned[1][kX1], above0x1)) << aligned[1][kX1].toStdString() << " for " << above0x1 << " ms";
    const QImage before = Panel().grab().toImage();

    // The area's popup menu by a right press on its plot, its item clicked.
    bool shownFactor = false;
    OnModal([&](QWidget* m) {
      auto* d = dynamic_cast<TfrmSetIntegralPara*>(m);
      ASSERT_NE(d, nullptr) << TypeName(*m).toStdString();
      shownFactor = d->MaskEdit1->text() == "1.000";
      QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Escape);
    });
    QTest::mousePress(&Panel(), Qt::RightButton, {}, inArea1);
    QMenu* menu = Window().PopupMenu2();
    ASSERT_TRUE(menu->isVisible());
    QAction* item = Window().Action("Integralthefirstcurve1");
    ASSERT_TRUE(item && item->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QTest::mouseRelease(&Panel(), Qt::RightButton, {}, inArea1);
    ASSERT_TRUE(WaitFor([] { return !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); }));
    EXPECT_TRUE(shownFactor) << "the dialog did not show the factor 1.000";
    DeliverAnnouncedChanges();
    QApplication::processEvents();

    const GridTexts shown = ShownGrid(grid);
    EXPECT_TRUE(shows(shown[1][kX1], above1x1)) << shown[1][kX1].toStdString() << " for " << above1x1 << " ms";
    EXPECT_TRUE(shows(shown[1][kX2], above1x2)) << shown[1][kX2].toStdString() << " for " << above1x2 << " ms";
    const GridTexts fresh = FreshGrid();
    EXPECT_TRUE(shown == fresh) << GridDifference(shown, fresh);
    EXPECT_EQ(IndependentDifference(shown), "");
    const QImage after = Panel().grab().toImage();
    EXPECT_FALSE(after == before) << "the panel still draws the area on the stretch above 0";
    Shot(Window(), std::string("integral-dialog-on-aligned-area-") + language);
    Panel().AllRefresh();
    QApplication::processEvents();
    EXPECT_TRUE(after == Panel().grab().toImage()) << "a full redraw draws the panel otherwise";
    Stop();
  }
}

}  // namespace
}  // namespace zym::grid_journeys

// Monitoring through the composed program, fed by a stand-in for gatherd
// that writes the rings and the IndexMap of the server folder's
// configuration, as the service does from its own process.
#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/datafiles/curve_csv.h"
#include "program/file_channel.h"
#include "client/trend/curve_exports.h"
#include "client/datafiles/data_file_header.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_widgets.h"
#include "client/meters/ui/tracking_widgets.h"
#include "client/trend/curve_loading.h"
#include "client/model/trend_tables.h"
#include "client/online/online_link.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/layout.h"
#include "client/trend/online_scroll.h"
#include "client/trend/ui/curve_export_commands.h"
#include "client/trend/ui/trend_panel.h"
#include "support/child_process.h"
#include "common/client/language_texts.h"
#include "common/frame_layout.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "common/view_changes.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"
#include "support/exported_file.h"
#include "support/loopback_port.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// A server folder's configuration: one connection of a served kind at
// `port`, two REAL signals, 10 ms.
void WriteServerConfigCsv(const std::string& folder, int port) {
  std::ofstream(fs::path(folder) / "Config.csv", std::ios::binary)
      << "[" << port << ",2CH,10.000ms,1.2.3.4,21,Plc,1.2.3.5]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Saw,,,,,,REAL\r\nCH2=,Level,,,,,,REAL\r\n[Database]\r\nDatabaseType=0\r\n";
}

// The service's side: the IndexMap and one connection's ring, mapped as
// gatherd maps them (its own mappings, not the client's), a frame of the two
// signals every 20 ms at the common write index, the newest slot published
// after it. A restart begins at slot 0 again; an end removes the names.
class StandInService {
 public:
  StandInService(int32_t port, int32_t framesPerMap, float base) : port_(port), frames_(framesPerMap), base_(base) {
    index_ = platform::SharedMemory::CreateOrOpen(kIndexMapName, kIndexMapSize, platform::MapAccess::ReadWrite,
                                                  platform::OnOtherSize::Replace);
    ring_ = platform::SharedMemory::CreateOrOpen(RingMapName(port), static_cast<uint64_t>(kFrameLen) * frames_,
                                                 platform::MapAccess::ReadWrite, platform::OnOtherSize::Replace);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(20);
  }
  // The service ends as gatherd does: its names go, its mappings with it.
  ~StandInService() {
    timer_.stop();
    platform::RemoveSharedMemoryIfSame(kIndexMapName, index_.identity());
    platform::RemoveSharedMemoryIfSame(RingMapName(port_), ring_.identity());
  }
  bool ok() const { return index_.valid() && ring_.valid(); }
  int32_t ticks() const { return ticks_; }

 private:
  static constexpr int kFrameLen = 14 + 8;
  void Tick() {
    uint8_t* f = ring_.data() + static_cast<std::size_t>(next_) * kFrameLen;
    const double now = OnlineNow();
    // A saw of 50 steps above `base_`, and a level that steps between
    // base_ + 100 and base_ + 110 every 25 ticks.
    const float saw = base_ + static_cast<float>(ticks_ % 50);
    const float level = base_ + 100 + static_cast<float>(10 * ((ticks_ / 25) % 2));
    f[0] = 0xFE;
    f[1] = 0xFD;
    std::memcpy(f + 2, &port_, 4);
    std::memcpy(f + 6, &now, 8);
    std::memcpy(f + 14, &saw, 4);
    std::memcpy(f + 18, &level, 4);
    auto* words = reinterpret_cast<int32_t*>(index_.data());
    std::atomic_ref<int32_t>(words[1]).store((1 << 16) + 1, std::memory_order_release);
    std::atomic_ref<int32_t>(words[0]).store(next_, std::memory_order_release);
    next_ = (next_ + 1) % frames_;
    ++ticks_;
  }

  int32_t port_, frames_;
  float base_;
  int32_t next_ = 0;
  int ticks_ = 0;
  platform::SharedMemory index_, ring_;
  QTimer timer_;
};

QRgb LiveCurveRgb(uint32_t colorRef) { return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF); }

class OnlineJourney : public ProgramTest {
 protected:
  // CTest runs several test processes at once: the shared memory of this
  // test has names of its own, and none is left behind.
  void SetUp() override {
    names_.Enter("onlinejourney");
    ProgramTest::SetUp();
  }
  void TearDown() override {
    service_.reset();
    ProgramTest::TearDown();
    CloseAllMaps();
    names_.Leave();
  }

  // The signals at `rows` of connection `port` in the explorer, each added
  // to the trend by a double click on its text.
  void DoubleClickSignals(int port, const std::vector<int>& rows) {
    ExplorerTree& tree = *Window().Explorer()->TreeView1;
    QTreeWidgetItem* connection = ExplorerConnection(Window(), port);
    ASSERT_NE(connection, nullptr) << "no connection " << port << " in the signal tree";
    for (int row : rows) {
      ASSERT_LT(row, connection->childCount());
      QTreeWidgetItem* item = connection->child(row);
      tree.scrollToItem(item);
      const QPoint at(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y());
      QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
      QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
      QApplication::processEvents();
    }
  }

  // Pixels of each area's curve colour in the right quarter of its plot,
  // where a live view draws the newest samples (labels and legend lie
  // elsewhere); the fewest of the areas, or the most.
  int FewestLivePixels() { return LivePixels(true); }
  int LivePixels(bool fewestOfTheAreas) {
    std::vector<std::pair<TAreaRect, uint32_t>> areas;
    {
      MutexLock lock(WorkspaceMutex);
      for (int a = 1; a <= AreasInUse; ++a)
        if (AreaCurveCount[a] >= 1)
          areas.emplace_back(PanelLayout.AreaRect[a], DisplaySignals[AreaCurves[a][1].SignalIndex].Color);
    }
    if (areas.empty()) return 0;
    const QImage shot = Panel().grab().toImage().convertToFormat(QImage::Format_RGB32);
    int fewest = INT32_MAX, most = 0;
    for (const auto& [r, colour] : areas) {
      const QRgb want = LiveCurveRgb(colour) & 0xFFFFFF;
      int hits = 0;
      for (int y = r.Top + 1; y < r.Bottom - 1 && y < shot.height(); ++y)
        for (int x = r.Right - (r.Right - r.Left) / 4; x < r.Right - 1 && x < shot.width(); ++x)
          hits += (shot.pixel(x, y) & 0xFFFFFF) == want;
      fewest = std::min(fewest, hits);
      most = std::max(most, hits);
    }
    return fewestOfTheAreas ? fewest : most;
  }

  // File, New analysis; the two signals of `port` double-clicked into the
  // trend (an area each); Monitoring on; the live curves drawn.
  void MonitorAndSeeCurves(int port, const std::string& shot) {
    Trigger("Newanalysisfile1");
    DoubleClickSignals(port, {0, 1});
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(AreasInUse, 2);
      for (int a = 1; a <= 2; ++a) {
        ASSERT_EQ(AreaCurveCount[a], 1);
        ASSERT_EQ(AreaCurves[a][1].Port, port);
      }
    }
    Trigger("Monitoringonoff1");
    ASSERT_TRUE(OnlineLink::Monitoring());
    const bool drawn = WaitFor([&] { return FewestLivePixels() >= 20; });
    Shot(Window(), shot);
    EXPECT_TRUE(drawn) << "the live curves of port " << port << " were not drawn (" << FewestLivePixels()
                       << " pixels)";
    EXPECT_TRUE(Window().Action("ToolButton8")->isChecked()) << "the shared-memory road is not live";
  }

  // gatherd and a source of its own that starts sending while monitoring
  // runs (below).
  void ZerosNeverSent(bool serviceFirst);

  OwnSharedMemoryNames names_;
  std::unique_ptr<StandInService> service_;
};

// gatherd started again on a changed configuration (the connection's port
// 7 becomes 8) while monitoring was off: the server folder chosen again
// shows port 8, and monitoring draws the values of port 8's new ring, as a
// client started afresh would.
TEST_F(OnlineJourney, ServerFolderChosenAgainAfterItsConfigurationChangedIsMonitored) {
  WriteServerConfigCsv(Folder(), 7);
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 7) != nullptr; })) << "port 7 not in the signal tree";
  service_ = std::make_unique<StandInService>(7, CurrentConnectionConfig()->FramesPerMap, 0.0f);
  ASSERT_TRUE(service_->ok());
  {
    SCOPED_TRACE("port 7");
    MonitorAndSeeCurves(7, "online-port-7");
  }
  Trigger("Monitoringonoff1");
  ASSERT_FALSE(OnlineLink::Monitoring());

  // The service ends and starts again on the changed configuration.
  service_.reset();
  WriteServerConfigCsv(Folder(), 8);
  // Select ZymServer, the same folder.
  QMenu* servers = w.MenuByName("SelectZymServer1");
  ASSERT_NE(servers, nullptr);
  ASSERT_FALSE(servers->actions().isEmpty());
  servers->actions().front()->trigger();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 8) != nullptr; })) << "port 8 not in the signal tree";
  service_ = std::make_unique<StandInService>(8, CurrentConnectionConfig()->FramesPerMap, 1000.0f);
  ASSERT_TRUE(service_->ok());
  {
    SCOPED_TRACE("port 8");
    MonitorAndSeeCurves(8, "online-port-8");
  }
  Trigger("Monitoringonoff1");
}

// Monitoring switched on again after the server folder's configuration
// changed (port 7 became 8), with the curves of port 7 still in the areas
// (no New analysis): one message names them, and they show nothing of the
// old connection: no legend values, no scale labels, no grid values.
TEST_F(OnlineJourney, CurvesOfAConnectionNoLongerConfiguredSaySoWhenMonitoringStarts) {
  WriteServerConfigCsv(Folder(), 7);
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 7) != nullptr; })) << "port 7 not in the signal tree";
  service_ = std::make_unique<StandInService>(7, CurrentConnectionConfig()->FramesPerMap, 0.0f);
  ASSERT_TRUE(service_->ok());
  MonitorAndSeeCurves(7, "online-before-change");
  Trigger("Monitoringonoff1");
  ASSERT_FALSE(OnlineLink::Monitoring());

  service_.reset();
  WriteServerConfigCsv(Folder(), 8);
  QMenu* servers = w.MenuByName("SelectZymServer1");
  ASSERT_NE(servers, nullptr);
  ASSERT_FALSE(servers->actions().isEmpty());
  servers->actions().front()->trigger();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 8) != nullptr; })) << "port 8 not in the signal tree";
  service_ = std::make_unique<StandInService>(8, CurrentConnectionConfig()->FramesPerMap, 1000.0f);
  ASSERT_TRUE(service_->ok());

  // The texts the panel writes from now on.
  std::vector<std::string> written;
  Panel().SetTextRecorder([&](int, int, const QString& text, uint32_t, const Canvas::TextBox&) {
    written.push_back(text.toStdString());
  });
  Modals().Forget();
  Trigger("N8");  // the cursors on: the legends carry values
  Trigger("Monitoringonoff1");
  ASSERT_TRUE(OnlineLink::Monitoring());
  const QString head = QString::fromStdString(CurrentLangStr().Label[kLabelCurvesNotInConfiguration]);
  ASSERT_FALSE(head.isEmpty());
  QStringList told;
  ASSERT_TRUE(WaitFor([&] {
    told.clear();
    for (const ModalWatcher::Seen& seen : Modals().seen())
      if (seen.type == "QMessageBox" && seen.text.startsWith(head)) told << seen.text;
    return !told.isEmpty();
  }));
  EXPECT_EQ(told.size(), 1);
  EXPECT_TRUE(told.front().contains("[7:1]Saw")) << told.front().toStdString();
  EXPECT_TRUE(told.front().contains("[7:2]Level")) << told.front().toStdString();
  // Some refreshes of the live view.
  const int ticks = service_->ticks();
  ASSERT_TRUE(WaitFor([&] { return service_->ticks() >= ticks + 25 && !written.empty(); }));
  written.clear();
  ASSERT_TRUE(WaitFor([&] { return written.size() > 20; }));
  for (const std::string& text : written) {
    // A legend line is the name alone, with no values of port 7's ring.
    if (text.rfind("[7:", 0) == 0) {
      EXPECT_EQ(text.find("]["), std::string::npos) << text;
    }
    // No scale of the empty range (+-3.4e38).
    EXPECT_EQ(text.find("e+38"), std::string::npos) << text;
    EXPECT_EQ(text.find("e+038"), std::string::npos) << text;
  }
  for (const std::vector<QString>& row : ShownGrid(*w.StatisticsGrid())) {
    if (row.size() < 30 || !row[1].startsWith("[7:")) continue;
    for (int c = 2; c <= 29; ++c)
      EXPECT_TRUE(row[static_cast<std::size_t>(c)].isEmpty()) << row[1].toStdString() << " column " << c;
  }
  Shot(w, "online-connection-gone");
  Panel().SetTextRecorder({});
  Trigger("N8");
  Trigger("Monitoringonoff1");
}

// Live values on the meters screen are no change of its layout: after its
// value field followed the live data for a while, another layout opens
// without the question about unsaved changes.
TEST_F(OnlineJourney, MetersShowingLiveValuesOpenAnotherLayoutWithoutAQuestion) {
  WriteServerConfigCsv(Folder(), 7);
  std::ofstream(Path("live.dmc"), std::ios::binary)
      << "[Number]\nEditA=1\n[EditA0]\nLeft=20\nTop=20\nWidth=80\nHeight=21\nPort=7\nChannel=1\ndec=1\n";
  std::ofstream(Path("other.dmc"), std::ios::binary)
      << "[Number]\nShapeA=1\n[ShapeA0]\nLeft=40\nTop=30\nWidth=20\nHeight=20\n";
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 7) != nullptr; })) << "port 7 not in the signal tree";
  service_ = std::make_unique<StandInService>(7, CurrentConnectionConfig()->FramesPerMap, 0.0f);
  ASSERT_TRUE(service_->ok());
  bool reached = false;
  int questions = 0;
  OnModal([&](QWidget* modal) {
    auto* screen = dynamic_cast<TDigitalMetersForm*>(modal);
    ASSERT_NE(screen, nullptr) << modal->metaObject()->className();
    reached = true;
    // "Open digital meters config..." of the screen's menu; a question
    // about unsaved changes is counted and answered Yes.
    const auto open = [&](const std::string& path) {
      OnModal([&, path](QWidget* next) {
        if (auto* box = qobject_cast<QMessageBox*>(next)) {
          ++questions;
          AnswerFileDialog(path);
          box->button(QMessageBox::Yes)->click();
          return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(next);
        ASSERT_NE(dialog, nullptr) << TypeName(*next).toStdString();
        TypeFileNameAndConfirm(*dialog, path);
      });
      screen->PopupMenu2()->actions().at(1)->trigger();
    };
    // The screen is kept for the run: what an earlier journey left on it
    // may be asked about here.
    open(Path("live.dmc"));
    ASSERT_EQ(screen->Screen().LayoutFileName, Path("live.dmc"));
    questions = 0;
    auto* field = qobject_cast<TLabel_Bevel*>(screen->WidgetOf(EditA, 0));
    ASSERT_NE(field, nullptr);
    // The field follows the saw of port 7: 25 changes of its text, about
    // five seconds of the screen's refresh.
    QString last = field->CaptionLabel->Text();
    int changes = 0;
    ASSERT_TRUE(WaitFor([&] {
      const QString now = field->CaptionLabel ? field->CaptionLabel->Text() : QString();
      if (now != last) {
        ++changes;
        last = now;
      }
      return changes >= 25;
    })) << changes << " live values shown";
    EXPECT_NE(last, "999");
    Shot(*screen, "meters-live-value");
    open(Path("other.dmc"));
    EXPECT_EQ(questions, 0) << "the live values counted as a change of the layout";
    EXPECT_EQ(screen->Screen().LayoutFileName, Path("other.dmc"));
    EXPECT_EQ(screen->Screen().Meters.Count(ShapeA), 1);
  });
  Trigger("Digitalmeters1");
  EXPECT_TRUE(reached);
}

// Monitoring switched on before gatherd runs: the caption says that it waits
// for gatherd and the client makes no shared memory of its own. When the
// service comes, the live curves are drawn; when it ends the caption says so
// again, and a service started anew is read again, in either language.
TEST_F(OnlineJourney, MonitoringBeforeTheServiceRunsWaitsForItAndFollowsItsRestart) {
  WriteServerConfigCsv(Folder(), 9);
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 9) != nullptr; })) << "port 9 not in the signal tree";
  Trigger("Newanalysisfile1");
  DoubleClickSignals(9, {0, 1});
  Trigger("Monitoringonoff1");
  ASSERT_TRUE(OnlineLink::Monitoring());
  auto waiting = [&] { return w.windowTitle().contains(QStringLiteral("waiting for gatherd")); };
  EXPECT_TRUE(WaitFor(waiting)) << w.windowTitle().toStdString();
  Shot(w, "online-waiting");
  // Nothing of gatherd's was made by the client meanwhile.
  for (const std::string& name : {std::string(kIndexMapName), RingMapName(9)}) {
    platform::SharedMemory::Identity id;
    EXPECT_FALSE(platform::CurrentSharedMemoryIdentity(name, id)) << name;
  }

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    service_ = std::make_unique<StandInService>(9, CurrentConnectionConfig()->FramesPerMap, 100.0f * run);
    ASSERT_TRUE(service_->ok());
    EXPECT_TRUE(WaitFor([&] { return !waiting() && FewestLivePixels() >= 20; }))
        << w.windowTitle().toStdString() << ", " << FewestLivePixels() << " live pixels";
    const int32_t transfers = Window().Online().TransferCount();
    EXPECT_TRUE(WaitFor([&] { return Window().Online().TransferCount() > transfers + 5; }));
    Shot(w, "online-served-" + std::to_string(run));
    service_.reset();
    EXPECT_TRUE(WaitFor(waiting)) << w.windowTitle().toStdString();
  }
  Trigger("Chinese1");
  EXPECT_TRUE(WaitFor([&] { return w.windowTitle().contains(QString::fromUtf8("正在等待 gatherd")); }))
      << w.windowTitle().toStdString();
  Trigger("English1");
  Trigger("Monitoringonoff1");
  EXPECT_FALSE(waiting()) << "only monitoring waits for gatherd";
}

#ifdef ZYM_GATHERD_PATH
// A source that sends its own counter (a little-endian DINT, from 1) to a
// UDP port every 10 ms, on steady deadlines, until it is destroyed. With an
// echo, a second DINT follows: the counter plus kEchoOffset.
constexpr int32_t kEchoOffset = 1000000;
class CountingSource {
 public:
  explicit CountingSource(int port, bool echo = false, std::chrono::milliseconds period = std::chrono::milliseconds(10))
      : echo_(echo), period_(period), thread_([this, port] { Send(port); }) {}
  ~CountingSource() {
    stop_.store(true);
    thread_.join();
  }
  int32_t sent() const { return sent_.load(); }

 private:
  void Send(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    auto deadline = std::chrono::steady_clock::now();
    for (int32_t counter = 1; !stop_.load(); ++counter) {
      deadline += period_;
      std::this_thread::sleep_until(deadline);
      const int32_t words[2] = {counter, counter + kEchoOffset};
      ::sendto(fd, words, echo_ ? 8 : 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      sent_.store(counter);
    }
    ::close(fd);
  }
  const bool echo_;
  const std::chrono::milliseconds period_;
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> sent_{0};
  std::thread thread_;
};

// gatherd started from `folder` with its own program folder, its output in
// a file of the test's folder (see ChildProcess for why not QProcess).
// Stopped by SIGTERM (SIGKILL after 10 s) when the object goes.
class GatherdProcess {
 public:
  GatherdProcess(const std::string& folder, const std::string& programDir, const std::string& output)
      : child_({ZYM_GATHERD_PATH, "--headless"}, {"ZYM_PROGRAM_DIR=" + programDir}, folder, output) {}
  ~GatherdProcess() { Stop(); }
  bool started() const { return child_.started(); }
  void Stop() { child_.Stop(std::chrono::seconds(10)); }

 private:
  testing_support::ChildProcess child_;
};

using testing_support::FreeUdpPort;

// "yyyy-mm-dd hh:mm:ss.zzz" as milliseconds of its day and a day number.
std::optional<int64_t> RowMs(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
  if (text.size() < 23 || std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &y, &mo, &d, &h, &mi, &sec, &ms) != 7)
    return std::nullopt;
  const int64_t day = (int64_t{y} * 12 + mo) * 31 + d;
  return ((day * 24 + h) * 60 + mi) * 60000 + int64_t{sec} * 1000 + ms;
}

// gatherd serving a UDP connection of 10 ms whose source sends its own
// counter; the client monitors the counter and exports all analysis data
// as csv. Row by row: every value is one the source sent, the counter never
// goes back, and the stamps rise by the period (one row 10 ms after the
// other, counted from the first row, so no step of another size hides).
TEST_F(OnlineJourney, LiveExportOfACountingSourceHoldsItsValuesAtStepsOfThePeriod) {
  const int port = FreeUdpPort();
  std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary)
      << "[" << port << ",1CH,10.000ms,127.0.0.1,25,Counter,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Counter,,,,,,DINT\r\n[Database]\r\nDatabaseType=0\r\n";
  fs::create_directories(Path("gatherd"));
  GatherdProcess gatherd(Folder(), Path("gatherd"), Path("gatherd-output.txt"));
  ASSERT_TRUE(gatherd.started());
  const auto stopGatherd = [&] { gatherd.Stop(); };

  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, port) != nullptr; })) << "the connection is not in the tree";
  const int32_t frames = CurrentConnectionConfig()->FramesPerMap;
  auto source = std::make_unique<CountingSource>(port);
  // Once the source has sent a ring's worth and more, no slot of the ring
  // holds a sample from before its first datagram.
  ASSERT_TRUE(WaitFor([&] { return source->sent() > frames + 100; })) << source->sent();
  Trigger("Newanalysisfile1");
  DoubleClickSignals(port, {0});
  Trigger("Monitoringonoff1");
  ASSERT_TRUE(OnlineLink::Monitoring());
  const auto held = [&] {
    MutexLock lock(WorkspaceMutex);
    return AreasInUse >= 1 && AreaCurveCount[1] >= 1 ? DisplaySignals[AreaCurves[1][1].SignalIndex].Count : 0;
  };
  const bool filled = WaitFor([&] { return held() >= frames + 300; });
  AnswerFileDialog(Path("live"));
  Trigger("AllasExcel1");
  const int32_t sent = source->sent();
  Trigger("Monitoringonoff1");
  source.reset();
  stopGatherd();
  ASSERT_TRUE(filled) << held() << " samples held";

  std::ifstream in(Path("live.csv"), std::ios::binary);
  std::vector<std::pair<int64_t, double>> rows;
  for (std::string line; std::getline(in, line);) {
    const std::optional<int64_t> t = RowMs(line);
    const std::size_t comma = line.find(',');
    if (t && comma != std::string::npos) rows.emplace_back(*t, std::strtod(line.c_str() + comma + 1, nullptr));
  }
  ASSERT_GE(rows.size(), static_cast<std::size_t>(frames + 300));
  // A stall of gatherd's tick (a loaded or instrumented build) may make it
  // set its sampling clock again; each such setting is a line 3192 of its
  // log, and only there may the stamps leave the period's steps.
  std::string gatherdLog;
  for (const auto& e : fs::directory_iterator(Path("gatherd")))
    if (e.path().extension() == ".log") {
      std::ifstream f(e.path());
      gatherdLog.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  int clockSettings = 0;
  for (std::size_t at = gatherdLog.find(", 3192, "); at != std::string::npos; at = gatherdLog.find(", 3192, ", at + 1))
    ++clockSettings;
  int wrongValues = 0, wrongSteps = 0;
  std::string first, firstStep;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const double v = rows[k].second;
    const bool sentValue = v == std::floor(v) && v >= 1 && v <= sent && (k == 0 || v >= rows[k - 1].second);
    // The csv writes whole milliseconds: a step of the period reads 9 to 11.
    const bool onStep = k == 0 || std::llabs(rows[k].first - rows[k - 1].first - 10) <= 1;
    wrongValues += !sentValue;
    wrongSteps += !onStep;
    if (!sentValue && first.empty()) first = "row " + std::to_string(k) + ": " + std::to_string(v);
    if (!onStep && firstStep.empty())
      firstStep = "row " + std::to_string(k) + ": " + std::to_string(rows[k].first - rows[k - 1].first) + " ms";
  }
  // No drift: without a setting of the clock, row k lies k periods after
  // the first to the csv's millisecond.
  if (clockSettings == 0) {
    const int64_t span = rows.back().first - rows.front().first;
    EXPECT_LE(std::llabs(span - static_cast<int64_t>(10 * (rows.size() - 1))), 1) << span << " ms";
  }
  EXPECT_EQ(wrongValues, 0) << "of " << rows.size() << " rows, source sent 1.." << sent << "; first: " << first;
  EXPECT_LE(wrongSteps, clockSettings) << "of " << rows.size() << " rows; first: " << firstStep << "; gatherd's log:\n"
                                       << gatherdLog;
}

// gatherd serves a connection whose source has sent nothing yet; the client
// monitors it with the cursors on. Like the statistics grid, whose cells at
// the cursors stay empty, the legend shows no number: no cursor meets a
// sample and no sample was drawn (gatherd's zero frames are none), so its
// line is the name, or the name with empty places for x1, x2, their
// difference and the last value.
TEST_F(OnlineJourney, LegendsBeforeTheFirstDatagramShowNoNumber) {
  const int port = FreeUdpPort();
  std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary)
      << "[" << port << ",1CH,10.000ms,127.0.0.1,25,Speed,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Speed,,m/s,,,,REAL\r\n[Database]\r\nDatabaseType=0\r\n";
  fs::create_directories(Path("gatherd"));
  GatherdProcess gatherd(Folder(), Path("gatherd"), Path("gatherd-output.txt"));
  ASSERT_TRUE(gatherd.started());
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, port) != nullptr; })) << "the connection is not in the tree";
  Trigger("Newanalysisfile1");
  DoubleClickSignals(port, {0});
  Trigger("SignalGrid1");
  Key(Qt::Key_F11);
  const std::string name = "[" + std::to_string(port) + ":1]Speed";
  std::vector<std::string> legends;
  Panel().SetTextRecorder([&](int, int, const QString& text, uint32_t, const Canvas::TextBox&) {
    if (text.startsWith(QString::fromStdString(name))) legends.push_back(text.toStdString());
  });
  Trigger("Monitoringonoff1");
  ASSERT_TRUE(OnlineLink::Monitoring());
  const int32_t transfers = w.Online().TransferCount();
  EXPECT_TRUE(WaitFor([&] { return w.Online().TransferCount() > transfers + 20 && legends.size() > 20; }))
      << legends.size() << " legend lines";
  Trigger("Monitoringonoff1");
  Panel().SetTextRecorder({});
  DeliverAnnouncedChanges();
  QApplication::processEvents();
  // The grid's cells at the cursors, empty to the end: no cursor met a sample.
  bool rowSeen = false;
  for (const std::vector<QString>& row : ShownGrid(*w.StatisticsGrid())) {
    if (row.size() < 8 || row[1].toStdString() != name) continue;
    rowSeen = true;
    for (int c = 5; c <= 7; ++c) ASSERT_TRUE(row[static_cast<std::size_t>(c)].isEmpty()) << "column " << c;
  }
  ASSERT_TRUE(rowSeen);
  int withNumbers = 0;
  std::string first;
  for (const std::string& line : legends) {
    const std::string values = line.substr(name.size());
    if (values.empty()) continue;
    // "[x1  x2  x2-x1  last unit]": every place is empty.
    if (values.find_first_of("0123456789") != std::string::npos) {
      ++withNumbers;
      if (first.empty()) first = line;
    }
  }
  EXPECT_EQ(withNumbers, 0) << "of " << legends.size() << " legend lines; first: " << first;
}

// Every frame gatherd's ring of a connection (the first by default) shows
// while it runs, read from its shared memory beside the client: by the time
// text the csv writes, the values of the connection's first (up to) two
// DINTs. A slot is taken only when no tick wrote it while it was read: the
// index names the newest slot only every 100 ms or so, and the ticks between
// two such steps write the slots after the one it names, so a read leaves
// out the slots written while it copied and a quarter ring beyond, and a copy
// held up long enough for the ticks to reach past that is dropped whole.
class RingRecorder {
 public:
  explicit RingRecorder(int connection = 1) {
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    const TConnection& c = config->Connections[static_cast<std::size_t>(connection)];
    port_ = c.Port;
    frameLen_ = c.ValueFrameLen;
    frames_ = config->FramesPerMap;
    periodMs_ = config->BasePeriod;
    offsets_[0] = VarFrameOffset(*config, connection, 1);
    offsets_[1] = c.CH >= 2 ? VarFrameOffset(*config, connection, 2) : offsets_[0];
    thread_ = std::jthread([this](std::stop_token stop) { Record(std::move(stop)); });
  }
  struct Frame {
    float values[2] = {0, 0};  // gatherd keeps every analog value as a REAL
    int writes = 1;  // the times one stamp was met with other values
  };
  std::map<std::string, Frame> Frames() const {
    std::lock_guard lock(mutex_);
    return frames_by_time_;
  }
  // Frames newer than any seen before the call (the ring advanced n frames).
  // A frame is seen once the index names it, up to kBehind frames after it
  // was written (100 ms and one look of the reader at 10 ms a frame).
  int Seen() const { return seen_.load(); }
  static constexpr int kBehind = 12;

 private:
  void Record(std::stop_token stop) {
    platform::SharedMemory index, ring;
    std::mutex sleep;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      if (!index.valid()) index = platform::SharedMemory::OpenForReading(kIndexMapName, kIndexMapSize);
      if (!ring.valid())
        ring = platform::SharedMemory::OpenForReading(RingMapName(port_), static_cast<uint64_t>(frameLen_) * frames_);
      if (index.valid() && ring.valid()) Read(index, ring);
      std::unique_lock lock(sleep);
      wake.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
    }
  }
  int32_t Newest(const platform::SharedMemory& index) const {
    auto* words = reinterpret_cast<int32_t*>(index.data());
    return std::atomic_ref<int32_t>(words[0]).load(std::memory_order_acquire);
  }
  void Read(const platform::SharedMemory& index, const platform::SharedMemory& ring) {
    const int32_t unnamed = frames_ / 4;
    const auto start = std::chrono::steady_clock::now();
    const int32_t before = Newest(index);
    std::vector<uint8_t> copy(ring.data(), ring.data() + ring.size());
    const int32_t after = Newest(index);
    const double tookMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (before < 0 || before >= frames_ || after < 0 || after >= frames_) return;
    // A copy slower than half that quarter ring is dropped: the ticks may have written past it.
    if (periodMs_ <= 0 || tookMs > unnamed / 2 * periodMs_) return;
    // The slots the index named during the copy, and those the ticks write
    // before it names them again, may be torn.
    const int32_t written = (after - before + frames_) % frames_ + unnamed;
    std::lock_guard lock(mutex_);
    for (int32_t k = 0; k < frames_; ++k) {
      if ((k - before - 1 + frames_) % frames_ < written) continue;
      const uint8_t* f = copy.data() + static_cast<std::size_t>(k) * frameLen_;
      int32_t port = 0;
      TDateTime t = 0;
      std::memcpy(&port, f + 2, 4);
      std::memcpy(&t, f + 6, 8);
      if (f[0] != 0xFE || f[1] != 0xFD || port != port_) continue;
      Frame frame;
      std::memcpy(&frame.values[0], f + offsets_[0], 4);
      std::memcpy(&frame.values[1], f + offsets_[1], 4);
      std::string text;
      AppendExportTime(text, t);
      const auto [at, added] = frames_by_time_.emplace(text, frame);
      if (added) {
        if (t > newest_) {
          newest_ = t;
          seen_.fetch_add(1);
        }
      } else if (std::memcmp(at->second.values, frame.values, sizeof frame.values) != 0) {
        ++at->second.writes;
      }
    }
  }

  int32_t port_ = 0, frameLen_ = 0, frames_ = 0;
  double periodMs_ = 0;
  int32_t offsets_[2] = {0, 0};
  mutable std::mutex mutex_;
  std::map<std::string, Frame> frames_by_time_;
  TDateTime newest_ = 0;
  std::atomic<int> seen_{0};
  std::jthread thread_;
};

// gatherd serving a UDP connection whose source sends its counter and an
// echo of it; the client monitors, the echo's curve double-clicked once the
// ring advanced 150 frames (1.5 s) after the counter's first sample, and
// exports all analysis data as csv. Row by row, on stamps and values alone:
// the stamps rise, each once; every cell holds the ring's frame of its row's
// stamp; the echo's column is empty before its curve was added and holds its
// frames from then on.
TEST_F(OnlineJourney, LiveExportOfTwoCurvesAddedApartHoldsEachRingFrameAtItsStamp) {
  const int port = FreeUdpPort();
  std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary)
      << "[" << port << ",2CH,10.000ms,127.0.0.1,25,Counter,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Counter,,,,,,DINT\r\nCH2=,Echo,,,,,,DINT\r\n[Database]\r\nDatabaseType=0\r\n";
  fs::create_directories(Path("gatherd"));
  GatherdProcess gatherd(Folder(), Path("gatherd"), Path("gatherd-output.txt"));
  ASSERT_TRUE(gatherd.started());

  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, port) != nullptr; })) << "the connection is not in the tree";
  const int32_t frames = CurrentConnectionConfig()->FramesPerMap;
  auto source = std::make_unique<CountingSource>(port, /*echo=*/true);
  RingRecorder ring;
  // A ring's worth and more: no slot holds a sample from before the source.
  ASSERT_TRUE(WaitFor([&] { return source->sent() > frames + 100 && ring.Seen() > 0; })) << source->sent();
  Trigger("Newanalysisfile1");
  Trigger("Monitoringonoff1");
  ASSERT_TRUE(OnlineLink::Monitoring());
  const auto held = [&](int area) {
    MutexLock lock(WorkspaceMutex);
    return AreasInUse >= area && AreaCurveCount[area] >= 1 ? DisplaySignals[AreaCurves[area][1].SignalIndex].Count : 0;
  };
  DoubleClickSignals(port, {0});
  ASSERT_TRUE(WaitFor([&] { return held(1) > 0; })) << "the counter's curve got no sample";
  const int seen = ring.Seen();
  ASSERT_TRUE(WaitFor([&] { return ring.Seen() >= seen + 150 + RingRecorder::kBehind; }))
      << ring.Seen() - seen << " frames";
  DoubleClickSignals(port, {1});
  const bool filled = WaitFor([&] { return held(2) >= frames + 100; });
  AnswerFileDialog(Path("live"));
  Trigger("AllasExcel1");
  Trigger("Monitoringonoff1");
  const std::map<std::string, RingRecorder::Frame> shown = ring.Frames();
  source.reset();
  gatherd.Stop();
  ASSERT_TRUE(filled) << held(2) << " samples of the echo held";

  struct Row {
    std::string time;
    std::optional<double> cells[2];
  };
  std::vector<Row> rows;
  std::ifstream in(Path("live.csv"), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!RowMs(line)) continue;
    Row row;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    ASSERT_GE(fields.size(), 3u) << line;
    row.time = fields[0];
    for (int c = 0; c < 2; ++c)
      if (!fields[static_cast<std::size_t>(c + 1)].empty())
        row.cells[c] = std::strtod(fields[static_cast<std::size_t>(c + 1)].c_str(), nullptr);
    rows.push_back(std::move(row));
  }
  ASSERT_GE(rows.size(), static_cast<std::size_t>(frames + 250));
  int backwards = 0, unknown = 0, wrong[2] = {0, 0}, gaps[2] = {0, 0};
  std::string firstWrong;
  int firstEcho = -1, lastEcho = -1;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    if (r > 0 && !(*RowMs(row.time) > *RowMs(rows[r - 1].time))) {
      ++backwards;
      if (firstWrong.empty()) firstWrong = "row " + std::to_string(r) + " at " + row.time + " after " + rows[r - 1].time;
    }
    const auto frame = shown.find(row.time);
    if (frame == shown.end()) {
      ++unknown;
      continue;
    }
    EXPECT_EQ(frame->second.writes, 1) << "the ring held two frames stamped " << row.time;
    for (int c = 0; c < 2; ++c) {
      if (!row.cells[c]) continue;
      if (*row.cells[c] != static_cast<double>(frame->second.values[c])) {
        ++wrong[c];
        if (firstWrong.empty())
          firstWrong = "row " + std::to_string(r) + " at " + row.time + ", column " + std::to_string(c + 1) + ": " +
                       std::to_string(*row.cells[c]) + " where the ring holds " + std::to_string(frame->second.values[c]);
      }
    }
    if (row.cells[1]) {
      if (firstEcho < 0) firstEcho = static_cast<int>(r);
      lastEcho = static_cast<int>(r);
    }
  }
  // Both curves were shown to the end, the counter from the first row and
  // the echo from its own first sample on: no cell empty in between.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    gaps[0] += !rows[r].cells[0];
    gaps[1] += firstEcho >= 0 && static_cast<int>(r) >= firstEcho && !rows[r].cells[1];
  }
  EXPECT_EQ(backwards, 0) << firstWrong;
  EXPECT_EQ(unknown, 0) << "rows whose stamp no frame of the ring had, of " << rows.size();
  EXPECT_EQ(wrong[0], 0) << "counter cells of " << rows.size() << "; first: " << firstWrong;
  EXPECT_EQ(wrong[1], 0) << "echo cells of " << rows.size() << "; first: " << firstWrong;
  EXPECT_EQ(gaps[0], 0);
  EXPECT_EQ(gaps[1], 0);
  // Added 150 frames after the counter's first sample (as the recorder, a
  // few frames behind, counted them): its column begins about as late.
  EXPECT_GE(firstEcho, 100);
  EXPECT_EQ(lastEcho, static_cast<int>(rows.size()) - 1);
}

// gatherd serving two UDP connections: one of 10 ms whose source sends its
// counter and an echo, one configured at 20 ms whose own source sends its
// counter every 20 ms (its ring, a clock of its own). The client monitors;
// the counter's curve first, the echo's 150 frames later, then the slow
// source's curve; all analysis data exported as csv and as Binary(.dat)
// while the values keep coming. Each read back against the rings frame by
// frame: every csv cell and every sample of the data file (at the time the
// file gives it) is the frame of its stamp; each curve begins in both files
// at its own first sample.
TEST_F(OnlineJourney, LiveExportsOfCurvesAddedApartOnTwoClocksHoldEachRingFrameAtItsStamp) {
  const int fast = FreeUdpPort();
  int slow = FreeUdpPort();
  while (slow == fast) slow = FreeUdpPort();
  std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary)
      << "[" << fast << ",2CH,10.000ms,127.0.0.1,25,Counter,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Counter,,,,,,DINT\r\nCH2=,Echo,,,,,,DINT\r\n"
      << "[" << slow << ",1CH,20.000ms,127.0.0.1,25,Slow,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Slow,,,,,,DINT\r\n[Database]\r\nDatabaseType=0\r\n";
  fs::create_directories(Path("gatherd"));
  GatherdProcess gatherd(Folder(), Path("gatherd"), Path("gatherd-output.txt"));
  ASSERT_TRUE(gatherd.started());

  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, fast) && ExplorerConnection(w, slow); }))
      << "the connections are not in the tree";
  const int32_t frames = CurrentConnectionConfig()->FramesPerMap;
  auto source = std::make_unique<CountingSource>(fast, /*echo=*/true);
  auto slowSource = std::make_unique<CountingSource>(slow, false, std::chrono::milliseconds(20));
  RingRecorder ringFast(1), ringSlow(2);
  // A ring's worth and more of each: no slot holds a sample from before its
  // source's first datagram.
  ASSERT_TRUE(WaitFor([&] {
    return source->sent() > frames + 100 && slowSource->sent() > frames / 2 + 100 && ringFast.Seen() > 0 &&
           ringSlow.Seen() > 0;
  })) << source->sent() << " " << slowSource->sent();
  Trigger("Newanalysisfile1");
  Trigger("Monitoringonoff1");
  ASSERT_TRUE(OnlineLink::Monitoring());
  const auto held = [&](int area) {
    MutexLock lock(WorkspaceMutex);
    return AreasInUse >= area && AreaCurveCount[area] >= 1 ? DisplaySignals[AreaCurves[area][1].SignalIndex].Count : 0;
  };
  DoubleClickSignals(fast, {0});
  ASSERT_TRUE(WaitFor([&] { return held(1) > 0; })) << "the counter's curve got no sample";
  int seen = ringFast.Seen();
  ASSERT_TRUE(WaitFor([&] { return ringFast.Seen() >= seen + 150 + RingRecorder::kBehind; }))
      << ringFast.Seen() - seen << " frames";
  DoubleClickSignals(fast, {1});
  ASSERT_TRUE(WaitFor([&] { return held(2) > 0; })) << "the echo's curve got no sample";
  // The range of the third export: counters sent after the echo was added.
  const int32_t lower = source->sent() + 20, upper = lower + 300;
  seen = ringFast.Seen();
  ASSERT_TRUE(WaitFor([&] { return ringFast.Seen() >= seen + 100; })) << ringFast.Seen() - seen << " frames";
  DoubleClickSignals(slow, {0});
  const bool filled = WaitFor([&] { return held(3) >= frames + 100; });
  AnswerFileDialog(Path("live"));
  Trigger("AllasExcel1");
  AnswerFileDialog(Path("live"));
  Trigger("AllasBinary1");
  // "Export all analysis data within range as Excel(.csv)" from the popup
  // menu of area 1, whose first curve, the counter, is the range curve: its
  // bounds typed into the range dialog.
  QPoint inArea1;
  {
    MutexLock lock(WorkspaceMutex);
    const TAreaRect r = PanelLayout.AreaRect[1];
    inArea1 = QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  QTest::mouseClick(&Panel(), Qt::RightButton, Qt::NoModifier, inArea1);
  ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));
  bool ranged = false;
  OnModal([&](QWidget* modal) {
    auto* dialog = dynamic_cast<TFormRange*>(modal);
    ASSERT_NE(dialog, nullptr) << TypeName(*modal).toStdString();
    ranged = true;
    EXPECT_EQ(dialog->Label3->text().toStdString(), "[" + std::to_string(fast) + ":1]Counter");
    for (auto [edit, value] : {std::pair{dialog->Edit1, lower}, std::pair{dialog->Edit2, upper}}) {
      edit->setFocus();
      edit->selectAll();
      QTest::keyClicks(edit, QString::number(value));
    }
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
  });
  AnswerFileDialog(Path("range"));
  Trigger("AllwithasExcel1");
  Trigger("Monitoringonoff1");
  const std::map<std::string, RingRecorder::Frame> shownFast = ringFast.Frames(), shownSlow = ringSlow.Frames();
  source.reset();
  slowSource.reset();
  gatherd.Stop();
  ASSERT_TRUE(filled) << held(3) << " samples of the slow curve held";
  ASSERT_TRUE(fs::exists(Path("live.csv")));
  ASSERT_TRUE(fs::exists(Path("live.dat")));
  ASSERT_TRUE(ranged);
  ASSERT_TRUE(fs::exists(Path("range.csv")));

  // Which ring and which of its values each curve shows.
  struct Curve {
    const char* name;
    const std::map<std::string, RingRecorder::Frame>* ring;
    int value;
  };
  const Curve curves[3] = {{"Counter", &shownFast, 0}, {"Echo", &shownFast, 1}, {"Slow", &shownSlow, 0}};
  const auto frameAt = [&](const Curve& c, const std::string& time) -> const RingRecorder::Frame* {
    const auto f = c.ring->find(time);
    return f == c.ring->end() ? nullptr : &f->second;
  };

  // A csv: one row per stamp, each cell the frame of its row's stamp.
  struct Row {
    std::string time;
    std::optional<double> cells[3];
  };
  struct Checked {
    std::vector<Row> rows;
    int backwards = 0, unknown = 0, wrong = 0, zeros = 0, gaps = 0;
    std::string firstWrong;
    int first[3] = {-1, -1, -1}, last[3] = {-1, -1, -1};
  };
  const auto check = [&](const std::string& path) {
    Checked k;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!RowMs(line)) continue;
      Row row;
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
      if (fields.empty()) continue;
      row.time = fields[0];
      for (std::size_t c = 0; c < 3; ++c)
        if (c + 1 < fields.size() && !fields[c + 1].empty()) row.cells[c] = std::strtod(fields[c + 1].c_str(), nullptr);
      k.rows.push_back(std::move(row));
    }
    for (std::size_t r = 0; r < k.rows.size(); ++r) {
      const Row& row = k.rows[r];
      if (r > 0 && !(*RowMs(row.time) > *RowMs(k.rows[r - 1].time))) ++k.backwards;
      for (int c = 0; c < 3; ++c) {
        if (!row.cells[c]) continue;
        if (k.first[c] < 0) k.first[c] = static_cast<int>(r);
        k.last[c] = static_cast<int>(r);
        k.zeros += *row.cells[c] == 0;
        const RingRecorder::Frame* frame = frameAt(curves[c], row.time);
        if (!frame) {
          ++k.unknown;
          continue;
        }
        if (*row.cells[c] != static_cast<double>(frame->values[curves[c].value])) {
          ++k.wrong;
          if (k.firstWrong.empty())
            k.firstWrong = std::string(curves[c].name) + " at " + row.time + ": " + std::to_string(*row.cells[c]) +
                           " where the ring holds " + std::to_string(frame->values[curves[c].value]);
        }
      }
    }
    for (int c = 0; c < 3; ++c)
      for (int r = k.first[c]; r >= 0 && r <= k.last[c]; ++r) k.gaps += !k.rows[static_cast<std::size_t>(r)].cells[c];
    EXPECT_EQ(k.backwards, 0);
    EXPECT_EQ(k.unknown, 0) << "csv cells whose stamp no frame of their ring had, of " << k.rows.size() << " rows";
    EXPECT_EQ(k.wrong, 0) << "csv cells of " << k.rows.size() << " rows; first: " << k.firstWrong;
    EXPECT_EQ(k.zeros, 0) << "values no source sent";
    EXPECT_EQ(k.gaps, 0);
    return k;
  };
  const Checked all = [&] {
    SCOPED_TRACE("all as csv");
    return check(Path("live.csv"));
  }();
  const std::vector<Row>& rows = all.rows;
  const int* first = all.first;
  ASSERT_GE(rows.size(), static_cast<std::size_t>(frames + 250));
  EXPECT_EQ(first[0], 0);
  EXPECT_GE(first[1], 100) << "the echo's column begins where it was added";
  EXPECT_GT(first[2], first[1]) << "the slow column begins where it was added";

  // Within range: the rows are the stamps at which the counter's frame lies
  // strictly between the bounds, every one of them, each curve's cells those
  // of its own frames (the slow curve's from where it was added).
  {
    SCOPED_TRACE("within range as csv");
    const Checked ranged = check(Path("range.csv"));
    std::vector<std::string> expected;
    for (const auto& [time, frame] : shownFast)
      if (frame.values[0] > static_cast<float>(lower) && frame.values[0] < static_cast<float>(upper))
        expected.push_back(time);
    std::vector<std::string> got;
    for (const Row& row : ranged.rows) got.push_back(row.time);
    EXPECT_GE(expected.size(), 250u);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ranged.first[0], 0);
    EXPECT_EQ(ranged.first[1], 0);
    EXPECT_GT(ranged.first[2], 0) << "the slow curve was added after the range began";
    EXPECT_EQ(ranged.last[2], static_cast<int>(ranged.rows.size()) - 1);
  }

  // The data file, each sample at the time the file gives it.
  const testing_support::ExportedFile file(Path("live.dat"));
  ASSERT_TRUE(file.ok());
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(curves[c].name);
    const auto at = file.Find(curves[c].name);
    ASSERT_TRUE(at.has_value());
    const std::vector<testing_support::ExportedSample> samples = file.Samples(at->first, at->second);
    ASSERT_GE(samples.size(), static_cast<std::size_t>(frames / 2)) << "samples in the data file";
    int fileUnknown = 0, fileWrong = 0, fileZeros = 0;
    std::string firstFileWrong;
    for (const testing_support::ExportedSample& sample : samples) {
      std::string time;
      AppendExportTime(time, sample.time);
      fileZeros += sample.value == 0;
      const RingRecorder::Frame* frame = frameAt(curves[c], time);
      if (!frame) {
        ++fileUnknown;
        continue;
      }
      if (sample.value != frame->values[curves[c].value]) {
        ++fileWrong;
        if (firstFileWrong.empty())
          firstFileWrong = time + ": " + std::to_string(sample.value) + " where the ring holds " +
                           std::to_string(frame->values[curves[c].value]);
      }
    }
    EXPECT_EQ(fileUnknown, 0) << "samples whose time no frame of the ring had, of " << samples.size();
    EXPECT_EQ(fileWrong, 0) << "of " << samples.size() << "; first: " << firstFileWrong;
    EXPECT_EQ(fileZeros, 0);
    // The file was written after the csv, from the same first sample on.
    std::string begins;
    AppendExportTime(begins, samples.front().time);
    ASSERT_GE(first[c], 0);
    EXPECT_EQ(begins, rows[static_cast<std::size_t>(first[c])].time);
  }
}

// The last place of a legend line "[x1  x2  x2-x1  last unit]" after its
// name, without the unit: empty when the line has no values.
std::string LegendLast(const std::string& line, const std::string& name, const std::string& unit) {
  std::string values = line.substr(std::min(name.size(), line.size()));
  if (values.size() < 2 || values.front() != '[' || values.back() != ']') return {};
  values = values.substr(1, values.size() - 2);
  if (values.size() >= unit.size() && values.compare(values.size() - unit.size(), unit.size(), unit) == 0)
    values.resize(values.size() - unit.size());
  const std::size_t gap = values.rfind("  ");
  return gap == std::string::npos ? values : values.substr(gap + 2);
}

// gatherd serves a UDP connection whose source sends nothing yet (gatherd
// started before or after the client), while the client monitors both its
// signals with the cursors on; after a while the source sends its counter
// and its echo. Until the first datagram nothing is drawn, counted or shown
// (the curves hold no sample, the right of the plots has no pixel of their
// colours, the legends and the grid show no number), though the ring fills
// with gatherd's zero frames; the exports as csv and as .dat begin at the
// ring's first frame that holds a datagram and hold, cell by cell, the
// ring's frames from there (the counter never sends 0, so a zero anywhere
// would be one the PLC never sent).
void OnlineJourney::ZerosNeverSent(bool serviceFirst) {
  const int port = FreeUdpPort();
  std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary)
      << "[" << port << ",2CH,10.000ms,127.0.0.1,25,Line speed,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Counter,,m/s,,,,DINT\r\nCH2=,Echo,,m/s,,,,DINT\r\n[Database]\r\nDatabaseType=0\r\n";
  fs::create_directories(Path("gatherd"));
  std::optional<GatherdProcess> gatherd;
  const auto startGatherd = [&] {
    gatherd.emplace(Folder(), Path("gatherd"), Path("gatherd-output.txt"));
    ASSERT_TRUE(gatherd->started());
  };
  if (serviceFirst) startGatherd();
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, port) != nullptr; })) << "the connection is not in the tree";
  Trigger("Newanalysisfile1");
  DoubleClickSignals(port, {0, 1});
  Trigger("SignalGrid1");
  Key(Qt::Key_F11);
  const std::string names[2] = {"[" + std::to_string(port) + ":1]Counter", "[" + std::to_string(port) + ":2]Echo"};
  std::mutex legendMutex;
  std::vector<std::string> legends[2];
  Panel().SetTextRecorder([&](int, int, const QString& text, uint32_t, const Canvas::TextBox&) {
    const std::string t = text.toStdString();
    std::lock_guard lock(legendMutex);
    // The line's name, alone or with its values.
    for (int c = 0; c < 2; ++c)
      if (t.rfind(names[c], 0) == 0 && (t.size() == names[c].size() || t[names[c].size()] == '['))
        legends[c].push_back(t);
  });
  const auto takeLegends = [&](int c) {
    std::lock_guard lock(legendMutex);
    return std::exchange(legends[c], {});
  };
  const auto held = [&](int area) {
    MutexLock lock(WorkspaceMutex);
    return AreasInUse >= area && AreaCurveCount[area] >= 1 ? DisplaySignals[AreaCurves[area][1].SignalIndex].Count
                                                            : 0;
  };
  Trigger("Monitoringonoff1");
  ASSERT_TRUE(OnlineLink::Monitoring());
  if (!serviceFirst) {
    ASSERT_TRUE(WaitFor([&] { return w.windowTitle().contains(QStringLiteral("waiting for gatherd")); }))
        << w.windowTitle().toStdString();
    startGatherd();
  }
  RingRecorder ring;
  // Monitoring runs a while on gatherd's frames before any datagram came.
  const int32_t transfers = w.Online().TransferCount();
  ASSERT_TRUE(WaitFor([&] { return ring.Seen() >= 150 && w.Online().TransferCount() > transfers + 30; }))
      << ring.Seen() << " frames, " << w.Online().TransferCount() - transfers << " transfers";
  DeliverAnnouncedChanges();
  QApplication::processEvents();
  {
    SCOPED_TRACE("before the first datagram");
    EXPECT_EQ(held(1), 0);
    EXPECT_EQ(held(2), 0);
    EXPECT_EQ(LivePixels(false), 0) << "a curve was drawn";
    for (int c = 0; c < 2; ++c) {
      const std::vector<std::string> lines = takeLegends(c);
      EXPECT_GT(lines.size(), 5u) << names[c];
      int withNumbers = 0;
      std::string firstLine;
      for (const std::string& line : lines)
        if (line.find_first_of("0123456789", names[c].size()) != std::string::npos && withNumbers++ == 0) firstLine = line;
      EXPECT_EQ(withNumbers, 0) << "of " << lines.size() << " legend lines; first: " << firstLine;
    }
    for (const std::vector<QString>& row : ShownGrid(*w.StatisticsGrid())) {
      if (row.size() < 30 || (row[1].toStdString() != names[0] && row[1].toStdString() != names[1])) continue;
      for (int col = 2; col <= 29; ++col)
        EXPECT_TRUE(row[static_cast<std::size_t>(col)].isEmpty()) << row[1].toStdString() << " column " << col;
    }
    Shot(w, serviceFirst ? "zeros-never-sent-before" : "zeros-never-sent-before-late-service");
  }

  auto source = std::make_unique<CountingSource>(port, /*echo=*/true);
  const bool filled = WaitFor([&] { return held(1) >= 300 && held(2) >= 300 && FewestLivePixels() >= 20; });
  Shot(w, serviceFirst ? "zeros-never-sent-after" : "zeros-never-sent-after-late-service");
  AnswerFileDialog(Path("live"));
  Trigger("AllasExcel1");
  AnswerFileDialog(Path("live-dat"));
  Trigger("AllasBinary1");
  DeliverAnnouncedChanges();
  QApplication::processEvents();
  std::string gridMin[2];
  for (const std::vector<QString>& row : ShownGrid(*w.StatisticsGrid()))
    for (int c = 0; c < 2; ++c)
      if (row.size() >= 30 && row[1].toStdString() == names[c]) gridMin[c] = row[9].toStdString();
  Trigger("Monitoringonoff1");
  Panel().SetTextRecorder({});
  const std::map<std::string, RingRecorder::Frame> shown = ring.Frames();
  source.reset();
  gatherd->Stop();
  ASSERT_TRUE(filled) << held(1) << " and " << held(2) << " samples held";

  // The ring: gatherd's zero frames, then from the first datagram on the
  // counter (from 1) and its echo.
  std::vector<std::pair<std::string, RingRecorder::Frame>> frames(shown.begin(), shown.end());
  std::size_t first = 0;
  while (first < frames.size() && frames[first].second.values[0] == 0) ++first;
  ASSERT_LT(first, frames.size()) << "no frame of the ring holds a datagram";
  ASSERT_GE(first, 100u) << "the ring held fewer zero frames than the run was to show";
  const std::string firstValued = frames[first].first;

  // Legends after the first datagram: a number where a sample was drawn,
  // never 0; the grid's minimum between the cursors is no 0 either.
  for (int c = 0; c < 2; ++c) {
    int numbers = 0;
    for (const std::string& line : takeLegends(c)) {
      const std::string last = LegendLast(line, names[c], "m/s");
      if (last.empty()) continue;
      ++numbers;
      EXPECT_GE(std::strtod(last.c_str(), nullptr), 1.0) << line;
    }
    EXPECT_GT(numbers, 0) << names[c];
    if (!gridMin[c].empty()) {
      EXPECT_GE(std::strtod(gridMin[c].c_str(), nullptr), 1.0) << names[c] << " Ymin";
    }
  }

  // The csv: every row a ring frame holding a datagram, from the first.
  std::vector<std::pair<std::string, std::optional<double>>> rows[2];
  int zeros = 0, wrong = 0, unknown = 0, early = 0;
  std::string firstWrong;
  std::size_t rowCount = 0;
  std::string firstRow;
  std::ifstream in(Path("live.csv"), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!RowMs(line)) continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    ASSERT_GE(fields.size(), 3u) << line;
    if (rowCount++ == 0) firstRow = fields[0];
    early += fields[0] < firstValued;
    const auto frame = shown.find(fields[0]);
    if (frame == shown.end()) {
      ++unknown;
      continue;
    }
    for (int c = 0; c < 2; ++c) {
      const std::string& cell = fields[static_cast<std::size_t>(c + 1)];
      const double v = cell.empty() ? -1 : std::strtod(cell.c_str(), nullptr);
      zeros += !cell.empty() && v == 0;
      if (v != static_cast<double>(frame->second.values[c])) {
        ++wrong;
        if (firstWrong.empty())
          firstWrong = fields[0] + ", column " + std::to_string(c + 1) + ": \"" + cell + "\" where the ring holds " +
                       std::to_string(frame->second.values[c]);
      }
    }
  }
  EXPECT_GE(rowCount, 300u);
  EXPECT_EQ(firstRow, firstValued) << "the first row is not the ring's first frame holding a datagram";
  EXPECT_EQ(early, 0) << "rows stamped before the first datagram's frame " << firstValued;
  EXPECT_EQ(zeros, 0) << "cells of 0, which the source never sent";
  EXPECT_EQ(unknown, 0) << "rows whose stamp no frame of the ring had";
  EXPECT_EQ(wrong, 0) << "cells of " << rowCount << " rows; first: " << firstWrong;

  // The .dat: it begins at that frame's stamp, and its samples are the
  // ring's frames from there on, one by one.
  std::ifstream dat(Path("live-dat.dat"), std::ios::binary);
  DataFileHeader header{};
  ASSERT_TRUE(dat.read(reinterpret_cast<char*>(&header), sizeof header)) << "no .dat written";
  std::string start;
  AppendExportTime(start, header.StartTime);
  EXPECT_EQ(start, firstValued) << "the .dat begins elsewhere than at the first datagram's frame";
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(names[c]);
    const std::vector<float> v =
        testing_support::FileChannel(Path("live-dat.dat"), kExportPort, static_cast<uint16_t>(c + 1));
    EXPECT_GE(v.size(), 300u);
    ASSERT_LE(v.size(), frames.size() - first);
    int datWrong = 0, datZeros = 0;
    std::string firstDatWrong;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const RingRecorder::Frame& f = frames[first + i].second;
      datZeros += v[i] == 0;
      if (v[i] != f.values[c]) {
        ++datWrong;
        if (firstDatWrong.empty())
          firstDatWrong = "sample " + std::to_string(i) + ": " + std::to_string(v[i]) + " where the ring's frame " +
                          frames[first + i].first + " holds " + std::to_string(f.values[c]);
      }
    }
    EXPECT_EQ(datZeros, 0);
    EXPECT_EQ(datWrong, 0) << "of " << v.size() << "; first: " << firstDatWrong;
  }
}

// The meters screen on a connection gatherd serves while its source sends
// nothing yet: the value field, fed from the ring's newest frames, shows no
// number (gatherd's zero frames are no value); once the source sends, it
// shows the counter, and never a 0.
TEST_F(OnlineJourney, MetersShowNoValueBeforeTheFirstDatagram) {
  const int port = FreeUdpPort();
  std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary)
      << "[" << port << ",1CH,10.000ms,127.0.0.1,25,Line speed,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Counter,,m/s,,,,DINT\r\n[Database]\r\nDatabaseType=0\r\n";
  std::ofstream(Path("speed.dmc"), std::ios::binary)
      << "[Number]\nEditA=1\n[EditA0]\nLeft=20\nTop=20\nWidth=80\nHeight=21\nPort=" << port << "\nChannel=1\ndec=1\n";
  fs::create_directories(Path("gatherd"));
  GatherdProcess gatherd(Folder(), Path("gatherd"), Path("gatherd-output.txt"));
  ASSERT_TRUE(gatherd.started());
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, port) != nullptr; })) << "the connection is not in the tree";
  std::unique_ptr<CountingSource> source;
  bool reached = false;
  OnModal([&](QWidget* modal) {
    auto* screen = dynamic_cast<TDigitalMetersForm*>(modal);
    ASSERT_NE(screen, nullptr) << modal->metaObject()->className();
    reached = true;
    OnModal([&](QWidget* next) {
      if (auto* box = qobject_cast<QMessageBox*>(next)) {
        AnswerFileDialog(Path("speed.dmc"));
        box->button(QMessageBox::Yes)->click();
        return;
      }
      auto* dialog = qobject_cast<QFileDialog*>(next);
      ASSERT_NE(dialog, nullptr) << TypeName(*next).toStdString();
      TypeFileNameAndConfirm(*dialog, Path("speed.dmc"));
    });
    screen->PopupMenu2()->actions().at(1)->trigger();
    ASSERT_EQ(screen->Screen().LayoutFileName, Path("speed.dmc"));
    auto* field = qobject_cast<TLabel_Bevel*>(screen->WidgetOf(EditA, 0));
    ASSERT_NE(field, nullptr);
    const auto shown = [&] { return field->CaptionLabel ? field->CaptionLabel->Text() : QString("(none)"); };
    // The feed takes the ring's newest frames: 20 results applied from them.
    ASSERT_TRUE(WaitFor([&] { return screen->Feed().SharedMemoryFed.load(); })) << "the rings never fed the screen";
    QStringList before;
    const int applied = screen->AppliedResults();
    ASSERT_TRUE(WaitFor([&] {
      if (before.isEmpty() || before.back() != shown()) before << shown();
      return screen->AppliedResults() >= applied + 20;
    }));
    EXPECT_EQ(before.back().toStdString(), "") << "before the first datagram: " << before.join("|").toStdString();
    for (const QString& text : before) EXPECT_FALSE(text.startsWith('0')) << before.join("|").toStdString();
    Shot(*screen, "meters-before-the-first-datagram");
    source = std::make_unique<CountingSource>(port);
    QString after;
    EXPECT_TRUE(WaitFor([&] {
      after = shown();
      return after.toDouble() >= 1;
    })) << after.toStdString();
    Shot(*screen, "meters-after-the-first-datagram");
  });
  Trigger("Digitalmeters1");
  EXPECT_TRUE(reached);
  source.reset();
  gatherd.Stop();
}

// The strip tracking of a meters screen, opened from the main window's
// menu, over a connection gatherd serves before its source sends: the
// RMTraceShapeA's head, speed and trace id (the source's counter and its
// echo) show no value while the ring holds gatherd's zeros, its strip has
// no width and its labels stand grey at the zone's start; from the first
// datagram on they show the counter.
TEST_F(OnlineJourney, StripTrackingShowsNoStripBeforeTheFirstDatagram) {
  const int port = FreeUdpPort();
  std::ofstream(fs::path(Folder()) / "Config.csv", std::ios::binary)
      << "[" << port << ",2CH,10.000ms,127.0.0.1,25,Mill,127.0.0.1]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Head,,m,,,,DINT\r\nCH2=,Speed,,m/s,,,,DINT\r\n[Database]\r\nDatabaseType=0\r\n";
  std::ofstream(Path("strip.dmc"), std::ios::binary)
      << "[Number]\nRMTraceShapeA=1\nRMTraceB=1\n[RMTraceShapeA0]\nLeft=20\nTop=200\nWidth=40\nHeight=20\n"
      << "Port=" << port << "\nChannel=1\nTraceIdPort=" << port << "\nTraceIdChannel=1\nSpeedPort=" << port
      << "\nSpeedChannel=2\nZoneName=R1\nZoneLeftPos=0\nZoneLen=60000\nTrueColor=255\n"
      << "WholeLeft=100\nWholeRight=700\nWholeLeftPos=0\nWholeRightPos=60000\n"
      << "[RMTraceB0]\nZoneNum=1\nZoneWidth=60000\nZoneName=Z1\nTop=60\nTrueColor=255\nZoneTraceId_Port=" << port
      << "\nZoneTraceId_Channel=1\nZoneSpeed_Port=" << port << "\nZoneSpeed_Channel=2\nZoneHeadPos_Port=" << port
      << "\nZoneHeadPos_Channel=1\nWholeLeft=100\nWholeRight=700\nWholeLeftPos=0\nWholeRightPos=60000\n";
  fs::create_directories(Path("gatherd"));
  GatherdProcess gatherd(Folder(), Path("gatherd"), Path("gatherd-output.txt"));
  ASSERT_TRUE(gatherd.started());
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, port) != nullptr; })) << "the connection is not in the tree";
  std::unique_ptr<CountingSource> source;
  bool reached = false;
  OnModal([&](QWidget* modal) {
    auto* screen = dynamic_cast<TDigitalMetersForm*>(modal);
    ASSERT_NE(screen, nullptr) << modal->metaObject()->className();
    reached = true;
    OnModal([&](QWidget* next) {
      if (auto* box = qobject_cast<QMessageBox*>(next)) {
        AnswerFileDialog(Path("strip.dmc"));
        box->button(QMessageBox::Yes)->click();
        return;
      }
      auto* dialog = qobject_cast<QFileDialog*>(next);
      ASSERT_NE(dialog, nullptr) << TypeName(*next).toStdString();
      TypeFileNameAndConfirm(*dialog, Path("strip.dmc"));
    });
    screen->PopupMenu2()->actions().at(1)->trigger();
    ASSERT_EQ(screen->Screen().LayoutFileName, Path("strip.dmc"));
    auto* shape = qobject_cast<TRMTraceShapeA*>(screen->WidgetOf(RMTraceShapeA, 0));
    ASSERT_NE(shape, nullptr);
    // Name, trace id, coil id, speed, head, tail, length.
    const auto shown = [&] {
      QStringList texts;
      for (const auto& label : shape->Labels) texts << (label ? label->Text() : QString("(none)"));
      return texts.join("|");
    };
    ASSERT_TRUE(WaitFor([&] { return screen->Feed().SharedMemoryFed.load(); })) << "the rings never fed the screen";
    QStringList before;
    const int applied = screen->AppliedResults();
    ASSERT_TRUE(WaitFor([&] {
      if (before.isEmpty() || before.back() != shown()) before << shown();
      return screen->AppliedResults() >= applied + 20;
    }));
    EXPECT_EQ(before.back().toStdString(), "R1||||||") << before.join(" / ").toStdString();
    for (const QString& texts : before) EXPECT_FALSE(texts.contains("0.00")) << before.join(" / ").toStdString();
    EXPECT_LE(shape->width(), 1) << "a strip no datagram gave";
    Shot(*screen, "tracking-before-the-first-datagram");
    source = std::make_unique<CountingSource>(port, /*echo=*/true);
    QString after;
    EXPECT_TRUE(WaitFor([&] {
      after = shown();
      const QStringList parts = after.split('|');
      return parts.size() == 7 && parts[1].toDouble() >= 1 && parts[4].toDouble() >= 1 && !parts[3].isEmpty();
    })) << after.toStdString();
    Shot(*screen, "tracking-after-the-first-datagram");
  });
  Trigger("Digitalmeters1");
  EXPECT_TRUE(reached);
  source.reset();
  gatherd.Stop();
}

TEST_F(OnlineJourney, ZerosNeverSentWithTheServiceRunningFirst) { ZerosNeverSent(true); }

TEST_F(OnlineJourney, ZerosNeverSentWithTheServiceStartedAfterTheClient) { ZerosNeverSent(false); }
#endif

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Context switches of every thread of this process but the calling one (the
// window thread here), by thread id, with the thread's name.
struct ThreadWakes {
  std::string name;
  uint64_t switches = 0;
};
std::map<int, ThreadWakes> OtherThreadsSwitches() {
  std::map<int, ThreadWakes> out;
  const int self = static_cast<int>(::syscall(SYS_gettid));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/task", ec)) {
    const int tid = std::atoi(e.path().filename().c_str());
    if (tid == self) continue;
    ThreadWakes t;
    std::ifstream status(e.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) t.name = line.substr(line.find_first_not_of(" \t", 5));
      for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"})
        if (line.rfind(key, 0) == 0) t.switches += std::stoull(line.substr(std::strlen(key)));
    }
    if (status.eof()) out[tid] = t;  // a thread that ended meanwhile is left out
  }
  return out;
}

// The threads that ran during one second in which the window thread sleeps,
// as "name (tid)". Work that a start or a switch left pending may still end
// in the first second, so up to `seconds` seconds are watched and the first
// one in which no thread ran gives the empty list; a thread woken by a
// timer runs in every one of them.
std::vector<std::string> ThreadsRunningEverySecond(int seconds) {
  std::vector<std::string> ran;
  for (int s = 0; s < seconds; ++s) {
    const std::map<int, ThreadWakes> before = OtherThreadsSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::map<int, ThreadWakes> after = OtherThreadsSwitches();
    ran.clear();
    for (const auto& [tid, t] : after) {
      const auto was = before.find(tid);
      if (was == before.end() || was->second.switches != t.switches)
        ran.push_back(t.name + " (" + std::to_string(tid) + ")");
    }
    if (ran.empty()) return ran;
  }
  return ran;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

// Nothing online, the client's threads sleep: after the start, and again
// after monitoring ran and was switched off. While it runs, the link's
// threads do wake (which the same watch sees).
TEST_F(OnlineJourney, IdleClientsWorkersSleepWhileNothingIsOnline) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer keeps a thread of its own that wakes periodically";
  WriteServerConfigCsv(Folder(), 7);
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 7) != nullptr; })) << "port 7 not in the signal tree";
  {
    SCOPED_TRACE("started, monitoring off");
    const std::vector<std::string> ran = ThreadsRunningEverySecond(5);
    EXPECT_TRUE(ran.empty()) << "woke every second: " << Joined(ran);
  }
  service_ = std::make_unique<StandInService>(7, CurrentConnectionConfig()->FramesPerMap, 0.0f);
  ASSERT_TRUE(service_->ok());
  MonitorAndSeeCurves(7, "online-idle-check");
  {
    SCOPED_TRACE("monitoring on");
    // The service's ticks come from this thread's timer: while it sleeps the
    // link still polls the IndexMap and looks for new frames.
    EXPECT_FALSE(ThreadsRunningEverySecond(1).empty()) << "the watch sees no thread while the link works";
  }
  Trigger("Monitoringonoff1");
  ASSERT_FALSE(OnlineLink::Monitoring());
  service_.reset();
  {
    SCOPED_TRACE("monitoring switched off");
    const std::vector<std::string> ran = ThreadsRunningEverySecond(5);
    EXPECT_TRUE(ran.empty()) << "woke every second: " << Joined(ran);
  }
}

}  // namespace
}  // namespace zym

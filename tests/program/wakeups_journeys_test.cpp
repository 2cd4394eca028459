// How often the window thread wakes, counted from the thread's own context
// switches while it serves its event loop: idle, nothing wakes it but the
// main window's watchdog tick; with one 100 Hz live source, once per live
// picture. The figures are printed; the bounds are counts, not times.
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/online/online_link.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/online_scroll.h"
#include "client/trend/ui/trend_panel.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"
#include "program/program_fixture.h"

namespace zym {
namespace wakeups {

namespace fs = std::filesystem;

// Context switches of thread `tid` of this process: those it asked for (it
// slept and was woken) and all of them.
struct Switches {
  uint64_t voluntary = 0, all = 0;
};
Switches SwitchesOf(int tid) {
  Switches s;
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      s.voluntary = std::stoull(line.substr(24));
      s.all += s.voluntary;
    } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      s.all += std::stoull(line.substr(27));
    }
  }
  return s;
}

// The voluntary switches of every other thread, by thread id, with its name.
struct OtherThread {
  std::string name;
  uint64_t voluntary = 0;
};
std::map<int, OtherThread> OtherThreads(int self) {
  std::map<int, OtherThread> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/task", ec)) {
    const int tid = std::atoi(e.path().filename().c_str());
    if (tid == self) continue;
    OtherThread t;
    std::ifstream comm(e.path() / "comm");
    std::getline(comm, t.name);
    t.voluntary = SwitchesOf(tid).voluntary;
    out[tid] = t;
  }
  return out;
}

// One connection of a served kind at port 7, two REAL signals, 10 ms.
void WriteServerConfig(const std::string& folder) {
  std::ofstream(fs::path(folder) / "Config.csv", std::ios::binary)
      << "[7,2CH,10.000ms,1.2.3.4,21,Plc,1.2.3.5]\r\nName,Adr/note,Unit\r\n"
      << "CH1=,Saw,,,,,,REAL\r\nCH2=,Level,,,,,,REAL\r\n[Database]\r\nDatabaseType=0\r\n";
}

// gatherd's side on a thread of its own, as the service is a process of its
// own: a frame of port 7 every 10 ms at the next ring slot, the newest slot
// published after it.
class ServiceThread {
 public:
  explicit ServiceThread(int32_t framesPerMap) : frames_(framesPerMap) {
    index_ = platform::SharedMemory::CreateOrOpen(kIndexMapName, kIndexMapSize, platform::MapAccess::ReadWrite,
                                                  platform::OnOtherSize::Replace);
    ring_ = platform::SharedMemory::CreateOrOpen(RingMapName(kPort), static_cast<uint64_t>(kFrameLen) * frames_,
                                                 platform::MapAccess::ReadWrite, platform::OnOtherSize::Replace);
    if (ok()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  }
  ~ServiceThread() {
    thread_ = {};
    platform::RemoveSharedMemoryIfSame(kIndexMapName, index_.identity());
    platform::RemoveSharedMemoryIfSame(RingMapName(kPort), ring_.identity());
  }
  bool ok() const { return index_.valid() && ring_.valid(); }
  int ticks() const { return ticks_.load(); }

 private:
  static constexpr int32_t kPort = 7;
  static constexpr int kFrameLen = 14 + 8;
  void Run(const std::stop_token& stop) {
    auto next = std::chrono::steady_clock::now();
    for (int32_t slot = 0; !stop.stop_requested(); slot = (slot + 1) % frames_) {
      uint8_t* f = ring_.data() + static_cast<std::size_t>(slot) * kFrameLen;
      const double now = OnlineNow();
      const int n = ticks_.load();
      const float saw = static_cast<float>(n % 50), level = static_cast<float>(100 + 10 * ((n / 25) % 2));
      f[0] = 0xFE;
      f[1] = 0xFD;
      std::memcpy(f + 2, &kPort, 4);
      std::memcpy(f + 6, &now, 8);
      std::memcpy(f + 14, &saw, 4);
      std::memcpy(f + 18, &level, 4);
      auto* words = reinterpret_cast<int32_t*>(index_.data());
      std::atomic_ref<int32_t>(words[1]).store((1 << 16) + 1, std::memory_order_release);
      std::atomic_ref<int32_t>(words[0]).store(slot, std::memory_order_release);
      ticks_.fetch_add(1);
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
  }

  int32_t frames_;
  std::atomic<int> ticks_{0};
  platform::SharedMemory index_, ring_;
  std::jthread thread_;
};

class WindowWakeups : public ProgramTest {
 protected:
  void SetUp() override {
    names_.Enter("wakeups");
    ProgramTest::SetUp();
  }
  void TearDown() override {
    service_.reset();
    ProgramTest::TearDown();
    CloseAllMaps();
    names_.Leave();
  }

  // What the window thread did while its event loop served `ms`
  // milliseconds (the loop's own end is one wake-up).
  struct Watch {
    uint64_t wakes = 0;       // voluntary switches of the window thread
    int pictures = 0;         // paints of the trend panel
    int watchdog = 0;         // ticks of the main window's 3-s timer
    int sourceTicks = 0;      // frames the live source wrote meanwhile
    std::map<std::string, uint64_t> otherWakes;  // voluntary switches of the other threads, by name
  };
  Watch ServeFor(int ms) {
    struct PaintCount : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
      }
    } paints;
    Panel().installEventFilter(&paints);
    int watchdog = 0;
    auto* timer3 = Window().findChild<QTimer*>("Timer3");
    QMetaObject::Connection counting;
    if (timer3) counting = QObject::connect(timer3, &QTimer::timeout, [&] { ++watchdog; });
    Modals().Pause(true);
    const int self = static_cast<int>(::syscall(SYS_gettid));
    const std::map<int, OtherThread> othersBefore = OtherThreads(self);
    const int ticksBefore = service_ ? service_->ticks() : 0;
    const Switches before = SwitchesOf(self);
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    const Switches after = SwitchesOf(self);
    Watch w;
    w.wakes = after.voluntary - before.voluntary;
    w.sourceTicks = (service_ ? service_->ticks() : 0) - ticksBefore;
    for (const auto& [tid, t] : OtherThreads(self)) {
      const auto was = othersBefore.find(tid);
      w.otherWakes[t.name] += t.voluntary - (was == othersBefore.end() ? 0 : was->second.voluntary);
    }
    QObject::disconnect(counting);
    Modals().Pause(false);
    Panel().removeEventFilter(&paints);
    w.pictures = paints.paints;
    w.watchdog = watchdog;
    return w;
  }

  static void Print(const char* what, const Watch& w, int ms) {
    std::string others;
    for (const auto& [name, n] : w.otherWakes) others += " " + name + " " + std::to_string(n) + ",";
    std::printf("[ figures  ] %s, %d ms: window thread woke %llu times, %d pictures, %d watchdog ticks, "
                "%d frames of the source; other threads woke (by name):%s\n",
                what, ms, static_cast<unsigned long long>(w.wakes), w.pictures, w.watchdog, w.sourceTicks,
                others.c_str());
  }

  OwnSharedMemoryNames names_;
  std::unique_ptr<ServiceThread> service_;
};

// Idle, the window thread sleeps: no timer of its own wakes it but the main
// window's 3-s watchdog tick (the drag tip's timer sleeps until a press).
// With one 100 Hz source monitored, it wakes at most once per live picture
// (besides the watchdog), however many frames arrive.
TEST_F(WindowWakeups, IdleNothingWakesTheWindowThreadAndLiveOncePerPicture) {
  WriteServerConfig(Folder());
  TForm1& w = Start();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 7) != nullptr; })) << "port 7 not in the signal tree";
  // What the start left pending runs first.
  ServeFor(500);
  constexpr int kIdleMs = 4000;
  const Watch idle = ServeFor(kIdleMs);
  Print("idle", idle, kIdleMs);
  // One for the end of the watch, one for each watchdog tick and a few for
  // what the toolkit itself may do once (a timer of its own that ends).
  EXPECT_LE(idle.wakes, static_cast<uint64_t>(1 + idle.watchdog + 3)) << "the window thread woke while idle";

  service_ = std::make_unique<ServiceThread>(CurrentConnectionConfig()->FramesPerMap);
  ASSERT_TRUE(service_->ok());
  // Both signals into the trend, an area each, then Monitoring on.
  Trigger("Newanalysisfile1");
  ExplorerTree& tree = *w.Explorer()->TreeView1;
  QTreeWidgetItem* connection = ExplorerConnection(w, 7);
  ASSERT_NE(connection, nullptr);
  for (int row : {0, 1}) {
    QTreeWidgetItem* item = connection->child(row);
    ASSERT_NE(item, nullptr);
    tree.scrollToItem(item);
    const QPoint at(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y());
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The double click ends with the button's release, as on a screen.
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
  }
  Trigger("Monitoringonoff1");
  ASSERT_TRUE(OnlineLink::Monitoring());
  ASSERT_TRUE(WaitFor([&] {
    MutexLock lock(WorkspaceMutex);
    return AreasInUse == 2 && DisplaySignals[AreaCurves[1][1].SignalIndex].Count > 20;
  })) << "no live samples";
  ServeFor(500);
  constexpr int kLiveMs = 3000;
  const Watch live = ServeFor(kLiveMs);
  Print("live, one 100 Hz source", live, kLiveMs);
  EXPECT_GT(live.pictures, 0) << "no live picture";
  EXPECT_GT(live.sourceTicks, live.pictures) << "the source wrote fewer frames than pictures were drawn";
  EXPECT_LE(live.wakes, static_cast<uint64_t>(live.pictures + 1 + live.watchdog + 3))
      << "more wake-ups than live pictures";
  Trigger("Monitoringonoff1");
}

}  // namespace wakeups
}  // namespace zym

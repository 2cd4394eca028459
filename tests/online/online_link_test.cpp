// The online link against a ring writer that works as gatherd does: the
// transfer range, the staging bytes, "Monitoring on/off", both roads, the
// announcement checks, wrap-around and lag, and the monitoring switches.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/config/client_settings.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/online/online_link.h"
#include "client/trend/cursor_state.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/client_id.h"
#include "common/monitor_files.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"
#include "support/ring_writer.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kDay = 86400000.0;
const TDateTime kT0 = EncodeTDateTime(2024, 5, 6, 7, 8, 9, 0);
constexpr int32_t kFrames = 100;
constexpr int32_t kFrameLen = 14 + 15;  // REAL at 0, BIT byte at 4, STRING[10] at 5

TVar Signal(uint8_t dataType, int16_t pos, int16_t len = 0, uint8_t bit = 0) {
  TVar v;
  v.DataType = dataType;
  v.IsBit = dataType == 9;
  v.IsString = dataType == 7;
  v.ValuePos = pos;
  v.Len = len;
  v.BitIndex = bit;
  v.Gain = 1;
  return v;
}

// Port 7 (kind 1, served) with REAL, BIT (bit 2) and STRING[10]; optionally
// port 9 of another kind with one REAL.
ConnectionConfigPtr Publish(uint16_t secondKind = 0) {
  ConnectionConfig c;
  c.FramesPerMap = kFrames;
  TConnection a;
  a.Port = 7;
  a.Kind = 1;
  a.CH = 3;
  a.TBase = 50;
  a.ValueFrameLen = kFrameLen;
  a.Vars = {TVar{}, Signal(5, 0), Signal(9, 4, 0, 2), Signal(7, 5, 10)};
  c.Connections.push_back(a);
  if (secondKind) {
    TConnection b;
    b.Port = 9;
    b.Kind = secondKind;
    b.CH = 1;
    b.TBase = 50;
    b.ValueFrameLen = 14 + 4;
    b.Vars = {TVar{}, Signal(5, 0)};
    c.Connections.push_back(b);
  }
  c.ConnectionCount = static_cast<int32_t>(c.Connections.size()) - 1;
  return PublishConnectionConfig(std::move(c));
}

// The frame of port 7 at time t.
Bytes Frame(TDateTime t, float real, bool bit, const char* text) {
  Bytes f = testing_support::TestRingWriter::ValueFrame(7, t, kFrameLen);
  std::memcpy(f.data() + 14, &real, 4);
  f[14 + 4] = bit ? 0x04 : 0xFB;  // only bit 2 counts
  std::memcpy(f.data() + 14 + 5, text, std::min<std::size_t>(std::strlen(text), 10));
  return f;
}

TDateTime Tick(int k) { return kT0 + k * 50 / kDay; }

class FakeHost : public OnlineLinkHost {
 public:
  void ApplyButtonStatus(const ButtonStatusView& status) override { statuses.push_back(status); }
  void AllRefresh() override { ++refreshes; }
  // What else happens while monitoring starts and waits for the panel.
  void WaitPanelIdle() override {
    if (whileStarting) whileStarting();
  }
  std::vector<ButtonStatusView> statuses;
  int refreshes = 0;
  std::function<void()> whileStarting;
};

// CTest runs each test in a process of its own, several at once: each
// process gets rings and an IndexMap of its own.
void OwnSharedMemoryNames() {
  static const bool once = [] {
    const char* p = std::getenv("ZYM_SHM_PREFIX");
    const std::string prefix = std::string(p ? p : "") + "online" + std::to_string(getpid()) + "_";
    setenv("ZYM_SHM_PREFIX", prefix.c_str(), 1);
    return true;
  }();
  (void)once;
}

class OnlineLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OwnSharedMemoryNames();
    savedConfig_ = CurrentConnectionConfig();
    savedDir_ = ServerDataDir;
    dir_ = testing_support::MakeTempDir("zym_online_link_");
    ServerDataDir = dir_.string() + "/";
    Publish(secondKind_);
    writer_ = std::make_unique<testing_support::TestRingWriter>();
    ASSERT_TRUE(writer_->ok());
    ShuttingDown.store(false);
    MonitoringOn.store(0);
    PlaybackStopped.store(-1);
    SharedMemoryLive.store(false);
    LastOnlineSerial.store(0);
    ResetLastFrameTimes();
    // The tests drive the transfer and the subscriber refresh themselves;
    // the thread tests turn this back on.
    link_.SetThreadAutoStart(false);
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    Stamps.assign(kDisplaySignalCount, {});
    TimeStampedMode = false;
    OnlineTime = 600000;
  }
  void TearDown() override {
    link_.StopThreads();
    if (MonitoringOn.load() != 0) link_.ToggleMonitoring();
    SetOnlineClock(nullptr);
    ShuttingDown.store(false);
    MonitoringOn.store(0);
    PlaybackStopped.store(-1);
    SharedMemoryLive.store(false);
    {
      MutexLock lock(WorkspaceMutex);
      TimeStampedMode = false;
      ResetTrendWorkspace();
    }
    writer_.reset();
    PublishConnectionConfig(*savedConfig_);
    ServerDataDir = savedDir_;
    std::filesystem::remove_all(dir_);
  }
  // Curves of port 7's three signals in area 1 (display signals 1..3) and,
  // with a second connection, its signal in area 2 (display signal 4).
  void ShowCurves() {
    MutexLock lock(WorkspaceMutex);
    const auto put = [](int a, int c, int s, int16_t ci, int32_t port, int16_t ch, uint8_t cls) REQUIRES(WorkspaceMutex) {
      GrowSignalArrays(s);
      TAreaCurve& k = AreaCurves[a][c];
      k.Port = port;
      k.ConnIndex = ci;
      k.Channel = ch;
      k.SignalIndex = static_cast<int16_t>(s);
      k.CurveClass = cls;
      k.Gain = 1;
      k.Offset = 0;
      k.Period = 50;
      AreaCurveCount[a] = std::max(AreaCurveCount[a], c);
      AreasInUse = std::max(AreasInUse, a);
    };
    put(1, 1, 1, 1, 7, 1, 5);
    put(1, 2, 2, 1, 7, 2, 9);
    put(1, 3, 3, 1, 7, 3, 7);
    if (secondKind_) put(2, 1, 4, 2, 9, 1, 5);
    Texts.resize(std::max<std::size_t>(Texts.size(), 5));
  }
  // Ticks first..last (one frame each) into their slots, then the announcement
  // of the last.
  void WriteTicks(int first, int last) {
    for (int k = first; k <= last; ++k)
      testing_support::TestRingWriter::WriteAt(1, k % kFrames, Frame(Tick(k), static_cast<float>(k), k % 2 == 0, "ABCDEFGHIJ"));
    testing_support::TestRingWriter::Publish(last % kFrames, 1);
  }
  std::vector<float> SamplesOf(int s) {
    MutexLock lock(WorkspaceMutex);
    return Samples[static_cast<std::size_t>(s)];
  }
  std::vector<TDateTime> StampsOf(int s) {
    MutexLock lock(WorkspaceMutex);
    return Stamps[static_cast<std::size_t>(s)];
  }
  void MonitorOn() {
    link_.ToggleMonitoring();
    ASSERT_NE(MonitoringOn.load(), 0);
    PlaybackStopped.store(0);
  }

  uint16_t secondKind_ = 0;
  ConnectionConfigPtr savedConfig_;
  std::string savedDir_;
  std::filesystem::path dir_;
  std::unique_ptr<testing_support::TestRingWriter> writer_;
  FakeHost host_;
  OnlineLink link_{host_};
};

class OnlineLinkTwoRoads : public OnlineLinkTest {
 protected:
  void SetUp() override {
    secondKind_ = 6;  // a kind gatherd does not serve
    OnlineLinkTest::SetUp();
  }
};

// ---- Pure parts ----

TEST(OnlineTransferRange, ComesFromTheLastSlotTheAnnouncementAndTheRing) {
  struct Case {
    int32_t lastCopied, newest, info, frames;
    bool ok;
    int32_t first, last, n;
  };
  for (const Case& c : {
           Case{0, 1, 1 << 16, 100, true, 1, 1, 1},
           Case{95, 5, 1 << 16, 100, true, 96, 5, 10},
           Case{0, 1, 0, 100, true, 1, 1, 1},            // high half 0: S = 1
           Case{0, 40, 20 << 16, 100, true, 1, 59, 59},  // S = 20
           Case{99, 0, 1 << 16, 100, true, 0, 0, 1},     // first wraps to 0
           Case{0, 80, 20 << 16, 100, true, 1, 99, 99},  // the last fitting tick
           Case{0, 81, 20 << 16, 100, false, 0, 0, 0},   // would reach beyond the ring
           Case{0, -1, 1 << 16, 100, false, 0, 0, 0},
           Case{0, 100, 1 << 16, 100, false, 0, 0, 0},
           Case{0, 0, 101 << 16, 100, false, 0, 0, 0},   // S above the ring
           Case{0, 0, -1, 100, false, 0, 0, 0},          // S 65535
       }) {
    const TransferRange r = ComputeTransferRange(c.lastCopied, c.newest, c.info, c.frames);
    EXPECT_EQ(r.ok, c.ok) << c.lastCopied << " " << c.newest << " " << c.info;
    if (!c.ok) continue;
    EXPECT_EQ(r.first, c.first) << c.newest;
    EXPECT_EQ(r.last, c.last) << c.newest;
    EXPECT_EQ(r.n, c.n) << c.newest;
  }
}

TEST(OnlineTransferClass, FollowsTheDataType) {
  for (uint8_t t = 0; t < 30; ++t) {
    const uint8_t expected = (t == 7 || t == 8 || t == 12) ? 7 : t == 9 ? 9 : 5;
    EXPECT_EQ(TransferClassOf(t), expected) << int{t};
  }
}

TEST(OnlineButtonStatus, DisablesThePartsListAndSetsTheTexts) {
  InitLanguageTexts();
  const ButtonStatusView on = ButtonStatus(true);
  const ButtonStatusView off = ButtonStatus(false);
  EXPECT_EQ(on.disabledMenuItems.size(), 19u);
  EXPECT_EQ(on.disabledPlaybackItems.size(), 8u);
  EXPECT_EQ(std::find(on.disabledPlaybackItems.begin(), on.disabledPlaybackItems.end(), "Stopplay1"),
            on.disabledPlaybackItems.end());
  EXPECT_EQ(on.disabledToolButtons.size(), 14u);
  EXPECT_EQ(on.disabledMenuItems, off.disabledMenuItems);
  EXPECT_TRUE(on.on);
  EXPECT_FALSE(off.on);
  for (const char* item : {"E&xit", "Open Config File...", "Open WinCC tag...", "Export data from file...", "Search data files"})
    EXPECT_NE(std::find(on.disabledMenuItems.begin(), on.disabledMenuItems.end(), item), on.disabledMenuItems.end())
        << item;
  for (const char* b : {"ToolButton26", "ToolButton64", "ToolButton65", "ToolButton19", "ToolButton17", "ToolButton62"})
    EXPECT_NE(std::find(on.disabledToolButtons.begin(), on.disabledToolButtons.end(), b), on.disabledToolButtons.end())
        << b;
  EXPECT_EQ(std::find(on.disabledToolButtons.begin(), on.disabledToolButtons.end(), "ToolButton40"),
            on.disabledToolButtons.end());
  EXPECT_EQ(on.stopPlayCaption, "Stop/Play                     Pause");
  EXPECT_EQ(off.stopPlayCaption, "Stop                          Pause");
  EXPECT_EQ(on.toolButton1Hint, "Pause / play");
  EXPECT_EQ(off.toolButton1Hint, "Pause");
}

// ---- Staging bytes ----

// Closing stops the threads for good: an announcement or "Monitoring on"
// arriving afterwards starts none (one started after the stop request was
// never stopped, and closing waited for it for ever).
TEST_F(OnlineLinkTest, NoThreadStartsOnceTheThreadsAreStopped) {
  link_.SetThreadAutoStart(true);
  link_.StopThreads();
  link_.OnLiveDataMessage(5, 1);
  link_.ToggleMonitoring();
  EXPECT_FALSE(link_.TransferThreadStarted());
  EXPECT_FALSE(link_.RefreshThreadStarted());
}

TEST_F(OnlineLinkTest, StagingHoldsHeadsValuesThenStamps) {
  writer_->WriteAt(1, 3, Frame(Tick(3), 1.5f, true, "ABCDEFGHIJ"));
  writer_->WriteAt(1, 4, Frame(Tick(4), -2.0f, false, "0123456789"));
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const std::vector<OnlineTransferEntry> list = {{1, 7, 1, 5}, {1, 7, 2, 9}, {1, 7, 3, 7}};
  const TransferRange range = ComputeTransferRange(2, 4, 1 << 16, kFrames);
  StagingBuffer staging;
  ASSERT_EQ(CopyOnlineFrames(*config, list, range, staging), TransferOutcome::Copied);
  ASSERT_EQ(staging.Length, 3 * 13 + 2 * (4 + 8) * 2 + 2 * (10 + 8));
  const uint8_t* p = staging.Blocks().data();
  const auto i32 = [](const uint8_t* q) { int32_t v; std::memcpy(&v, q, 4); return v; };
  const auto i16 = [](const uint8_t* q) { int16_t v; std::memcpy(&v, q, 2); return v; };
  const auto f32 = [](const uint8_t* q) { float v; std::memcpy(&v, q, 4); return v; };
  const auto f64 = [](const uint8_t* q) { double v; std::memcpy(&v, q, 8); return v; };
  // REAL
  EXPECT_EQ(i32(p), 7);
  EXPECT_EQ(i16(p + 4), 1);
  EXPECT_EQ(p[6], 5);
  EXPECT_EQ(i16(p + 7), 1);
  EXPECT_EQ(i32(p + 9), 2);
  EXPECT_EQ(f32(p + 13), 1.5f);
  EXPECT_EQ(f32(p + 17), -2.0f);
  EXPECT_EQ(f64(p + 21), Tick(3));
  EXPECT_EQ(f64(p + 29), Tick(4));
  p += 37;
  // BIT: 1.0 or 0.0
  EXPECT_EQ(p[6], 9);
  EXPECT_EQ(i16(p + 7), 2);
  EXPECT_EQ(f32(p + 13), 1.0f);
  EXPECT_EQ(f32(p + 17), 0.0f);
  p += 37;
  // STRING[10]: its bytes, then the stamps.
  EXPECT_EQ(p[6], 7);
  EXPECT_EQ(i32(p + 9), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 13), 10), "ABCDEFGHIJ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 23), 10), "0123456789");
  EXPECT_EQ(f64(p + 33), Tick(3));
  EXPECT_EQ(f64(p + 41), Tick(4));
}

TEST_F(OnlineLinkTest, FramesThatAreNotFreshAreNotTaken) {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  // Two signals of one connection: the second takes exactly the frames the
  // first took.
  const std::vector<OnlineTransferEntry> list = {{1, 7, 1, 5}, {1, 7, 2, 9}};
  struct Slot {
    int32_t slot;
    Bytes frame;
  };
  Bytes otherPort = Frame(Tick(12), 2, false, "");
  otherPort[2] = 8;
  Bytes badHead = Frame(Tick(13), 3, false, "");
  badHead[0] = 0;
  for (const Slot& s : {Slot{1, Frame(Tick(10), 0, false, "")}, Slot{2, Frame(Tick(11), 1, false, "")},
                        Slot{3, otherPort}, Slot{4, badHead}, Slot{5, Frame(Tick(9), 4, false, "")},
                        Slot{6, Frame(Tick(11), 5, false, "")}, Slot{7, Frame(Tick(14), 6, false, "")}})
    writer_->WriteAt(1, s.slot, s.frame);
  StagingBuffer staging;
  ASSERT_EQ(CopyOnlineFrames(*config, list, ComputeTransferRange(0, 7, 1 << 16, kFrames), staging),
            TransferOutcome::Copied);
  int32_t n = 0;
  std::memcpy(&n, staging.Blocks().data() + 9, 4);
  ASSERT_EQ(n, 3);
  std::vector<float> v(3);
  std::memcpy(v.data(), staging.Blocks().data() + 13, 12);
  EXPECT_EQ(v, (std::vector<float>{0, 1, 6}));
  const uint8_t* second = staging.Blocks().data() + 13 + 3 * (4 + 8);
  std::memcpy(&n, second + 9, 4);
  ASSERT_EQ(n, 3);
  std::vector<double> stamps(3);
  std::memcpy(stamps.data(), second + 13 + 3 * 4, 24);
  EXPECT_EQ(stamps, (std::vector<double>{Tick(10), Tick(11), Tick(14)}));
  // The same slots again: nothing is newer than what was taken.
  ASSERT_EQ(CopyOnlineFrames(*config, list, ComputeTransferRange(0, 7, 1 << 16, kFrames), staging),
            TransferOutcome::Copied);
  std::memcpy(&n, staging.Blocks().data() + 9, 4);
  EXPECT_EQ(n, 0);
}

// A ring whose marks say which frames carry no value the source sent
// (gatherd's zeros before the connection's first frame): those give no
// sample to any curve of the connection, neither value nor stamp, and are
// not met again by the next transfer; a mark of another frame says nothing.
TEST_F(OnlineLinkTest, FramesMarkedWithoutAValueGiveNoSample) {
  writer_.reset();
  writer_ = std::make_unique<testing_support::TestRingWriter>(WriterMarks::Made);
  ASSERT_TRUE(writer_->ok());
  ShowCurves();
  MonitorOn();
  struct Written {
    int tick;
    bool noValue;
    int markedTick = -1;  // the mark holds this tick's stamp instead of its own
  };
  // Three transfers: before the first frame, across it, and a slot whose
  // mark is of another frame (an earlier cycle's).
  const std::vector<std::vector<Written>> transfers = {
      {{1, true}, {2, true}, {3, true}},
      {{4, true}, {5, false}, {6, false}},
      {{7, false, 1}, {8, false}},
  };
  std::vector<float> values;
  std::vector<TDateTime> stamps;
  for (std::size_t n = 0; n < transfers.size(); ++n) {
    SCOPED_TRACE(n);
    int last = 0;
    for (const Written& w : transfers[n]) {
      // The zeros of the start, as gatherd writes them; later frames their tick.
      const float v = w.noValue ? 0.0f : static_cast<float>(w.tick) + 0.25f;
      testing_support::TestRingWriter::WriteAt(1, w.tick, Frame(Tick(w.tick), v, !w.noValue, w.noValue ? "" : "XY"));
      testing_support::TestRingWriter::Mark(1, w.tick, Tick(w.markedTick >= 0 ? w.markedTick : w.tick),
                                           w.noValue || w.markedTick >= 0);
      if (!w.noValue) {
        values.push_back(v);
        stamps.push_back(Tick(w.tick));
      }
      last = w.tick;
    }
    testing_support::TestRingWriter::Publish(last, 1);
    link_.PollOnce();
    link_.TransferOnce();
    EXPECT_EQ(SamplesOf(1), values);
    EXPECT_EQ(StampsOf(1), stamps);
    EXPECT_EQ(StampsOf(2), stamps);
    EXPECT_EQ(StampsOf(3), stamps);
    EXPECT_EQ(SamplesOf(2).size(), values.size());
    // The frames met are behind the link, values or not.
    EXPECT_EQ(LastFrameTime(1), Tick(last));
  }
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DataStart, Tick(5));
  EXPECT_EQ(Texts[3].size(), values.size());
  EXPECT_EQ(DisplaySignals[1].Count, static_cast<int32_t>(values.size()));
}

// ---- Monitoring on and off ----

TEST_F(OnlineLinkTest, MonitoringOnPreparesAndOffDeletesTheList) {
  ShowCurves();
  {
    MutexLock lock(WorkspaceMutex);
    ConfigMode = 2;
    Samples[1] = {1, 2, 3};
  }
  ClientId.clear();
  link_.SetThreadAutoStart(true);
  link_.ToggleMonitoring();
  EXPECT_FALSE(ClientId.empty());
  EXPECT_NE(MonitoringOn.load(), 0);
  EXPECT_TRUE(link_.RefreshThreadStarted());
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ConfigMode, 0);
    EXPECT_TRUE(TimeStampedMode);
    EXPECT_TRUE(Samples[1].empty()) << "the arrays of the data files are emptied";
    EXPECT_EQ(OpenedDataFileCount, 0);
  }
  EXPECT_FALSE(SharedMemoryLive.load());
  EXPECT_EQ(link_.SubscriberFilePath(), dir_.string() + "/" + ClientId + ".dat");
  ASSERT_FALSE(MonitorFilePath.empty());
  EXPECT_TRUE(std::filesystem::exists(MonitorFilePath));
  ASSERT_EQ(host_.statuses.size(), 1u);
  EXPECT_TRUE(host_.statuses.back().on);

  link_.ToggleMonitoring();
  EXPECT_EQ(MonitoringOn.load(), 0);
  EXPECT_EQ(PlaybackStopped.load(), -1);
  EXPECT_FALSE(std::filesystem::exists(MonitorFilePath));
  ASSERT_EQ(host_.statuses.size(), 2u);
  EXPECT_FALSE(host_.statuses.back().on);
}

TEST_F(OnlineLinkTest, SamplesReachTheCurvesWithTheFramesStamps) {
  ShowCurves();
  MonitorOn();
  WriteTicks(1, 5);
  link_.PollOnce();
  ASSERT_TRUE(link_.TransferOnce());
  EXPECT_TRUE(SharedMemoryLive.load());
  EXPECT_EQ(SamplesOf(1), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(SamplesOf(2), (std::vector<float>{0, 1, 0, 1, 0}));
  std::vector<TDateTime> expected;
  for (int k = 1; k <= 5; ++k) expected.push_back(Tick(k));
  EXPECT_EQ(StampsOf(1), expected);
  EXPECT_EQ(StampsOf(3), expected);
  MutexLock lock(WorkspaceMutex);
  ASSERT_EQ(Texts[3].size(), 5u);
  EXPECT_EQ(Texts[3][0].str(), "ABCDEFGHIJ");
  EXPECT_EQ(DataStart, Tick(1));
  EXPECT_EQ(DataEnd, Tick(5));
}

TEST_F(OnlineLinkTest, OneIndexFromPollAndMessageGivesOneTransfer) {
  ShowCurves();
  MonitorOn();
  WriteTicks(1, 3);
  link_.PollOnce();
  link_.OnLiveDataMessage(3, 1 << 16);
  EXPECT_TRUE(link_.TransferOnce());
  link_.OnLiveDataMessage(3, 1 << 16);
  link_.PollOnce();
  EXPECT_FALSE(link_.TransferOnce());
  EXPECT_EQ(link_.TransferCount(), 1);
  EXPECT_EQ(SamplesOf(1).size(), 3u);
}

TEST_F(OnlineLinkTest, AnnouncementsOutsideTheRingAreSkipped) {
  ShowCurves();
  MonitorOn();
  WriteTicks(1, 3);
  struct Case {
    int32_t newest, info;
  };
  int refused = 0;
  for (const Case& c : {Case{-1, 1 << 16}, Case{kFrames, 1 << 16}, Case{90, 20 << 16}, Case{0, (kFrames + 1) << 16},
                        Case{-5, -1}}) {
    link_.OnLiveDataMessage(static_cast<uint32_t>(c.newest), static_cast<uint32_t>(c.info));
    EXPECT_FALSE(link_.TransferOnce()) << c.newest;
    EXPECT_EQ(link_.RefusedAnnouncements(), ++refused) << c.newest;
  }
  EXPECT_TRUE(SamplesOf(1).empty());
  EXPECT_EQ(link_.TransferCount(), 0);
  EXPECT_EQ(link_.LastCopiedSlot(), 0);
  // A fitting announcement afterwards is taken.
  link_.OnLiveDataMessage(3, 1 << 16);
  EXPECT_TRUE(link_.TransferOnce());
  EXPECT_EQ(SamplesOf(1).size(), 3u);
}

TEST_F(OnlineLinkTest, WrapAroundKeepsEverySampleInOrder) {
  ShowCurves();
  MonitorOn();
  int written = 0;
  for (int batch = 0; batch < 7; ++batch) {  // 7 x 30 ticks: past the ring's end twice
    WriteTicks(written + 1, written + 30);
    written += 30;
    link_.PollOnce();
    ASSERT_TRUE(link_.TransferOnce()) << batch;
  }
  const std::vector<float> s = SamplesOf(1);
  ASSERT_EQ(s.size(), 210u);
  for (int k = 0; k < 210; ++k) ASSERT_EQ(s[static_cast<std::size_t>(k)], static_cast<float>(k + 1)) << k;
}

// gatherd started again on a changed configuration: the connection's port
// or the ring size changed. The transfer reads the ring the new
// configuration names, written by the service from slot 0 again, and not
// the one it read before.
TEST_F(OnlineLinkTest, ServiceStartedAgainOnAnotherConfigurationIsReadFromItsNewRing) {
  struct Case {
    const char* what;
    int32_t port;
    int32_t frames;
  } cases[] = {{"another port", 8, kFrames}, {"another ring size", 7, 2 * kFrames}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Publish();
    ShowCurves();
    MonitorOn();
    WriteTicks(1, 3);
    link_.PollOnce();
    ASSERT_TRUE(link_.TransferOnce());
    ASSERT_EQ(SamplesOf(1), (std::vector<float>{1, 2, 3}));

    ConnectionConfig next = *CurrentConnectionConfig();
    next.Connections[1].Port = c.port;
    next.FramesPerMap = c.frames;
    PublishConnectionConfig(std::move(next));
    {
      MutexLock lock(WorkspaceMutex);
      for (int k = 1; k <= 3; ++k) AreaCurves[1][k].Port = c.port;
    }
    // The service's own mapping of its new ring (an object of another size
    // under the same name replaces the old one), ticks 10 and 11 in slots 0
    // and 1.
    platform::SharedMemory ring = platform::SharedMemory::CreateOrOpen(
        RingMapName(c.port), static_cast<uint64_t>(kFrameLen) * static_cast<uint64_t>(c.frames),
        platform::MapAccess::ReadWrite, platform::OnOtherSize::Replace);
    ASSERT_TRUE(ring.valid());
    for (int k = 10; k <= 11; ++k) {
      Bytes f = Frame(Tick(k), static_cast<float>(k), false, "KLMNOPQRST");
      std::memcpy(f.data() + 2, &c.port, 4);
      std::memcpy(ring.data() + static_cast<std::size_t>(k - 10) * kFrameLen, f.data(), f.size());
    }
    testing_support::TestRingWriter::Publish(1, 1);
    link_.PollOnce();
    ASSERT_TRUE(link_.TransferOnce());
    EXPECT_EQ(SamplesOf(1), (std::vector<float>{1, 2, 3, 11})) << "slot 0 is the one a first transfer skips";
    EXPECT_EQ(link_.LastCopiedSlot(), 1);

    link_.ToggleMonitoring();
    ring = {};
    platform::RemoveSharedMemory(RingMapName(8));
    CloseConnectionMap(1);
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      Stamps.assign(kDisplaySignalCount, {});
      TimeStampedMode = false;
    }
    // The fixture's writer goes on with the first configuration's ring.
    writer_.reset();
    Publish();
    writer_ = std::make_unique<testing_support::TestRingWriter>();
    ASSERT_TRUE(writer_->ok());
  }
}

// The transfer thread wakes while "Monitoring on" still prepares the live
// tables and loads the server folder's configuration. Whatever it finds, the
// curves take every frame once: nothing is copied before the start is done,
// and slots read again after a change of the configuration (here a
// connection more, of a kind gatherd does not serve) give no frame twice.
TEST_F(OnlineLinkTest, FramesMetDuringTheStartOfMonitoringReachTheCurvesOnce) {
  ShowCurves();
  WriteTicks(1, 5);
  bool copiedWhileStarting = false;
  host_.whileStarting = [&] {
    link_.PollOnce();
    copiedWhileStarting = link_.TransferOnce();
  };
  MonitorOn();
  host_.whileStarting = nullptr;
  EXPECT_FALSE(copiedWhileStarting) << "a transfer ran before the live tables were ready";
  ConnectionConfig next = *CurrentConnectionConfig();
  TConnection other = next.Connections[1];
  other.Port = 9;
  other.Kind = 6;
  next.Connections.push_back(other);
  next.ConnectionCount = static_cast<int32_t>(next.Connections.size()) - 1;
  PublishConnectionConfig(std::move(next));
  WriteTicks(6, 8);
  link_.PollOnce();
  ASSERT_TRUE(link_.TransferOnce());
  EXPECT_EQ(SamplesOf(1), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
  const std::vector<TDateTime> st = StampsOf(1);
  EXPECT_TRUE(std::adjacent_find(st.begin(), st.end(), [](TDateTime a, TDateTime b) { return !(a < b); }) == st.end())
      << "stamps strictly rising";
}

TEST_F(OnlineLinkTest, LagOfMoreThanARingTakesOnlyFreshFramesInOrder) {
  ShowCurves();
  MonitorOn();
  WriteTicks(1, 60);
  link_.PollOnce();
  ASSERT_TRUE(link_.TransferOnce());
  WriteTicks(61, 170);  // the writer laps the reader
  link_.PollOnce();
  ASSERT_TRUE(link_.TransferOnce());
  const std::vector<TDateTime> st = StampsOf(1);
  ASSERT_GT(st.size(), 60u);
  EXPECT_TRUE(std::adjacent_find(st.begin(), st.end(), [](TDateTime a, TDateTime b) { return !(a < b); }) == st.end())
      << "stamps strictly rising";
  EXPECT_EQ(st.back(), Tick(170));
}

TEST_F(OnlineLinkTest, TwentySamplesPerTickWithOneFramePerTickTakesOnlyFreshFrames) {
  ShowCurves();
  MonitorOn();
  // gatherd announces S = 20 but an ordinary ring gets one frame per tick
  // (slot 0 counts as copied at the start, so the ticks begin at 20 and wrap).
  for (int tick = 0; tick < 5; ++tick) {
    const int slot = (tick + 1) * 20 % kFrames;
    writer_->WriteAt(1, slot, Frame(Tick(tick + 1), static_cast<float>(tick + 1), false, ""));
    testing_support::TestRingWriter::Publish(slot, 20);
    link_.PollOnce();
    ASSERT_TRUE(link_.TransferOnce()) << tick;
  }
  EXPECT_EQ(SamplesOf(1), (std::vector<float>{1, 2, 3, 4, 5}));
}

TEST_F(OnlineLinkTest, HighRateConnectionSetsAOneMinuteWindow) {
  ConnectionConfig c = *CurrentConnectionConfig();
  c.Connections[1].Kind = kKindUdp20k;
  PublishConnectionConfig(std::move(c));
  link_.ToggleMonitoring();
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(OnlineTime, 60000);
}

TEST_F(OnlineLinkTest, TemplateWhileMonitoringRestartsAndKeepsThePause) {
  ShowCurves();
  MonitorOn();
  PlaybackStopped.store(-1);  // the view is paused
  bool appliedWhileOff = false;
  link_.ApplyWhileMonitoring([&] { appliedWhileOff = MonitoringOn.load() == 0; });
  EXPECT_TRUE(appliedWhileOff);
  EXPECT_NE(MonitoringOn.load(), 0);
  EXPECT_EQ(PlaybackStopped.load(), -1);
  // A running view runs on.
  PlaybackStopped.store(0);
  link_.ApplyWhileMonitoring([] {});
  EXPECT_EQ(PlaybackStopped.load(), 0);
}

TEST_F(OnlineLinkTest, Switches) {
  const bool pausing = RefreshWhenPausing.load();
  EXPECT_EQ(link_.ToggleRefreshWhenPausing(), !pausing);
  EXPECT_EQ(OnlineLink::RefreshWhenPausingChecked(), !pausing);
  link_.ToggleRefreshWhenPausing();
  const bool upa = link_.ToggleEnableUPA();
  EXPECT_EQ(host_.refreshes, 1);
  EXPECT_EQ(link_.ToggleEnableUPA(), !upa);
  const bool clock = link_.ToggleRealtimeClock();
  EXPECT_EQ(link_.ToggleRealtimeClock(), !clock);
  EXPECT_EQ(host_.refreshes, 2) << "no data files open: no reload";
}

// ---- The subscriber road ----

TEST_F(OnlineLinkTwoRoads, UnservedKindFeedsTheCurvesFromTheSubscriberFile) {
  ShowCurves();
  MonitorOn();
  TDateTime now = kT0;
  SetOnlineClock([&now] { return now; });
  WriteTicks(1, 3);
  link_.PollOnce();
  EXPECT_FALSE(link_.TransferOnce()) << "a kind-6 connection: no copy";
  EXPECT_FALSE(SharedMemoryLive.load());
  EXPECT_TRUE(SamplesOf(1).empty());

  const auto writeFile = [&](uint32_t seed, float value) {
    std::vector<uint8_t> payload;
    const auto put = [&payload](const auto& v) {
      const auto* p = reinterpret_cast<const uint8_t*>(&v);
      payload.insert(payload.end(), p, p + sizeof(v));
    };
    put(int32_t{9});
    put(int16_t{2});
    payload.push_back(5);
    put(int16_t{1});
    put(int32_t{1});
    put(value);
    put(now);
    const std::string image = EncodeSubscriberValueFile(seed, payload);
    std::ofstream(link_.SubscriberFilePath(), std::ios::binary)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
  };
  writeFile(11, 1.25f);
  EXPECT_TRUE(link_.SubscriberRefreshOnce());
  EXPECT_EQ(SamplesOf(4), (std::vector<float>{1.25f}));
  now += 100 / kDay;
  writeFile(12, 2.5f);
  EXPECT_FALSE(link_.SubscriberRefreshOnce()) << "at most every 0.3 s";
  now += 250 / kDay;
  EXPECT_TRUE(link_.SubscriberRefreshOnce());
  EXPECT_EQ(SamplesOf(4), (std::vector<float>{1.25f, 2.5f}));
}

// ---- The threads ----

// The poll and transfer threads against a writer thread, with a reader in
// the window thread's role taking the workspace lock as the redraw does.
TEST_F(OnlineLinkTest, LiveThreadsFeedTheCurvesWhileAReaderDraws) {
  link_.SetThreadAutoStart(true);
  ShowCurves();
  MonitorOn();
  link_.Create();
  // The link's first pass reads the whole ring (a fresh IndexMap names slot
  // 0): the writer begins once it is over, as gatherd's frames would not be
  // written into slots that a reader is going through.
  for (int i = 0; i < 2000 && link_.TransferCount() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(link_.TransferCount(), 1);
  constexpr int kTicks = 60;
  std::atomic<bool> done{false};
  std::jthread reader([&] {
    while (!done.load()) {
      {
        MutexLock lock(WorkspaceMutex);
        volatile std::size_t n = Samples[1].size() + Stamps[1].size();
        (void)n;
        volatile double end = DataEnd;
        (void)end;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The writer stays within half a ring of what the curves have taken: a
  // transfer thread held up longer than a whole ring would find its slots
  // overwritten, which no ring protects against (gatherd's ring holds two
  // seconds, the client takes it every 50 ms).
  std::jthread writer([&] {
    for (int k = 1; k <= kTicks; ++k) {
      for (int i = 0; i < 2000 && SamplesOf(1).size() + kFrames / 2 < static_cast<std::size_t>(k); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      WriteTicks(k, k);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  writer.join();
  // Waits for the transfer thread to catch up (it runs every 50 ms).
  for (int i = 0; i < 2000 && SamplesOf(1).size() < static_cast<std::size_t>(kTicks); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  done.store(true);
  reader.join();
  link_.StopThreads();
  EXPECT_TRUE(link_.TransferThreadStarted());
  const std::vector<float> s = SamplesOf(1);
  ASSERT_EQ(s.size(), static_cast<std::size_t>(kTicks));
  for (int k = 0; k < kTicks; ++k) EXPECT_EQ(s[static_cast<std::size_t>(k)], static_cast<float>(k + 1));
}

TEST_F(OnlineLinkTest, ConcurrentAnnouncementsStartOneTransferThread) {
  link_.SetThreadAutoStart(true);
  std::vector<std::jthread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) link_.OnLiveDataMessage(static_cast<uint32_t>(t * 10 + i % 10), 1 << 16);
    });
  senders.clear();
  EXPECT_TRUE(link_.TransferThreadStarted());
  const auto [newest, info] = link_.Announcement();
  EXPECT_EQ(info, 1 << 16) << "newest and info travel together";
  EXPECT_GE(newest, 0);
  link_.StopThreads();
}

}  // namespace
}  // namespace zym

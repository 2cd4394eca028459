/*
 * Drives the feed that hands channel values to subscribed clients, end to end through files in a
 * temporary folder. A typical test writes client lists, has them scanned into MonList, pushes
 * value frames, has the built images written and decodes the value files. A frame first triggers a
 * build if one is due and is then collected, so its own values go into the next image. Except in
 * the threaded test, scanning and writing are called by hand against a settable clock, so the call
 * order fixes the result. MonList and VarBuffers are read under SubscriberMutex.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/datafiles/subscriber_feed.h"
#include "common/log.h"
#include "common/monitor_files.h"
#include "common/program.h"
#include "common/records.h"
#include "data_file_fixtures.h"
#include "support/connection_config.h"

using namespace zym;
namespace fs = std::filesystem;

namespace {

// The id is the file stem of both a client's list and its value file.
constexpr const char* kClientA = "0123456789abcdef";
constexpr const char* kClientB = "fedcba9876543210";

// Connection 1 (port 100): analog at 0, Boolean bit 2 at 4, text of 6 at 5.
// Connection 2 (port 200): one analog at 0.
ConnectionConfig FeedConfig() {
  ConnectionConfig config;
  TConnection a;
  a.Port = 100;
  a.CH = 3;
  // Channels count from 1, so Vars holds one element more than CH and element 0 stays unused. The
  // text ends at 5 + 6 = 11, exactly the room Frame leaves for values.
  a.Vars.resize(4);
  a.Vars[1].ValuePos = 0;
  a.Vars[2].IsBit = 1;
  a.Vars[2].BitIndex = 2;
  a.Vars[2].ValuePos = 4;
  a.Vars[3].IsString = 1;
  a.Vars[3].Len = 6;
  a.Vars[3].ValuePos = 5;
  TConnection b;
  b.Port = 200;
  b.CH = 1;
  b.Vars.resize(2);
  config.Connections.push_back(a);
  config.Connections.push_back(b);
  config.ConnectionCount = 2;
  return config;
}

// A value frame: FE FD, port, time, then the values.
std::vector<uint8_t> Frame(int32_t port, double time, float analog, uint8_t bits = 0, std::string text = "") {
  // 14 bytes of head (2 mark, 4 port, 8 time) and 11 of values. ValuePos counts from the end of
  // the head, so position 4 is f[18] and position 5 is f[19].
  std::vector<uint8_t> f(14 + 11, 0);
  f[0] = 0xFE;
  f[1] = 0xFD;
  std::memcpy(f.data() + 2, &port, 4);
  std::memcpy(f.data() + 6, &time, 8);
  std::memcpy(f.data() + 14, &analog, 4);
  f[18] = bits;
  // Pads or cuts to the six bytes copied next; "abc" gains three spaces and comes back from the
  // value file with them.
  text.resize(6, ' ');
  std::memcpy(f.data() + 19, text.data(), 6);
  return f;
}

// Kind 7 fills texts, the other kinds fill values, and times gets one element per value either
// way. ReadRuns sets the members by position, so their order matters.
struct DecodedRun {
  int32_t port;
  int16_t ci;
  uint8_t kind;
  int16_t ch;
  std::vector<float> values;
  std::vector<std::string> texts;
  std::vector<double> times;
};

class SubscriberFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thread is stopped before state, clock and folders change, and then kept from starting by
    // itself, so that only the scans and writes a test calls take place.
    StopSubscriberThread();
    ResetSubscriberFeed();
    SetSubscriberThreadAutoStart(false);
    SetSubscriberClock([this] { return now_.load(); });
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.path();
    // ReadRuns decodes against this configuration, even after a test has published another.
    config_ = PublishConnectionConfig(FeedConfig());
    ServerDataDir = dir_.path();
    // WriteList opens its files with ofstream, which creates no folders, so this one must exist
    // first.
    fs::create_directory(ListFolder());
    SizeSubscriberBuffers(*config_);
  }
  void TearDown() override {
    StopSubscriberThread();
    // The clock set in SetUp captures this fixture, so it must be dropped before the fixture is
    // destroyed, and only once the thread has stopped.
    SetSubscriberClock(nullptr);
    SetSubscriberThreadAutoStart(true);
    ResetSubscriberFeed();
    ServerDataDir.clear();
    FlushLog();
    ProgramDir = savedProgramDir_;
  }

  // The scan finds the lists under exactly this name, so the spelling has to stay.
  std::string ListFolder() const { return dir_.path() + "/System Volume Infarmation"; }
  std::string ValuePath(const std::string& id) const { return dir_.path() + "/" + id + ".dat"; }

  void WriteList(const std::string& fileName, std::vector<MonitorListEntry> entries) const {
    // The temporary stream closes at the end of the statement, so the list is complete before a
    // scan follows.
    std::ofstream(ListFolder() + "/" + fileName, std::ios::binary) << EncodeMonitorList(99, entries);
  }

  void Push(int32_t connection, const std::vector<uint8_t>& frame) {
    FeedSubscriberRings(connection, frame.data(), static_cast<int32_t>(frame.size()));
  }

  // Payload runs of a client's value file, decoded here.
  std::vector<DecodedRun> ReadRuns(const std::string& id) {
    auto r = ReadSubscriberValueFile(ValuePath(id), std::nullopt);
    // A bad status is reported but does not end the test, so callers check the number of runs
    // before indexing into them.
    EXPECT_EQ(r.Status, ValueFileStatus::Ok) << id;
    std::vector<DecodedRun> runs;
    WalkSubscriberPayload(r.Payload, *config_, [&](const ValueRun& v) {
      DecodedRun run{v.Port, v.ConnIndex, v.Kind, v.Channel, {}, {}, {}};
      for (int i = 0; i < v.Count; ++i) {
        if (v.Kind == 7) {
          run.texts.emplace_back(reinterpret_cast<const char*>(v.Values.data()) + i * v.Width, v.Width);
        } else {
          // Boolean channels arrive as floats too, 0 or 1. The bytes are copied because nothing
          // promises them the alignment of a float.
          float f;
          std::memcpy(&f, v.Values.data() + i * 4, 4);
          run.values.push_back(f);
        }
        double t;
        std::memcpy(&t, v.Times.data() + i * 8, 8);
        run.times.push_back(t);
      }
      runs.push_back(run);
    });
    return runs;
  }

  int ActiveClients() {
    MutexLock lock(SubscriberMutex);
    int n = 0;
    for (std::size_t i = 1; i < MonList.size(); ++i) n += MonList[i].Active;
    return n;
  }

  zym::testing::TempDir dir_;
  ConnectionConfigPtr config_;
  // In days. Atomic because the clock may be asked from the writer thread while a test moves it;
  // now_ = now_ + x is a separate load and store, so only one thread may move it.
  std::atomic<double> now_{45000.0};
  std::string savedProgramDir_;
  config_test::ScopedConnectionConfig savedConfig_;
};

// 2e-5 x 86400 = 1.728 s.
constexpr double kStep = 2e-5;  // days: more than the 1.296-s build interval

TEST_F(SubscriberFeedTest, ScanTakesOnlyWholeListsOfClientIds) {
  const std::vector<MonitorListEntry> one{{100, 1, 5, 1, 0}};
  // The upper-case extension must be accepted as well.
  WriteList(std::string(kClientA) + ".MON", one);
  WriteList(std::string(kClientB) + ".mon.tmp", one);      // a writer at work
  WriteList("not-an-id.mon", one);
  WriteList("0123456789abcdefff.x.mon", one);             // id before the first "."
  // Count 3 in 30 bytes: needs 36.
  std::string shortList = EncodeMonitorList(1, std::vector<MonitorListEntry>(3, one[0]));
  shortList.resize(30);
  std::ofstream(ListFolder() + "/aaaaaaaaaaaaaaaa.mon", std::ios::binary) << shortList;
  fs::create_directory(ListFolder() + "/bbbbbbbbbbbbbbbb.mon");  // a folder
  ScanMonitorLists();
  MutexLock lock(SubscriberMutex);
  std::vector<std::string> ids;
  for (std::size_t i = 1; i < MonList.size(); ++i) ids.push_back(MonList[i].ClientId);
  // Sorted so that the order in which the scan met the files does not matter.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{kClientA, "0123456789abcdefff"}));
}

TEST_F(SubscriberFeedTest, EntriesWithoutIndexOrChannelAreNeverAdded) {
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 5, 1, 0}, {100, 0, 5, 1, 0}, {100, 1, 5, 0, 0}});
  // Repeated scans must neither let the refused entries in nor add the good one twice.
  for (int scan = 0; scan < 3; ++scan) ScanMonitorLists();
  MutexLock lock(SubscriberMutex);
  ASSERT_EQ(MonList.size(), 2u);
  EXPECT_EQ(MonList[1].EntryCount, 1);
  // Entries count from 1 like MonList: the unused element 0 and the one accepted entry.
  EXPECT_EQ(MonList[1].Entries.size(), 2u);
}

// Entries keep their places when a list changes: one no longer listed stays with Flag 0, one still
// listed keeps its index, and a new one is appended.
TEST_F(SubscriberFeedTest, RequestFlagsFollowTheList) {
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 5, 1, 0}, {100, 1, 9, 2, 0}});
  ScanMonitorLists();
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 9, 2, 0}, {200, 2, 5, 1, 0}});
  ScanMonitorLists();
  MutexLock lock(SubscriberMutex);
  ASSERT_EQ(MonList[1].EntryCount, 3);
  EXPECT_EQ(MonList[1].Entries[1].Flag, 0);  // no longer listed
  EXPECT_EQ(MonList[1].Entries[2].Flag, 1);
  EXPECT_EQ(MonList[1].Entries[3].Port, 200);
  EXPECT_EQ(MonList[1].Entries[3].Flag, 1);
}

TEST_F(SubscriberFeedTest, TwoClientsOfOneChannelBothGetItsValues) {
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 5, 1, 0}});
  WriteList(std::string(kClientB) + ".mon", {{100, 1, 5, 1, 0}, {100, 1, 9, 2, 0}});
  ScanMonitorLists();
  Push(1, Frame(100, 1.0, 0));  // first build: empty images
  Push(1, Frame(100, 2.0, 1.5f, 0x04));
  Push(1, Frame(100, 3.0, 2.5f, 0x03));
  now_ = now_ + kStep;
  // Elapsed time alone is not enough for a build. This frame ends the burst of connection 1, so
  // its next frame starts a new one.
  Push(2, Frame(200, 3.5, 9));
  Push(1, Frame(100, 4.0, 3.5f));  // builds, then collects its own values
  WriteSubscriberFiles();
  for (const char* id : {kClientA, kClientB}) {
    const auto runs = ReadRuns(id);
    ASSERT_GE(runs.size(), 1u) << id;
    EXPECT_EQ(runs[0].port, 100);
    EXPECT_EQ(runs[0].ci, 1);
    EXPECT_EQ(runs[0].kind, 5);
    EXPECT_EQ(runs[0].ch, 1);
    // One buffer fill per frame, though two clients asked.
    // The frame that built the first (empty) images was collected after it.
    EXPECT_EQ(runs[0].values, (std::vector<float>{0.0f, 1.5f, 2.5f})) << id;
    EXPECT_EQ(runs[0].times, (std::vector<double>{1.0, 2.0, 3.0})) << id;
  }
  const auto b = ReadRuns(kClientB);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].kind, 9);
  EXPECT_EQ(b[1].values, (std::vector<float>{0.0f, 1.0f, 0.0f}));  // bit 2 of 0x00, 0x04 and 0x03
}

TEST_F(SubscriberFeedTest, TextValuesAndExactCountsAcrossBuilds) {
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 7, 3, 0}});
  ScanMonitorLists();
  Push(1, Frame(100, 1.0, 0, 0, "abc"));
  for (int round = 0; round < 3; ++round) {
    // Each period's image holds exactly that period's values.
    Push(1, Frame(100, 10.0 + round, 0, 0, "r" + std::to_string(round)));
    Push(1, Frame(100, 20.0 + round, 0, 0, "s" + std::to_string(round)));
    now_ = now_ + kStep;
    Push(2, Frame(200, 0, 0));
    Push(1, Frame(100, 30.0 + round, 0, 0, "t"));
    WriteSubscriberFiles();
    const auto runs = ReadRuns(kClientA);
    ASSERT_EQ(runs.size(), 1u);
    // The "t" pushed after a build belongs to the next period, so from round 1 on it comes first;
    // round 0 starts with the "abc" pushed before the loop.
    const std::string first = round == 0 ? "abc   " : "t     ";
    EXPECT_EQ(runs[0].texts, (std::vector<std::string>{first, "r" + std::to_string(round) + "    ",
                                                       "s" + std::to_string(round) + "    "}));
    MutexLock lock(SubscriberMutex);
    const TVarBuffer& b = VarBuffers[1][3];
    EXPECT_EQ(b.Values.size(), static_cast<std::size_t>(b.Count) * 6);
    EXPECT_EQ(b.Times.size(), static_cast<std::size_t>(b.Count) * 8);
  }
}

TEST_F(SubscriberFeedTest, ChannelWhosePortNoLongerMatchesIsLeftOut) {
  // Connection 2 has port 200, so the second entry, naming port 555, does not fit it.
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 5, 1, 0}, {555, 2, 5, 1, 0}});
  ScanMonitorLists();
  Push(1, Frame(100, 1.0, 1));
  Push(2, Frame(200, 1.0, 7));
  now_ = now_ + kStep;
  Push(1, Frame(100, 2.0, 2));
  WriteSubscriberFiles();
  const auto runs = ReadRuns(kClientA);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].port, 100);
  MutexLock lock(SubscriberMutex);
  EXPECT_EQ(VarBuffers[2][1].Count, 0);
}

TEST_F(SubscriberFeedTest, EntriesOutsideTheConfigurationTouchNothing) {
  // In turn: a channel far above CH, a connection above the count, a negative connection, a
  // negative channel, and text asked of an analog channel.
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 5, 30000, 0}, {100, 32767, 5, 1, 0}, {100, -4, 5, 1, 0},
                                             {100, 1, 5, -2, 0}, {100, 1, 7, 1, 0}});
  ScanMonitorLists();
  // A frame too short for its values gives nothing either.
  const auto frame = Frame(100, 1.0, 1);
  // 16 bytes leave 2 behind the 14-byte head, while the analog value needs 4.
  FeedSubscriberRings(1, frame.data(), 16);
  Push(1, frame);
  now_ = now_ + kStep;
  Push(1, Frame(100, 2.0, 2));
  WriteSubscriberFiles();
  // The value file is written even though none of the entries can be served.
  EXPECT_TRUE(fs::exists(ValuePath(kClientA)));
}

TEST_F(SubscriberFeedTest, BuildsAtMostEveryIntervalAndAtBurstStarts) {
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 5, 1, 0}});
  ScanMonitorLists();
  const uint64_t start = SubscriberBuildCount();
  Push(1, Frame(100, 1, 1));  // first: builds
  EXPECT_EQ(SubscriberBuildCount(), start + 1);
  // 1.4e-5 days is 1.2096 s, so even the new burst below builds nothing.
  now_ = now_ + 1.4e-5;  // below 1.296 s
  Push(2, Frame(200, 1, 1));
  Push(1, Frame(100, 1, 1));
  EXPECT_EQ(SubscriberBuildCount(), start + 1);
  // Now 1.6e-5 days, 1.3824 s, since the first build.
  now_ = now_ + 0.2e-5;  // past it, but inside a burst of connection 1
  Push(1, Frame(100, 1, 1));
  EXPECT_EQ(SubscriberBuildCount(), start + 1);
  Push(2, Frame(200, 1, 1));
  Push(1, Frame(100, 1, 1));
  EXPECT_EQ(SubscriberBuildCount(), start + 2);

  // With one connection every frame starts a burst.
  PublishConnectionConfig([] {
    ConnectionConfig c = FeedConfig();
    c.ConnectionCount = 1;
    return c;
  }());
  now_ = now_ + kStep;
  // No frame of connection 2 is needed in between now; each of the two steps gives one build,
  // hence start + 4.
  Push(1, Frame(100, 1, 1));
  now_ = now_ + kStep;
  Push(1, Frame(100, 1, 1));
  EXPECT_EQ(SubscriberBuildCount(), start + 4);
}

TEST_F(SubscriberFeedTest, VanishedListFreesItsElementAndComesBackFresh) {
  const std::string list = ListFolder() + "/" + kClientA + ".mon";
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 5, 1, 0}});
  ScanMonitorLists();
  Push(1, Frame(100, 1, 1));
  WriteSubscriberFiles();
  ASSERT_TRUE(fs::exists(ValuePath(kClientA)));
  fs::remove(list);
  ScanMonitorLists();
  {
    MutexLock lock(SubscriberMutex);
    // The element is emptied, not erased, so the other clients' indices hold and a later client
    // can take the place.
    ASSERT_EQ(MonList.size(), 2u);
    EXPECT_TRUE(MonList[1].ClientId.empty());
    EXPECT_EQ(MonList[1].EntryCount, 0);
  }
  WriteList(std::string(kClientB) + ".mon", {{200, 2, 5, 1, 0}});
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 9, 2, 0}});
  ScanMonitorLists();
  MutexLock lock(SubscriberMutex);
  ASSERT_EQ(MonList.size(), 3u);  // element 1 reused, one appended
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(MonList[i].EntryCount, 1);
    EXPECT_EQ(MonList[i].Active, 1);
    EXPECT_EQ(MonList[i].ValueFile, 0);
    // Either client may have got the reused element, so the expected channel goes by the id.
    // Channel 2 for client A shows that nothing of its former list survived.
    EXPECT_EQ(MonList[i].Entries[1].Channel, MonList[i].ClientId == kClientA ? 2 : 1);
  }
}

TEST_F(SubscriberFeedTest, UnwritableValueFileIsLoggedOnce) {
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 5, 1, 0}});
  fs::create_directory(ValuePath(kClientA));  // a folder where the file belongs
  ScanMonitorLists();
  for (int i = 0; i < 3; ++i) {
    now_ = now_ + kStep;
    Push(1, Frame(100, 1, 1));
    WriteSubscriberFiles();
  }
  {
    MutexLock lock(SubscriberMutex);
    EXPECT_TRUE(MonList[1].WriteFailureLogged);
    EXPECT_EQ(MonList[1].ValueFile, 0);
  }
  // The lines must have reached the file before it is read back.
  FlushLog();
  std::ifstream in(LogFilePath(LogTime::Now()));
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  for (auto at = log.find(", sData, 2100,"); at != std::string::npos; at = log.find(", sData, 2100,", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u);
}

// The writer thread rescans and writes while frames arrive; a reader beside
// it decodes every image it sees. Run under ThreadSanitizer as well.
TEST_F(SubscriberFeedTest, WriterThreadBesideTheFeedAndAReader) {
  WriteList(std::string(kClientA) + ".mon", {{100, 1, 5, 1, 0}, {100, 1, 9, 2, 0}});
  WriteList(std::string(kClientB) + ".mon", {{100, 1, 5, 1, 0}});
  // Nothing here calls ScanMonitorLists or WriteSubscriberFiles; the thread has to do both.
  SetSubscriberThreadAutoStart(true);
  std::atomic<bool> done{false};
  std::atomic<int> images{0}, bad{0};
  std::thread reader([&] {
    std::optional<uint32_t> last;
    while (!done) {
      auto r = ReadSubscriberValueFile(ValuePath(kClientA), last);
      if (r.Status == ValueFileStatus::Refused) ++bad;
      // A file that is not there yet or not new is simply tried again; only a refused one counts
      // as bad.
      if (r.Status != ValueFileStatus::Ok) continue;
      last = r.Seed;
      ++images;
      int runs = WalkSubscriberPayload(r.Payload, *config_, [&](const ValueRun& v) {
        if (v.Port != 100 || v.ConnIndex != 1) ++bad;
      });
      // Client A's list has two entries, so each image must hold two runs, however the writes and
      // reads interleave.
      if (runs != 2) ++bad;
    }
  });
  for (int i = 0; i < 3000; ++i) {
    // Every 100th round moves the clock past the interval and ends the burst of connection 1,
    // making a build due 30 times over the loop.
    if (i % 100 == 0) {
      now_ = now_ + kStep;
      Push(2, Frame(200, i, 0));
    }
    Push(1, Frame(100, i, static_cast<float>(i), static_cast<uint8_t>(i)));
    if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Let the thread write the last image before stopping it.
  for (int wait = 0; wait < 500 && images == 0; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // EXPECT rather than ASSERT: leaving the test here would destroy a joinable std::thread, which
  // terminates the program.
  EXPECT_TRUE(SubscriberThreadRunning());
  StopSubscriberThread();
  EXPECT_FALSE(SubscriberThreadRunning());
  // The reader uses locals of this test by reference, so it is ended and joined before they go and
  // before its counters are judged.
  done = true;
  reader.join();
  EXPECT_GT(images, 0);
  EXPECT_EQ(bad, 0);
}

}  // namespace

// The sample readers on opened data files: display slots, data window, time
// stamps, and the reports of damaged files (log lines, marker, message box).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "client/model/display_slots.h"
#include "client/model/sample_summary.h"
#include "client/datafiles/connection_time_stamps.h"
#include "client/datafiles/file_access.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recording_watch.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/sample_fixture.h"
#include "datafiles/recording_sweep.h"
#include "datafiles/recording_workspace_fixture.h"

namespace zym {
namespace {

namespace fx = fixture;
using testing::Channel1321;
using testing::Connection358;
using testing::Day;
using testing::Header66;

const double kStartA = Day(2024, 3, 5, 10, 0, 0);
const double kStartB = Day(2024, 3, 5, 10, 0, 1);

class SampleReaders : public testing::RecordingWorkspaceTest {
 protected:
  void SetUp() override {
    RecordingWorkspaceTest::SetUp();
    MutexLock lock(WorkspaceMutex);
    Reset(1);
  }
  static void Reset(int slot) { testing::ClearSlot(slot); }
  // The head of a file of one connection (port 7, kind `kind`) with n REAL
  // channels, stating `frames` (0: none).
  static std::string Head(int version, double start, int n, uint16_t kind = 1, uint32_t frames = 0) {
    testing::Bytes h = Header66(version, start, 1, 10, frames, 2);
    h.Raw(Connection358(7, static_cast<int16_t>(n), 10, kind, ""));
    for (int i = 1; i <= n; ++i) h.Raw(Channel1321("s" + std::to_string(i)));
    return h.b;
  }
  // Puts a file into the set in use by hand, for versions the opening needs
  // stored records for.
  static void UseFile(const std::string& path, int16_t version, double start = kStartA) {
    TOpenedDataFile f;
    f.Handle = OpenFileForReading(path);
    f.FileName = path;
    f.Version = version;
    f.StartTime = start;
    OpenedDataFiles.resize(OpenedDataFileCount + 1);
    OpenedDataFiles[OpenedDataFileCount++] = f;
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  static std::vector<float> Slot(int slot) { return Samples[slot]; }

};

TEST_F(SampleReaders, CompressedFilesAppendIntoOneSlotAndWidenTheWindow) {
  fx::CompressedFile a(86, Head(86, kStartA, 2)), b(86, Head(86, kStartB, 2));
  a.Entry(7, 5, 1, a.Stream(fx::FloatBytes({1, 2, 3})), 1, 3);
  b.Entry(7, 5, 1, b.Stream(fx::FloatBytes({4, 5})), 4, 5);
  const std::string pa = Write("a.dat", a.Finish()), pb = Write("b.dat", b.Finish());
  ASSERT_TRUE(OpenDataFiles(0, pb + "," + pa, false, true));
  ASSERT_EQ(OpenedDataFileCount, 2);
  for (int16_t row : {0, 1}) sReadCompressed(0, row, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  EXPECT_EQ(Slot(1), (std::vector<float>{1, 2, 3, 4, 5}));
  const TDisplaySignal& d = DisplaySignals[1];
  EXPECT_EQ(d.Count, 5);
  EXPECT_EQ(d.FullMin, 1);
  EXPECT_EQ(d.FullMax, 5);
  EXPECT_EQ(d.StartTime, kStartA);
  EXPECT_EQ(DataStart, kStartA);
  EXPECT_EQ(ViewStart, kStartA);
  EXPECT_DOUBLE_EQ(DataEnd, kStartA + 40.0 / 86400000);
  EXPECT_EQ(ViewEnd, DataEnd);
  // A slot beyond the last reads nothing.
  sReadCompressed(0, 0, 7, 1, kClassAnalog, 0, 0, 1, 10, kMaxSignalIndex + 1, 0);
  EXPECT_EQ(Samples.size(), 2u);
}

// A load splices one curve after another: each splice renews that curve's
// summary and leaves the others' as they were built.
TEST_F(SampleReaders, ASpliceRenewsOnlyItsOwnCurvesSummary) {
  fx::CompressedFile a(86, Head(86, kStartA, 2)), b(86, Head(86, kStartB, 2));
  a.Entry(7, 5, 1, a.Stream(fx::FloatBytes({1, 2, 3})), 1, 3);
  b.Entry(7, 5, 1, b.Stream(fx::FloatBytes({4, 9})), 4, 9);
  const std::string pa = Write("a.dat", a.Finish()), pb = Write("b.dat", b.Finish());
  ASSERT_TRUE(OpenDataFiles(0, pb + "," + pa, false, true));
  sReadCompressed(0, 0, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  std::shared_ptr<const SampleSummary> first, other;
  {
    MutexLock lock(WorkspaceMutex);
    GrowSignalArrays(2);
    Samples[2] = {5, 6, 7};
    DisplaySignals[2].Count = 3;
    first = SummaryOf(SampleTable::Samples, 1, Samples[1]);
    other = SummaryOf(SampleTable::Samples, 2, Samples[2]);
  }
  ASSERT_EQ(first->hi.at(0), 3);
  sReadCompressed(0, 1, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  MutexLock lock(WorkspaceMutex);
  ASSERT_EQ(Samples[1].size(), 5u);
  const auto renewed = SummaryOf(SampleTable::Samples, 1, Samples[1]);
  EXPECT_NE(renewed, first);
  EXPECT_EQ(renewed->hi.at(0), 9);
  EXPECT_EQ(SummaryOf(SampleTable::Samples, 2, Samples[2]), other) << "another curve's summary was built again";
}

// A long curve read into an empty slot brings the summary built from what
// was read: the same as one built from the slot afterwards.
TEST_F(SampleReaders, ALongCurveComesWithTheSummaryOfWhatWasRead) {
  constexpr int n = 70001;
  std::vector<float> values(n);
  for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = static_cast<float>((i * 7919) % 1000) - 500;
  values[40000] = 1e6f;
  fx::CompressedFile a(86, Head(86, kStartA, 2));
  a.Entry(7, 5, 1, a.Stream(fx::FloatBytes(values)), -500, 1e6f);
  const std::string pa = Write("a.dat", a.Finish());
  ASSERT_TRUE(OpenDataFiles(0, pa, false, true));
  sReadCompressed(0, 0, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  MutexLock lock(WorkspaceMutex);
  ASSERT_EQ(Samples[1], values);
  const auto kept = SummaryOf(SampleTable::Samples, 1, Samples[1]);
  const SampleSummary built = SampleSummary::Of(Samples[1]);
  EXPECT_EQ(kept->size, built.size);
  EXPECT_EQ(kept->lo, built.lo);
  EXPECT_EQ(kept->hi, built.hi);
  EXPECT_EQ(SummaryOf(SampleTable::Samples, 1, Samples[1]), kept);
}

TEST_F(SampleReaders, ChangeBlockFileWithTimeArrays) {
  // Connection 1 (port 7) is served; connection 2 (port 9, kind 0) keeps its own clock.
  auto head = [](double start) {
    testing::Bytes h = Header66(80, start, 2, 10, 0, 2);
    h.Raw(Connection358(7, 2, 10, 1, "")).Raw(Channel1321("v")).Raw(Channel1321("b", "BIT"));
    h.Raw(Connection358(9, 1, 10, 0, "")).Raw(Channel1321("w"));
    return h.b;
  };
  auto stamps = [](int n, double start) {
    fx::Bytes b;
    for (int i = 0; i < n; ++i) fx::PutF64(b, start + i * 10 / 86400000.0);
    return b;
  };
  fx::ChangeBlockFile a(4, head(kStartA)), b(4, head(kStartB));
  a.Entry(17, 7, 5, 1, {a.Block({fx::FloatItem(2, 3), fx::FloatItem(1, -1)})});
  a.Entry(17, 7, 9, 2, {a.Block({fx::BoolItem(2, 1)})});
  a.TimeEntry(9, 16, a.Raw(stamps(2, kStartA + 0.5)));
  a.TimeEntry(0, 600 * 8, a.Raw(stamps(600, kStartA)));
  b.Entry(17, 7, 5, 1, {b.Block({fx::FloatItem(1, 8)})});
  b.TimeEntry(0, 600 * 8, b.Raw(stamps(600, kStartB)));
  const std::string pa = Write("a.dat", a.Finish()), pb = Write("b.dat", b.Finish());
  ASSERT_TRUE(OpenDataFiles(0, pa + "," + pb, false, true));

  GrowSignalArrays(2);
  Reset(2);
  for (int16_t row : {0, 1}) {
    sRead(row, 7, 1, 1, kClassAnalog, 1, 0, 1, 1);
    sRead(row, 7, 2, 2, kClassBool, 1, 0, 1, 1);
  }
  EXPECT_EQ(Slot(1), (std::vector<float>{3, 3, -1, 8}));
  EXPECT_EQ(DisplaySignals[1].FullMax, 8);
  EXPECT_EQ(DisplaySignals[1].FullMin, -1);
  EXPECT_EQ(Slot(2), (std::vector<float>{1, 1}));

  LoadConnectionTimeStamps();
  ASSERT_EQ(ConnectionStamps[0].size(), 1200u);
  EXPECT_EQ(ConnectionStamps[0][0], kStartA);
  EXPECT_EQ(ConnectionStamps[0][600], kStartB);
  EXPECT_TRUE(ConnectionStamps[1].empty());  // a served connection
  EXPECT_EQ(ConnectionStamps[2], (std::vector<TDateTime>{kStartA + 0.5, kStartA + 0.5 + 10 / 86400000.0}));
  // The second file lacks the array of the last own-clock connection.
  EXPECT_EQ(OpenedDataFiles[0].RealtimeClock, 1);
  EXPECT_EQ(OpenedDataFiles[1].RealtimeClock, 0);
}

TEST_F(SampleReaders, OldVersionsNumberBooleanSignalsBehindTheOthers) {
  // Channel 35 of a connection with 32 non-Boolean signals is stored as 3.
  ConnectionConfig config;
  config.Connections.resize(2);
  config.Connections[1].Port = 12;
  config.Connections[1].WordChannelCount = 32;
  config.Connections[1].Vars.resize(36);
  config.ConnectionCount = 1;
  PublishConnectionConfig(std::move(config));
  fx::ChangeBlockFile old;
  old.Entry(254, 12, 0, 3, {old.Block({fx::BoolItem(2, 1)})});
  fx::CompressedFile v70(70);
  v70.Entry(12, 1, 3, v70.Stream(fx::FloatBytes({0, 1})), 0, 1);
  UseFile(Write("old.dat", old.Finish()), 33);
  UseFile(Write("v70.dat", v70.Finish()), 70);
  sRead(0, 12, 35, 1, kClassBool, 1, 0, 1, 1);
  sReadCompressed(0, 1, 12, 35, kClassBool, 0, 0, 1, 10, 1, 0);
  EXPECT_EQ(Slot(1), (std::vector<float>{1, 1, 0, 1}));
  // Without the connection's record nothing is read.
  sRead(0, 12, 40, 1, kClassBool, 1, 0, 1, 1);
  EXPECT_EQ(DisplaySignals[1].Count, 4);
}

TEST_F(SampleReaders, DamagedChangeBlockFileIsMarkedOnce) {
  fx::ChangeBlockFile f;
  const uint32_t good = f.Block({fx::FloatItem(1, 5)});
  const uint32_t bad1 = f.Block(std::vector<fx::Bytes>(3001, fx::FloatItem(1, 1)));
  const uint32_t bad2 = f.Block(std::vector<fx::Bytes>(7501, fx::BoolItem(1, 1)));
  f.Entry(17, 7, 5, 1, {good, bad1});
  f.Entry(17, 7, 9, 2, {bad2});
  const std::string path = Write("bad.dat", f.Finish());
  UseFile(path, 80);
  sRead(0, 7, 1, 1, kClassAnalog, 1, 0, 1, 1);
  sRead(0, 7, 2, 1, kClassBool, 1, 0, 1, 1);
  EXPECT_EQ(DisplaySignals[1].Count, 1);
  EXPECT_TRUE(std::filesystem::exists(path + ".bad"));
  const std::string log = Log();
  EXPECT_EQ(Count(log, ", sRead, 1010, "), 1);
  EXPECT_EQ(Count(log, ", sRead, 1010, \"" + path + "\", 7:1!\r\n"), 1);
}

TEST_F(SampleReaders, FilesWithoutABookAreNotMarked) {
  // A version-80 file still being recorded: its head and blocks, no book yet.
  fx::ChangeBlockFile recording(4, Head(80, kStartA, 1));
  for (int b = 0; b < 3; ++b) recording.Block(std::vector<fx::Bytes>(3000, fx::FloatItem(1, float(b))));
  fx::Bytes bytes = recording.Finish();
  bytes.resize(bytes.size() - 4);
  const std::string path = Write("recording.dat", bytes);
  UseFile(path, 80);
  // A compressed file whose index length is out of range.
  fx::CompressedFile c(86);
  c.Entry(7, 5, 1, c.Stream(fx::FloatBytes({1})), 1, 1);
  const std::string compressed = Write("index.dat", c.Finish(25000001));
  UseFile(compressed, 86);
  ConnectionConfig config;
  config.Connections.resize(2);
  config.Connections[1].Port = 7;
  config.Connections[1].Vars.resize(2);
  config.ConnectionCount = 1;
  PublishConnectionConfig(std::move(config));
  testing::MessageRecorder boxes;
  sRead(0, 7, 1, 1, kClassAnalog, 1, 0, 1, 1);
  sReadCompressed(42, 1, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  EXPECT_EQ(DisplaySignals[1].Count, 0);
  EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
  EXPECT_FALSE(std::filesystem::exists(compressed + ".bad"));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Count(Log(), ", sRead, "), 0);
}

TEST_F(SampleReaders, ScaledReadsAndNamesThatAreNoDataFile) {
  fx::ChangeBlockFile f;
  f.Entry(17, 7, 5, 1, {f.Block({fx::FloatItem(1, 5)})});
  const fx::Bytes bytes = f.Finish();
  UseFile(Write("x.dat", bytes), 80);
  UseFile(Write("Online.CFG.dat", bytes), 80);
  sRead(1, 7, 1, 1, kClassAnalog, 1, 2, 10, 1);
  EXPECT_EQ(DisplaySignals[1].Count, 0);
  sRead(0, 7, 1, 1, kClassAnalog, 1, 2, 10, 1);
  EXPECT_EQ(Slot(1), (std::vector<float>{30}));
  // A version-80 file too short for its length word.
  UseFile(Write("short.dat", fx::Bytes{1, 2, 3}), 80);
  sRead(2, 7, 1, 1, kClassAnalog, 1, 0, 1, 1);
  EXPECT_EQ(Count(Log(), ", sRead, 1000, " + dir_.path() + "/short.dat, File size may be too large!"), 1);
}

TEST_F(SampleReaders, CompressedFailuresGiveTheirMessagesAndLines) {
  ConnectionConfig config;
  config.Connections.resize(2);
  config.Connections[1].Port = 7;
  config.Connections[1].Vars.resize(3);
  config.ConnectionCount = 1;
  PublishConnectionConfig(std::move(config));
  fx::CompressedFile unreadable(86);
  unreadable.Entry(7, 5, 1, {66, 5000}, 0, 1);
  fx::Bytes z = fx::Deflate(fx::FloatBytes(std::vector<float>(500, 2)));
  z.resize(z.size() - 6);
  fx::CompressedFile cut(86);
  const auto block = cut.Put(z);
  cut.Entry(7, 5, 1, block, 0, 1);
  fx::CompressedFile cut88(88);
  cut88.Entry(7, 5, 1, cut88.Put([&] {
    fx::Bytes b(24, 0);
    fx::Put32(b, static_cast<uint32_t>(z.size()));
    fx::Append(b, z);
    return b;
  }()), 0, 1);
  UseFile(Write("u.dat", unreadable.Finish()), 86);
  UseFile(Write("c.dat", cut.Finish()), 86);
  UseFile(Write("c88.dat", cut88.Finish()), 88);

  testing::MessageRecorder boxes;
  sReadCompressed(0, 0, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  EXPECT_TRUE(boxes.boxes.empty());  // no owner, no box
  sReadCompressed(42, 0, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].owner, 42u);
  EXPECT_EQ(boxes.boxes[0].caption, "System information");
  EXPECT_EQ(boxes.boxes[0].text, "Data file is error! the variable [7:CH1] cannot be loaded.");
  EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Information);

  sReadCompressed(42, 1, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  sReadBlockCompressed(42, 2, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  // The right reader for the version only.
  sReadBlockCompressed(42, 1, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  EXPECT_EQ(boxes.boxes.size(), 1u);
  const std::string log = Log();
  const std::string len = std::to_string(block.length);
  EXPECT_EQ(Count(log, ", DeCompressBuf.Error, 1000, " + dir_.path() + "/c.dat, port=7, No=1, Len=" +
                           len + ", ReadLen=" + len + "!\r\n"), 1);
  EXPECT_EQ(Count(log, ", DeCompressBuf.Error, 1000, " + dir_.path() + "/c88.dat, port=7, No=1\r\n"), 1);
  // The box and the line are the reports; the files are not marked.
  for (const char* name : {"u.dat", "c.dat", "c88.dat"})
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/" + name + ".bad")) << name;
  EXPECT_EQ(Count(log, ", sRead, 1010, "), 0);
  EXPECT_EQ(DisplaySignals[1].Count, 0);
  EXPECT_EQ(DataEnd, kEmptyDataEnd);  // failures leave the window alone
}

TEST_F(SampleReaders, TextHeaderFilesGetComputedCommonStamps) {
  ConnectionConfig config;
  config.Connections.resize(3);
  config.Connections[0].Kind = 1;  // element 0 is the common clock whatever it holds
  config.Connections[0].Port = 9;
  config.Connections[1].Kind = 1;
  config.Connections[2].Kind = 52;  // own clock
  config.Connections[2].Port = 9;
  config.ConnectionCount = 2;
  const ConnectionConfigPtr published = PublishConnectionConfig(std::move(config));
  UseFile(Write("t.dat", fx::Bytes{'Z', 'y', 'm', '1', 0, 0, 0, 0}), 19, Day(2024, 1, 1));
  OpenedDataFiles[0].Frames = 1000;
  OpenedDataFiles[0].Clk = 10;
  LoadConnectionTimeStamps();
  ASSERT_EQ(ConnectionStamps[0].size(), 1000u);
  EXPECT_EQ(ConnectionStamps[0][0], Day(2024, 1, 1));
  EXPECT_DOUBLE_EQ(ConnectionStamps[0][999], Day(2024, 1, 1) + 9.99 / 86400);
  EXPECT_TRUE(ConnectionStamps[2].empty());
  EXPECT_EQ(OpenedDataFiles[0].RealtimeClock, 0);
  // Loading the stamps leaves the published configuration as it was.
  EXPECT_EQ(CurrentConnectionConfig(), published);
  EXPECT_EQ(published->Connections[0].Kind, 1);
  EXPECT_EQ(published->Connections[0].Port, 9);
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

// The readers bound a channel by the frames its file's head states: one
// damaged byte in a version-88 run count marks the file and loads nothing,
// where it would otherwise ask for half a gigabyte.
TEST_F(SampleReaders, RunCountBeyondTheHeadIsDamageNotAnAllocation) {
  testing::Bytes h = Header66(88, kStartA, 1, 10, 200, 2);
  h.Raw(Connection358(7, 1, 10, 1, ""));
  h.Raw(Channel1321("s1"));
  fx::CompressedFile f(88, h.b);
  std::vector<float> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[i] = static_cast<float>(i + 1);
  const auto block = f.Stream88({{100, 0.0f}}, fx::FloatBytes(ramp));
  f.Entry(7, 5, 1, block, 0, 100);
  fx::Bytes bytes = f.Finish();
  const std::string good = Write("good.dat", bytes);
  bytes[block.offset + 3] = 0x08;  // the high byte of the first run's count
  const std::string bad = Write("bad.dat", bytes);

  ASSERT_TRUE(OpenDataFiles(0, good, false, false));
  sReadBlockCompressed(0, 0, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(DisplaySignals[1].Count, 200);
    Reset(1);
  }
  ASSERT_TRUE(OpenDataFiles(0, bad, false, false));
  sReadBlockCompressed(0, 0, 7, 1, kClassAnalog, 0, 0, 1, 10, 1, 0);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[1].Count, 0);
  EXPECT_LT(Samples[1].capacity(), 1000u);
  EXPECT_TRUE(std::filesystem::exists(bad + ".bad"));
}


// A version-88 recording cut short after five of its eight blocks has lost
// the index at its end. The recording server's files may hold a channel
// without any block, or with several, so no block can be proven a
// channel's: it opens, and one message and one log line name the file, say
// that its end is missing, and name every channel and the time from which
// it has no data.
TEST_F(SampleReaders, RecordingCutShortOpensWhatItHoldsAndSaysWhatIsLost) {
  fx::CompressedFile f(88, Head(88, kStartA, 8));
  std::vector<fx::CompressedFile::Block> blocks;
  auto values = [](int ch) {
    const float v = static_cast<float>(10 * ch);
    return std::vector<float>{v, v + 1, v + 2};
  };
  for (int ch = 1; ch <= 8; ++ch) {
    blocks.push_back(f.Stream88({{2, static_cast<float>(ch)}}, fx::FloatBytes(values(ch))));
    f.Entry(7, 5, static_cast<uint16_t>(ch), blocks.back(), static_cast<float>(ch), values(ch).back());
  }
  const fx::Bytes whole = f.Finish();
  auto expected = [&](int ch) {
    std::vector<float> v{static_cast<float>(ch), static_cast<float>(ch)};
    for (float x : values(ch)) v.push_back(x);
    return v;
  };
  const struct {
    const char* name;
    std::size_t size;  // bytes kept of the whole file
    int whole;         // channels read
  } cases[] = {
      {"whole.dat", whole.size(), 8},
      // Five blocks and a piece of the sixth: the first may be the second
      // channel's where the first holds none, each of the others a second
      // block of the channel in front of it.
      {"cut.dat", blocks[5].offset + 10, 0},
      {"cuthead.dat", blocks[5].offset + 20, 0},    // a piece of the sixth block's head
      {"nothing.dat", blocks[0].offset, 0},          // the records alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDataFiles();
    const std::string path = Write(c.name, fx::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.size)));
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    for (int ch = 1; ch <= 8; ++ch) {
      {
        MutexLock lock(WorkspaceMutex);
        Reset(1);
      }
      sReadBlockCompressed(42, 0, 7, static_cast<int16_t>(ch), kClassAnalog, 0, 0, 1, 10, 1, 0);
      EXPECT_EQ(Slot(1), ch <= c.whole ? expected(ch) : std::vector<float>{}) << "channel " << ch;
    }
    const std::string log = Log();
    if (c.whole == 8) {
      EXPECT_TRUE(boxes.boxes.empty());
      EXPECT_EQ(Count(log, path + ": index missing"), 0);
      continue;
    }
    std::string lost, logged;  // one channel to a line in the box
    for (int ch = c.whole + 1; ch <= 8; ++ch) {
      const std::string item = "7:CH" + std::to_string(ch) + " s" + std::to_string(ch);
      lost += (lost.empty() ? "" : "\r") + item;
      logged += (logged.empty() ? "" : ", ") + item;
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);  // once, not once per channel read
    EXPECT_EQ(boxes.boxes[0].owner, 42u);
    EXPECT_EQ(boxes.boxes[0].text, path +
                                       "\r\rThe file is cut short or damaged; what it still holds is opened.\r\r"
                                       "The end of the file is missing: it was cut short.\r\r"
                                       "These channels have no data from this time on: 2024-03-05 10:00:00.000\r" +
                                       lost);
    EXPECT_EQ(Count(log, ", OpenDataFiles, 1020, " + path + ": index missing (file cut short); " +
                             std::to_string(c.whole) + " of 8 channels read from their blocks; no data from "
                             "2024-03-05 10:00:00.000 on: " + logged + "\r\n"),
              1);
  }
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

// Eight analog channels of port 7, each block three values of its own
// (10 * ch, +1, +2), version 86 bare streams or version 88 with two leading
// samples of the channel's number; what each channel must read as.
struct EightChannels {
  fx::Bytes bytes;
  std::vector<fx::CompressedFile::Block> blocks;
  uint32_t indexAt = 0;  // where the index begins in the file
  static std::vector<float> Values(int ch) {
    const float v = static_cast<float>(10 * ch);
    return {v, v + 1, v + 2};
  }
  std::vector<float> Expected(int ch) const {
    std::vector<float> v;
    if (version == 88) v = {static_cast<float>(ch), static_cast<float>(ch)};
    for (float x : Values(ch)) v.push_back(x);
    return v;
  }
  int version = 86;
};

EightChannels MakeEight(int version, const std::string& head) {
  EightChannels e;
  e.version = version;
  fx::CompressedFile f(version, head);
  for (int ch = 1; ch <= 8; ++ch) {
    e.blocks.push_back(version == 88 ? f.Stream88({{2, static_cast<float>(ch)}}, fx::FloatBytes(EightChannels::Values(ch)))
                                     : f.Stream(fx::FloatBytes(EightChannels::Values(ch))));
    f.Entry(7, 5, static_cast<uint16_t>(ch), e.blocks.back(), static_cast<float>(ch), EightChannels::Values(ch).back());
  }
  e.bytes = f.Finish();
  e.indexAt = e.blocks.back().offset + e.blocks.back().length;
  return e;
}

// What each of the eight channels reads, through the reader of the version.
std::vector<std::vector<float>> ReadEight(int version) {
  std::vector<std::vector<float>> got;
  for (int ch = 1; ch <= 8; ++ch) {
    {
      MutexLock lock(WorkspaceMutex);
      DisplaySignals[1].Count = 0;
      DisplaySignals[1].FullMax = kNoFullMax;
      DisplaySignals[1].FullMin = kNoFullMin;
      DisplaySignals[1].StartTime = kNoStartTime;
      Samples[1].clear();
    }
    if (version == 88)
      sReadBlockCompressed(42, 0, 7, static_cast<int16_t>(ch), kClassAnalog, 0, 0, 1, 10, 1, 0);
    else
      sReadCompressed(42, 0, 7, static_cast<int16_t>(ch), kClassAnalog, 0, 0, 1, 10, 1, 0);
    MutexLock lock(WorkspaceMutex);
    got.push_back(Samples[1]);
  }
  return got;
}

// Waits (bounded) until the coarse clock that stamps file times has passed
// the times of `path`, so that a change made now shows in them.
void WaitForClockPast(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  const int64_t stamp = std::max(ns(st.st_mtim), ns(st.st_ctim));
  for (int i = 0; i < 1000000; ++i) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (ns(now) > stamp) return;
    ::sched_yield();
  }
  FAIL() << "the clock did not move";
}

constexpr const char kCutText[] = "The end of the file is missing: it was cut short.";

// The box of a damaged recording: what it still holds is opened, what is
// damaged, and the channels without data from the file's start.
std::string LostText(const std::string& path, const std::vector<std::string>& damage, const std::vector<int>& lost) {
  std::string text = path + "\r\rThe file is cut short or damaged; what it still holds is opened.";
  std::string said;
  for (const std::string& d : damage) said += (said.empty() ? "" : "\r") + d;
  if (!said.empty()) text += "\r\r" + said;
  if (lost.empty()) return text;
  text += "\r\rThese channels have no data from this time on: 2024-03-05 10:00:00.000\r";
  for (std::size_t k = 0; k < lost.size(); ++k)
    text += (k ? "\r" : "") + std::string("7:CH") + std::to_string(lost[k]) + " s" + std::to_string(lost[k]);
  return text;
}

// A recording cut short, or one with a damaged index or a damaged block,
// opens with every channel that is still whole, each with its own values,
// and one box says what is damaged and which channels are lost: a
// version-86 file laid out as the program's writers lay it out (stating
// its frame count; its blocks bare streams) as well as a version-88 one. A
// changed field of one entry that only one channel's entry can have had,
// or that left a gap only one block fits, is read as that entry, and only
// the log tells; a changed key that leaves an intact file of another layout
// is read as that file. A damaged block costs its own channel where the
// blocks behind it are whole.
TEST_F(SampleReaders, DamagedRecordingsOpenWhatIsIntactAndSayOnceWhatIsLost) {
  struct Case {
    const char* name;
    int version;
    // Changes the whole file into the damaged one.
    fx::Bytes (*damage)(const EightChannels&);
    std::vector<int> lost;             // channels that read nothing
    std::vector<std::string> damaged;  // what the box says is damaged
    bool box;                          // the file is told to be damaged
    bool logged;                       // a log line says what is damaged
  };
  auto flip = [](const EightChannels& e, std::size_t at, uint8_t mask) {
    fx::Bytes b = e.bytes;
    b[at] ^= mask;
    return b;
  };
  (void)flip;
  const Case cases[] = {
      {"86 whole", 86, [](const EightChannels& e) { return e.bytes; }, {}, {}, false, false},
      {"86 cut after five blocks", 86,
       [](const EightChannels& e) { return fx::Bytes(e.bytes.begin(), e.bytes.begin() + e.blocks[5].offset + 5); },
       {6, 7, 8}, {kCutText}, true, true},
      {"86 cut inside the index", 86,
       [](const EightChannels& e) { return fx::Bytes(e.bytes.begin(), e.bytes.begin() + e.indexAt + 40); }, {}, {kCutText},
       true, true},
      // A changed marker leaves the entry where it stands.
      {"86 index marker", 86, [](const EightChannels& e) { fx::Bytes b = e.bytes; b[e.indexAt + 6 * 25] ^= 0x08; return b; }, {}, {}, false, true},
      // A port, a kind or a channel number that names no channel, and only
      // channel 7 one bit from it.
      {"86 index port", 86, [](const EightChannels& e) { fx::Bytes b = e.bytes; b[e.indexAt + 6 * 25 + 3] ^= 0x08; return b; }, {}, {}, false, true},
      {"86 index kind", 86, [](const EightChannels& e) { fx::Bytes b = e.bytes; b[e.indexAt + 6 * 25 + 6] ^= 0x08; return b; }, {}, {}, false, true},
      {"88 index channel", 88, [](const EightChannels& e) { fx::Bytes b = e.bytes; b[e.indexAt + 6 * 25 + 7] ^= 0x08; return b; }, {}, {}, false, true},
      // Channel 7's entry now names channel 6: an intact file in which
      // channel 6 has two entries and channel 7 none.
      {"86 index channel to another", 86, [](const EightChannels& e) { fx::Bytes b = e.bytes; b[e.indexAt + 6 * 25 + 7] ^= 0x01; return b; }, {7}, {}, false, false},
      // A changed place or length: the gap it left is where its block is.
      {"86 index offset", 86, [](const EightChannels& e) { fx::Bytes b = e.bytes; b[e.indexAt + 6 * 25 + 9] ^= 0x08; return b; }, {}, {}, false, true},
      {"86 index length", 86, [](const EightChannels& e) { fx::Bytes b = e.bytes; b[e.indexAt + 6 * 25 + 13] ^= 0x08; return b; }, {}, {}, false, true},
      {"88 index offset", 88, [](const EightChannels& e) { fx::Bytes b = e.bytes; b[e.indexAt + 6 * 25 + 10] ^= 0x01; return b; }, {}, {}, false, true},
      // A damaged third block, and the file cut inside the sixth.
      {"86 damaged block then cut", 86,
       [](const EightChannels& e) {
         fx::Bytes b(e.bytes.begin(), e.bytes.begin() + e.blocks[5].offset + 5);
         b[e.blocks[2].offset + 4] ^= 0x55;
         return b;
       },
       {3, 6, 7, 8}, {kCutText, "Damaged blocks of: 7:CH3 s3"}, true, true},
      // The server's files may hold a channel without a block, or with
      // several: no block is proven a channel's.
      {"88 damaged block then cut", 88,
       [](const EightChannels& e) {
         fx::Bytes b(e.bytes.begin(), e.bytes.begin() + e.blocks[5].offset + 5);
         b[e.blocks[2].offset + 28 + 4] ^= 0x55;
         return b;
       },
       {1, 2, 3, 4, 5, 6, 7, 8}, {kCutText}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDataFiles();
    // The program's writers of version 86 state the frame count.
    const EightChannels whole = MakeEight(c.version, Head(c.version, kStartA, 8, 1, c.version == 86 ? 3 : 0));
    const std::string path = Write(std::string(c.name) + ".dat", c.damage(whole));
    const std::string logBefore = Log();
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    const std::vector<std::vector<float>> got = ReadEight(c.version);
    for (int ch = 1; ch <= 8; ++ch) {
      const bool lost = std::find(c.lost.begin(), c.lost.end(), ch) != c.lost.end();
      EXPECT_EQ(got[static_cast<std::size_t>(ch - 1)], lost ? std::vector<float>{} : whole.Expected(ch)) << "channel " << ch;
    }
    ReportRecordingTrouble(42);
    EXPECT_EQ(Log().substr(logBefore.size()).find(path + ": ") != std::string::npos, c.logged);
    if (!c.box) {
      EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
      continue;
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);  // once, not once per channel
    std::vector<int> named;
    for (int ch : c.lost)
      if (ch != 0) named.push_back(ch);
    EXPECT_EQ(boxes.boxes[0].text, LostText(path, c.damaged, named));
    EXPECT_EQ(boxes.boxes[0].owner, 42u);
  }
}

// A damaged block behind an intact index is found when its channel is read:
// the load reports it once, naming the channel and from when, beside the
// reader's own log line.
TEST_F(SampleReaders, DamagedBlockIsToldOnceWhenTheLoadEnds) {
  for (int version : {86, 88}) {
    SCOPED_TRACE(version);
    CloseDataFiles();
    const EightChannels whole = MakeEight(version, Head(version, kStartA, 8));
    fx::Bytes bytes = whole.bytes;
    for (int ch : {3, 5}) {
      const auto& block = whole.blocks[static_cast<std::size_t>(ch - 1)];
      bytes[block.offset + block.length - 3] ^= 0x5A;  // inside the stream's closing check
    }
    const std::string path = Write("block" + std::to_string(version) + ".dat", bytes);
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    EXPECT_TRUE(boxes.boxes.empty());  // the index is whole: nothing to tell yet
    const std::vector<std::vector<float>> got = ReadEight(version);
    EXPECT_TRUE(got[2].empty());
    EXPECT_TRUE(got[4].empty());
    EXPECT_EQ(got[3], whole.Expected(4));
    EXPECT_TRUE(boxes.boxes.empty());  // not one box per channel read
    ReportRecordingTrouble(42);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, LostText(path, {"Damaged blocks of: 7:CH3 s3, 7:CH5 s5"}, {3, 5}));
    ReadEight(version);
    ReportRecordingTrouble(42);
    EXPECT_EQ(boxes.boxes.size(), 1u);  // told once
  }
}

// A recording is noticed to have changed since it was opened before it is
// read again (a copy over it in place, one that keeps its time, a file
// renamed over it, bytes appended): nothing of the new bytes is read and
// one message says to open it again. A file left alone reads as before.
TEST_F(SampleReaders, RecordingChangedSinceOpenedIsNotReadAgain) {
  const EightChannels a = MakeEight(86, Head(86, kStartA, 8));
  // A recording of the same shape with its channels the other way round
  // (channel 1 holds what channel 8 held): what a copy of another
  // recording of the plant puts there, byte for byte as long.
  fx::CompressedFile other(86, Head(86, kStartA, 8));
  for (int ch = 1; ch <= 8; ++ch)
    other.Entry(7, 5, static_cast<uint16_t>(ch), other.Stream(fx::FloatBytes(EightChannels::Values(9 - ch))), 0, 1);
  const fx::Bytes b = other.Finish();
  ASSERT_EQ(a.bytes.size(), b.size());
  struct Case {
    const char* name;
    void (*change)(const std::string& path, const fx::Bytes& b);
  } cases[] = {
      {"left alone", [](const std::string&, const fx::Bytes&) {}},
      {"copied over in place", [](const std::string& p, const fx::Bytes& b) {
         std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                      static_cast<std::streamsize>(b.size()));
       }},
      {"copied keeping its time", [](const std::string& p, const fx::Bytes& b) {
         struct stat st {};
         ::stat(p.c_str(), &st);
         std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                                      static_cast<std::streamsize>(b.size()));
         const timespec times[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, p.c_str(), times, 0);
       }},
      {"replaced by rename", [](const std::string& p, const fx::Bytes& b) {
         const std::string tmp = p + ".new";
         std::ofstream(tmp, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                    static_cast<std::streamsize>(b.size()));
         std::filesystem::rename(tmp, p);
       }},
      {"grown", [](const std::string& p, const fx::Bytes&) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDataFiles();
    const std::string path = Write(std::string(c.name) + ".dat", a.bytes);
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    EXPECT_EQ(ReadEight(86)[0], a.Expected(1));
    // File times tick with the kernel's coarse clock: the change is made
    // once it has moved on from the file's own times.
    WaitForClockPast(path);
    c.change(path, b);
    const std::vector<std::vector<float>> got = ReadEight(86);
    ReportRecordingTrouble(42);
    if (std::string(c.name) == "left alone") {
      EXPECT_EQ(got[0], a.Expected(1));
      EXPECT_TRUE(boxes.boxes.empty());
      continue;
    }
    for (const auto& g : got) EXPECT_TRUE(g.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, path + " has changed since it was opened; open it again.");
    ReadEight(86);
    ReportRecordingTrouble(42);
    EXPECT_EQ(boxes.boxes.size(), 1u);  // told once
    // Opened again, it reads what it now holds.
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    if (std::string(c.name) != "grown") {
      EXPECT_EQ(ReadEight(86)[0], EightChannels::Values(8));
    }
  }
}

// A change-block recording that lost its address book holds no block that
// can be told apart: it opens, and one box says every channel is lost.
TEST_F(SampleReaders, ChangeBlockRecordingWithoutItsBookSaysEveryChannelIsLost) {
  fx::ChangeBlockFile f(4, Head(80, kStartA, 2));
  const uint32_t b1 = f.Block({fx::FloatItem(3, 1.5f)});
  const uint32_t b2 = f.Block({fx::FloatItem(2, 2.5f)});
  f.Entry(17, 7, 5, 1, {b1});
  f.Entry(17, 7, 5, 2, {b2});
  const fx::Bytes whole = f.Finish();
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "whole");
    CloseDataFiles();
    const std::string path = Write(cut ? "cut80.dat" : "whole80.dat",
                                   cut ? fx::Bytes(whole.begin(), whole.begin() + b2 + 3) : whole);
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    if (!cut) {
      EXPECT_TRUE(boxes.boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, path + "\r\rThe file is cut short or damaged; what it still holds is opened.\r\r"
                                          "The end of the file is missing: it was cut short.\r\r"
                                          "These channels have no data from this time on: 2024-03-05 10:00:00.000\r"
                                          "7:CH1 s1\r7:CH2 s2");
  }
}


// What each channel of a file read through its reader; and whether every
// channel reads its own samples of the intact file or nothing, each channel
// that reads nothing named in the one box.
struct ChannelRead {
  uint8_t signalClass = kClassAnalog;
  int16_t stringLength = 0;
};

std::vector<std::string> ReadChannels(int version, const std::vector<ChannelRead>& channels) {
  std::vector<std::string> got;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const int16_t ch = static_cast<int16_t>(k + 1);
    {
      MutexLock lock(WorkspaceMutex);
      testing::ClearSlot(1);
    }
    const ChannelRead& c = channels[k];
    if (version == 80)
      sRead(0, 7, ch, 1, c.signalClass, 1, 0, 1, 1);
    else if (version == 88)
      sReadBlockCompressed(42, 0, 7, ch, c.signalClass, c.stringLength, 0, 1, 10, 1, 0);
    else
      sReadCompressed(42, 0, 7, ch, c.signalClass, c.stringLength, 0, 1, 10, 1, 0);
    MutexLock lock(WorkspaceMutex);
    // The samples' bytes, or the texts, as one string to compare.
    std::string bytes(reinterpret_cast<const char*>(Samples[1].data()), Samples[1].size() * sizeof(float));
    for (const auto& t : Texts[1]) bytes += t.str() + "|";
    got.push_back(bytes);
  }
  return got;
}

// "" when every channel reads its intact samples or nothing and is then named.
std::string ProvenOrTold(const std::vector<std::string>& intact, const std::vector<std::string>& got,
                         const testing::MessageRecorder& boxes) {
  const std::string box = boxes.boxes.empty() ? std::string() : boxes.boxes[0].text;
  for (std::size_t k = 0; k < intact.size(); ++k) {
    const std::string name = "7:CH" + std::to_string(k + 1) + " ";
    if (got[k] == intact[k]) continue;
    if (!got[k].empty()) return "channel " + std::to_string(k + 1) + " shows samples that are not its own";
    if (box.find(name) == std::string::npos) return "channel " + std::to_string(k + 1) + " is lost untold";
  }
  return {};
}

// A version-86 file of six channels of every kind and block count: a text
// channel first, one with two entries, one whose data follows an empty
// stream, a Boolean one and two more. Intact it reads whole and is not called
// damaged. Without its index (the length word out of range, or the file cut
// short) every channel gives its own samples or is named lost: where one
// channel's second block looks like its neighbour's, both are lost.
TEST_F(SampleReaders, IndexLostWithChannelsOfEveryKindGivesEachItsOwnOrNamesIt) {
  testing::Bytes head = Header66(86, kStartA, 1, 10, 3, 2);
  head.Raw(Connection358(7, 6, 10, 1, ""));
  std::string text = Channel1321("Txt", "CHAR");
  testing::Poke<int16_t>(text, 380, 4);
  head.Raw(text);
  head.Raw(Channel1321("Two")).Raw(Channel1321("Late")).Raw(Channel1321("Bit", "BIT"));
  head.Raw(Channel1321("Five")).Raw(Channel1321("Six"));
  fx::CompressedFile f(86, head.b);
  const std::string letters = "abcdefghijkl";
  const auto t1 = f.Stream(fx::Bytes(letters.begin(), letters.end()));
  const auto a2 = f.Stream(fx::FloatBytes({10, 11, 12}));
  const auto a2b = f.Stream(fx::FloatBytes({90, 91, 92}));  // the second entry: never read
  const auto e3 = f.Stream({});
  const auto d3 = f.Stream(fx::FloatBytes({30, 31, 32}));
  const auto b4 = f.Stream(fx::FloatBytes({0, 1, 1}));
  const auto a5 = f.Stream(fx::FloatBytes({50, 51, 52}));
  const auto a6 = f.Stream(fx::FloatBytes({60, 61, 62}));
  f.Entry(7, 7, 1, t1, 0, 0);
  f.Entry(7, 5, 2, a2, 10, 12);
  f.Entry(7, 5, 2, a2b, 90, 92);
  f.Entry(7, 5, 3, e3, 0, 0);
  f.Entry(7, 5, 3, d3, 30, 32);
  f.Entry(7, 9, 4, b4, 0, 1);
  f.Entry(7, 5, 5, a5, 50, 52);
  f.Entry(7, 5, 6, a6, 60, 62);
  const fx::Bytes whole = f.Finish();
  const std::vector<ChannelRead> reads = {{kClassText, 4}, {}, {}, {kClassBool}, {}, {}};
  auto floats = [](std::vector<float> v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 4); };
  const std::vector<std::string> own = {"abcd|efgh|ijkl|", floats({10, 11, 12}), floats({30, 31, 32}),
                                        floats({0, 1, 1}), floats({50, 51, 52}), floats({60, 61, 62})};
  struct Case {
    const char* name;
    fx::Bytes bytes;
    std::vector<int> lost;  // channels named lost
    bool logged;            // a log line says what is damaged
  };
  const Case cases[] = {
      {"intact", whole, {}, false},
      // The index, whole behind the blocks, is found where its entries run
      // to the last word: every channel reads its own, and only the log
      // says that the word is damaged.
      {"length word out of range", f.Finish(30000000), {}, true},
      // Cut short: the file states its frame count as the program's
      // writers do, but an empty block where a channel of three samples
      // stands shows it is not laid out as they lay it out; walked as the
      // readers' other forms allow, any block may be a second one of the
      // channel in front of it, and any channel may hold none.
      {"cut inside the fifth channel's block", fx::Bytes(whole.begin(), whole.begin() + a5.offset + 6), {1, 2, 3, 4, 5, 6},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseDataFiles();
    const std::string path = Write(std::string("mixed ") + c.name + ".dat", c.bytes);
    const std::string logBefore = Log();
    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, path, false, true));
    const std::vector<std::string> got = ReadChannels(86, reads);
    for (std::size_t k = 0; k < own.size(); ++k) {
      const bool lost = std::find(c.lost.begin(), c.lost.end(), static_cast<int>(k + 1)) != c.lost.end();
      EXPECT_EQ(got[k], lost ? std::string() : own[k]) << "channel " << k + 1;
    }
    ReportRecordingTrouble(42);
    EXPECT_EQ(Log().substr(logBefore.size()).find(path) != std::string::npos, c.logged);
    if (c.lost.empty()) {
      EXPECT_TRUE(boxes.boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(ProvenOrTold(own, got, boxes), "");
  }
}

// One flipped bit anywhere in the index (and its length word) of a version-88
// file, or in the address book of a version-80 file: no channel shows
// another's samples, and every channel that lost its own is told. A changed
// key that leaves an intact file of another layout (channel k's entry now
// channel k+1's, say, which then has two while k has none) cannot be told
// from that file, and is read as it.
TEST_F(SampleReaders, OneBitFlippedInTheIndexOrBookNeverSwapsChannels) {
  namespace rg = recordings;
  std::vector<rg::Planned> eight;
  for (int ch = 1; ch <= 8; ++ch)
    eight.push_back({ch, EightChannels::Values(ch), {{2, static_cast<float>(ch)}}});
  std::vector<std::pair<int, std::vector<std::vector<std::pair<uint8_t, float>>>>> six;
  for (int k = 1; k <= 5; ++k) {
    const float v = static_cast<float>(10 * k);
    six.push_back({k, {{{1, v}, {2, v + 1}, {1, v + 2}}}});
  }
  six.push_back({6, {{{2, 0}, {3, 1}}}});
  for (const rg::Recording& r : {rg::Compressed(88, 8, 0, eight), rg::ChangeBlocks(6, 6, six)}) {
    SCOPED_TRACE(r.version);
    for (const rg::Read& ch : r.expected) ASSERT_FALSE(ch.empty());
    rg::Tally flips;
    rg::SweepFlips(r, flips);
    EXPECT_EQ(flips.faults(), 0);
    EXPECT_GT(flips.told, 0);
  }
}

// A version-70 recording cut short has lost the index its last word points
// to. Its writers keep no order of the channels, so no block can be given to
// a channel by where it stands: it opens, and the box says its end is
// missing and names every channel.
TEST_F(SampleReaders, VersionSeventyCutShortIsTold) {
  testing::Bytes head = testing::Header30(70, kStartA, 1);
  // The layout-68 connection record: port, word channels, bit groups, period.
  head.I32(7).I16(3).I16(0).F64(10).U16(1).Zeros(117 - 18);
  for (int k = 1; k <= 3; ++k) {
    std::string rec(226, '\0');
    testing::PokeShort(rec, 0, "v" + std::to_string(k));
    testing::Poke<float>(rec, 126, 1.0f);  // gain
    head.Raw(rec);
  }
  fx::CompressedFile f(70, head.b);
  std::vector<fx::CompressedFile::Block> blocks;
  for (int k = 1; k <= 3; ++k) {
    const float v = static_cast<float>(10 * k);
    blocks.push_back(f.Stream(fx::FloatBytes({v, v + 1})));
    f.Entry(7, 0, static_cast<uint16_t>(k), blocks.back(), v, v + 1);
  }
  const fx::Bytes whole = f.Finish();
  const std::string path = Write("seventy.dat", fx::Bytes(whole.begin(), whole.begin() + blocks[2].offset + 4));
  testing::MessageRecorder boxes;
  ASSERT_TRUE(OpenDataFiles(42, path, false, true));
  ReportRecordingTrouble(42);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, path + "\r\rThe file is cut short or damaged; what it still holds is opened.\r\r" +
                                     kCutText + "\r\rThese channels have no data from this time on: "
                                     "2024-03-05 10:00:00.000\r7:CH1 v1\r7:CH2 v2\r7:CH3 v3");
}

}  // namespace
}  // namespace zym

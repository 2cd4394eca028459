// The recorder killed in the middle of a recording: a child process records
// on a clock that steps 10 ms a frame and is killed (SIGKILL) after a given
// frame; the .part it leaves is opened through the program's own open path.
// What comes back is every channel as it was pushed up to the last
// checkpoint (at most 10 s of the recorder's clock old), each connection's
// channels named with where their data ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/datafiles/connection_time_stamps.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recorder.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/datetime.h"
#include "common/log.h"
#include "common/program.h"
#include "common/settings.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/recording_workspace_fixture.h"
#include "support/connection_config.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kStepMs = 10;               // the frame period and the clock's step
constexpr int kFramesPerCheckpoint = 1000;  // 10 s of the clock at 10 ms

TVar Signal(const char* name, uint8_t cls, int16_t pos, int16_t len = 0, uint8_t bit = 0) {
  TVar v = config_test::RecordedSignal(cls, pos, len, bit);
  v.Name.assign(name);
  return v;
}

TConnection Connection(int32_t port, uint16_t kind, std::vector<TVar> vars, uint16_t frameLen) {
  return config_test::RecordedConnection(port, kind, std::move(vars), frameLen);
}

// Port 7 (served): four analog channels (one new value every frame, so that
// its blocks fill; a step every 37 frames; a constant; a wave), two bits of
// one byte and two texts. Port 12 (its own clock, a frame every third tick):
// three analog channels. Port 33 (served), when asked for, is never fed.
enum class Layout { kTwo, kTwoAndIdle, kOne };
std::vector<TConnection> Plant(Layout layout = Layout::kTwo) {
  std::vector<TConnection> plant = {Connection(7, 1,
                     {Signal("Speed", 5, 0), Signal("压力 bar", 5, 4), Signal("Const", 5, 8), Signal("Wave", 5, 12),
                      Signal("Run", 9, 16, 0, 0), Signal("Fault", 9, 16, 0, 3), Signal("Coil", 7, 17, 6),
                      Signal("Grade", 7, 23, 20)},
                     14 + 43),
          Connection(12, 0, {Signal("A", 5, 0), Signal("B", 5, 4), Signal("C", 5, 8)}, 14 + 12)};
  if (layout == Layout::kTwoAndIdle)
    plant.push_back(Connection(33, 1, {Signal("Idle1", 5, 0), Signal("Idle2", 5, 4)}, 14 + 8));
  if (layout == Layout::kOne) plant.pop_back();
  return plant;
}

TDateTime Start() {
  TDateTime t = 0;
  TryEncodeDateTime({2024, 3, 5, 6, 7, 8, 0}, t);
  return t;
}
TDateTime TickTime(int i) { return Start() + static_cast<double>(i) * kStepMs / MSecsPerDay; }
// Port 12 stamps its frames half a second after the tick.
TDateTime OwnTime(int i) { return TickTime(i) + 500.0 / MSecsPerDay; }

float Analog(int channel, int i) {
  switch (channel) {
    case 1: return static_cast<float>(i) * 0.5f;
    case 2: return static_cast<float>(i / 37) - 3.0f;
    case 3: return 2.25f;
    default: return std::floor(std::sin(static_cast<float>(i) * 0.01f) * 100.0f) / 10.0f;
  }
}
uint8_t Bits(int i) { return static_cast<uint8_t>(((i / 13) % 2) | (((i / 250) % 2) << 3)); }
std::string Coil(int i) { return "C" + std::to_string(i / 400); }
std::string Grade(int i) { return i < 2500 ? "Q235" : "Q345B 钢"; }
float Own(int channel, int i) { return static_cast<float>(channel * 1000 + i / 6); }

Bytes Frame7(int i) {
  Bytes f(14 + 43, 0);
  f[0] = 254;
  f[1] = 253;
  const int32_t port = 7;
  std::memcpy(&f[2], &port, 4);
  const double t = TickTime(i);
  std::memcpy(&f[6], &t, 8);
  for (int ch = 1; ch <= 4; ++ch) {
    const float v = Analog(ch, i);
    std::memcpy(&f[14 + 4 * (ch - 1)], &v, 4);
  }
  f[30] = Bits(i);
  const std::string coil = Coil(i), grade = Grade(i);
  std::memcpy(&f[31], coil.data(), std::min<std::size_t>(coil.size(), 6));
  std::memcpy(&f[37], grade.data(), std::min<std::size_t>(grade.size(), 20));
  return f;
}

Bytes Frame9(int i) {
  Bytes f(14 + 12, 0);
  f[0] = 254;
  f[1] = 253;
  const int32_t port = 12;
  std::memcpy(&f[2], &port, 4);
  const double t = OwnTime(i);
  std::memcpy(&f[6], &t, 8);
  for (int ch = 1; ch <= 3; ++ch) {
    const float v = Own(ch, i);
    std::memcpy(&f[14 + 4 * (ch - 1)], &v, 4);
  }
  return f;
}

// One tick: port 7's frame, port 12's every third tick, the common time record.
void PushTick(int i, bool own) {
  const Bytes a = Frame7(i);
  PushFrame(1, 8, a.data(), 0, static_cast<int32_t>(a.size()));
  if (own && i % 3 == 0) {
    const Bytes b = Frame9(i);
    PushFrame(2, 8, b.data(), 0, static_cast<int32_t>(b.size()));
  }
  Bytes rec(22, 0);
  const double t = TickTime(i);
  std::memcpy(&rec[14], &t, 8);
  PushFrame(0, kTimeRecordKind, rec.data(), 0, 22);
}

// "yyyy-mm-dd hh:mm:ss.zzz" of a time given as milliseconds after the start.
std::string TimeText(int64_t ms) {
  const int64_t day = 6 * 3600000LL + 7 * 60000LL + 8000LL + ms;
  char buf[64];
  std::snprintf(buf, sizeof buf, "2024-03-05 %02lld:%02lld:%02lld.%03lld", static_cast<long long>(day / 3600000),
                static_cast<long long>(day / 60000 % 60), static_cast<long long>(day / 1000 % 60),
                static_cast<long long>(day % 1000));
  return buf;
}

// A text as the recorder keeps it: the signal's bytes of the frame, zeros
// behind the text included, then blanks up to 48.
std::string Padded(const std::string& s, std::size_t n) {
  std::string t = s.substr(0, n);
  t.resize(n, '\0');
  t.resize(48, ' ');
  return t;
}

class RecorderCrash : public testing::RecordingWorkspaceTest {
 protected:
  void SetUp() override {
    RecordingWorkspaceTest::SetUp();
    savedSettings_ = ServerSettings;
    ServerSettings.Prefix.clear();
    ServerSettings.Suffix = "L1";
    ServerSettings.LastTime = 600000;
    ServerSettings.Trigger[0].Code = kTriggerNone;
    for (auto& t : FileNameTexts) t.clear();
  }
  void TearDown() override {
    for (int fd : holds_) ::close(fd);
    SetRecorderClock(nullptr);
    ResetRecorder();
    ServerSettings = savedSettings_;
    RecordingWorkspaceTest::TearDown();
  }

  // Starts a child that records `frames` ticks into `folder` and stops there,
  // having waited for its checkpoints to reach the disk when `settle`. Returns
  // its pid once it stands still; the child never ends on its own.
  pid_t RecordInChild(const std::string& folder, int frames, bool settle, Layout layout = Layout::kTwo) {
    int ready[2], hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return -1;
    ServerSettings.Path = folder;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      config_test::UseConnections(Plant(layout));
      TDateTime now = Start();
      SetRecorderClock([&now] { return now; });
      BeginRecording(true);
      for (int i = 0; i < frames; ++i) {
        now = TickTime(i);
        PushTick(i, layout != Layout::kOne);
      }
      if (settle) WaitForRecorderCheckpoints();
      const char done = 'x';
      if (::write(ready[1], &done, 1) != 1) ::_exit(3);
      char never;
      while (::read(hold[0], &never, 1) != 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    char done = 0;
    const bool stood = pid > 0 && ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    holds_.push_back(hold[1]);
    ::close(hold[0]);
    return stood ? pid : -1;
  }
  static void Kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  // The channels of the opened recording: port 7's numbers and texts, port
  // 12's numbers, and the time stamps.
  struct Read {
    std::vector<std::vector<float>> numbers;  // 7:1..6, 12:1..3
    std::vector<std::vector<std::string>> texts;  // 7:7, 7:8
    std::vector<TDateTime> common, own;
  };
  Read ReadAll() {
    Read r;
    struct Ch {
      int32_t port;
      int16_t channel;
      uint8_t cls;
      int16_t connection;
    };
    const std::vector<Ch> numbers = {{7, 1, kClassAnalog, 1}, {7, 2, kClassAnalog, 1}, {7, 3, kClassAnalog, 1},
                                     {7, 4, kClassAnalog, 1}, {7, 5, kClassBool, 1},   {7, 6, kClassBool, 1},
                                     {12, 1, kClassAnalog, 2}, {12, 2, kClassAnalog, 2}, {12, 3, kClassAnalog, 2}};
    for (const Ch& c : numbers) {
      {
        MutexLock lock(WorkspaceMutex);
        testing::ClearSlot(1);
      }
      sRead(0, c.port, c.channel, 1, c.cls, c.connection, 0, 1, 1);
      MutexLock lock(WorkspaceMutex);
      r.numbers.push_back(Samples[1]);
    }
    for (int16_t ch : {7, 8}) {
      {
        MutexLock lock(WorkspaceMutex);
        testing::ClearSlot(1);
      }
      sRead(0, 7, ch, 1, kClassText, 1, 0, 1, 1);
      MutexLock lock(WorkspaceMutex);
      std::vector<std::string> t;
      for (const auto& s : Texts[1]) t.push_back(s.str());
      r.texts.push_back(t);
    }
    LoadConnectionTimeStamps();
    MutexLock lock(WorkspaceMutex);
    r.common = ConnectionStamps.size() > 0 ? ConnectionStamps[0] : std::vector<TDateTime>{};
    r.own = ConnectionStamps.size() > 2 ? ConnectionStamps[2] : std::vector<TDateTime>{};
    return r;
  }

  // What the fixture pushed up to (not including) tick `end`, where port 7's
  // frame of tick `end` itself is the last: a checkpoint is taken right after
  // that frame, before the tick's other frames.
  static Read Expected(int end) {
    Read r;
    r.numbers.resize(9);
    r.texts.resize(2);
    for (int i = 0; i <= end; ++i) {
      for (int ch = 1; ch <= 4; ++ch) r.numbers[static_cast<std::size_t>(ch - 1)].push_back(Analog(ch, i));
      r.numbers[4].push_back(static_cast<float>(Bits(i) & 1));
      r.numbers[5].push_back((Bits(i) & 8) ? 1.0f : 0.0f);
      r.texts[0].push_back(Padded(Coil(i), 6));
      r.texts[1].push_back(Padded(Grade(i), 20));
      if (i < end) r.common.push_back(TickTime(i));
      if (i < end && i % 3 == 0) {
        for (int ch = 1; ch <= 3; ++ch) r.numbers[static_cast<std::size_t>(5 + ch)].push_back(Own(ch, i));
        r.own.push_back(OwnTime(i));
      }
    }
    return r;
  }

  TServerSettings savedSettings_;
  std::vector<int> holds_;
};

TEST_F(RecorderCrash, KilledAtAnyMomentTheRecordingOpensUpToItsLastCheckpoint) {
  struct Case {
    const char* name;
    int frames;       // ticks pushed before the kill
    bool settle;      // the child waited for its checkpoints
    bool byDatName;   // opened by the name the finished file was to have
  };
  const std::vector<Case> cases = {
      {"right after a checkpoint", 1001, true, true},
      {"one frame before a checkpoint", 2000, true, false},
      {"after a block of channel 1 was written", 3457, true, false},
      {"later, by the .dat name", 5200, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_.path() + "/case" + std::to_string(n++);
    const pid_t child = RecordInChild(folder, c.frames, c.settle);
    ASSERT_GT(child, 0);
    Kill(child);
    const std::string dat = folder + "/2024-03-05/20240305_060708 L1.dat";
    ASSERT_FALSE(fs::exists(dat));
    ASSERT_TRUE(fs::exists(dat + ".part"));
    ASSERT_TRUE(fs::exists(dat + ".part.tail"));

    // The last checkpoint: the first frame's, then one each 10 s of the clock.
    const int last = (c.frames - 1) / kFramesPerCheckpoint * kFramesPerCheckpoint;
    EXPECT_GE(last, c.frames - 1 - kFramesPerCheckpoint);  // the bound: no more than 10 s lost

    testing::MessageRecorder boxes;
    ASSERT_TRUE(OpenDataFiles(42, c.byDatName ? dat : dat + ".part", false, true));
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(OpenedDataFileCount, 1);
      EXPECT_EQ(OpenedDataFiles[0].Version, 80);
      EXPECT_EQ(OpenedDataFiles[0].FileName.str(), dat + ".part");
      EXPECT_EQ(OpenedDataFiles[0].StartTime, Start());
      EXPECT_EQ(OpenedDataFiles[0].Frames, last + 1);
    }
    const Read got = ReadAll();
    const Read want = Expected(last);
    for (std::size_t k = 0; k < want.numbers.size(); ++k) EXPECT_EQ(got.numbers[k], want.numbers[k]) << "channel " << k;
    EXPECT_EQ(got.texts, want.texts);
    EXPECT_EQ(got.common, want.common);
    EXPECT_EQ(got.own, want.own);

    // One box, every connection's channels named with where their data ends.
    const int ownLast = (last - 1) / 3 * 3;  // port 12's last frame before the checkpoint
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              dat + ".part\r\rThe recording was cut off before it was finished: the program writing it stopped. It is "
                    "opened as it was last saved (the recorder saves it every 10 seconds).\r\rWhere each channel's "
                    "data ends:\r7:CH1-CH8  " +
                  TimeText(int64_t{last} * kStepMs) + "\r12:CH1-CH3  " + TimeText(int64_t{ownLast} * kStepMs + 500));
    // The log names every channel.
    const std::string log = Log();
    const std::string line7 = "7:CH1 Speed, 7:CH2 压力 bar, 7:CH3 Const, 7:CH4 Wave, 7:CH5 Run, 7:CH6 Fault, "
                              "7:CH7 Coil, 7:CH8 Grade: " +
                              std::to_string(last + 1) + " frames, up to " + TimeText(int64_t{last} * kStepMs);
    EXPECT_NE(log.find(dat + ".part: cut off before it was finished"), std::string::npos);
    EXPECT_NE(log.find(line7), std::string::npos) << line7;
    CloseDataFiles();
  }
}

// Killed right after its first frame, before anything else was fed: the
// recording opens with its one frame, and the connections without a frame
// are named as having no data.
TEST_F(RecorderCrash, KilledAfterItsFirstFrameNamesTheConnectionsWithoutData) {
  const std::string folder = dir_.path() + "/first";
  const pid_t child = RecordInChild(folder, 1, true, Layout::kTwoAndIdle);
  ASSERT_GT(child, 0);
  Kill(child);
  const std::string part = folder + "/2024-03-05/20240305_060708 L1.dat.part";
  testing::MessageRecorder boxes;
  ASSERT_TRUE(OpenDataFiles(42, part, false, true));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(OpenedDataFiles[0].Frames, 1);
  }
  // Entries of channels that received nothing are no damage: the one box
  // says where each connection's data ends.
  const std::string cutOff = part +
                             "\r\rThe recording was cut off before it was finished: the program writing it stopped. "
                             "It is opened as it was last saved (the recorder saves it every 10 seconds).\r\rWhere each "
                             "channel's data ends:\r7:CH1-CH8  2024-03-05 06:07:08.000\r12:CH1-CH3  no data\r"
                             "33:CH1-CH2  no data";
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, cutOff);
  const std::string log = Log();
  EXPECT_NE(log.find("7:CH8 Grade: 1 frames, up to 2024-03-05 06:07:08.000"), std::string::npos);
  EXPECT_NE(log.find("12:CH1 A, 12:CH2 B, 12:CH3 C: no data; 33:CH1 Idle1, 33:CH2 Idle2: no data"), std::string::npos);
  CloseDataFiles();
}

// Killed without waiting for its checkpoint thread: whatever the moment, what
// opens is the recording as one of its checkpoints left it, or, when none
// reached the disk yet, the .part as it stands. (One connection: the first
// checkpoint holds every channel's first frame.)
TEST_F(RecorderCrash, KilledWhileACheckpointMayBeUnwrittenOpensAnEarlierOne) {
  for (const int frames : {2001, 4999}) {
    SCOPED_TRACE(frames);
    const std::string folder = dir_.path() + "/f" + std::to_string(frames);
    const pid_t child = RecordInChild(folder, frames, false, Layout::kOne);
    ASSERT_GT(child, 0);
    Kill(child);
    const std::string part = folder + "/2024-03-05/20240305_060708 L1.dat.part";
    ASSERT_TRUE(OpenDataFiles(0, part, false, true));
    const Read got = ReadAll();
    const bool finished = Log().find(part + ": cut off before it was finished") != std::string::npos;
    if (!finished) {
      for (const auto& n : got.numbers) EXPECT_TRUE(n.empty());
      CloseDataFiles();
      continue;
    }
    ASSERT_FALSE(got.numbers[0].empty());
    const int last = static_cast<int>(got.numbers[0].size()) - 1;
    EXPECT_EQ(last % kFramesPerCheckpoint, 0);
    EXPECT_LE(last, frames - 1);
    const Read want = Expected(last);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(got.numbers[k], want.numbers[k]) << "channel " << k;
    EXPECT_EQ(got.texts, want.texts);
    EXPECT_EQ(got.common, want.common);
    CloseDataFiles();
  }
}

// A recording whose recorder is alive opens as far as it has been saved, and
// is said to be still written; its files stay as they are.
TEST_F(RecorderCrash, ARecordingInProgressOpensAsStillBeingWritten) {
  const std::string folder = dir_.path() + "/live";
  const pid_t child = RecordInChild(folder, 2500, true);
  ASSERT_GT(child, 0);
  const std::string part = folder + "/2024-03-05/20240305_060708 L1.dat.part";
  const auto sizeBefore = fs::file_size(part);
  testing::MessageRecorder boxes;
  const bool opened = OpenDataFiles(42, part, false, true);
  const Read got = ReadAll();
  Kill(child);
  ASSERT_TRUE(opened);
  EXPECT_EQ(got.numbers[0], Expected(2000).numbers[0]);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find("\r\rThe recording is still being written. It is opened as it was last saved"),
            std::string::npos);
  EXPECT_EQ(fs::file_size(part), sizeBefore);
  EXPECT_NE(Log().find(part + ": still being written"), std::string::npos);
  CloseDataFiles();
}

// A finished recording leaves nothing beside it, and opens without a word.
TEST_F(RecorderCrash, AFinishedRecordingHasNoTailAndOpensQuietly) {
  config_test::ScopedConnectionConfig scoped;
  config_test::UseConnections(Plant());
  ServerSettings.Path = dir_.path();
  TDateTime now = Start();
  SetRecorderClock([&now] { return now; });
  BeginRecording(true);
  for (int i = 0; i < 2345; ++i) {
    now = TickTime(i);
    PushTick(i, true);
  }
  const std::string dat = EndRecording();
  ASSERT_FALSE(dat.empty());
  EXPECT_FALSE(fs::exists(dat + ".part"));
  EXPECT_FALSE(fs::exists(dat + ".part.tail"));
  testing::MessageRecorder boxes;
  ASSERT_TRUE(OpenDataFiles(42, dat, false, true));
  EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
  const Read got = ReadAll();
  EXPECT_EQ(got.numbers[0].size(), 2345u);
  CloseDataFiles();
}

}  // namespace
}  // namespace zym

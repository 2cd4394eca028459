// A recording read back through the readers: what goes in through PushFrame
// comes out of sRead sample for sample.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "support/connection_config.h"
#include "support/ring_writer.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

TVar Signal(uint8_t cls, int16_t pos, int16_t len = 0, uint8_t bit = 0) { return config_test::RecordedSignal(cls, pos, len, bit); }

TEST(RecorderReadBack, EveryChannelReadsBackWhatWasPushed) {
  InitLanguageTexts();
  const fs::path dir = testing_support::MakeTempDir("zym_recorder_rb_");
  const std::string savedProgramDir = ProgramDir;
  const TServerSettings savedSettings = ServerSettings;
  ProgramDir = dir.string();
  ServerSettings.Path = dir.string();
  ServerSettings.Prefix.clear();
  ServerSettings.Suffix = "RB";
  ServerSettings.Trigger[0].Code = kTriggerNone;
  TDateTime now = 0;
  TryEncodeDateTime({2024, 3, 5, 6, 7, 8, 0}, now);
  // The clock returns the same instant for the whole run, which lets the header's start time be
  // compared exactly below. It captures the local variable by reference, so it must be taken out
  // again before the test returns.
  SetRecorderClock([&] { return now; });

  // Connection 1 (port 7, served): analog, Boolean bit 2, text of 6.
  // Connection 2 (port 9, kind 0: its own clock): one analog.
  std::vector<TConnection> list(2);
  list[0].Port = 7;
  list[0].Kind = 1;
  list[0].CH = 3;
  // 14 header bytes (two marker bytes, a 4-byte port, an 8-byte time) and 11 value bytes: a float
  // at 0, the bit byte at 4, six text bytes at 5.
  list[0].ValueFrameLen = 14 + 11;
  // Channels count from 1, so the list starts with an unused element and CH is one less than its
  // size.
  list[0].Vars = {TVar{}, Signal(5, 0), Signal(9, 4, 0, 2), Signal(7, 5, 6)};
  list[1].Port = 9;
  list[1].Kind = 0;
  list[1].CH = 1;
  list[1].ValueFrameLen = 14 + 4;
  list[1].Vars = {TVar{}, Signal(5, 0)};
  config_test::ScopedConnectionConfig scoped;
  config_test::UseConnections(std::move(list));

  // The frames travel through the shared rings, as the recorder's callers get
  // them: written by the ring writer, pushed as a reader reads them back.
  testing_support::TestRingWriter rings;
  ASSERT_TRUE(rings.ok());

  BeginRecording(true);
  const int n = 3100;  // more than one block of distinct values
  std::vector<float> analog, own;
  std::vector<float> bools;
  std::vector<std::string> texts;
  std::vector<TDateTime> common, ownTimes;
  for (int i = 0; i < n; ++i) {
    // Times are in days, so 0.01 / 86400 spaces the frames 10 ms apart and 3100 of them span 31
    // seconds.
    const double t = now + i * 0.01 / 86400;
    Bytes a(14 + 11, 0);
    a[0] = 254;
    a[1] = 253;
    const int32_t p7 = 7, p9 = 9;
    std::memcpy(&a[2], &p7, 4);
    std::memcpy(&a[6], &t, 8);
    const float v = static_cast<float>(i) * 0.5f;
    std::memcpy(&a[14], &v, 4);
    // The bit flips every seven frames. The false phase sends 0x03 rather than 0, so a reader that
    // tested the whole byte instead of bit 2 would fail here.
    a[18] = static_cast<uint8_t>((i / 7) % 2 ? 0x04 : 0x03);
    const std::string text = "t" + std::to_string(i / 100);
    std::memcpy(&a[19], text.data(), std::min<std::size_t>(text.size(), 6));
    const int32_t slot = rings.Write(1, a);
    ASSERT_GE(slot, 0);
    analog.push_back(v);
    bools.push_back((i / 7) % 2 ? 1.0f : 0.0f);
    // The signal's 6 frame bytes as they stand, then blanks.
    std::string padded(reinterpret_cast<const char*>(&a[19]), 6);
    // Texts come back 48 characters wide. For "t0" that is the two letters, the four zero bytes
    // left in the frame, then 42 blanks.
    padded.resize(48, ' ');
    texts.push_back(padded);

    Bytes own2;
    // Connection 2 sends on every third tick, 1034 frames in all, so its sample and time counts
    // differ from those of connection 1.
    if (i % 3 == 0) {
      own2.assign(14 + 4, 0);
      own2[0] = 254;
      own2[1] = 253;
      std::memcpy(&own2[2], &p9, 4);
      // Half a day ahead of the common time, so stamps taken from the wrong clock cannot compare
      // equal.
      const double tb = t + 0.5;
      std::memcpy(&own2[6], &tb, 8);
      const float w = static_cast<float>(i % 11);
      std::memcpy(&own2[14], &w, 4);
      ASSERT_EQ(rings.Write(2, own2), slot);
      own.push_back(w);
      ownTimes.push_back(tb);
    }
    rings.EndTick();

    const Bytes fromRing = testing_support::TestRingWriter::Read(1, slot);
    ASSERT_EQ(fromRing, a);
    PushFrame(1, 8, fromRing.data(), 0, static_cast<int32_t>(fromRing.size()));
    // A time record is the same 14-byte header space followed by the 8-byte time. One is pushed
    // per tick, and these make up the common clock.
    Bytes rec(22, 0);
    std::memcpy(&rec[14], &t, 8);
    PushFrame(0, kTimeRecordKind, rec.data(), 0, 22);
    common.push_back(t);
    if (!own2.empty()) {
      const Bytes fromRing2 = testing_support::TestRingWriter::Read(2, slot);
      ASSERT_EQ(fromRing2, own2);
      PushFrame(2, 8, fromRing2.data(), 0, static_cast<int32_t>(fromRing2.size()));
    }
  }
  const std::string path = EndRecording();
  ASSERT_FALSE(path.empty());

  {
    std::ifstream in(path, std::ios::binary);
    char head[66];
    ASSERT_TRUE(in.read(head, 66));
    EXPECT_EQ(std::string(head, 20), "rDdfvcbvrdrf^&@!58@r");
    double start, period;
    uint32_t frames;
    int16_t connections;
    std::memcpy(&start, head + 20, 8);
    std::memcpy(&connections, head + 28, 2);
    std::memcpy(&period, head + 30, 8);
    std::memcpy(&frames, head + 38, 4);
    EXPECT_EQ(start, now);
    EXPECT_EQ(connections, 2);
    EXPECT_EQ(period, CurrentConnectionConfig()->BasePeriod);
    // The count follows the ticks and not the frames pushed: 3100 here, although the two
    // connections sent 4134 between them.
    EXPECT_EQ(frames, static_cast<uint32_t>(n));
    EXPECT_EQ(head[64], 2);
  }
  ASSERT_TRUE(OpenDataFiles(0, path, false, true));
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(OpenedDataFileCount, 1);
    EXPECT_EQ(OpenedDataFiles[0].Version, 80);
    EXPECT_EQ(DataFileStart, now);
    GrowSignalArrays(4);
    // Signals 1 to 4 start out empty, so the whole-vector comparisons below see nothing but what
    // the four reads deliver.
    for (int s = 1; s <= 4; ++s) {
      DisplaySignals[s].Count = 0;
      Samples[s].clear();
      Texts[s].clear();
    }
  }
  // The second argument is the port, the third the channel, and the fourth the index in Samples or
  // Texts where the result is expected.
  sRead(0, 7, 1, 1, kClassAnalog, 1, 0, 1, 1);
  sRead(0, 7, 2, 2, kClassBool, 1, 0, 1, 1);
  sRead(0, 7, 3, 3, kClassText, 1, 0, 1, 1);
  sRead(0, 9, 1, 4, kClassAnalog, 2, 0, 1, 0);
  LoadConnectionTimeStamps();
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(Samples[1], analog);
    EXPECT_EQ(Samples[2], bools);
    ASSERT_EQ(Texts[3].size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(Texts[3][i].str(), texts[i]) << i;
    EXPECT_EQ(Samples[4], own);
    // Index 0 holds the common clock that connection 1 shares; connection 2 has its own stamps
    // under its own number.
    EXPECT_EQ(ConnectionStamps[0], common);
    ASSERT_GE(ConnectionStamps.size(), 3u);
    EXPECT_EQ(ConnectionStamps[2], ownTimes);
  }
  CloseDataFiles();
  SetRecorderClock(nullptr);
  ResetRecorder();
  // The log is flushed while ProgramDir still names the temporary folder, and the folder is
  // removed last, after the files in it have been closed.
  FlushLog();
  ProgramDir = savedProgramDir;
  ServerSettings = savedSettings;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zym

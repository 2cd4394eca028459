// The checkpoint beside a recording in progress: the journal's records read
// back whole or not at all, and the recording a checkpoint finishes is byte
// for byte the file a close at that moment writes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/datafiles/recorder.h"
#include "client/datafiles/recording_tail.h"
#include "client/datafiles/sample_source.h"
#include "common/datetime.h"
#include "common/log.h"
#include "common/program.h"
#include "common/settings.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Finished(const Bytes& part, const ParsedRecordingTail& tail) {
  Bytes out;
  const MemoryByteSource source(part);
  EXPECT_TRUE(WriteFinishedRecording(source, tail, [&](std::span<const uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
    return true;
  }));
  return out;
}

// A ".part" of 100 bytes whose first 80 are its header and records, and a
// journal of two checkpoints: the first follows 90 bytes, the second all 100.
struct Journal {
  Bytes part;
  Bytes bytes;
  std::vector<std::size_t> recordEnds;  // where each record ends
  RecordingTailState first, second;
};

Journal TwoCheckpoints() {
  Journal j;
  for (int i = 0; i < 100; ++i) j.part.push_back(static_cast<uint8_t>(i * 7 + 3));
  auto mark = [&] { j.recordEnds.push_back(j.bytes.size()); };
  AppendTailHead(j.bytes, {80, TailCrc(0, std::span<const uint8_t>(j.part.data(), 80))});
  mark();
  AppendTailTimes(j.bytes, 0, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  mark();
  AppendTailTimes(j.bytes, 5, 0, Bytes{9, 9});
  mark();
  j.first.partLength = 90;
  j.first.frameCount = 0x01020304;
  j.first.takenAt = 45356.25;
  j.first.blocks = {0xB1, 0xB2, 0xB3};
  j.first.arrays = {{5, 2}, {0, 8}};
  j.first.book = {0xEE, 0xEF, 2, 0, 0, 0};
  j.first.ends = {{7, 12, 45356.2}, {9, 0, 0}};
  AppendTailState(j.bytes, j.first);
  mark();
  AppendTailTimes(j.bytes, 0, 8, Bytes{10, 11, 12, 13, 14, 15, 16, 17});
  mark();
  j.second = j.first;
  j.second.partLength = 100;
  j.second.frameCount = 77;
  j.second.blocks = {0xC1};
  j.second.arrays = {{5, 2}, {0, 16}};
  j.second.book = {0xDD, 1, 0, 0, 0};
  AppendTailState(j.bytes, j.second);
  mark();
  return j;
}

// What a checkpoint's recording must be, from the journal's own numbers.
Bytes WholeOf(const Journal& j, const RecordingTailState& s, const Bytes& times0) {
  Bytes want(j.part.begin(), j.part.begin() + static_cast<std::ptrdiff_t>(s.partLength));
  std::memcpy(want.data() + 38, &s.frameCount, 4);
  want.insert(want.end(), s.blocks.begin(), s.blocks.end());
  want.insert(want.end(), {9, 9});
  want.insert(want.end(), times0.begin(), times0.end());
  want.insert(want.end(), s.book.begin(), s.book.end());
  return want;
}

TEST(RecordingTail, EveryCutAndEveryChangedByteGivesAWholeCheckpointOrNone) {
  const Journal j = TwoCheckpoints();
  const Bytes t8{1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes t16{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17};
  const Bytes wantFirst = WholeOf(j, j.first, t8), wantSecond = WholeOf(j, j.second, t16);
  // Cut after every byte: the newest checkpoint whose records are all whole.
  for (std::size_t cut = 0; cut <= j.bytes.size(); ++cut) {
    const ParsedRecordingTail t = ParseRecordingTail(std::span<const uint8_t>(j.bytes.data(), cut), j.part.size());
    const MemoryByteSource part(j.part);
    if (cut < j.recordEnds[3]) {
      EXPECT_FALSE(t.state) << cut;
      EXPECT_NE(RecordingTailProblem(part, t), "") << cut;
      continue;
    }
    ASSERT_TRUE(t.state) << cut;
    EXPECT_EQ(RecordingTailProblem(part, t), "") << cut;
    EXPECT_EQ(Finished(j.part, t), cut < j.recordEnds[5] ? wantFirst : wantSecond) << cut;
    EXPECT_EQ(t.damaged, cut != j.recordEnds[3] && cut != j.recordEnds[4] && cut != j.recordEnds[5]) << cut;
  }
  // One changed byte in the second checkpoint's records: the first stands.
  for (std::size_t at = j.recordEnds[3]; at < j.bytes.size(); ++at) {
    Bytes changed = j.bytes;
    changed[at] ^= 0x10;
    const ParsedRecordingTail t = ParseRecordingTail(changed, j.part.size());
    ASSERT_TRUE(t.state) << at;
    EXPECT_EQ(Finished(j.part, t), wantFirst) << at;
  }
}

TEST(RecordingTail, ACheckpointMustFitItsPart) {
  const Journal j = TwoCheckpoints();
  struct Case {
    const char* name;
    Bytes part;
    uint64_t partLength;  // of the checkpoint that stands, 0 for none
    bool usable;
  };
  Bytes other = j.part;
  other[17] ^= 1;  // a byte of the records: another recording
  Bytes body = j.part;
  body[85] ^= 1;  // a byte of the body: the records still tie it
  const std::vector<Case> cases = {
      {"as written", j.part, 100, true},
      {"the part lost its last 5 bytes", Bytes(j.part.begin(), j.part.begin() + 95), 90, true},
      {"the part lost its last 15 bytes", Bytes(j.part.begin(), j.part.begin() + 85), 0, false},
      {"the part holds other records", other, 100, false},
      {"a changed body byte", body, 100, true},
      {"shorter than its records", Bytes(j.part.begin(), j.part.begin() + 60), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedRecordingTail t = ParseRecordingTail(j.bytes, c.part.size());
    EXPECT_EQ(t.state ? t.state->partLength : 0, c.partLength);
    EXPECT_EQ(RecordingTailProblem(MemoryByteSource(c.part), t).empty(), c.usable);
  }
}

TEST(RecordingTail, TimeBytesTakenBackDropTheCheckpointThatCountedOnThem) {
  Journal j = TwoCheckpoints();
  Bytes bytes(j.bytes.begin(), j.bytes.begin() + static_cast<std::ptrdiff_t>(j.recordEnds[3]));
  AppendTailTimes(bytes, 0, 4, Bytes{40, 41});  // array 0 is 6 bytes long now
  const ParsedRecordingTail t = ParseRecordingTail(bytes, j.part.size());
  EXPECT_FALSE(t.state);
  EXPECT_EQ(t.times[0], (Bytes{1, 2, 3, 4, 40, 41}));
  // A record that starts beyond the array's end is no record of it.
  Bytes beyond(j.bytes.begin(), j.bytes.begin() + static_cast<std::ptrdiff_t>(j.recordEnds[3]));
  AppendTailTimes(beyond, 0, 9, Bytes{1});
  const ParsedRecordingTail u = ParseRecordingTail(beyond, j.part.size());
  EXPECT_TRUE(u.damaged);
  EXPECT_EQ(u.wholeBytes, j.recordEnds[3]);
  ASSERT_TRUE(u.state);
}

// The recorder's own checkpoint against its own close at the same moment:
// two connections (one with its own clock), texts, switches, a block that
// filled, a time array, a second file in the other buffer set.
TEST(RecordingTail, TheRecorderCheckpointFinishesTheFileTheCloseWrites) {
  const fs::path dir = testing_support::MakeTempDir("zym_tail_");
  const std::string savedProgramDir = ProgramDir;
  const TServerSettings savedSettings = ServerSettings;
  ProgramDir = dir.string();
  ServerSettings.Path = dir.string();
  ServerSettings.Prefix.clear();
  ServerSettings.Suffix = "T";
  ServerSettings.LastTime = 600000;
  ServerSettings.Trigger[0].Code = kTriggerNone;
  TDateTime now = 0;
  TryEncodeDateTime({2024, 3, 5, 6, 7, 8, 0}, now);
  SetRecorderClock([&] { return now; });
  config_test::ScopedConnectionConfig scoped;
  {
    TConnection a;
    a.Port = 7;
    a.Kind = 1;
    a.CH = 3;
    a.ValueFrameLen = 14 + 11;
    a.Vars.resize(4);
    a.Vars[1].ValuePos = 0;
    a.Vars[2].IsBit = true;
    a.Vars[2].ValuePos = 4;
    a.Vars[2].BitIndex = 2;
    a.Vars[3].IsString = true;
    a.Vars[3].ValuePos = 5;
    a.Vars[3].Len = 6;
    TConnection b;
    b.Port = 40;
    b.Kind = 0;
    b.CH = 1;
    b.ValueFrameLen = 14 + 4;
    b.Vars.resize(2);
    config_test::UseConnections({a, b});
  }
  // One tick; `alone`: port 7's frame only.
  auto push = [&](int i, bool alone = false) {
    Bytes f(14 + 11, 0);
    f[0] = 254;
    f[1] = 253;
    const int32_t p7 = 7, p40 = 40;
    std::memcpy(&f[2], &p7, 4);
    const double t = now;
    std::memcpy(&f[6], &t, 8);
    const float v = static_cast<float>(i % 3001) * 0.25f;
    std::memcpy(&f[14], &v, 4);
    f[18] = static_cast<uint8_t>(i / 11);
    const std::string text = "k" + std::to_string(i / 700);
    std::memcpy(&f[19], text.data(), std::min<std::size_t>(text.size(), 6));
    PushFrame(1, 8, f.data(), 0, static_cast<int32_t>(f.size()));
    if (alone) return;
    if (i % 4 == 1) {
      Bytes g(18, 0);
      g[0] = 254;
      g[1] = 253;
      std::memcpy(&g[2], &p40, 4);
      std::memcpy(&g[6], &t, 8);
      const float w = static_cast<float>(i / 8);
      std::memcpy(&g[14], &w, 4);
      PushFrame(2, 8, g.data(), 0, 18);
    }
    Bytes rec(22, 0);
    std::memcpy(&rec[14], &t, 8);
    PushFrame(0, kTimeRecordKind, rec.data(), 0, 22);
  };
  for (const bool secondSet : {false, true}) {
    SCOPED_TRACE(secondSet ? "second set" : "first set");
    BeginRecording(true);
    int i = 0;
    if (secondSet) {
      for (; i < 500; ++i) {
        now += 0.004 / 86400;
        push(i);
      }
      NewFileArmed = -1;
      now += 600.0 / 86400;
      push(i++);  // the time rule: this frame ends the first file
      ASSERT_EQ(RecorderBufferSet, 1);
    }
    for (const int end = i + (secondSet ? 1234 : 3700); i < end; ++i) {
      now += 0.004 / 86400;
      push(i);
    }
    // The last frame comes after 10 s of the clock: a checkpoint follows it.
    now += 10.0 / 86400;
    push(i, true);
    WaitForRecorderCheckpoints();
    const std::string dat = RecorderFileName;
    const Bytes part = ReadFile(dat + ".part");
    const ParsedRecordingTail tail = ParseRecordingTail(ReadFile(dat + ".part.tail"), part.size());
    ASSERT_TRUE(tail.state);
    EXPECT_FALSE(tail.damaged);
    EXPECT_EQ(tail.state->partLength, part.size());
    EXPECT_EQ(RecordingTailProblem(MemoryByteSource(part), tail), "");
    const Bytes finished = Finished(part, tail);
    ASSERT_EQ(EndRecording(), dat);
    EXPECT_FALSE(fs::exists(dat + ".part"));
    EXPECT_FALSE(fs::exists(dat + ".part.tail"));
    EXPECT_EQ(ReadFile(dat), finished);
  }
  SetRecorderClock(nullptr);
  ResetRecorder();
  FlushLog();
  ProgramDir = savedProgramDir;
  ServerSettings = savedSettings;
  fs::remove_all(dir);
}

// A checkpoint after every frame of 300 changing channels: the journal grows
// by each state's pending blocks until it is rewritten whole, and what it
// then holds still finishes the file the close writes.
TEST(RecordingTail, AJournalThatGrewLongIsRewrittenWholeAndStillFinishesTheFile) {
  const fs::path dir = testing_support::MakeTempDir("zym_tail_long_");
  const std::string savedProgramDir = ProgramDir;
  const TServerSettings savedSettings = ServerSettings;
  ProgramDir = dir.string();
  ServerSettings.Path = dir.string();
  ServerSettings.Prefix.clear();
  ServerSettings.Suffix = "W";
  ServerSettings.LastTime = 480 * 60000;
  ServerSettings.Trigger[0].Code = kTriggerNone;
  TDateTime now = 0;
  TryEncodeDateTime({2024, 3, 5, 6, 7, 8, 0}, now);
  SetRecorderClock([&] { return now; });
  constexpr int kChannels = 300;
  config_test::ScopedConnectionConfig scoped;
  {
    TConnection a;
    a.Port = 7;
    a.Kind = 1;
    a.CH = kChannels;
    a.ValueFrameLen = 14 + 4 * kChannels;
    a.Vars.resize(kChannels + 1);
    for (int j = 1; j <= kChannels; ++j) a.Vars[static_cast<std::size_t>(j)].ValuePos = static_cast<int16_t>(4 * (j - 1));
    config_test::UseConnections({a});
  }
  BeginRecording(true);
  uint64_t written = 0;  // what the journal would hold had it only grown
  std::size_t lastSize = 0;
  bool rewritten = false;
  for (int i = 0; i < 130; ++i) {
    now += 10.0 / 86400;  // every frame is 10 s after the last: a checkpoint each
    Bytes f(14 + 4 * kChannels, 0);
    f[0] = 254;
    f[1] = 253;
    const int32_t port = 7;
    std::memcpy(&f[2], &port, 4);
    const double t = now;
    std::memcpy(&f[6], &t, 8);
    for (int j = 0; j < kChannels; ++j) {
      const float v = static_cast<float>(i * 1000 + j);
      std::memcpy(&f[14 + 4 * j], &v, 4);
    }
    Bytes rec(22, 0);
    std::memcpy(&rec[14], &t, 8);
    PushFrame(0, kTimeRecordKind, rec.data(), 0, 22);
    PushFrame(1, 8, f.data(), 0, static_cast<int32_t>(f.size()));
    WaitForRecorderCheckpoints();
    const std::size_t size = static_cast<std::size_t>(fs::file_size(RecorderFileName + ".part.tail"));
    if (size < lastSize) rewritten = true;
    written += size > lastSize ? size - lastSize : size;
    lastSize = size;
  }
  EXPECT_TRUE(rewritten);
  EXPECT_LT(lastSize, written);
  const std::string dat = RecorderFileName;
  const Bytes part = ReadFile(dat + ".part");
  const ParsedRecordingTail tail = ParseRecordingTail(ReadFile(dat + ".part.tail"), part.size());
  ASSERT_TRUE(tail.state);
  EXPECT_FALSE(tail.damaged);
  EXPECT_EQ(tail.times[0].size(), 130u * 8);
  const Bytes finished = Finished(part, tail);
  ASSERT_EQ(EndRecording(), dat);
  EXPECT_EQ(ReadFile(dat), finished);
  SetRecorderClock(nullptr);
  ResetRecorder();
  FlushLog();
  ProgramDir = savedProgramDir;
  ServerSettings = savedSettings;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zym

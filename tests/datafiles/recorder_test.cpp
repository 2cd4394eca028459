/*
 * Drives the recorder with frames built in memory and checks the files it leaves behind. Frames go
 * in through PushFrame between BeginRecording and EndRecording; a small parser then decodes the
 * finished file into run-length items, which are compared byte for byte. Other tests look at the
 * recorder's global state, its log codes, or the functions that watch the trigger and format file
 * names. Settings, clock, trigger and connections are process-wide, so the fixture points them at
 * a temporary folder and a hand-moved clock before each test and restores them afterwards.
 */
#include "client/datafiles/recorder.h"
#include "client/datafiles/subscriber_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>

#include "common/datetime.h"
#include "common/log.h"
#include "common/program.h"
#include "common/scramble.h"
#include "common/settings.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

TDateTime At(int y, int mo, int d, int h, int mi, int s) {
  TDateTime t = 0;
  TryEncodeDateTime({y, mo, d, h, mi, s, 0}, t);
  return t;
}

TVar Signal(uint8_t cls, int16_t pos, int16_t len = 0, uint8_t bit = 0) { return config_test::RecordedSignal(cls, pos, len, bit); }

// Callers pass just the real signals, and the first becomes channel 1. The frame length includes
// the 14 header bytes.
TConnection Connection(int32_t port, uint16_t kind, std::vector<TVar> vars, uint16_t frameLen) {
  return config_test::RecordedConnection(port, kind, std::move(vars), frameLen);
}

// A parsed version-80 file: entries by (port, kind, channel) with their blocks.
struct Item {
  // Number of consecutive frames with this value, at most 255. Zero is valid: it appears after a
  // full item and in a channel that got no frames.
  uint8_t Repeat;
  // The stored bytes: four for an analog value, one for a Boolean, and 49 for a text, which is a
  // length byte and 48 characters.
  Bytes Value;
  bool operator==(const Item& o) const { return Repeat == o.Repeat && Value == o.Value; }
};
struct ParsedEntry {
  uint8_t Marker = 0;
  // Blocks and Counts run in parallel; a count is the item number stored in front of its block.
  std::vector<std::vector<Item>> Blocks;
  std::vector<uint16_t> Counts;
};
struct ParsedFile {
  Bytes Raw;
  // Keyed by port, kind (5 analog, 7 text, 9 Boolean) and channel. Channels without frames share
  // the key {0, 0, 0}, so with several of them the last one read stays.
  std::map<std::tuple<uint32_t, uint8_t, uint16_t>, ParsedEntry> Entries;
  std::map<uint32_t, Bytes> Times;  // port -> time array
};

// Copies the bytes because offsets in the file need not be aligned. The caller must make sure that
// four bytes are there.
uint32_t U32(const Bytes& b, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t U16(const Bytes& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Works from the end of the file: the last four bytes give the length of the directory just before
// them, and the directory holds the offsets of the data blocks.
ParsedFile Parse(const fs::path& path) {
  ParsedFile p;
  std::ifstream in(path, std::ios::binary);
  p.Raw.assign(std::istreambuf_iterator<char>(in), {});
  const Bytes& f = p.Raw;
  // A missing or very short file gives a result without entries, and the Entries.at calls in the
  // tests then throw and fail the test.
  if (f.size() < 70) return p;
  const uint32_t L = U32(f, f.size() - 4);
  Bytes book(f.end() - 4 - L, f.end() - 4);
  ScrambleBuffer(book.data(), static_cast<int32_t>(book.size()));
  std::size_t at = 0;
  // An entry has 19 fixed bytes (marker at 0, port at 2, kind at 6, channel at 7, block count at
  // 17) and then one 4-byte offset per block, so two blocks make it 27 bytes long.
  while (at + 19 <= book.size()) {
    const uint32_t port = U32(book, at + 2);
    const uint8_t kind = book[at + 6];
    const uint16_t ch = U16(book, at + 7);
    const uint16_t count = U16(book, at + 17);
    // Kind 10 is a time array: its byte length is at 13 and its single offset at 19, 23 bytes in
    // all. Its data is copied as it stands, without unscrambling. A length of zero still creates
    // the map key, which the tests rely on.
    if (kind == 10) {
      const uint32_t len = U32(book, at + 13);
      const uint32_t off = U32(book, at + 19);
      p.Times[port] = Bytes(f.begin() + off, f.begin() + off + len);
      at += 23;
      continue;
    }
    ParsedEntry e;
    e.Marker = book[at];
    for (uint16_t b = 0; b < count; ++b) {
      const uint32_t off = U32(book, at + 19 + 4u * b);
      const uint16_t n = U16(f, off);
      // Item size with the repeat byte included. An idle channel's entry has kind 0 and is
      // therefore read with the 5-byte size.
      const std::size_t size = kind == 9 ? 2 : kind == 7 ? 50 : 5;
      Bytes items(f.begin() + off + 2, f.begin() + off + 2 + static_cast<long>(n * size));
      // The item count before the block is plain; the items are unscrambled block by block, each
      // starting afresh.
      ScrambleBuffer(items.data(), static_cast<int32_t>(items.size()));
      std::vector<Item> block;
      for (uint16_t k = 0; k < n; ++k)
        block.push_back({items[k * size], Bytes(items.begin() + static_cast<long>(k * size + 1),
                                                items.begin() + static_cast<long>((k + 1) * size))});
      e.Blocks.push_back(block);
      e.Counts.push_back(n);
    }
    p.Entries[{port, kind, ch}] = e;
    at += 19 + 4u * count;
  }
  return p;
}

Bytes F32(float v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym_recorder_");
    savedSettings_ = ServerSettings;
    ServerSettings.Path = dir_.string();
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.string();
    ServerSettings.Prefix.clear();
    ServerSettings.Suffix = "L1";
    // Ten minutes in milliseconds, the file length that the time-based tests step across.
    ServerSettings.LastTime = 600000;
    ServerSettings.Trigger[0].Code = kTriggerNone;
    for (auto& t : FileNameTexts) t.clear();
    // The recorder sees now_ as it is at each call, so a test moves time by assigning to it. The
    // lambda holds this fixture, so TearDown has to remove it.
    SetRecorderClock([this] { return now_; });
  }
  void TearDown() override {
    // The recorder is reset first, while the settings and the clock it may still use are in place;
    // the folder goes last.
    ResetRecorder();
    ResetRecorderTrigger();
    ServerSettings = savedSettings_;
    SetRecorderClock(nullptr);
    SetRecorderSizeLimit(500000000);
    FlushLog();
    ProgramDir = savedProgramDir_;
    fs::remove_all(dir_);
  }
  // Port 7, served kind: analog at 0, Boolean bit 3 at 4, texts of length 60
  // and 10 at 5 and 65.
  void UseDefault() {
    // Replaces a scope left from an earlier round before the new connections are installed.
    cfg_.emplace();
    config_test::UseConnections({Connection(7, 1,
                                            {Signal(5, 0), Signal(9, 4, 0, 3), Signal(7, 5, 60), Signal(7, 65, 10)},
                                            14 + 75)});
  }
  // Writes the same text at 19 and 79, the starts of the two text signals (14 + 5 and 14 + 65).
  // The second copy goes last: a text of 70 characters runs through the first field into the
  // second, and is then overwritten there from its beginning. The length checks allow frames cut
  // short on purpose.
  Bytes Frame(float a, uint8_t bits, const std::string& text = "", int32_t port = 7, std::size_t len = 14 + 75) {
    Bytes f(len, 0);
    f[0] = 254;
    f[1] = 253;
    std::memcpy(&f[2], &port, 4);
    const double t = now_;
    std::memcpy(&f[6], &t, 8);
    if (len >= 18) std::memcpy(&f[14], &a, 4);
    if (len >= 19) f[18] = bits;
    for (std::size_t i = 0; i < text.size() && 19 + i < len; ++i) f[19 + i] = static_cast<uint8_t>(text[i]);
    for (std::size_t i = 0; i < text.size() && 79 + i < len; ++i) f[79 + i] = static_cast<uint8_t>(text[i]);
    return f;
  }
  void Push(const Bytes& f, int32_t conn = 1) {
    PushFrame(conn, 8, f.data(), 0, static_cast<int32_t>(f.size()));
  }

  // The recorder's log codes so far, in order.
  std::vector<int> LoggedCodes() {
    // Log lines may still be queued, so they are flushed before the file is read. The whole log is
    // read on each call, and later lists therefore repeat the earlier codes.
    FlushLog();
    std::ifstream in(LogFilePath(LogTime::Now()));
    // The tag is nine characters long, so the number begins at + 9; stoi stops at the first
    // character after the digits. Lines without the tag are skipped.
    std::vector<int> codes;
    for (std::string line; std::getline(in, line);)
      if (const auto at = line.find(", sData, "); at != std::string::npos) codes.push_back(std::stoi(line.substr(at + 9)));
    return codes;
  }

  fs::path dir_;
  std::string savedProgramDir_;
  TServerSettings savedSettings_;
  TDateTime now_ = At(2024, 3, 5, 6, 7, 8);
  std::optional<config_test::ScopedConnectionConfig> cfg_;
};

TEST_F(RecorderTest, RunLengthItemsPerCase) {
  struct Case {
    const char* name;
    std::vector<float> values;
    std::vector<std::vector<Item>> blocks;
  };
  std::vector<float> ramp(3001);
  for (int i = 0; i < 3001; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<float>(i);
  std::vector<float> v255(255, 1.5f);
  v255.push_back(2.5f);
  // 600 equal values split into 255 + 255 + 90. A run of exactly 255 is followed by an item with
  // the same value and a zero count before the next value starts its own item.
  const std::vector<Case> cases = {
      {"600 equal", std::vector<float>(600, 4.0f), {{{255, F32(4)}, {255, F32(4)}, {90, F32(4)}}}},
      {"255 then other", v255, {{{255, F32(1.5f)}, {0, F32(1.5f)}, {1, F32(2.5f)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseDefault();
    BeginRecording(true);
    for (float v : c.values) Push(Frame(v, 0));
    const std::string name = EndRecording();
    ASSERT_FALSE(name.empty());
    const ParsedFile p = Parse(name);
    const auto& e = p.Entries.at({7, 5, 1});
    EXPECT_EQ(e.Blocks, c.blocks);
    // The clock stands still between rounds, so a file left here would push the next one to a
    // numbered name.
    fs::remove(name);
    cfg_.reset();
  }
  // The 3000th distinct value fills a block; one more starts a fresh one.
  UseDefault();
  BeginRecording(true);
  for (float v : ramp) Push(Frame(v, 0));
  const ParsedFile p = Parse(EndRecording());
  const auto& e = p.Entries.at({7, 5, 1});
  ASSERT_EQ(e.Blocks.size(), 2u);
  EXPECT_EQ(e.Counts[0], 3000);
  EXPECT_EQ(e.Blocks[0][2999], (Item{1, F32(2999)}));
  EXPECT_EQ(e.Blocks[1], (std::vector<Item>{{1, F32(3000)}}));
  // Blocks fill per channel: the analog channel is in its second block while the unchanging
  // Boolean still fits in one.
  const auto& bl = p.Entries.at({7, 9, 2});
  ASSERT_EQ(bl.Blocks.size(), 1u);
  EXPECT_EQ(bl.Blocks[0].size(), 12u);  // 3001 equal frames: 11 full items and one of 196
}

TEST_F(RecorderTest, BooleanMaskedAndTextsPadded) {
  UseDefault();
  BeginRecording(true);
  const std::string text(70, 'x');
  // 0x0F sets bits 0 to 3, and the signal is bit 3. The stored value is the masked byte, 8, and
  // not 1.
  Push(Frame(1, 0x0F, text));
  const ParsedFile p = Parse(EndRecording());
  EXPECT_EQ(p.Entries.at({7, 9, 2}).Blocks[0], (std::vector<Item>{{1, Bytes{8}}}));
  // With braces this is a single byte of value 48, the stored length, and not 48 bytes. The
  // 60-character signal is cut to 48 characters; the 10-character one is filled up with blanks.
  Bytes long48{48};
  long48.insert(long48.end(), 48, 'x');
  Bytes short10{48};
  short10.insert(short10.end(), 10, 'x');
  short10.insert(short10.end(), 38, ' ');
  EXPECT_EQ(p.Entries.at({7, 7, 3}).Blocks[0], (std::vector<Item>{{1, long48}}));
  EXPECT_EQ(p.Entries.at({7, 7, 4}).Blocks[0], (std::vector<Item>{{1, short10}}));
}

TEST_F(RecorderTest, ChannelWithoutFramesHasOneEmptyItemAndOwnClockTimes) {
  cfg_.emplace();
  config_test::UseConnections({Connection(7, 1, {Signal(5, 0)}, 18), Connection(9, 50, {Signal(5, 0)}, 18)});
  BeginRecording(true);
  Bytes f = Frame(3, 0, "", 7, 18);
  Push(f);
  Bytes rec(22, 0);
  // A recognisable first byte of the time field shows that its eight bytes are copied unchanged.
  rec[14] = 0xAB;
  PushFrame(0, kTimeRecordKind, rec.data(), 0, 22);
  const ParsedFile p = Parse(EndRecording());
  // The idle channel's entry holds only the marker: no port, kind or channel.
  ASSERT_EQ(p.Entries.count({9, 5, 1}), 0u);
  const auto& idle = p.Entries.at({0, 0, 0});
  EXPECT_EQ(idle.Marker, 17);
  EXPECT_EQ(idle.Blocks[0].size(), 1u);
  EXPECT_EQ(idle.Blocks[0][0].Repeat, 0);
  EXPECT_TRUE(p.Times.at(9).empty());  // own clock, no frame
  ASSERT_EQ(p.Times.at(0).size(), 8u);
  EXPECT_EQ(p.Times.at(0)[0], 0xAB);
  EXPECT_EQ(p.Times.count(7), 0u);  // served kind shares the common clock
  uint32_t frames;
  std::memcpy(&frames, p.Raw.data() + 38, 4);
  EXPECT_EQ(frames, 1u);
  EXPECT_EQ(p.Raw[64], 2);
}

TEST_F(RecorderTest, FileNameAndNoReplace) {
  UseDefault();
  // The first three texts are joined and the fourth follows after an underscore, giving "AB_C".
  // Empty texts add nothing.
  FileNameTexts = {"A", "", "B", "C", "", "", ""};
  BeginRecording(true);
  Push(Frame(1, 0));
  EXPECT_FALSE(fs::exists(RecorderFileName));  // only the ".part" before close
  EXPECT_TRUE(fs::exists(RecorderFileName + ".part"));
  const std::string first = EndRecording();
  EXPECT_EQ(fs::path(first), dir_ / "2024-03-05" / "20240305_060708 L1_AB_C.dat");
  EXPECT_TRUE(fs::exists(first));
  // Same clock and same texts, so the name is already taken: the new file gets "_1" and the first
  // one is kept.
  BeginRecording(true);
  Push(Frame(1, 0));
  EXPECT_EQ(fs::path(EndRecording()), dir_ / "2024-03-05" / "20240305_060708 L1_AB_C_1.dat");
  // The path characters are dropped, so a text cannot move the file out of its day folder.
  FileNameTexts = {"../x", "", "", "", "", "", ""};
  BeginRecording(true);
  Push(Frame(1, 0));
  const fs::path third = EndRecording();
  EXPECT_EQ(third.parent_path(), dir_ / "2024-03-05");
  EXPECT_EQ(third.filename(), "20240305_060708 L1_x.dat");
}

TEST_F(RecorderTest, FilesSwitchOnTimeAndKeepTheEndingFrame) {
  UseDefault();
  BeginRecording(true);
  Push(Frame(1, 0));
  EXPECT_EQ(RecorderBufferSet, 0);  // a fresh recording keeps its set
  const std::string first = RecorderFileName;
  now_ += 5.0 / 1440;
  Push(Frame(2, 0));
  // Armed by hand so that the next frame can end the file. Eleven minutes have passed by then,
  // against a limit of ten.
  NewFileArmed = -1;
  now_ += 6.0 / 1440;  // past the 10 minutes
  // The frame that ends a file is still written to it. The name and buffer set have already moved
  // on when PushFrame returns, and frame 4 is the first in the new file.
  Push(Frame(3, 0));
  EXPECT_EQ(RecorderBufferSet, 1);
  const std::string second = RecorderFileName;
  EXPECT_NE(first, second);
  Push(Frame(4, 0));
  EXPECT_EQ(EndRecording(), second);
  EXPECT_EQ(Parse(first).Entries.at({7, 5, 1}).Blocks[0],
            (std::vector<Item>{{1, F32(1)}, {1, F32(2)}, {1, F32(3)}}));
  EXPECT_EQ(Parse(second).Entries.at({7, 5, 1}).Blocks[0], (std::vector<Item>{{1, F32(4)}}));
}

TEST_F(RecorderTest, BadFramesAreNeitherRecordedNorCounted) {
  UseDefault();
  BeginRecording(true);
  Push(Frame(1, 0));
  Push(Frame(2, 0, "", 7, 20));    // shorter than its value-frame length
  Push(Frame(2, 0), 2);             // unknown connection
  Push(Frame(2, 0), -1);
  // One byte short of the 22 a time record needs, so no time is stored.
  Bytes rec(21, 0);
  PushFrame(0, kTimeRecordKind, rec.data(), 0, 21);
  const ParsedFile p = Parse(EndRecording());
  EXPECT_EQ(p.Entries.at({7, 5, 1}).Blocks[0], (std::vector<Item>{{1, F32(1)}}));
  EXPECT_TRUE(p.Times.at(0).empty());
  uint32_t frames;
  std::memcpy(&frames, p.Raw.data() + 38, 4);
  // One frame is counted although no time record was accepted, so the count does not depend on the
  // time records.
  EXPECT_EQ(frames, 1u);
}

TEST_F(RecorderTest, FailedCreateLeavesNoNameAndNoPart) {
  UseDefault();
  ServerSettings.Path = (dir_ / "file").string();
  // A plain file stands where the data directory should be, so creating a folder below it fails.
  std::ofstream(dir_ / "file") << "x";  // the folder cannot be made
  BeginRecording(true);
  Push(Frame(1, 0));
  // A second frame after the failure: a new attempt per frame would show up as a second 2001 in
  // the log.
  Push(Frame(2, 0));
  EXPECT_EQ(EndRecording(), "");
  const std::vector<int> codes = LoggedCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 2001), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 2002), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 1007), 0);  // the create's report is enough
}

TEST_F(RecorderTest, DataDirectoryOnAnAbsentDriveCreatesNothing) {
  UseDefault();
  const char* saved = std::getenv("ZYM_DRIVE_Q");
  ::unsetenv("ZYM_DRIVE_Q");
  ServerSettings.Path = "q:\\data";
  const fs::path cwd = fs::current_path();
  // With no drive mapped, "q:\data" is an ordinary relative name on a POSIX system. Working inside
  // the temporary folder makes a stray day folder visible to the check below.
  fs::current_path(dir_);
  BeginRecording(true);
  Push(Frame(1, 0));
  EXPECT_EQ(EndRecording(), "");
  EXPECT_FALSE(fs::exists(dir_ / "2024-03-05"));
  // The working directory is put back before TearDown deletes the folder it pointed to.
  fs::current_path(cwd);
  if (saved != nullptr) ::setenv("ZYM_DRIVE_Q", saved, 1);
}

TEST_F(RecorderTest, AFileThatCannotBeFinishedIsReportedOnceAndNotNamed) {
  UseDefault();
  BeginRecording(true);
  Push(Frame(1, 0));
  // The rename at the close must fail. The checkpoint thread may be writing
  // its journal into the folder while it goes: remove until it is gone.
  std::error_code gone;
  while (fs::exists(dir_ / "2024-03-05")) fs::remove_all(dir_ / "2024-03-05", gone);
  // On a POSIX system an open file can still be written after its folder is gone, so the failure
  // comes at the close.
  Push(Frame(2, 0));
  EXPECT_EQ(EndRecording(), "");
  const std::vector<int> codes = LoggedCodes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 1007), 1);
}

TEST_F(RecorderTest, TriggerRequestsANewFileFiveToEightSecondsAfterItsEdge) {
  struct Step {
    double at;  // seconds
    float value;
    bool request;
    bool edge;  // an edge time is held afterwards
  };
  struct Case {
    const char* name;
    int16_t code;
    float threshold;
    std::vector<Step> steps;
  };
  // The edge is at second 1. Second 7 is 6 s later and requests a file, as does 6.5 at 5.5 s;
  // second 10 is 9 s later, so the edge is dropped without a request.
  const std::vector<Case> cases = {
      {"> requests", kTriggerGreater, 5.0f, {{0, 4, false, false}, {1, 6, false, true}, {3, 6, false, true}, {7, 6, true, false}}},
      {"> too late", kTriggerGreater, 5.0f, {{0, 4, false, false}, {1, 6, false, true}, {10, 6, false, false}}},
      // A steady equal value keeps its first edge.
      {"= steady", kTriggerEqual, 3.0f, {{0, 1, false, false}, {1, 3, false, true}, {2, 3, false, true}, {7, 3, true, false}}},
      {"< requests", kTriggerLess, 0.0f, {{0, 1, false, false}, {1, -1, false, true}, {6.5, -1, true, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseDefault();
    ServerSettings.Trigger[0] = {7, 1, 1, c.code, c.threshold};
    BeginRecording(true);
    ResetRecorderTrigger();
    const TDateTime t0 = now_;
    for (const auto& s : c.steps) {
      now_ = t0 + s.at / 86400.0;
      // Cleared before each step, so the check shows what this one frame did and not an earlier
      // request.
      NewFileRequest = 0;
      const Bytes f = Frame(s.value, 0);
      // Called directly, without PushFrame, so the trigger is tested apart from the writing of
      // files.
      UpdateFileNameSignals(1, 8, f.data(), static_cast<int32_t>(f.size()));
      EXPECT_EQ(NewFileRequest != 0, s.request) << "at " << s.at;
      EXPECT_EQ(TriggerEdgeTime != 0, s.edge) << "at " << s.at;
    }
    ResetRecorder();
    cfg_.reset();
    // The steps moved the clock; each case starts again from the same time.
    now_ = t0;
  }
}

TEST_F(RecorderTest, SecondConditionHoldsTheRequestBackButKeepsTheEdge) {
  UseDefault();
  ServerSettings.Trigger[0] = {7, 1, 1, kTriggerGreater, 5.0f};
  ServerSettings.Trigger[1] = {9, 2, 1, kTriggerLess, 2.0f};  // a connection these frames never feed
  BeginRecording(true);
  const TDateTime t0 = now_;
  auto at = [&](double secs, float v) {
    now_ = t0 + secs / 86400.0;
    const Bytes f = Frame(v, 0);
    UpdateFileNameSignals(1, 8, f.data(), static_cast<int32_t>(f.size()));
  };
  // Set directly in place of a frame from the other connection. 2.5 is not below 2, so the frame
  // at 6 s makes no request but keeps its edge; with 1.5 the frame at 7 s is still in time and
  // requests the file.
  ConditionLatest = 2.5f;
  at(0, 6);
  at(6, 6);
  EXPECT_EQ(NewFileRequest, 0);
  EXPECT_NE(TriggerEdgeTime, 0);
  ConditionLatest = 1.5f;
  at(7, 6);
  EXPECT_EQ(NewFileRequest, 1);
}

TEST_F(RecorderTest, TriggerConfiguredLetsTheTimeRuleActOnlyWhileItHolds) {
  UseDefault();
  ServerSettings.Trigger[0] = {7, 1, 1, kTriggerGreater, 5.0f};
  BeginRecording(true);
  Push(Frame(6, 0));  // the first file
  const std::string first = RecorderFileName;
  now_ += 9.0 / 1440;
  Push(Frame(6, 0));  // the comparison held 9 minutes in
  NewFileArmed = -1;
  now_ += 2.0 / 1440;
  Push(Frame(1, 0));  // time is up but the comparison does not hold
  EXPECT_EQ(RecorderFileName, first);
  // This is minute 21. The comparison last held at minute 9, twelve minutes back and more than the
  // ten-minute length; at minute 11 it was only two minutes back.
  now_ += 10.0 / 1440;
  Push(Frame(1, 0));  // it has not held for a whole time length: the time rule acts
  EXPECT_NE(RecorderFileName, first);
}

TEST_F(RecorderTest, FormatChannelValueTable) {
  cfg_.emplace();
  config_test::UseConnections({Connection(7, 1, {Signal(5, 0), Signal(9, 4, 0, 1), Signal(7, 5, 10)}, 14 + 15)});
  BeginRecording(true);
  struct Case {
    int channel;
    int mode;
    float analog;
    uint8_t bits;
    std::string text;
    std::string want;
  };
  // Mode 0 fills numbers with zeros to five places, in front of the sign as well. Mode 2 prints
  // whole numbers plainly and others with two decimals. Texts end at the first zero byte and lose
  // their outer blanks, and channels outside 1 to 3 give an empty string.
  const std::vector<Case> cases = {
      {1, 0, 42.0f, 0, "", "00042"}, {1, 2, 12.0f, 0, "", "12"},   {1, 2, 12.5f, 0, "", "12.50"},
      {1, 0, -3.0f, 0, "", "000-3"}, {2, 0, 0, 0x02, "", "1"},     {2, 2, 0, 0x01, "", "0"},
      {3, 0, 0, 0, std::string("AB\0CD", 5), "AB"}, {3, 0, 0, 0, " xy ", "xy"}, {0, 0, 1, 0, "", ""},
      {4, 0, 1, 0, "", ""},
  };
  for (const auto& c : cases) {
    Bytes f(14 + 15, 0);
    std::memcpy(&f[14], &c.analog, 4);
    f[18] = c.bits;
    // Copied without a length check: a case's text must fit the ten bytes from 19 to the end of
    // the frame.
    std::memcpy(&f[19], c.text.data(), c.text.size());
    EXPECT_EQ(FormatChannelValue(1, c.channel, c.mode, f.data(), static_cast<int32_t>(f.size())), c.want)
        << "channel " << c.channel << " mode " << c.mode;
  }
}

TEST_F(RecorderTest, FileNameSignalsNameTheNextFile) {
  UseDefault();
  ServerSettings.Tesk_Filename.CoilId[0].ConnectionIndex = 1;
  ServerSettings.Tesk_Filename.CoilId[0].VarIndex = 1;
  ServerSettings.Tesk_Filename.Spec[0].ConnectionIndex = 1;
  ServerSettings.Tesk_Filename.Spec[0].VarIndex = 4;
  BeginRecording(true);
  // The single frame both supplies the name and is the first one recorded, so the signals must be
  // read before the file is created. 42 becomes "00042", and "a/b:c" loses its slash and colon.
  Push(Frame(42, 0, "a/b:c"));
  const std::string name = EndRecording();
  ServerSettings.Tesk_Filename = TTesk_fn{};
  EXPECT_EQ(fs::path(name).filename(), "20240305_060708 L1_00042_abc.dat");
}

TEST_F(RecorderTest, SizeRuleEndsTheFileWithItsLogLines) {
  UseDefault();
  SetRecorderSizeLimit(1000);
  BeginRecording(true);
  Push(Frame(1, 0));
  EXPECT_EQ(LoggedCodes(), (std::vector<int>{1001, 1003, 2000, 2003, 2006, 1005}));
  const std::string first = RecorderFileName;
  NewFileArmed = -1;
  Push(Frame(2, 0));  // header and records are already past 1000 bytes
  EXPECT_NE(RecorderFileName, first);
  // The second list starts with the same six codes because the log is read from its beginning.
  // Closing the first file and opening the next adds the remaining eight.
  EXPECT_EQ(RecorderBufferSet, 1);
  // A normal start logs no failed open: 2001 comes only with a failed create.
  EXPECT_EQ(LoggedCodes(), (std::vector<int>{1001, 1003, 2000, 2003, 2006, 1005, 1000, 1001, 1002, 1003,
                                             2000, 2003, 2006, 1005}));
  EXPECT_TRUE(fs::exists(first));
  EndRecording();
}

TEST_F(RecorderTest, ConnectionFramesReachTheSubscriberFeedUnlessSwitchedOff) {
  UseDefault();
  SetSubscriberThreadAutoStart(false);
  SetSubscriberClock([this] { return now_; });
  ResetSubscriberFeed();
  for (bool off : {true, false}) {
    SCOPED_TRACE(off ? "off" : "on");
    // The argument switches the feed off when true, so the tests above that pass true record
    // without it.
    BeginRecording(off);
    const uint64_t before = SubscriberBuildCount();
    Push(Frame(1, 0));
    EXPECT_EQ(SubscriberBuildCount() > before, !off);
    EndRecording();
    now_ += 1.0 / 1440;
  }
  ResetSubscriberFeed();
  // This clock also holds the fixture, so it is removed here; the thread setting is process-wide
  // and is turned on again for later tests.
  SetSubscriberClock(nullptr);
  SetSubscriberThreadAutoStart(true);
}

}  // namespace
}  // namespace zym

// The version-86 writer against the program's own readers: what it writes
// reads back through the compressed sample reader, the time-array reader and
// the header layout; a failed or abandoned file never replaces the target.
#include "client/datafiles/data_file_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/data_file_header.h"
#include "client/datafiles/job_progress.h"
#include "client/datafiles/sample_time_stamps.h"
#include "common/scramble.h"
#include "datafiles/data_file_fixtures.h"
#include "platform/atomic_file.h"

namespace zym {
namespace {

using testing::TempDir;

// A file that cannot be opened reads as no bytes, so a missing target shows up in the caller's
// size or content check.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes are copied as they lie in memory, 4 per value. The copy is skipped for an empty
// vector, whose data() may be null, which memcpy must not be given.
std::vector<uint8_t> FloatBytes(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * sizeof(float));
  if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

struct Read {
  SlotState slot;
  SampleArray samples;
  TextArray texts;
  SampleReadReport report;
};

// Looks up one channel by port, class and channel number in a file held in memory. The string
// length matters for texts only, so other callers leave it at 0.
Read ReadChannel(const std::vector<uint8_t>& file, int32_t port, uint8_t cls, uint16_t channel,
                 int16_t stringLength = 0) {
  MemoryByteSource source(file);
  CompressedRequest r;
  r.version = 86;
  r.port = port;
  r.entryChannel = channel;
  r.signalClass = cls;
  r.stringLength = stringLength;
  r.period = 10;
  Read out;
  out.report = ReadCompressedSamples(source, r, out.slot, out.samples, out.texts);
  return out;
}

// Writes one file in the order header, connections, channels, clocks, commit, then checks it
// twice: byte by byte at computed offsets, and through the readers the program uses.
TEST(DataFile86Writer, ChannelsTextsAndTimeArraysReadBack) {
  TempDir dir;
  const std::string path = dir.path() + "/out.dat";
  DataFile86Writer w;
  ASSERT_TRUE(w.Open(path));
  ASSERT_TRUE(w.WriteHeader(45000.5, 2, 20.0));
  TConnectionRecord c1{};
  c1.Port = 7;
  // CH agrees with the two signals handed over in vars; the second connection below has neither.
  c1.CH = 2;
  c1.Kind = 25;
  c1.Note = "first";
  std::vector<TVar> vars(2);
  vars[0].Name = "level";
  vars[1].Name = "label";
  ASSERT_TRUE(w.WriteConnection(c1, vars));
  TConnectionRecord c2{};
  c2.Port = 9;
  ASSERT_TRUE(w.WriteConnection(c2, {}));
  const std::vector<float> values{1.5f, -2.0f, 3.25f};
  ASSERT_TRUE(w.WriteChannel(7, 5, 1, FloatBytes(values), -2.0f, 3.25f, 3));
  const std::string text = "ab  cd  ";  // two texts of 4 bytes
  // The 8 bytes hold 2 samples, so each text is 4 bytes long, and the read further down has to ask
  // for that same length.
  ASSERT_TRUE(w.WriteChannel(7, 7, 2, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, 0, 0, 2));
  const std::vector<float> many(5000, 4.0f);
  ASSERT_TRUE(w.WriteChannel(9, 9, 1, FloatBytes(many), 4, 4, 5000));
  // Given common clock first: the index still holds it last.
  const std::vector<TDateTime> common{1.0, 2.0, 3.0};
  const std::vector<TDateTime> own{5.0, 6.0};
  ASSERT_TRUE(w.WriteTimeArray(0, common));
  ASSERT_TRUE(w.WriteTimeArray(9, own));
  ASSERT_TRUE(w.Commit());

  const std::vector<uint8_t> file = ReadAll(path);
  // Everything copied out below lies within this size, so a short file stops the test here instead
  // of being read past its end.
  ASSERT_GE(file.size(), kDataFileHeaderSize + 2 * kStoredConnectionSize + 2 * sizeof(TVar));
  DataFileHeader h;
  std::memcpy(&h, file.data(), sizeof h);
  EXPECT_EQ(std::string(h.Tag, kTagLength), testing::TagOf(86));
  EXPECT_DOUBLE_EQ(h.StartTime, 45000.5);
  EXPECT_EQ(h.ConnectionNumber, 2);
  EXPECT_DOUBLE_EQ(h.Period, 20.0);
  EXPECT_EQ(h.FrameCount, 5000u);  // the largest block
  EXPECT_EQ(h.RecordLayout, 2);
  TConnection back;
  // Connection records start right after the header, each followed by its own signals. The second
  // signal is therefore one connection and one TVar further on, and the second connection one
  // connection and two TVars.
  back.SetStoredBytes(file.data() + kDataFileHeaderSize);
  EXPECT_EQ(back.Port, 7);
  EXPECT_EQ(back.Note.str(), "first");
  TVar v2;
  std::memcpy(&v2, file.data() + kDataFileHeaderSize + kStoredConnectionSize + sizeof(TVar), sizeof v2);
  EXPECT_EQ(v2.Name.str(), "label");
  TConnection second;
  second.SetStoredBytes(file.data() + kDataFileHeaderSize + kStoredConnectionSize + 2 * sizeof(TVar));
  EXPECT_EQ(second.Port, 9);

  Read a = ReadChannel(file, 7, kClassAnalog, 1);
  EXPECT_FALSE(a.report.damaged);
  EXPECT_EQ(a.samples, values);
  EXPECT_DOUBLE_EQ(a.slot.fullMin, -2.0);
  EXPECT_DOUBLE_EQ(a.slot.fullMax, 3.25);
  Read t = ReadChannel(file, 7, kClassText, 2, 4);
  ASSERT_EQ(t.slot.count, 2);
  // Only the first two characters are compared, which leaves open whether the padding blanks of
  // the 4-byte text are kept.
  EXPECT_EQ(t.texts[0].str().substr(0, 2), "ab");
  EXPECT_EQ(t.texts[1].str().substr(0, 2), "cd");
  Read b = ReadChannel(file, 9, kClassBool, 1);
  EXPECT_EQ(b.samples, many);

  MemoryByteSource source(file);
  std::vector<TDateTime> stamps;
  // Port 0 asks for the common clock, while a connection's own clock is found under its port, here
  // 9.
  ASSERT_TRUE(ReadConnectionTimeArray(source, 0, stamps));
  EXPECT_EQ(stamps, common);
  stamps.clear();
  ASSERT_TRUE(ReadConnectionTimeArray(source, 9, stamps));
  EXPECT_EQ(stamps, own);

  // The index: channels, then the own clock, then the common clock.
  uint32_t length = 0;
  // The last 4 bytes of the file give the length of the index, which lies directly before them.
  // Three channels and two clocks were written, so it must hold exactly that many entries.
  std::memcpy(&length, file.data() + file.size() - 4, 4);
  ASSERT_EQ(length, 3 * kChannelEntrySize + 2 * kTimeEntrySize);
  std::vector<uint8_t> index(file.end() - 4 - length, file.end() - 4);
  // The index is stored scrambled. The same call makes it readable in place, so it works on a copy
  // and leaves the file bytes alone.
  ScrambleBuffer(index.data(), static_cast<int32_t>(index.size()));
  // Both start with values other than the expected 9 and 0, so neither check can pass on an
  // untouched variable.
  uint32_t firstClockPort = 0, lastClockPort = 1;
  // The clock entries follow the three channel entries, and the port stands 2 bytes into each of
  // them.
  std::memcpy(&firstClockPort, index.data() + 3 * kChannelEntrySize + 2, 4);
  std::memcpy(&lastClockPort, index.data() + 3 * kChannelEntrySize + kTimeEntrySize + 2, 4);
  EXPECT_EQ(firstClockPort, 9u);
  EXPECT_EQ(lastClockPort, 0u);
  EXPECT_EQ(FolderNames(dir.path()).size(), 1u);  // no temporary left
}

TEST(DataFile86Writer, EmptyChannelHasAnEntryAndNoSamples) {
  TempDir dir;
  const std::string path = dir.path() + "/empty.dat";
  DataFile86Writer w;
  ASSERT_TRUE(w.Open(path));
  ASSERT_TRUE(w.WriteHeader(0, 1, 10));
  // With no samples the range is passed inverted, minimum above maximum. The entry must still be
  // written, so that the reader finds the channel, reports 0 samples and sees no damage.
  ASSERT_TRUE(w.WriteChannel(1000, 5, 1, {}, 3.4e38f, -3.4e38f, 0));
  ASSERT_TRUE(w.Commit());
  Read r = ReadChannel(ReadAll(path), 1000, kClassAnalog, 1);
  EXPECT_EQ(r.slot.count, 0);
  EXPECT_FALSE(r.report.damaged);
}

// The target before the failure, byte for byte, and nothing beside it.
class WriterFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() + "/old.dat";
    // The temporary stream closes at the end of this statement, so the contents are on file before
    // a writer opens the same path.
    std::ofstream(path_, std::ios::binary) << "previous contents";
  }
  // The failure point is set through a free function and outlives the fixture, so it is put back
  // to 0 before the next test writes anything.
  void TearDown() override { platform::FailAtomicWriteAt(0); }
  // The folder listing matters as much as the contents: a temporary file left behind would appear
  // as a second name.
  void ExpectOldFileOnly() {
    EXPECT_EQ(ReadAll(path_), std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'c', 'o', 'n',
                                                   't', 'e', 'n', 't', 's'}));
    EXPECT_EQ(FolderNames(dir_.path()), std::vector<std::string>{"old.dat"});
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(WriterFailure, FailedWriteKeepsTheTargetAndTellsWhy) {
  DataFile86Writer w;
  ASSERT_TRUE(w.Open(path_));
  ASSERT_TRUE(w.WriteHeader(0, 1, 10));
  // Set only after the header has been accepted, so that the failure falls into WriteChannel.
  platform::FailAtomicWriteAt(1);
  EXPECT_FALSE(w.WriteChannel(1000, 5, 1, FloatBytes({1, 2, 3}), 1, 3, 3));
  EXPECT_FALSE(w.ErrorText().empty());
  // A failed write has to stick. If Commit still succeeded, an incomplete file would replace the
  // old one.
  EXPECT_FALSE(w.Commit());
  ExpectOldFileOnly();
}

// Covers both ways to give up, an explicit Abort and plain destruction. Each writer lives in its
// own block, so its destructor has run before the folder is checked.
TEST_F(WriterFailure, AbandonedFileLeavesNothing) {
  {
    DataFile86Writer w;
    ASSERT_TRUE(w.Open(path_));
    ASSERT_TRUE(w.WriteHeader(0, 1, 10));
    w.Abort();
  }
  {
    DataFile86Writer w;  // destroyed unfinished
    ASSERT_TRUE(w.Open(path_));
    ASSERT_TRUE(w.WriteHeader(0, 1, 10));
  }
  ExpectOldFileOnly();
}

TEST_F(WriterFailure, UnwritableFolderFailsAtOpen) {
  DataFile86Writer w;
  EXPECT_FALSE(w.Open(dir_.path() + "/missing/sub/x.dat"));
  EXPECT_FALSE(w.ErrorText().empty());
  ExpectOldFileOnly();
}

// A progress dialog that cancels at its n-th update.
class CancellingProgress : public ProgressService, public ProgressDialog {
 public:
  explicit CancellingProgress(int cancelAt) : cancelAt_(cancelAt) {}
  std::unique_ptr<ProgressDialog> Open(const std::string& title) override {
    titles.push_back(title);
    return std::unique_ptr<ProgressDialog>(new Forward(*this));
  }
  // With cancelAt 2 the first update gives 1 < 2 and goes on, the second gives 2 < 2 and cancels.
  bool Update(int64_t, int64_t) override { return ++updates < cancelAt_; }
  std::vector<std::string> titles;
  int updates = 0;

 private:
  // The caller owns and destroys the dialog it gets from Open, but the fake itself lives on the
  // test's stack. This small object is handed out instead and passes updates on, so the counts
  // survive it.
  struct Forward : ProgressDialog {
    explicit Forward(CancellingProgress& p) : p_(p) {}
    bool Update(int64_t d, int64_t t) override { return p_.Update(d, t); }
    CancellingProgress& p_;
  };
  int cancelAt_;
};

TEST(JobProgress, ShowsOnlyAfterTheDelayAndStaysCancelled) {
  {
    JobProgress none("no service", 3);
    EXPECT_TRUE(none.Step(1));
  }
  CancellingProgress fake(2);
  // No job here lasts an hour, so the short one must finish without opening a dialog.
  SetProgressService(&fake, std::chrono::hours(1));
  {
    JobProgress shortJob("short", 3);
    EXPECT_TRUE(shortJob.Step(1));
    EXPECT_TRUE(fake.titles.empty());
  }
  // With no delay the dialog opens at once, and each step up to the cancel reaches it as an
  // update.
  SetProgressService(&fake, std::chrono::milliseconds(0));
  {
    JobProgress job("long", 3);
    EXPECT_TRUE(job.Step(1));
    EXPECT_FALSE(job.Step(2));
    EXPECT_FALSE(job.Step(3));
    EXPECT_TRUE(job.Cancelled());
    EXPECT_EQ(fake.updates, 2);  // no update after the cancel
  }
  EXPECT_EQ(fake.titles, std::vector<std::string>{"long"});
  // The service is held by pointer, and fake goes out of scope at the end of this test.
  SetProgressService(nullptr);
}

}  // namespace
}  // namespace zym

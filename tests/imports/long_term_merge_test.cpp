// The long-term merge over a generated big-data folder: step counts and
// times, missing, short and read-only snapshots, the names, the refusals, a
// target that exists, Cancel, and the published configuration untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "client/datafiles/connection_time_stamps.h"
#include "client/datafiles/job_progress.h"
#include "client/datafiles/recorder.h"
#include "client/datafiles/sample_readers.h"
#include "client/imports/long_term_merge.h"
#include "common/frame_layout.h"
#include "common/settings.h"
#include "imports/import_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Whole-day value, so a sum such as kDay + 0.7 stays within 1 March and shows how a time of day in
// a request is treated.
constexpr TDateTime kDay = EncodeTDateTime(2024, 3, 1, 0, 0, 0, 0);

// The cast drops the time of day from `day`, and the LL factor keeps the sum in 64 bits. With day
// 0 the result is just milliseconds since midnight, which is how the seven-second test uses it.
int64_t MsOf(TDateTime day, int h, int m, int s) {
  return static_cast<int64_t>(day) * MSecsPerDay + ((h * 60 + m) * 60 + s) * 1000LL;
}

TEST(LongTermMergeNames, PathsNamesAndLimits) {
  EXPECT_EQ(SecondSnapshotPath("/b/", MsOf(EncodeTDateTime(2024, 3, 5, 0, 0, 0, 0), 6, 7, 8)),
            "/b/2024-03-05/06/060708.dat");
  struct Case {
    const char *prefix, *suffix, *name;
  };
  // An empty prefix or suffix takes its separating space with it, so the name has no stray blank.
  const Case cases[] = {{"", "", "/b/20240301~20240305.dat"},
                        {"P", "S", "/b/P 20240301~20240305 S.dat"},
                        {"P", "", "/b/P 20240301~20240305.dat"},
                        {"", "S", "/b/20240301~20240305 S.dat"}};
  // The end, kDay + 4.9999, is almost 6 March but must be named 20240305: the time of day is cut
  // off, not rounded.
  for (const Case& c : cases)
    EXPECT_EQ(MergedFileName("/b/", kDay, kDay + 4.9999, c.prefix, c.suffix), c.name) << c.prefix << c.suffix;
  // The limit grows with the step, 31 days for each second of it. Two seconds allow 62 days, or
  // two 31-day months, or about 0.170 of a year.
  const MergeLimitTexts two = MergeLimits(2);
  EXPECT_EQ(two.days, "62");
  EXPECT_EQ(two.months, "2.000");
  EXPECT_EQ(two.years, "0.170");
  EXPECT_EQ(MergeLimits(1).days, "31");
}

TVar Real(const char* name) {
  TVar v;
  v.Name = name;
  v.Type = "REAL";
  return v;
}

// Connection 1: port 7, served, two analogs; connection 2: port 9 with its
// own clock, one analog.
ConnectionConfig TwoConnections() {
  ConnectionConfig cfg;
  // Connections and Vars are counted from 1. Entry 0 is a blank filler, so two connections need
  // three entries and two channels need three Vars.
  cfg.Connections.resize(3);
  TConnection& a = cfg.Connections[1];
  a.Port = 7;
  a.Kind = 1;
  a.TBase = 50;
  a.CH = 2;
  a.Vars = {TVar{}, Real("a1"), Real("a2")};
  TConnection& b = cfg.Connections[2];
  b.Port = 9;
  b.Kind = 0;
  b.TBase = 100;
  b.CH = 1;
  b.Vars = {TVar{}, Real("b1")};
  cfg.ConnectionCount = 2;
  // Has to come after the ports, channels and variables are filled in, because the layout is
  // computed from them. Snapshot() depends on the resulting FrameStart, ValuePos and SnapshotSize.
  ComputeFrameLayout(cfg);
  return cfg;
}

// Gives each test a published two-connection configuration and an empty BigData folder. The
// settings, recorder, progress service and offset limit are process-wide, so TearDown puts them
// back for the next test.
class LongTermMerge : public testing::ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    saved_ = ServerSettings;
    ServerSettings.Path = "/srv/data";
    ServerSettings.Prefix.clear();
    ServerSettings.Suffix.clear();
    ServerSettings.Trigger[0].Code = kTriggerNone;
    ResetRecorderTrigger();
    published_ = PublishConnectionConfig(TwoConnections());
    big_ = dir_.path() + "/BigData/";
    fs::create_directories(big_);
  }
  void TearDown() override {
    ResetRecorder();
    // The cancel test registers a service that lives on its own stack, so the pointer must not
    // survive into another test.
    SetProgressService(nullptr);
    // Back to the full 32-bit range after the test that lowers it to 200000.
    SetMergeOffsetLimit(0xFFFFFFFFull);
    ServerSettings = saved_;
    ImportTest::TearDown();
  }
  // A snapshot of the second: a1, a2, b1, cut to `size` bytes when given.
  void Snapshot(int h, int m, int s, float a1, float a2, float b1, int64_t size = -1) {
    std::vector<uint8_t> snap(static_cast<std::size_t>(published_->SnapshotSize), 0);
    const float values[3] = {a1, a2, b1};
    // Pairs of connection and channel, in the order of `values`.
    const int where[3][2] = {{1, 1}, {1, 2}, {2, 1}};
    for (int k = 0; k < 3; ++k) {
      const TConnection& c = published_->Connections[static_cast<std::size_t>(where[k][0])];
      // Values start 14 bytes into a connection's frame, after a header whose last 8 bytes, 6 to
      // 13, hold the time.
      std::memcpy(&snap[static_cast<std::size_t>(c.FrameStart + 14 + c.Vars[where[k][1]].ValuePos)], &values[k], 4);
    }
    // Works both ways: a smaller size cuts the tail, a larger one pads with zeros. The default of
    // -1 keeps the full layout size.
    if (size >= 0) snap.resize(static_cast<std::size_t>(size));
    const std::string path = SecondSnapshotPath(big_, MsOf(kDay, h, m, s));
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(snap.data()),
                                                 static_cast<std::streamsize>(snap.size()));
  }
  // The dates go through as given, reversed or with a time of day, and k is the step in seconds.
  // big_ holds the snapshots and also receives the merged file.
  MergeResult Merge(TDateTime from, TDateTime to, int k) {
    return RunLongTermMerge(LongTermMergeRequest{0, from, to, k, big_});
  }
  // Samples of (port, channel) and the common time stamps of a merged file.
  std::vector<float> Read(const std::string& file, int32_t port, int16_t ch, int16_t conn, std::vector<TDateTime>* times = nullptr) {
    // Not an ASSERT, since gtest allows fatal assertions only in functions returning void.
    EXPECT_TRUE(OpenDataFiles(0, file, false, true));
    {
      MutexLock lock(WorkspaceMutex);
      GrowSignalArrays(1);
      // Slot 1 is reused by each call, and one test reads two channels in a row, so it is emptied
      // first.
      DisplaySignals[1].Count = 0;
      Samples[1].clear();
    }
    sRead(0, port, ch, 1, kClassAnalog, conn, 0, 1, conn == 1 ? 1 : 0);
    LoadConnectionTimeStamps();
    MutexLock lock(WorkspaceMutex);
    if (times) *times = ConnectionStamps[0];
    return Samples[1];
  }
  std::vector<std::string> DataFiles() const {
    std::vector<std::string> out;
    // Skips the second snapshots under BigData/2024-03-01 but still finds a merged file, whose
    // name has no dash after the year, and a recording left in a day folder outside BigData.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      if (e.is_regular_file() && e.path().string().find("BigData/2024-") == std::string::npos &&
          e.path().string().find(".dat") != std::string::npos)
        out.push_back(fs::relative(e.path(), dir_.path()).string());
    return out;
  }
  TServerSettings saved_;
  ConnectionConfigPtr published_;
  std::string big_;
};

// Expected a2 by second: 0 and 1 have no snapshot yet and give 0; 2 gives 2.5; 3 is short and 4 is
// missing, so 2.5 is repeated; 5 gives 5.5; 6 gives 7, which 7 repeats.
TEST_F(LongTermMerge, StepsRepeatTheLastValidSnapshot) {
  Snapshot(0, 0, 2, 1.5f, 2.5f, 3.5f);
  Snapshot(0, 0, 3, 9.f, 9.f, 9.f, published_->SnapshotSize - 1);  // short
  Snapshot(0, 0, 5, 4.5f, 5.5f, 6.5f);
  // Write permission is removed only after the file is written; the merge must manage with read
  // access.
  fs::permissions(SecondSnapshotPath(big_, MsOf(kDay, 0, 0, 5)), fs::perms::owner_read | fs::perms::group_read);
  Snapshot(0, 0, 6, 7.f, 7.f, 7.f, published_->SnapshotSize + 50);  // longer: fine

  // Start is later than end and both carry a time of day, yet the result is the whole of 1 March.
  const MergeResult r = Merge(kDay + 0.7, kDay + 0.2, 1);
  ASSERT_EQ(r.outcome, MergeOutcome::kDone);
  // 86400 seconds plus one, as both midnights are included; the last time stamp below is therefore
  // a full day after kDay.
  EXPECT_EQ(r.steps, 86401);
  EXPECT_EQ(r.file, big_ + "20240301~20240301.dat");
  // The published configuration and the data folder are as before.
  EXPECT_EQ(CurrentConnectionConfig(), published_);
  EXPECT_EQ(ServerSettings.Path, "/srv/data");
  std::vector<TDateTime> times;
  const std::vector<float> a2 = Read(r.file, 7, 2, 1, &times);
  ASSERT_EQ(a2.size(), 86401u);
  EXPECT_EQ(std::vector<float>(a2.begin(), a2.begin() + 8),
            (std::vector<float>{0, 0, 2.5f, 2.5f, 2.5f, 5.5f, 7.f, 7.f}));
  ASSERT_EQ(times.size(), 86401u);
  EXPECT_NEAR((times.back() - kDay) * MSecsPerDay, 86400000.0, 0.5);
  const std::vector<float> b1 = Read(r.file, 9, 1, 2);
  ASSERT_EQ(b1.size(), 86401u);
  EXPECT_EQ(b1[5], 6.5f);
  EXPECT_TRUE(boxes_.boxes.empty());
}

// 86400 / 7 gives 12342 whole steps, plus the one at midnight makes 12343. The last falls at 12342
// * 7 = 86394 s, which is 23:59:54. No snapshot exists here, and the merge still completes.
TEST_F(LongTermMerge, SevenSecondsEndAt235954) {
  const MergeResult r = Merge(kDay, kDay, 7);
  ASSERT_EQ(r.outcome, MergeOutcome::kDone) << Log();
  EXPECT_EQ(r.steps, 12343);
  {
    // Recorded with the merged period, though the published one is 50 ms.
    std::ifstream in(r.file, std::ios::binary);
    char head[66];
    ASSERT_TRUE(in.read(head, 66));
    double period;
    // Copied out because offset 30 in a char buffer need not be aligned for a double.
    std::memcpy(&period, head + 30, 8);
    EXPECT_EQ(period, 7000.0);
  }
  std::vector<TDateTime> times;
  Read(r.file, 7, 1, 1, &times);
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR((times.back() - kDay) * MSecsPerDay, MsOf(0, 23, 59, 54), 0.5);
}

TEST_F(LongTermMerge, RefusalsLeaveNothingBehind) {
  // 32 days at one second.
  EXPECT_EQ(Merge(kDay, kDay + 31, 1).outcome, MergeOutcome::kTooLong);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "32\r\rThe selected start and end dates span is too much !");
  // 63 days at two seconds.
  EXPECT_EQ(Merge(kDay + 62, kDay, 2).outcome, MergeOutcome::kTooLong);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].text.substr(0, 4), "63\r\r");

  // A file that would outgrow its offsets is removed.
  SetMergeOffsetLimit(200000);
  EXPECT_EQ(Merge(kDay, kDay, 1).outcome, MergeOutcome::kTooBig);
  EXPECT_EQ(boxes_.boxes.size(), 3u);
  EXPECT_TRUE(DataFiles().empty());
}

// Progress service whose dialogs ask a callback whether to go on; a false result from Update
// cancels the merge. Each dialog gets a copy of the callback, but a lambda capturing by reference
// still shares its counters.
class CancelAfter : public ProgressService {
 public:
  explicit CancelAfter(std::function<bool()> goOn) : goOn_(std::move(goOn)) {}
  std::unique_ptr<ProgressDialog> Open(const std::string&) override { return std::make_unique<Dialog>(goOn_); }

 private:
  struct Dialog : ProgressDialog {
    explicit Dialog(std::function<bool()> f) : f_(std::move(f)) {}
    bool Update(int64_t, int64_t) override { return f_(); }
    std::function<bool()> f_;
  };
  std::function<bool()> goOn_;
};

TEST_F(LongTermMerge, CancelWritesNothingAndNothingChangesMeanwhile) {
  int calls = 0;
  bool unchanged = true;
  CancelAfter cancel([&] {
    const ConnectionConfigPtr now = CurrentConnectionConfig();
    // Once false it stays false, so a change seen during a single call is enough to fail the test.
    unchanged = unchanged && now == published_ && now->BasePeriod == published_->BasePeriod &&
                now->FramesPerMap == published_->FramesPerMap && ServerSettings.Path == "/srv/data";
    // Calls 1 to 19 continue and the 20th cancels. The exact count checked below also shows that
    // no further update follows the cancel.
    return ++calls < 20;
  });
  SetProgressService(&cancel, std::chrono::milliseconds(0));
  EXPECT_EQ(Merge(kDay, kDay, 1).outcome, MergeOutcome::kCancelled);
  EXPECT_EQ(calls, 20);
  EXPECT_TRUE(unchanged);
  EXPECT_EQ(DataFiles(), std::vector<std::string>{});
}

TEST_F(LongTermMerge, AnExistingTargetIsKept) {
  fs::create_directories(big_);
  std::ofstream(big_ + "20240301~20240301.dat") << "old";
  // With the target name taken, the finished recording stays in its day folder and r.file names it
  // there. The box reports the blocked target, the log the file that was kept.
  const MergeResult r = Merge(kDay, kDay, 60);
  EXPECT_EQ(r.outcome, MergeOutcome::kNotMoved);
  EXPECT_EQ(ReadFile(big_ + "20240301~20240301.dat"), "old");
  EXPECT_TRUE(fs::exists(r.file));
  EXPECT_NE(r.file.find(dir_.path() + "/2024-03-01/"), std::string::npos);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_NE(boxes_.boxes[0].text.find(big_ + "20240301~20240301.dat\r\r"), std::string::npos);
  EXPECT_NE(Log().find(r.file), std::string::npos);
}

TEST(MergeFrames, SnapshotsShorterThanTheLayoutAreNoSnapshots) {
  const ConnectionConfig cfg = TwoConnections();
  MergeFrames frames(cfg);
  // The non-zero fill makes it visible if any part of a rejected snapshot were taken over.
  std::vector<uint8_t> snap(static_cast<std::size_t>(cfg.SnapshotSize), 0xAB);
  EXPECT_FALSE(frames.Apply(std::span<const uint8_t>(snap.data(), snap.size() - 1)));
  auto f = frames.Frame(1, 1.0);
  ASSERT_EQ(f.size(), cfg.Connections[1].ValueFrameLen);
  // Still zero, so the refused snapshot left the frame untouched.
  EXPECT_EQ(f[14], 0);
  EXPECT_TRUE(frames.Apply(snap));
  f = frames.Frame(1, 2.0);
  // Frame layout as checked here: marker bytes 254 and 253, the time passed to Frame() at bytes 6
  // to 13, the first value at 14.
  EXPECT_EQ(f[0], 254);
  EXPECT_EQ(f[1], 253);
  double t;
  std::memcpy(&t, f.data() + 6, 8);
  EXPECT_EQ(t, 2.0);
  EXPECT_EQ(f[14], 0xAB);
  // Index 3 is one past the last connection and yields an empty frame.
  EXPECT_TRUE(frames.Frame(3, 1.0).empty());
}

}  // namespace
}  // namespace zym

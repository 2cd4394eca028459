// The feeds of the online buffer over test rings, messages and snapshot
// files; the refresh thread's period and the threads' start and close over
// an injected clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/meters/meter_feed.h"
#include "client/meters/meter_refresh.h"
#include "support/connection_config.h"
#include "support/ring_writer.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::TestRingWriter;
constexpr int32_t kFrames = 10;
constexpr int32_t kFrameLen[4] = {0, 30, 50, 20};
constexpr int32_t kStart[4] = {0, 8, 42, 96};

// CTest runs the tests in processes of their own, several at once: each
// process gets rings of its own.
void OwnSharedMemoryNames() {
  static const bool once = [] {
    const char* p = std::getenv("ZYM_SHM_PREFIX");
    setenv("ZYM_SHM_PREFIX", (std::string(p ? p : "") + "meters" + std::to_string(getpid()) + "_").c_str(), 1);
    return true;
  }();
  (void)once;
}

// A frame of connection c whose body bytes are all `fill`, at time t.
Bytes Frame(int c, uint8_t fill, double t = 45000.0) {
  Bytes f = TestRingWriter::ValueFrame(c, t, static_cast<std::size_t>(kFrameLen[c]));
  std::fill(f.begin() + 14, f.end(), fill);
  return f;
}

// A fake steady clock: every sleep moves it on.
struct FakeClock {
  std::atomic<int64_t> now{1000};
  std::atomic<int> sleeps{0};
  std::function<void()> onSleep;
};

// Connections 1 and 2 served (kind 1), 3 not (kind 6); frames 30, 50, 20
// bytes; rings of 10 frames.
class FeedTest : public ::testing::Test {
 public:
  void SetUp() override {
    OwnSharedMemoryNames();
    ConnectionConfig c;
    c.FramesPerMap = kFrames;
    for (int i = 1; i <= 3; ++i) {
      TConnection con;
      con.Port = i;
      con.Kind = i == 3 ? 6 : 1;
      con.ValueFrameLen = static_cast<uint16_t>(kFrameLen[i]);
      c.Connections.push_back(con);
    }
    c.ConnectionCount = 3;
    PublishConnectionConfig(std::move(c));
    writer_ = std::make_unique<TestRingWriter>();
    ASSERT_TRUE(writer_->ok());
    feed_ = std::make_unique<MetersFeed>(buffer_);
    feed_->SetLayout(ComputeMeterFrameLayout(CurrentConnectionConfig()));
    dir_ = testing_support::MakeTempDir("zym_meter_feed_");
    InstallHooks();
  }
  void TearDown() override {
    feed_.reset();
    writer_.reset();
    std::filesystem::remove_all(dir_);
  }
  void InstallHooks(std::function<void()> refresh = {}) {
    MeterFeedHooks h;
    h.NewestRingIndex = [this] { return newest_.load(); };
    h.NowMs = [this] { return clock_.now.load(); };
    h.SleepMs = [this](int ms) {
      clock_.sleeps.fetch_add(1);
      clock_.now.fetch_add(ms);
      if (clock_.onSleep) clock_.onSleep();
    };
    h.Refresh = std::move(refresh);
    feed_->SetHooks(std::move(h));
  }
  // The frame of connection c as the buffer holds it.
  Bytes InBuffer(int c) const {
    const Bytes b = buffer_.Copy();
    if (b.size() < static_cast<std::size_t>(kStart[c] + kFrameLen[c])) return {};
    return Bytes(b.begin() + kStart[c], b.begin() + kStart[c] + kFrameLen[c]);
  }
  void WriteFile(const std::filesystem::path& path, std::size_t size, uint8_t fill) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(fill));
  }

  config_test::ScopedConnectionConfig scoped_;
  std::unique_ptr<TestRingWriter> writer_;
  SnapshotBuffer buffer_;
  std::unique_ptr<MetersFeed> feed_;
  std::atomic<int32_t> newest_{0};
  FakeClock clock_;
  std::filesystem::path dir_;
};

TEST_F(FeedTest, EachFeedGrowsAnEmptyBufferByItsOwnRule) {
  struct Case {
    const char* name;
    std::function<void(FeedTest&)> feed;
    std::size_t size;
  };
  const std::vector<Case> cases = {
      {"live-data message", [](FeedTest& t) { t.feed_->OnLiveDataMessage(0); }, 220},
      {"screen-data message", [](FeedTest& t) { t.feed_->OnScreenDataMessage(1); }, 220},
      {"copy cycle", [](FeedTest& t) { bool seen = false; t.feed_->CopyCycle(seen); }, 220},
      {"snapshot step without a file", [](FeedTest& t) { t.feed_->SnapshotFileStep(); }, 620},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    buffer_.Clear();
    feed_->MessageFed = false;
    c.feed(*this);
    EXPECT_EQ(buffer_.Size(), c.size);
  }
}

TEST_F(FeedTest, LiveDataMessageCopiesItsSlotOfServedConnectionsOnly) {
  for (int c = 1; c <= 3; ++c) {
    ASSERT_EQ(TestRingWriter::WriteAt(static_cast<int16_t>(c), 7, Frame(c, 0x70 + c)), 7);
    ASSERT_EQ(TestRingWriter::WriteAt(static_cast<int16_t>(c), 6, Frame(c, 0x60 + c)), 6);
  }
  EXPECT_TRUE(feed_->OnLiveDataMessage(7));
  EXPECT_EQ(InBuffer(1), Frame(1, 0x71));
  EXPECT_EQ(InBuffer(2), Frame(2, 0x72));
  EXPECT_EQ(InBuffer(3), Bytes(20, 0));  // another kind keeps its frame
  EXPECT_TRUE(feed_->MessageFed.load());
  const Bytes all = buffer_.Copy();
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 38, all.begin() + 42), Bytes(4, 0));  // reserved bytes untouched
}

TEST_F(FeedTest, ScreenDataMessageCopiesSlotZeroOfItsConnection) {
  for (int c = 1; c <= 3; ++c) TestRingWriter::WriteAt(static_cast<int16_t>(c), 0, Frame(c, 0x10 + c));
  struct Case {
    uint32_t lParam;
    bool copies;
  };
  for (const Case& c : std::vector<Case>{{4, false}, {65536, false}, {0xFFFF, false}, {65538, true}}) {
    SCOPED_TRACE(c.lParam);
    EXPECT_EQ(feed_->OnScreenDataMessage(c.lParam), c.copies);
    EXPECT_EQ(feed_->MessageFed.load(), c.copies);
  }
  EXPECT_EQ(InBuffer(2), Frame(2, 0x12));
  EXPECT_EQ(InBuffer(1), Bytes(30, 0));
  feed_->OnScreenDataMessage(3);  // any kind
  EXPECT_EQ(InBuffer(3), Frame(3, 0x13));
}

TEST_F(FeedTest, SlotsOutsideTheRingCopyNothingAndSetNoFlag) {
  for (int s = 0; s < kFrames; ++s) TestRingWriter::WriteAt(1, s, Frame(1, 0x55));
  for (const uint32_t slot : {uint32_t{kFrames}, uint32_t{kFrames + 1}, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    EXPECT_FALSE(feed_->OnLiveDataMessage(slot)) << slot;
  }
  EXPECT_FALSE(feed_->MessageFed.load());
  for (const int32_t newest : {-1, kFrames, std::numeric_limits<int32_t>::max()}) {
    newest_ = newest;
    bool seen = false;
    feed_->CopyCycle(seen);
    EXPECT_FALSE(seen) << newest;
  }
  EXPECT_FALSE(feed_->SharedMemoryFed.load());
  EXPECT_EQ(InBuffer(1), Bytes(30, 0));
}

TEST_F(FeedTest, CopyCycleFollowsTheNewestSlotOnce) {
  TestRingWriter::WriteAt(1, 0, Frame(1, 0xA0));
  TestRingWriter::WriteAt(1, 3, Frame(1, 0xA3));
  bool seen = false;
  newest_ = 0;  // slot 0: copied, but no real data yet
  feed_->CopyCycle(seen);
  EXPECT_TRUE(seen);
  EXPECT_EQ(InBuffer(1), Frame(1, 0xA0));
  EXPECT_FALSE(feed_->SharedMemoryFed.load());
  newest_ = 3;
  feed_->CopyCycle(seen);
  EXPECT_EQ(InBuffer(1), Frame(1, 0xA3));
  EXPECT_TRUE(feed_->SharedMemoryFed.load());
  EXPECT_EQ(feed_->LastCopiedIndex.load(), 3);
  // The same slot again: nothing copied even though the ring changed.
  TestRingWriter::WriteAt(1, 3, Frame(1, 0xB3));
  feed_->CopyCycle(seen);
  EXPECT_EQ(InBuffer(1), Frame(1, 0xA3));
  // After a message the copy thread copies nothing more.
  feed_->OnScreenDataMessage(2);
  newest_ = 4;
  TestRingWriter::WriteAt(1, 4, Frame(1, 0xA4));
  feed_->CopyCycle(seen);
  EXPECT_EQ(InBuffer(1), Frame(1, 0xA3));
  EXPECT_EQ(feed_->LastCopiedIndex.load(), 3);
}

// A connection has no value in the buffer until a frame with values was
// copied for it, whichever feed copied it: a frame gatherd marks as carrying
// no value (its zeros before the connection's first frame) and a slot that
// holds no frame leave it without; a mark of another frame says nothing; the
// snapshot file's frames are all values.
TEST_F(FeedTest, FramesMarkedWithoutAValueLeaveTheirConnectionWithoutValues) {
  writer_.reset();
  writer_ = std::make_unique<TestRingWriter>(WriterMarks::Made);
  ASSERT_TRUE(writer_->ok());
  const double t0 = 45000.25, ms = 1 / 86400000.0;
  struct Slot {
    int connection;
    int32_t slot;
    double time;
    bool noValue;
    double markedTime = 0;  // the mark holds this frame's time instead (0: its own)
  };
  const Slot slots[] = {
      {1, 2, t0 + 20 * ms, true}, {2, 2, t0 + 20 * ms, false}, {1, 3, t0 + 30 * ms, false},
      {2, 3, t0 + 30 * ms, true, t0 + 10 * ms},  // an earlier frame's mark
      {1, 0, t0 + 40 * ms, true},
  };
  for (const Slot& s : slots) {
    TestRingWriter::WriteAt(static_cast<int16_t>(s.connection), s.slot, Frame(s.connection, s.noValue ? 0 : 0x40, s.time));
    TestRingWriter::Mark(static_cast<int16_t>(s.connection), s.slot, s.markedTime != 0 ? s.markedTime : s.time, s.noValue);
  }
  const auto withoutValue = [&] {
    std::vector<int> out;
    buffer_.Read([&](std::span<const uint8_t>, std::span<const uint8_t> noValue) {
      for (std::size_t c = 1; c <= 3 && c < noValue.size(); ++c)
        if (noValue[c] != 0) out.push_back(static_cast<int>(c));
    });
    return out;
  };
  struct Step {
    const char* what;
    std::function<void()> feed;
    std::vector<int> withoutValue;
  };
  // The copy thread first: it copies nothing once a message fed the buffer.
  // Connection 3 (another kind) is copied from its slot 0, which holds a
  // frame only from the third step on.
  const std::vector<Step> steps = {
      {"nothing fed", [] {}, {1, 2, 3}},
      {"copy cycle at slot 2", [&] { newest_ = 2; bool seen = false; feed_->CopyCycle(seen); }, {1, 3}},
      {"live-data message at slot 3", [&] { feed_->OnLiveDataMessage(3); }, {3}},
      {"screen-data message of connections 1 and 3",
       [&] {
         TestRingWriter::WriteAt(3, 0, Frame(3, 0x30, t0));
         feed_->OnScreenDataMessage(1);
         feed_->OnScreenDataMessage(3);
       },
       {1}},
      {"live-data message at slot 2", [&] { feed_->OnLiveDataMessage(2); }, {1}},
      {"the snapshot file", [&] { buffer_.ReplaceWithFile(Bytes(200, 0x33)); }, {}},
      {"cleared", [&] { buffer_.Clear(); }, {1, 2, 3}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.feed();
    EXPECT_EQ(withoutValue(), step.withoutValue);
  }
}

TEST_F(FeedTest, FrameTimeOfAnotherKindDecidesWhetherTheRingsFeed) {
  struct Case {
    double time;
    bool fed;
  };
  const std::vector<Case> cases = {{std::nan(""), false},
                                   {std::numeric_limits<double>::infinity(), false},
                                   {0.0, false},
                                   {-2.0, false},
                                   {1.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    feed_->SharedMemoryFed = false;
    TestRingWriter::WriteAt(3, 0, Frame(3, 0x33, c.time));
    newest_ = 0;
    bool seen = false;
    feed_->CopyCycle(seen);
    EXPECT_EQ(InBuffer(3), Frame(3, 0x33, c.time));
    EXPECT_EQ(feed_->SharedMemoryFed.load(), c.fed);
  }
}

TEST_F(FeedTest, SnapshotFileIsReadInPlaceWhileNoOtherFeedDelivered) {
  const auto server = dir_ / "server";
  const auto program = dir_ / "program";
  feed_->SetSnapshotFolders(server.string() + "/", program.string());
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::size_t size;
    uint8_t fill;
    bool read;
    std::size_t bufferAfter;
  };
  const std::vector<Case> cases = {
      {"program folder, 100 bytes: too short", program / "zizi.nls", 100, 0x11, false, 620},
      {"program folder, 200 bytes", program / "zizi.nls", 200, 0x22, true, 700},
      {"the server folder's first", server / "zizi.nls", 150, 0x33, true, 650},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file, c.size, c.fill);
    EXPECT_EQ(feed_->SnapshotFileStep(), c.read);
    EXPECT_EQ(buffer_.Size(), c.bufferAfter);
    if (c.read) {
      EXPECT_EQ(buffer_.Copy()[c.size - 1], c.fill);
    }
  }
  EXPECT_EQ(std::filesystem::file_size(program / "zizi.nls"), 200u);  // nothing copied over it
  feed_->SharedMemoryFed = true;
  WriteFile(server / "zizi.nls", 300, 0x44);
  EXPECT_FALSE(feed_->SnapshotFileStep());
  EXPECT_EQ(buffer_.Size(), 650u);
}

TEST_F(FeedTest, OversizedSnapshotFileIsReadOnlyAsFarAsASnapshotReaches) {
  feed_->SetSnapshotFolders("", dir_.string());
  const std::size_t reach = 120 + static_cast<std::size_t>(kSnapshotReadReserve);
  WriteFile(dir_ / "zizi.nls", reach + 4096, 0x5A);
  EXPECT_TRUE(feed_->SnapshotFileStep());
  EXPECT_EQ(buffer_.Size(), reach + 500);
}

TEST_F(FeedTest, RefreshWaitsTheRestOfItsPeriod) {
  struct Case {
    int passMs;
    int wait;
  };
  for (const Case& c : std::vector<Case>{{50, 135}, {185, 0}, {200, 0}}) {
    SCOPED_TRACE(c.passMs);
    InstallHooks([this, ms = c.passMs] { clock_.now.fetch_add(ms); });
    clock_.sleeps = 0;
    EXPECT_EQ(feed_->RefreshCycle(), c.wait);
    EXPECT_EQ(clock_.sleeps.load(), (c.wait + 9) / 10);
  }
}

TEST_F(FeedTest, SleepWithBreakEndsOneStepAfterClosing) {
  clock_.onSleep = [this] {
    if (clock_.sleeps.load() == 3) feed_->Closing = true;
  };
  feed_->SleepWithBreak(200);
  EXPECT_EQ(clock_.sleeps.load(), 3);
  feed_->SleepWithBreak(200);  // returns at once while closing
  EXPECT_EQ(clock_.sleeps.load(), 3);
  clock_.onSleep = nullptr;
  feed_->Closing = false;
}

TEST_F(FeedTest, ThreadsStartOnceCloseOnRequestAndRestart) {
  std::atomic<int> passes{0};
  InstallHooks([&] { passes.fetch_add(1); });
  clock_.onSleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  newest_ = 5;
  feed_->Start();
  feed_->Start();
  EXPECT_EQ(feed_->CopyThreadStarts.load(), 1);
  EXPECT_EQ(feed_->RefreshThreadStarts.load(), 1);
  EXPECT_FALSE(feed_->RequestClose());  // refused while running
  while (feed_->Running()) std::this_thread::yield();
  EXPECT_TRUE(feed_->RequestClose());
  feed_->Close();
  EXPECT_FALSE(feed_->Closing.load());
  // A reopen starts both again; the last copied index is kept.
  feed_->LastCopiedIndex = 4;
  newest_ = 4;
  feed_->Start();
  EXPECT_EQ(feed_->CopyThreadStarts.load(), 2);
  EXPECT_EQ(feed_->RefreshThreadStarts.load(), 2);
  const int before = passes.load();
  while (passes.load() < before + 2) std::this_thread::yield();
  feed_->RequestClose();
  feed_->Close();
  EXPECT_FALSE(feed_->Running());
}

}  // namespace
}  // namespace zym

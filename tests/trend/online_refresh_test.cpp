// The online curve refresh over hand-made staging buffers, and the scrolling
// window of the online view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "client/trend/online_refresh.h"
#include "client/trend/online_scroll.h"
#include "common/monitor_files.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

using Bytes = std::vector<uint8_t>;
// Milliseconds in a day. Time stamps count in days, so an offset in ms is divided by this.
constexpr double kDay = 86400000.0;
const TDateTime kT0 = EncodeTDateTime(2024, 5, 6, 7, 8, 9, 0);

template <class T>
void PutBytes(Bytes& b, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + sizeof(T));
}

// One block: head, the values (as given, w bytes each), the stamps.
void Block(Bytes& b, int32_t port, int16_t ci, uint8_t cls, int16_t ch, int32_t n, const Bytes& values,
           const std::vector<TDateTime>& stamps) {
  // The head is packed without padding: 4 + 2 + 1 + 2 + 4 = 13 bytes, then the values, then the
  // stamps. The count n is written as given and not checked against the vectors, which lets a test
  // build a block whose head does not match its contents.
  PutBytes(b, port);
  PutBytes(b, ci);
  b.push_back(cls);
  PutBytes(b, ch);
  PutBytes(b, n);
  b.insert(b.end(), values.begin(), values.end());
  for (TDateTime t : stamps) PutBytes(b, t);
}

Bytes Floats(const std::vector<float>& v) {
  Bytes b;
  for (float f : v) PutBytes(b, f);
  return b;
}

// With the default step, n = 3 gives t, t + 10 ms and t + 20 ms. Tests build the expected stamps
// with the same call, so they can compare for exact equality.
std::vector<TDateTime> StampsFrom(TDateTime t, int n, double stepMs = 10) {
  std::vector<TDateTime> s;
  for (int i = 0; i < n; ++i) s.push_back(t + i * stepMs / kDay);
  return s;
}

TVar Signal(uint8_t dataType, int16_t len = 0) {
  TVar v;
  v.DataType = dataType;
  v.IsBit = dataType == 9;
  v.IsString = dataType == 7;
  v.Len = len;
  v.Gain = 1;
  return v;
}

// A test binds curves to the signals of one made-up connection with Live(), writes blocks for
// those signals with Block(), hands the buffer to Refresh() and then reads Samples, Stamps, Texts
// and DisplaySignals. It holds WorkspaceMutex only while it touches the tables and lets go of it
// before each Refresh().
class OnlineRefresh : public testing::TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    std::vector<TConnection> list(1);
    list[0].Port = 7;
    list[0].Kind = 1;
    list[0].CH = 4;
    list[0].TBase = period_;
    // Channels count from 1, so entry 0 is only a filler: 1 and 4 are analog, 2 is a bit, 3 is a
    // text of 10 bytes.
    list[0].Vars = {TVar{}, Signal(5), Signal(9), Signal(7, 10), Signal(5)};
    config_test::UseConnections(std::move(list));
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = true;
    OnlineTime = 1000;
    PlaybackStopped.store(-1);  // step 8 leaves ClockOffset alone
    // Marks and the last serial are global. They are cleared so that the first Refresh() of a
    // test, with serial 101, cannot be taken for one that was already handled.
    ClearRefreshMarks();
    LastOnlineSerial.store(0);
  }
  void TearDown() override {
    {
      MutexLock lock(WorkspaceMutex);
      TimeStampedMode = false;
      ClearRefreshMarks();
    }
    PlaybackStopped.store(-1);
    TrendWorkspace::TearDown();
  }
  // Curve [a][c] of signal `ch` of port 7 into display signal si.
  static TAreaCurve& Live(int a, int c, int si, int16_t ch, uint8_t cls = kClassAnalog) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = Put(a, c, si, {}, 1.0, cls);
    k.Port = 7;
    // The connection index counts from 1 as well: 1 stands for list[0], and the blocks carry the
    // same number in their heads.
    k.ConnIndex = 1;
    k.Channel = ch;
    k.Gain = 1;
    k.Offset = 0;
    DisplaySignals[si].FullMax = kNoFullMax;  // as "Monitoring on" leaves them
    DisplaySignals[si].FullMin = kNoFullMin;
    // Texts only grows here; taking the larger size keeps the entries of a text curve that was
    // bound earlier with a higher index.
    if (cls == kClassText) Texts.resize(std::max<std::size_t>(Texts.size(), static_cast<std::size_t>(si) + 1));
    return k;
  }
  // A new serial on each call, because a refresh with an unchanged serial is skipped.
  bool Refresh(const Bytes& staging) { return RefreshOnlineCurves(staging, ++serial_); }

  config_test::ScopedConnectionConfig scoped_;
  double period_ = 1.0;
  int32_t serial_ = 100;
};

TEST_F(OnlineRefresh, AppendsValuesAndStampsOfEachClass) {
  {
    MutexLock lock(WorkspaceMutex);
    Live(1, 1, 1, 1);
    Live(1, 2, 2, 2, kClassBool);
    Live(1, 3, 3, 3, kClassText);
  }
  Bytes b;
  Block(b, 7, 1, 5, 1, 2, Floats({1.5f, -2.5f}), StampsFrom(kT0, 2));
  Block(b, 7, 1, 9, 2, 2, Floats({1.0f, 0.0f}), StampsFrom(kT0, 2));
  Bytes text(20, 0);
  // The first text fills all 10 bytes and has no closing zero, so the reader must stop at the
  // field length; the second ends at its first zero byte.
  std::memcpy(text.data(), "ABCDEFGHIJ", 10);
  std::memcpy(text.data() + 10, "xy", 2);
  Block(b, 7, 1, 7, 3, 2, text, StampsFrom(kT0, 2));
  ASSERT_TRUE(Refresh(b));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(Samples[1], (std::vector<float>{1.5f, -2.5f}));
  EXPECT_EQ(Stamps[1], StampsFrom(kT0, 2));
  EXPECT_EQ(DisplaySignals[1].Count, 2);
  EXPECT_EQ(DisplaySignals[1].FullMax, 1.5);
  EXPECT_EQ(DisplaySignals[1].FullMin, -2.5);
  EXPECT_EQ(Samples[2], (std::vector<float>{1.0f, 0.0f}));
  ASSERT_EQ(Texts[3].size(), 2u);
  EXPECT_EQ(Texts[3][0].str(), "ABCDEFGHIJ");
  EXPECT_EQ(Texts[3][1].str(), "xy");
  EXPECT_EQ(DataStart, kT0);
  EXPECT_EQ(DataEnd, StampsFrom(kT0, 2)[1]);
}

TEST_F(OnlineRefresh, SignalInTwoSlotsIsDecodedOnceAndCopied) {
  {
    MutexLock lock(WorkspaceMutex);
    Live(1, 1, 1, 1);
    Live(2, 1, 2, 1);  // the same signal in a slot of its own
  }
  Bytes b;
  // One block serves both curves: the second display signal must end up with the same samples,
  // stamps and count as the first.
  Block(b, 7, 1, 5, 1, 3, Floats({1, 2, 3}), StampsFrom(kT0, 3));
  ASSERT_TRUE(Refresh(b));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(Samples[2], Samples[1]);
  EXPECT_EQ(Stamps[2], Stamps[1]);
  EXPECT_EQ(DisplaySignals[2].Count, 3);
  EXPECT_EQ(RefreshMarkOf(1, 1), RefreshCycle);
}

TEST_F(OnlineRefresh, TrimsToTheOnlineWindowOnlyPastTheBound) {
  // High is the last index, one less than the size. A size of 1201 has High 1200 and is not cut,
  // so 5 new samples make 1206. A size of 1202 has High 1201, is cut to 1000 and ends at 1005.
  struct Case {
    std::size_t before;
    std::size_t after;
  };
  // keep = 1000 (1000 ms over 1 ms): High > 1200 cuts back to 1000 first.
  for (const Case& c : {Case{1200, 1205}, Case{1201, 1206}, Case{1202, 1005}}) {
    {
      MutexLock lock(WorkspaceMutex);
      TAreaCurve& k = Live(1, 1, 1, 1);
      (void)k;
      Samples[1].resize(c.before);
      // Each sample holds its own index, so the first one left tells how many were dropped: 1202 -
      // 1000 = 202.
      for (std::size_t i = 0; i < c.before; ++i) Samples[1][i] = static_cast<float>(i);
      Stamps[1] = StampsFrom(kT0, static_cast<int>(c.before), 1);
    }
    Bytes b;
    // The block starts a whole day after the held stamps, so all five samples are newer and none
    // is skipped as already held.
    Block(b, 7, 1, 5, 1, 5, Floats({-1, -2, -3, -4, -5}), StampsFrom(kT0 + 1.0, 5));
    ASSERT_TRUE(Refresh(b));
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(Samples[1].size(), c.after) << c.before;
    EXPECT_EQ(Stamps[1].size(), c.after) << c.before;
    EXPECT_EQ(DisplaySignals[1].Count, static_cast<int32_t>(c.after));
    EXPECT_EQ(Samples[1].back(), -5.0f);
    if (c.after == 1005) {
      EXPECT_EQ(Samples[1].front(), static_cast<float>(c.before - 1000)) << "the newest are kept";
    }
  }
}

// A curve's samples follow its stamps: a block that brings stamps the curve
// holds already (ring slots read again, a payload repeating its window)
// adds only what is later than its newest sample, for values and texts.
TEST_F(OnlineRefresh, StampsACurveHoldsAreNotAppendedAgain) {
  // Held samples are negative and block values positive, so the expected list shows where each
  // sample came from: -1, -2, 1, 3 means two held ones and the first and third of the block.
  struct Case {
    const char* what;
    std::vector<double> held;   // ms after kT0
    std::vector<double> block;  // ms after kT0, values 1, 2, ...
    std::vector<float> values;  // what the curve holds afterwards
  };
  // Newest means the newest so far, including samples just taken from the same block. In the third
  // case 20 is taken, 5 is older and its value 2 is lost, then 30 is taken. In the fourth the
  // second 10 is not later than the first, so value 3 is lost.
  const std::vector<Case> cases{
      {"the same frames again", {0, 10, 20}, {0, 10, 20}, {-1, -2, -3}},
      {"the held frames and newer ones", {0, 10, 20}, {0, 10, 20, 30, 40}, {-1, -2, -3, 4, 5}},
      {"an older frame between newer ones", {0, 10}, {20, 5, 30}, {-1, -2, 1, 3}},
      {"a stamp twice within the block", {}, {0, 10, 10, 20}, {1, 2, 4}},
      {"only newer frames", {0}, {10, 20}, {-1, 1, 2}},
  };
  // Held and block stamps go through the same arithmetic, so equal offsets give exactly equal
  // stamps and count as already held.
  const auto ms = [](const std::vector<double>& v) {
    std::vector<TDateTime> t;
    for (double m : v) t.push_back(kT0 + m / kDay);
    return t;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      MutexLock lock(WorkspaceMutex);
      ClearRefreshMarks();
      Live(1, 1, 1, 1);
      Live(1, 2, 2, 3, kClassText);
      Samples[1].clear();
      Texts[2].clear();
      for (std::size_t i = 0; i < c.held.size(); ++i) {
        Samples[1].push_back(-static_cast<float>(i + 1));
        Texts[2].emplace_back();
        Texts[2].back().assign("h" + std::to_string(i + 1));
      }
      Stamps[1] = ms(c.held);
      Stamps[2] = ms(c.held);
      DisplaySignals[1].Count = DisplaySignals[2].Count = static_cast<int32_t>(c.held.size());
    }
    std::vector<float> values;
    Bytes texts;
    for (std::size_t i = 0; i < c.block.size(); ++i) {
      values.push_back(static_cast<float>(i + 1));
      Bytes field(10, 0);
      field[0] = 'b';
      field[1] = static_cast<uint8_t>('1' + i);
      texts.insert(texts.end(), field.begin(), field.end());
    }
    Bytes b;
    const auto n = static_cast<int32_t>(c.block.size());
    Block(b, 7, 1, 5, 1, n, Floats(values), ms(c.block));
    Block(b, 7, 1, 7, 3, n, texts, ms(c.block));
    ASSERT_TRUE(Refresh(b));
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(Samples[1], c.values);
    const std::vector<TDateTime> st = Stamps[1];
    EXPECT_EQ(st.size(), c.values.size());
    // The predicate matches a pair that does not rise, so reaching the end means the stamps are
    // strictly increasing, without repeats.
    EXPECT_TRUE(std::adjacent_find(st.begin(), st.end(), [](TDateTime a, TDateTime b) { return !(a < b); }) ==
                st.end());
    EXPECT_EQ(DisplaySignals[1].Count, static_cast<int32_t>(c.values.size()));
    // The texts take the same frames as the values.
    ASSERT_EQ(Texts[2].size(), c.values.size());
    EXPECT_EQ(Stamps[2], st);
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const float v = c.values[i];
      // The sign picks the text expected in the same slot: -2 stands for the held "h2", 4 for the
      // block's "b4".
      const std::string want = v < 0 ? "h" + std::to_string(static_cast<int>(-v)) : "b" + std::to_string(static_cast<int>(v));
      EXPECT_EQ(Texts[2][i].str(), want) << i;
    }
  }
}

TEST_F(OnlineRefresh, GainAndOffsetApplyToAnalogButNotToBoolean) {
  {
    MutexLock lock(WorkspaceMutex);
    TAreaCurve& a = Live(1, 1, 1, 1);
    // The offset is subtracted before the gain is applied: (3 - 1) * 2 = 4 and (-1 - 1) * 2 = -4.
    // The full range is taken from these scaled values, not from the raw ones.
    a.Gain = 2;
    a.Offset = 1;
    TAreaCurve& b = Live(1, 2, 2, 2, kClassBool);
    b.Gain = 5;
    b.Offset = 3;
  }
  Bytes b;
  Block(b, 7, 1, 5, 1, 2, Floats({3, -1}), StampsFrom(kT0, 2));
  Block(b, 7, 1, 9, 2, 2, Floats({1, 0}), StampsFrom(kT0, 2));
  ASSERT_TRUE(Refresh(b));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(Samples[1], (std::vector<float>{4, -4}));
  EXPECT_EQ(DisplaySignals[1].FullMax, 4);
  EXPECT_EQ(DisplaySignals[1].FullMin, -4);
  EXPECT_EQ(Samples[2], (std::vector<float>{1, 0}));
  EXPECT_EQ(DisplaySignals[2].FullMax, kNoFullMax) << "a Boolean block leaves the range";
  EXPECT_EQ(DisplaySignals[2].FullMin, kNoFullMin);
}

TEST_F(OnlineRefresh, NothingChangesWithoutNewUsableBlocks) {
  {
    MutexLock lock(WorkspaceMutex);
    Live(1, 1, 1, 1);
  }
  Bytes good;
  // Cut to 13 bytes, this block is a complete head that announces one value but carries none.
  Block(good, 7, 1, 5, 1, 1, Floats({9}), StampsFrom(kT0, 1));
  // 13 bytes or less are ignored.
  EXPECT_FALSE(Refresh(Bytes(good.begin(), good.begin() + 13)));
  // An unchanged serial is no refresh.
  ASSERT_TRUE(RefreshOnlineCurves(good, 5000));
  EXPECT_FALSE(RefreshOnlineCurves(good, 5000));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(Samples[1].size(), 1u);
  EXPECT_FALSE(OnlineRefreshBusy.load());
}

TEST_F(OnlineRefresh, BadBlockEndsTheWalk) {
  {
    MutexLock lock(WorkspaceMutex);
    Live(1, 1, 1, 1);
    Live(1, 2, 2, 4);
  }
  struct Case {
    const char* what;
    int32_t n;
    std::size_t valueBytes;
  };
  // Where the next block begins depends on the count, so after a bad one there is no position to
  // go on from. The good block before it still counts, which is why the refresh returns true, and
  // the good one behind it is lost.
  for (const Case& c : {Case{"negative count", -1, 0}, Case{"count past the end", 1000, 4}}) {
    Bytes b;
    Block(b, 7, 1, 5, 1, 1, Floats({1}), StampsFrom(kT0, 1));
    Block(b, 7, 1, 5, 4, c.n, Bytes(c.valueBytes, 0), {});
    Block(b, 7, 1, 5, 4, 1, Floats({2}), StampsFrom(kT0, 1));  // after the bad one: not taken
    {
      MutexLock lock(WorkspaceMutex);
      // The stamps have to go too: both cases send the same time, and a stamp that is still held
      // would keep the sample out.
      Samples[1].clear();
      Samples[2].clear();
      Stamps[1].clear();
      Stamps[2].clear();
    }
    ASSERT_TRUE(Refresh(b)) << c.what;
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(Samples[1].size(), 1u) << c.what;
    EXPECT_TRUE(Samples[2].empty()) << c.what;
  }
}

TEST_F(OnlineRefresh, BlockWalkIndexesByHeadAndNeverReadsInsideValues) {
  // A value whose bytes spell another block's head is never taken for one.
  Bytes inner;
  // These 13 bytes are a full head for channel 4 with a count of 1, filled up to 16 so that they
  // pass as four floats. The walk must step over them by the count of the outer block.
  PutBytes(inner, int32_t{7});
  PutBytes(inner, int16_t{1});
  inner.push_back(5);
  PutBytes(inner, int16_t{4});
  PutBytes(inner, int32_t{1});
  inner.resize(16, 0);  // four f32 values of the first block
  Bytes b;
  Block(b, 7, 1, 5, 1, 4, inner, StampsFrom(kT0, 4));
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const OnlineBlocks blocks(b, *config);
  EXPECT_EQ(blocks.size(), 1u);
  EXPECT_NE(blocks.Find(7, 1, 5, 1), nullptr);
  EXPECT_EQ(blocks.Find(7, 1, 5, 4), nullptr);
}

TEST_F(OnlineRefresh, ZeroWindowAndZeroPeriodTrimNothing) {
  // Either zero means no limit, not an empty window: the 5000 held samples stay and the new one
  // makes 5001.
  for (const auto& [onlineTime, period] : {std::pair{0.0, 1.0}, std::pair{1000.0, 0.0}}) {
    std::vector<TConnection> list(1);
    list[0].Port = 7;
    list[0].Kind = 1;
    list[0].CH = 1;
    list[0].TBase = period;
    list[0].Vars = {TVar{}, Signal(5)};
    config_test::UseConnections(std::move(list));
    {
      MutexLock lock(WorkspaceMutex);
      OnlineTime = onlineTime;
      ClearRefreshMarks();
      Live(1, 1, 1, 1);
      Samples[1].assign(5000, 1.0f);
      Stamps[1] = StampsFrom(kT0, 5000, 1);
    }
    Bytes b;
    Block(b, 7, 1, 5, 1, 1, Floats({2}), StampsFrom(kT0 + 1, 1));
    ASSERT_TRUE(Refresh(b));
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(Samples[1].size(), 5001u);
  }
}

TEST_F(OnlineRefresh, TextTakesAtMost48Bytes) {
  std::vector<TConnection> list(1);
  list[0].Port = 7;
  list[0].Kind = 1;
  list[0].CH = 1;
  list[0].TBase = 1;
  list[0].Vars = {TVar{}, Signal(7, 60)};
  config_test::UseConnections(std::move(list));
  {
    MutexLock lock(WorkspaceMutex);
    Live(1, 1, 1, 1, kClassText);
  }
  Bytes b;
  // The field is 60 bytes wide, as the signal's Len says, but only the first 48 are kept.
  Block(b, 7, 1, 7, 1, 1, Bytes(60, 'q'), StampsFrom(kT0, 1));
  ASSERT_TRUE(Refresh(b));
  MutexLock lock(WorkspaceMutex);
  ASSERT_EQ(Texts[1].size(), 1u);
  EXPECT_EQ(Texts[1][0].str(), std::string(48, 'q'));
}

TEST_F(OnlineRefresh, ClockOffsetMovesInHalfSecondSteps) {
  struct Case {
    double gapMs;
    double offsetMs;
  };
  PlaybackStopped.store(0);
  // The gap is DataEnd minus ViewEnd. At 1999 ms the offset goes down by 500 ms, at 3001 ms up by
  // 500 ms, and at 2500 ms it stays. One call moves it by a single step however far off the view
  // is: 1000 ms also gives just -500.
  for (const Case& c : {Case{1000, -500}, Case{2500, 0}, Case{4000, 500}, Case{1999, -500}, Case{3001, 500}}) {
    MutexLock lock(WorkspaceMutex);
    ClockOffset = 0;
    ViewEnd = kT0;
    DataEnd = kT0 + c.gapMs / kDay;
    AdjustLiveViewDistance();
    EXPECT_NEAR(ClockOffset * kDay, c.offsetMs, 1e-6) << c.gapMs;
  }
  PlaybackStopped.store(-1);
  MutexLock lock(WorkspaceMutex);
  ClockOffset = 0;
  DataEnd = kT0 + 10000 / kDay;
  AdjustLiveViewDistance();
  EXPECT_EQ(ClockOffset, 0.0) << "a paused view keeps its offset";
}

TEST_F(OnlineRefresh, SubscriberFileRoadReadsOnlyANewSerial) {
  const auto dir = testing_support::MakeTempDir("zym_online_file_");
  const std::string path = (dir / "client.dat").string();
  {
    MutexLock lock(WorkspaceMutex);
    Live(1, 1, 1, 1);
  }
  Bytes payload;
  Block(payload, 7, 1, 5, 1, 2, Floats({5, 6}), StampsFrom(kT0, 2));
  const std::string image = EncodeSubscriberValueFile(1234, payload);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
  StagingBuffer staging;
  EXPECT_TRUE(RefreshOnlineCurvesFromFile(path, staging));
  EXPECT_FALSE(RefreshOnlineCurvesFromFile(path, staging)) << "the same serial";
  EXPECT_FALSE(RefreshOnlineCurvesFromFile((dir / "missing.dat").string(), staging));
  EXPECT_GE(staging.Capacity(), payload.size() + kStagingGrowth);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(Samples[1], (std::vector<float>{5, 6}));
  }
  std::filesystem::remove_all(dir);
}

TEST(OnlineStaging, GrowsInLargeStepsAndNeverShrinks) {
  // Reserve() adds kStagingGrowth on top of the request when it has to grow, and does nothing for
  // a size that already fits, so a smaller payload keeps the large buffer.
  StagingBuffer b;
  b.Reserve(1);
  const std::size_t first = b.Capacity();
  EXPECT_GE(first, 1 + kStagingGrowth);
  b.Reserve(first);  // fits: unchanged
  EXPECT_EQ(b.Capacity(), first);
  b.Reserve(first + 1);
  EXPECT_GE(b.Capacity(), first + 1 + kStagingGrowth);
  const std::size_t grown = b.Capacity();
  b.Reserve(10);
  EXPECT_EQ(b.Capacity(), grown);
}

// ---- The scrolling window ----

class OnlineScroll : public testing::TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    MonitoringOn.store(-1);
    PlaybackStopped.store(0);
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = true;
    // 1000 pixels at 10 ms each make the 10000 ms window that the tests expect between ViewStart
    // and ViewEnd.
    PlotWidth = 1000;
    TimeBase = 10;
    GridTimeStep = 2000;
    FirstTickOffset = 0;
    LastScrollStart = 0;
  }
  void TearDown() override {
    MonitoringOn.store(0);
    PlaybackStopped.store(-1);
    SharedMemoryLive.store(false);
    SetOnlineClock(nullptr);
    {
      MutexLock lock(WorkspaceMutex);
      TimeStampedMode = false;
    }
    TrendWorkspace::TearDown();
  }
};

TEST_F(OnlineScroll, WindowEndsAtNowOrAtTheNewestSample) {
  struct Case {
    const char* what;
    bool live;
    double dataEndMs;  // relative to now
    double clockOffsetMs;
    double endMs;      // expected ViewEnd relative to now
  };
  // With live shared memory the view ends 100 ms before now if the newest sample is close to that
  // point (-150 gives -100), and otherwise at the newest sample itself (-300 and 100 stay as they
  // are). Without it the newest sample plays no part: the end is now - 2000 ms plus the clock
  // offset, so 5000 gives 3000.
  for (const Case& c : {Case{"live, close to now", true, -150, 0, -100},
                        Case{"live, 200 ms behind", true, -300, 0, -300},
                        Case{"live, ahead", true, 100, 0, 100},
                        Case{"subscriber road", false, -10000, 0, -2000},
                        Case{"subscriber road, server 5 s ahead", false, 0, 5000, 3000}}) {
    SharedMemoryLive.store(c.live);
    MutexLock lock(WorkspaceMutex);
    DataEnd = kT0 + c.dataEndMs / kDay;
    ClockOffset = c.clockOffsetMs / kDay;
    ASSERT_TRUE(MoveOnlineWindow(kT0)) << c.what;
    EXPECT_NEAR((ViewEnd - kT0) * kDay, c.endMs, 0.01) << c.what;
    EXPECT_NEAR((ViewEnd - ViewStart) * kDay, 10000, 0.01) << c.what;
  }
}

TEST_F(OnlineScroll, NothingMovesUnlessMonitoringScrolls) {
  struct Case {
    bool stamped;
    int32_t monitoring;
    int32_t stopped;
  };
  // Each case breaks one of the three conditions for scrolling: time stamps in use, monitoring on
  // (-1) and playback not stopped (0).
  for (const Case& c : {Case{false, -1, 0}, Case{true, 0, 0}, Case{true, -1, -1}}) {
    MonitoringOn.store(c.monitoring);
    PlaybackStopped.store(c.stopped);
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = c.stamped;
    ViewEnd = 42;
    EXPECT_FALSE(MoveOnlineWindow(kT0));
    EXPECT_EQ(ViewEnd, 42);
  }
}

TEST_F(OnlineScroll, GridOffsetStaysWithinOneStep) {
  SharedMemoryLive.store(true);
  MutexLock lock(WorkspaceMutex);
  // The offset is carried from tick to tick, so it has to be wrapped by the grid step again and
  // again; without that, 30 s of scrolling would run far past the step of 2000 ms.
  for (int tick = 0; tick <= 600; ++tick) {  // 30 s of 50-ms ticks
    const TDateTime now = kT0 + tick * 50 / kDay;
    DataEnd = now - 100 / kDay;
    ASSERT_TRUE(MoveOnlineWindow(now));
    ASSERT_GT(FirstTickOffset, -GridTimeStep) << tick;
    ASSERT_LE(FirstTickOffset, GridTimeStep) << tick;
  }
  EXPECT_EQ(LastScrollStart, ViewStart);
  // A jump beyond 20 s starts the offset again.
  FirstTickOffset = 100;
  // The window itself moves on only about 1 ms here. The jump is made by setting the remembered
  // start back 25 s, which is past the limit, so the offset of 100 is dropped instead of carried
  // on.
  LastScrollStart = ViewStart - 25000 / kDay;
  ASSERT_TRUE(MoveOnlineWindow(kT0 + 30000 / kDay + 1 / kDay));
  EXPECT_EQ(FirstTickOffset, 0);
}

TEST_F(OnlineScroll, ClockOffsetFromTheSnapshotFile) {
  const auto dir = testing_support::MakeTempDir("zym_online_nls_");
  SetOnlineClock([] { return kT0; });
  const auto write = [&](std::vector<uint8_t> bytes) {
    std::ofstream((dir / "zizi.nls").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  // The file begins with a raw 8-byte double, the server's time in days.
  const auto bytesOf = [](double t) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &t, 8);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    double offsetMs;  // expected; the offset starts at 1234 ms
  };
  std::vector<uint8_t> longer = bytesOf(kT0 + 5000 / kDay);
  longer.resize(20, 0xAB);
  // The offset is the file's time minus the fixed clock, here 5000 ms. Only the first 8 bytes
  // count, so a longer file works as well. Too few bytes, NaN or infinity leave the old 1234 ms in
  // place; a NaN let through would spoil each view bound computed from it.
  for (const Case& c : {Case{"5 s ahead", bytesOf(kT0 + 5000 / kDay), 5000}, Case{"longer file", longer, 5000},
                        Case{"short", {1, 2, 3}, 1234},
                        Case{"not finite", bytesOf(std::numeric_limits<double>::quiet_NaN()), 1234},
                        Case{"infinite", bytesOf(std::numeric_limits<double>::infinity()), 1234}}) {
    write(c.file);
    {
      MutexLock lock(WorkspaceMutex);
      ClockOffset = 1234 / kDay;
    }
    ReadClockOffset(dir.string());
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR(ClockOffset * kDay, c.offsetMs, 0.01) << c.what;
  }
  std::filesystem::remove(dir / "zizi.nls");
  ReadClockOffset(dir.string());  // missing: unchanged
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR(ClockOffset * kDay, 1234, 0.01);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(OnlineScroll, PrepareOnlineTablesResets) {
  MutexLock lock(WorkspaceMutex);
  ClockOffset = 3;
  DisplaySignals[5].FullMax = 9;
  DisplaySignals[5].FullMin = -9;
  DisplaySignals[5].Count = 9;
  PlaybackStopped.store(-1);
  // The range goes back to its start marks and the count to 0, so values of an earlier session
  // cannot widen the new one. A paused view is set running again, and the view start is parked in
  // 2099.
  PrepareOnlineTables();
  EXPECT_EQ(ClockOffset, 0);
  EXPECT_EQ(DisplaySignals[5].FullMax, kNoFullMax);
  EXPECT_EQ(DisplaySignals[5].FullMin, kNoFullMin);
  EXPECT_EQ(DisplaySignals[5].Count, 0);
  EXPECT_EQ(ViewStart, EncodeTDateTime(2099, 1, 1, 1, 1, 1, 111));
  EXPECT_EQ(PlaybackStopped.load(), 0);
  EXPECT_EQ(MsPerPixelView, TimeBase);
}

}  // namespace
}  // namespace zym

// The refresh pass without widgets: each kind's rule, the order and the
// binding table, and the hand-over of results while the feeds run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "client/meters/meter_refresh.h"
#include "client/meters/tracking_refresh.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"
#include "support/connection_config.h"

namespace zym {
namespace {

MeterBinding Bound(int list) {
  MeterBinding b;
  b.List = list;
  b.Kind = MeterListKind(list);
  b.Color = 0x111111;
  b.TrueColor = 0x00FF00;
  b.FalseColor = 0xE0E0E0;
  return b;
}

TEST(MeterRule, EachKindShowsItsValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  MeterBinding c = Bound(RectangleC);
  c.Values = {1, 2, 2, 9, 9, 9, 9};
  c.Strings = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"};
  MeterBinding radio8 = Bound(RadioButtonA);
  radio8.ItemCount = 8;
  MeterBinding radio4 = Bound(RadioButtonA);
  radio4.ItemCount = 4;
  struct Case {
    const char* name;
    MeterBinding object;
    float v;
    std::string t;
    MeterResult expect;  // List/Slot/Kind not compared
  };
  auto text = [](std::string s) { MeterResult r; r.HasText = true; r.Text = std::move(s); return r; };
  auto color = [](uint32_t x) { MeterResult r; r.HasColor = true; r.Color = x; r.State = x == 0x00FF00; return r; };
  auto state = [](bool on) { MeterResult r; r.State = on; return r; };
  auto item = [](int i) { MeterResult r; r.ItemIndex = i; return r; };
  MeterResult edit = text("12.30");
  edit.HasColor = true;
  edit.Color = 0x111111;
  MeterResult editEmpty = text("");
  editEmpty.HasColor = true;
  editEmpty.Color = 0x111111;
  const std::vector<Case> cases = {
      {"EditA keeps its Color", Bound(EditA), 12.3f, "12.30", edit},
      {"EditA undecodable", Bound(EditA), 0, "", editEmpty},
      {"RectangleA 0.5", Bound(RectangleA), 0.5f, "", color(0x00FF00)},
      {"RectangleA 0", Bound(RectangleA), 0, "", color(0xE0E0E0)},
      {"RectangleA -3", Bound(RectangleA), -3, "", color(0xE0E0E0)},
      {"RectangleB NaN", Bound(RectangleB), nan, "", color(0xE0E0E0)},
      {"RectangleC 2: the first equal", c, 2, "", text("s2")},
      {"RectangleC 2.5: String8", c, 2.5f, "", text("s8")},
      {"RectangleC undecodable: String8 unless a value is 0", c, 0, "", text("s8")},
      {"ShapeA on", Bound(ShapeA), 1, "", color(0x00FF00)},
      {"ButtonA True", Bound(ButtonA), 1, "True", color(0x00FF00)},
      {"ButtonA False", Bound(ButtonA), 0, "False", color(0xE0E0E0)},
      {"CheckBoxA", Bound(CheckBoxA), 0.1f, "", state(true)},
      {"CheckBoxA undecodable", Bound(CheckBoxA), 0, "", state(false)},
      {"LineA", Bound(LineA), 2, "", state(true)},
      {"LineA -1", Bound(LineA), -1, "", state(false)},
      {"LabeledEditA", Bound(LabeledEditA), 7, "7.0", text("7.0")},
      {"radio of 8 at 9.7", radio8, 9.7f, "", item(1)},
      {"radio of 8 at -1.5", radio8, -1.5f, "", item(-1)},
      {"radio of 8 at -9", radio8, -9, "", item(-1)},
      {"radio of 8 at -10", radio8, -10, "", item(-1)},
      {"radio of 4 at 7", radio4, 7, "", item(3)},
      {"radio of 8 undecodable", radio8, 0, "", item(0)},
      {"radio NaN", radio8, nan, "", item(0)},
      {"radio +inf", radio8, inf, "", item(7)},
      {"radio -inf: the lowest whole number, remainder 0", radio8, -inf, "", item(0)},
      {"radio 3e9", radio8, 3e9f, "", item(0)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const MeterResult r = ApplyMeterRule(k.object, k.v, k.t);
    EXPECT_EQ(r.HasText, k.expect.HasText);
    EXPECT_EQ(r.Text, k.expect.Text);
    EXPECT_EQ(r.HasColor, k.expect.HasColor);
    if (k.expect.HasColor) {
      EXPECT_EQ(r.Color, k.expect.Color);
    }
    EXPECT_EQ(r.State, k.expect.State);
    EXPECT_EQ(r.ItemIndex, k.expect.ItemIndex);
  }
  MeterBinding zero = c;
  zero.Values = {};
  EXPECT_EQ(ApplyMeterRule(zero, 0, "").Text, "s1");  // all seven 0: String1 for an undecodable signal
}

// A screen of one connection: a REAL (2 decimals) and a BIT.
class PassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TConnection con;
    con.Port = 5;
    con.Kind = 1;
    con.CH = 2;
    con.ValueFrameLen = 14 + 5;
    TVar real;
    real.TypeCode = 5;
    real.Gain = 1;
    TVar bit;
    bit.TypeCode = 9;
    bit.IsBit = 1;
    bit.ValuePos = 4;
    bit.Len = 1;
    con.Vars = {TVar{}, real, bit};
    config_ = config_test::UseConnections({con});
    layout_ = ComputeMeterFrameLayout(config_);
    buffer_.assign(8 + 19 + 4, 0);
    const float v = 12.3f;
    std::memcpy(buffer_.data() + 8 + 14, &v, 4);
    buffer_[8 + 14 + 4] = 1;
  }
  void Add(int list, int slot, int16_t channel, uint8_t dec = 2) {
    MeterObject o = DefaultMeter(MeterListKind(list));
    o.ConnectionNo = 1;
    o.Channel = channel;
    o.dec = dec;
    model_.Place(list, slot, o);
  }
  config_test::ScopedConnectionConfig scoped_;
  ConnectionConfigPtr config_;
  MeterFrameLayoutPtr layout_;
  std::vector<uint8_t> buffer_;
  MeterModel model_;
};

TEST_F(PassTest, ObjectsInRefreshOrderEmptySlotsPassedOver) {
  Add(LineA, 0, 2);
  Add(EditA, 2, 1);  // slots 0 and 1 stay empty
  Add(ButtonA, 0, 2);
  Add(ShapeA, 0, 2);
  Add(LabeledEditA, 0, 1);
  Add(RectangleA, 0, 3);  // a channel the connection lacks
  const MeterBindingsPtr b = BuildMeterBindings(model_);
  EXPECT_EQ(b->Generation, model_.Generation());
  const MeterResults r = RunMeterRefreshPass(*b, buffer_, *layout_);
  std::vector<int> order;
  for (const MeterResult& m : r.Items) order.push_back(m.List);
  EXPECT_EQ(order, (std::vector<int>{LabeledEditA, ShapeA, RectangleA, EditA, ButtonA, LineA}));
  EXPECT_EQ(r.Items[0].Text, "12.30");
  EXPECT_EQ(r.Items[1].Color, DefaultMeter(kKindShapeA).TrueColor);
  EXPECT_EQ(r.Items[2].Color, DefaultMeter(kKindRectangleA).FalseColor);  // undecodable
  EXPECT_EQ(r.Items[3].Slot, 2);
  EXPECT_EQ(r.Items[3].Text, "12.30");
  EXPECT_EQ(r.Items[4].Color, DefaultMeter(kKindButtonA).TrueColor);
  EXPECT_TRUE(r.Items[5].State);
}

// Objects of a connection whose frame carries no value: a text meter shows
// an empty text, every other kind is left as it stands (no result); the
// objects of other connections show their values as ever.
TEST_F(PassTest, ObjectsOfAConnectionWithoutAValueShowNone) {
  Add(LineA, 0, 2);
  Add(EditA, 0, 1);
  Add(ButtonA, 0, 2);
  Add(ShapeA, 0, 2);
  Add(LabeledEditA, 0, 1);
  Add(RectangleA, 0, 2);
  Add(RectangleC, 0, 1);
  Add(CheckBoxA, 0, 2);
  Add(RadioButtonA, 0, 1);
  const MeterRefreshPlan plan = PlanMeterRefresh(BuildMeterBindings(model_), layout_);
  struct Case {
    const char* what;
    std::vector<uint8_t> noValue;  // by connection index
    std::vector<int> lists;        // the results, in refresh order
    bool valuesShown;
  };
  const Case cases[] = {
      {"values", {}, {LabeledEditA, ShapeA, RectangleA, RectangleC, EditA, ButtonA, CheckBoxA, RadioButtonA, LineA}, true},
      {"another connection without a value", {0, 0, 1},
       {LabeledEditA, ShapeA, RectangleA, RectangleC, EditA, ButtonA, CheckBoxA, RadioButtonA, LineA}, true},
      {"its connection without a value", {0, 1}, {LabeledEditA, RectangleC, EditA}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MeterResults r = RunMeterRefreshPass(plan, buffer_, c.noValue);
    std::vector<int> lists;
    for (const MeterResult& m : r.Items) {
      lists.push_back(m.List);
      if (m.HasText && m.List != RectangleC) {
        EXPECT_EQ(m.Text, c.valuesShown ? "12.30" : "") << m.List;
      }
      if (m.List == RectangleC && !c.valuesShown) {
        EXPECT_EQ(m.Text, "") << "not its text for no match";
      }
    }
    EXPECT_EQ(lists, c.lists);
  }
}

TEST_F(PassTest, AtMostOneResultListWaitsAndTheNewestWins) {
  SnapshotBuffer buffer;
  MetersFeed feed(buffer);
  feed.SetLayout(layout_);
  buffer.ReplaceWithFile(buffer_);
  MeterRefresher refresher(feed);
  int posts = 0;
  refresher.SetResultPoster([&] { ++posts; });
  refresher.Pass();  // no bindings yet: nothing
  EXPECT_EQ(posts, 0);
  Add(EditA, 0, 1);
  refresher.PublishBindings(BuildMeterBindings(model_));
  refresher.Pass();
  const float v = 4.5f;
  std::vector<uint8_t> next = buffer_;
  std::memcpy(next.data() + 8 + 14, &v, 4);
  buffer.ReplaceWithFile(next);
  refresher.Pass();
  EXPECT_EQ(posts, 1);
  const MeterResultsPtr r = refresher.TakeResults();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Items.at(0).Text, "4.50");
  EXPECT_FALSE(refresher.TakeResults());
  refresher.Pass();
  EXPECT_EQ(posts, 2);
}

// The tracking step runs in every pass on the decoded buffer and carries its
// picture in the results; a newly published layout replaces the pass.
TEST_F(PassTest, TrackingStepDrawsFromTheBufferAndFollowsTheLayout) {
  SnapshotBuffer buffer;
  MetersFeed feed(buffer);
  feed.SetLayout(layout_);
  buffer.ReplaceWithFile(buffer_);
  MeterRefresher refresher(feed);
  TrackingRefreshStep step;
  refresher.SetPassStep(step.AsPassStep());
  Add(EditA, 0, 1);
  refresher.PublishBindings(BuildMeterBindings(model_));
  refresher.Pass();  // no tracking layout yet: no picture
  MeterResultsPtr r = refresher.TakeResults();
  ASSERT_TRUE(r);
  EXPECT_EQ(TrackingPictureOf(*r), nullptr);

  TZoneTrace z;
  z.Kind = kKindRMTraceB;
  z.ZoneNum = 1;
  ResizeZoneLists(z);
  z.TraceIdConnectionNo = {1};
  z.TraceIdChannel = {1};  // the REAL 12.3
  z.ZoneName = {"R1"};
  TrackingLayout layout;
  layout.Generation = 7;
  layout.ZoneTracesB = {z};
  step.Publish(layout);
  refresher.Pass();
  r = refresher.TakeResults();
  ASSERT_TRUE(r);
  const TrackingPicture* p = TrackingPictureOf(*r);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Generation, 7u);
  ASSERT_GE(p->Items.size(), 2u);
  EXPECT_EQ(p->Items[1].text, "12");  // trunc of the decoded trace id

  layout.Generation = 8;
  layout.ZoneTracesB.clear();
  step.Publish(layout);
  refresher.Pass();
  r = refresher.TakeResults();
  ASSERT_TRUE(r && TrackingPictureOf(*r));
  EXPECT_EQ(TrackingPictureOf(*r)->Generation, 8u);
  EXPECT_TRUE(TrackingPictureOf(*r)->Items.empty());
}

// A layout published again after a designer change (same epoch) goes on with
// the pass the step has: the FM zone keeps the trace id it took at its edge.
// A layout of a new epoch (a load) starts a fresh pass, which sees the edge
// again.
TEST_F(PassTest, TrackingStepKeepsItsPassUntilALoad) {
  SnapshotBuffer buffer;
  MetersFeed feed(buffer);
  feed.SetLayout(layout_);
  buffer.ReplaceWithFile(buffer_);
  MeterRefresher refresher(feed);
  TrackingRefreshStep step;
  refresher.SetPassStep(step.AsPassStep());
  refresher.PublishBindings(BuildMeterBindings(model_));
  TTraceShape s;
  s.Family = TraceFamily::FM;
  for (TZymVar* v : {&s.Main, &s.TraceIdBinding, &s.LRBinding}) {
    v->ConnectionNo = 1;
    v->Channel = 1;  // the REAL: LR high, trace id its whole part
  }
  TrackingLayout layout;
  layout.Shapes[2].List = FMTraceShapeA;
  layout.Shapes[2].Slots = {s};
  const auto traceIdShown = [&] {
    refresher.Pass();
    const MeterResultsPtr r = refresher.TakeResults();
    const TrackingPicture* p = r ? TrackingPictureOf(*r) : nullptr;
    return p && p->A.Shapes.size() == 1 ? p->A.Shapes[0].Texts[0] : std::string("none");
  };
  step.Publish(layout);
  EXPECT_EQ(traceIdShown(), "12");
  std::vector<uint8_t> next = buffer_;
  const float v = 4.5f;
  std::memcpy(next.data() + 8 + 14, &v, 4);
  buffer.ReplaceWithFile(next);
  for (const int32_t top : {0, 5}) {  // the same objects, then shifted down
    layout.Generation += 1;
    layout.Shapes[2].Slots[0]->Top = top;
    step.Publish(layout);
    EXPECT_EQ(traceIdShown(), "12") << top;
  }
  layout.Epoch += 1;
  step.Publish(layout);
  EXPECT_EQ(traceIdShown(), "4");
}

// RMTraceShapeA shows its signals' own texts as decoded from the buffer:
// head, tail and speed with 2 decimals, the trace id with none.
TEST_F(PassTest, TrackingStepDecodesTheShapeTexts) {
  SnapshotBuffer buffer;
  MetersFeed feed(buffer);
  feed.SetLayout(layout_);
  buffer.ReplaceWithFile(buffer_);
  MeterRefresher refresher(feed);
  TrackingRefreshStep step;
  refresher.SetPassStep(step.AsPassStep());
  refresher.PublishBindings(BuildMeterBindings(model_));
  TTraceShape s;
  for (TZymVar* v : {&s.Main, &s.TraceIdBinding, &s.SpeedBinding}) {
    v->ConnectionNo = 1;
    v->Channel = 1;  // the REAL 12.3
    v->Decimals = 5;  // the shape's own decimals do not count
  }
  s.ZoneName = "R1";
  TrackingLayout layout;
  layout.Shapes[0].List = RMTraceShapeA;
  layout.Shapes[0].Slots = {s};
  step.Publish(layout);
  refresher.Pass();
  const MeterResultsPtr r = refresher.TakeResults();
  ASSERT_TRUE(r && TrackingPictureOf(*r));
  const TrackingPicture& p = *TrackingPictureOf(*r);
  ASSERT_EQ(p.A.Shapes.size(), 1u);
  // The unbound tail reads nothing: no text, position 0.
  EXPECT_EQ(p.A.Shapes[0].Texts, (std::vector<std::string>{"R1", "12", "", "12.30", "12.30", "", "12.30"}));
}

// The feeds and the refresh thread run while a thread in the window's role
// sends messages, reloads the screen, publishes bindings and applies results.
TEST_F(PassTest, ConcurrentFeedRefreshApplyAndReload) {
  // A ring name of this process's own (CTest runs several at once).
  const char* prefix = std::getenv("ZYM_SHM_PREFIX");
  setenv("ZYM_SHM_PREFIX", (std::string(prefix ? prefix : "") + "pass" + std::to_string(getpid()) + "_").c_str(), 1);
  SnapshotBuffer buffer;
  MetersFeed feed(buffer);
  feed.SetLayout(layout_);
  MeterRefresher refresher(feed);
  std::atomic<int> posted{0};
  refresher.SetResultPoster([&] { posted.fetch_add(1); });
  std::atomic<int64_t> now{0};
  MeterFeedHooks hooks;
  hooks.NewestRingIndex = [] { return 0; };
  hooks.NowMs = [&] { return now.load(); };
  hooks.SleepMs = [&](int ms) {
    now.fetch_add(ms);
    std::this_thread::yield();
  };
  hooks.Refresh = [&] { refresher.Pass(); };
  feed.SetHooks(hooks);
  feed.SetSnapshotFolders("", "");
  feed.Start();
  int applied = 0;
  for (int round = 0; round < 200 && (applied < 20 || refresher.Passes() < 20); ++round) {
    model_.Reset();
    Add(EditA, 0, 1);
    Add(CheckBoxA, round % 3, 2);
    refresher.PublishBindings(BuildMeterBindings(model_));
    feed.OnScreenDataMessage(1);  // no ring: copies nothing
    buffer.ReplaceWithFile(buffer_);
    if (const MeterResultsPtr r = refresher.TakeResults()) {
      if (r->Generation == model_.Generation()) ++applied;
    }
    std::this_thread::yield();
  }
  while (refresher.Passes() < 20) std::this_thread::yield();
  EXPECT_FALSE(feed.RequestClose() && feed.Running());
  feed.Close();
  EXPECT_FALSE(feed.Running());
  EXPECT_GE(posted.load(), 1);
  // The message opened (and made) the ring of port 5 as a reader.
  CloseAllMaps();
  platform::RemoveSharedMemory(RingMapName(5));
}

}  // namespace
}  // namespace zym

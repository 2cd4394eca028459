// The strip tracking of a meters screen fed from the rings as gatherd writes
// them: frames it marks as carrying no value (its zeros before a
// connection's first datagram) give the tracking nothing, frame by frame,
// through the feed, the refresh pass and its tracking step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/meters/meter_feed.h"
#include "client/meters/meter_model.h"
#include "client/meters/meter_refresh.h"
#include "client/meters/tracking_refresh.h"
#include "support/ring_writer.h"

namespace zym {
namespace tracking_marks {  // named: its helpers meet the meter feed's in a unity batch

using testing_support::TestRingWriter;
constexpr int32_t kFrames = 10;

// CTest runs the tests in processes of their own, several at once: each
// process gets rings of its own.
void OwnSharedMemoryNames() {
  static const bool once = [] {
    const char* p = std::getenv("ZYM_SHM_PREFIX");
    setenv("ZYM_SHM_PREFIX", (std::string(p ? p : "") + "tracking" + std::to_string(getpid()) + "_").c_str(), 1);
    return true;
  }();
  (void)once;
}

// A connection of `reals` REAL signals, 4 bytes each from the body's start.
TConnection Connection(int32_t port, int reals) {
  TConnection con;
  con.Port = port;
  con.Kind = 1;
  con.CH = static_cast<int16_t>(reals);
  con.ValueFrameLen = static_cast<uint16_t>(14 + 4 * reals);
  con.Vars.resize(static_cast<std::size_t>(reals) + 1);
  for (int j = 1; j <= reals; ++j) {
    TVar& v = con.Vars[static_cast<std::size_t>(j)];
    v.TypeCode = 5;
    v.Gain = 1;
    v.ValuePos = static_cast<int16_t>(4 * (j - 1));
  }
  return con;
}

TZymVar On(int16_t connection, int16_t channel) {
  TZymVar v;
  v.ConnectionNo = connection;
  v.Channel = channel;
  return v;
}

// The line (port 5): head, tail, speed and trace id of the strip in its
// zone, channels 1 to 4; the coil-id pair's connection (port 6): the trace
// id at 1 and the coil id's halves at 2 and 3. An RMTraceShapeA and an
// RMTraceB zone over the same signals, the pair looked up by both.
class TrackingMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    OwnSharedMemoryNames();
    ConnectionConfig c;
    c.FramesPerMap = kFrames;
    c.Connections.push_back(Connection(5, 4));
    c.Connections.push_back(Connection(6, 3));
    c.ConnectionCount = 2;
    PublishConnectionConfig(std::move(c));
    writer_ = std::make_unique<TestRingWriter>(WriterMarks::Made);
    ASSERT_TRUE(writer_->ok());
    feed_ = std::make_unique<MetersFeed>(buffer_);
    feed_->SetLayout(ComputeMeterFrameLayout(CurrentConnectionConfig()));
    refresher_ = std::make_unique<MeterRefresher>(*feed_);
    refresher_->SetPassStep(step_.AsPassStep());
    refresher_->PublishBindings(BuildMeterBindings(model_));

    TTraceShape s;
    s.Family = TraceFamily::RM;
    s.ZoneName = "R1";
    s.Main = On(1, 1);
    s.TailPosBinding = On(1, 2);
    s.SpeedBinding = On(1, 3);
    s.TraceIdBinding = On(1, 4);
    s.WholeLeft = 100;
    s.WholeRight = 300;
    s.PixelsPerUnit = 2;
    s.TrueColor = 0xFF;
    model_.PlaceTraceShape(RMTraceShapeA, 0, s);
    TZoneTrace z;
    z.Kind = kKindRMTraceB;
    z.ZoneNum = 1;
    ResizeZoneLists(z);
    z.ZoneWidth = {50};
    z.TraceIdConnectionNo = {1};
    z.TraceIdChannel = {4};
    z.SpeedConnectionNo = {1};
    z.SpeedChannel = {3};
    z.ThirdConnectionNo = {1};
    z.ThirdChannel = {1};
    z.FourthConnectionNo = {1};
    z.FourthChannel = {2};
    z.ZoneName = {"Z1"};
    z.WholeLeft = 100;
    z.PixelsPerUnit = 2;
    model_.PlaceZoneTrace(RMTraceB, 0, z);
    TTraceIdCoilId pair;
    pair.TraceIdPort = {6};
    pair.TraceIdConnectionNo = {2};
    pair.TraceIdChannel = pair.TraceIdChannelChecked = {1};
    pair.CoilIdPort = {6};
    pair.CoilIdConnectionNo = {2};
    pair.CoilIdHighChannel = pair.CoilIdHighChannelChecked = {2};
    pair.CoilIdLowChannel = pair.CoilIdLowChannelChecked = {3};
    model_.ResizeCoilIdRecords(1);
    model_.SetCoilIdRecord(0, pair);
    step_.Publish(TakeTrackingLayout(model_, true));
  }
  void TearDown() override {
    refresher_.reset();
    feed_.reset();
    writer_.reset();
    PublishConnectionConfig(ConnectionConfig{});
  }

  // Connection c's frame in `slot`: its values (0 when none is given) at
  // `time`, marked as gatherd marks a frame without a value where `marked`.
  static void Frame(int16_t c, int32_t slot, double time, std::vector<float> values, bool marked) {
    const int32_t port = c == 1 ? 5 : 6;
    const std::size_t reals = c == 1 ? 4 : 3;
    values.resize(reals, 0.0f);
    std::vector<uint8_t> f = TestRingWriter::ValueFrame(port, time, 14 + 4 * reals);
    std::memcpy(f.data() + 14, values.data(), 4 * reals);
    ASSERT_EQ(TestRingWriter::WriteAt(c, slot, f), slot);
    TestRingWriter::Mark(c, slot, time, marked);
  }
  // The live-data message of `slot`, one refresh pass, and what its
  // tracking picture holds: RMTraceShapeA's texts, then the zone's texts.
  struct Shown {
    std::vector<std::string> shape, zone;
  };
  Shown PassAt(int32_t slot) {
    feed_->OnLiveDataMessage(static_cast<uint32_t>(slot));
    refresher_->Pass();
    Shown out;
    const MeterResultsPtr r = refresher_->TakeResults();
    const TrackingPicture* p = r ? TrackingPictureOf(*r) : nullptr;
    if (!p) return out;
    if (!p->A.Shapes.empty()) out.shape = p->A.Shapes[0].Texts;
    for (const SurfaceItem& it : p->Items)
      if (it.kind == SurfaceItem::Text) out.zone.push_back(it.text);
    return out;
  }

  std::unique_ptr<TestRingWriter> writer_;
  SnapshotBuffer buffer_;
  std::unique_ptr<MetersFeed> feed_;
  std::unique_ptr<MeterRefresher> refresher_;
  TrackingRefreshStep step_;
  MeterModel model_;
};

TEST_F(TrackingMarks, FramesWithoutAValueGiveTheTrackingNothing) {
  const double t0 = 45000.25, ms = 1 / 86400000.0;
  struct Step {
    const char* what;
    bool lineMarked, pairMarked;
    std::vector<float> line, pair;  // the frames' values
    std::vector<std::string> shape;  // RMTraceShapeA: name, id, coil, speed, head, tail, length
    std::vector<std::string> zone;   // the zone: name, id, coil, speed, head, tail, length, name
  };
  // The strip: head 25, tail 15, speed 1.25, trace id 7; the pair: id 7 and
  // the coil id 0x1234 in its low half.
  const std::vector<float> strip = {25, 15, 1.25f, 7}, coil = {7, 0, 4660};
  const std::vector<Step> steps = {
      {"both rings' zeros before the first datagram", true, true, {}, {},
       {"R1", "", "", "", "", "", ""}, {"Z1", "", "", "", "", "", "", "Z1"}},
      {"the line's first datagram", false, true, strip, {},
       {"R1", "7", "", "1.25", "25.00", "15.00", "10.00"}, {"Z1", "7", "", "1.25", "25.00", "15.00", "10.00", "Z1"}},
      {"the pair's first datagram", false, false, strip, coil,
       {"R1", "7", "123400", "1.25", "25.00", "15.00", "10.00"},
       {"Z1", "7", "123400", "1.25", "25.00", "15.00", "10.00", "Z1"}},
      {"a frame of the line without a value again", true, false, {}, coil,
       {"R1", "", "123400", "", "", "", "10.00"}, {"Z1", "", "", "", "", "", "", "Z1"}},
  };
  int32_t slot = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const double t = t0 + slot * 10 * ms;
    Frame(1, slot, t, s.line, s.lineMarked);
    Frame(2, slot, t, s.pair, s.pairMarked);
    const Shown shown = PassAt(slot);
    EXPECT_EQ(shown.shape, s.shape);
    EXPECT_EQ(shown.zone, s.zone);
    ++slot;
  }
}

}  // namespace tracking_marks
}  // namespace zym

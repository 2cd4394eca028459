// The tracking shapes' live state over successive refreshes, the trace
// labels' summaries and latches, the circle pens and EllipseA's outline.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "client/meters/tracking_shapes.h"
#include "tests/meters/trace_shape_channels.h"

namespace zym {
namespace {

// Checks how the tracking shapes turn signal values into strip positions, trace ids, label texts
// and drawn items. Signals plays the signal source: a map from connection and channel to a value,
// read through the callback handed to RefreshTraceShapes. The live vector belongs to the test and
// carries each slot's state from one refresh to the next, so edges and held ids show only over
// repeated calls with the same vector. The later tests skip the refresh and pass hand-made states
// straight to the summary, latch, drawing and outline functions.
struct Signals {
  std::map<std::pair<int, int>, double> values;
  TrackingReader Reader() const {
    TrackingReader r;
    // Captures this, so the reader sees later changes to the map and must not outlive its Signals.
    // A channel that a test leaves out reads as 0.
    r.Value = [this](int16_t con, int32_t ch) {
      const auto it = values.find({con, ch});
      return it == values.end() ? 0.0 : it->second;
    };
    return r;
  }
};

// Shape n of a family, its channels bound as BindShapeChannels binds them.
TTraceShape Shape(TraceFamily family, int n, float zoneLeft, float zoneLen) {
  TTraceShape s;
  s.Family = family;
  // The tests count on connection 1 and ten channels a slot: the trace id is at channel 2 for slot
  // 0 and at 22 for slot 2.
  meters_test::BindShapeChannels(s, n);
  s.ZoneLeftPos = zoneLeft;
  s.ZoneLen = zoneLen;
  s.WholeLeft = 100;
  s.WholeRight = 300;
  s.PixelsPerUnit = 2;
  return s;
}

TEST(TrackingShapes, RMShapeIsCutAtWholeRightAndKeepsItsTraceId) {
  std::vector<std::optional<TTraceShape>> shapes = {Shape(TraceFamily::RM, 0, 0, 50)};
  std::vector<TraceShapeLive> live;
  Signals sig;
  sig.values = {{{1, 1}, 120}, {{1, 4}, 40}, {{1, 2}, 9}};  // head 120, tail 40
  RefreshTraceShapes(shapes, live, sig.Reader(), {});
  EXPECT_EQ(live[0].TraceId, 9);
  // A strip from 40 to 120 would cover pixels 100 + 2 * 40 = 180 to 340; the cut at 300 leaves 120
  // of them.
  const ShapeSpan span = RMShapeSpan(*shapes[0], live[0]);
  EXPECT_EQ(span.Left, 180);
  EXPECT_EQ(span.Width, 120);  // 160 would pass WholeRight 300
  // A negative length and a start past the right edge (100 + 2 * 500 = 1100) both have to give
  // width 0, not a negative one.
  TraceShapeLive backwards;
  backwards.TailPos = 50;
  backwards.StripLen = -10;
  EXPECT_EQ(RMShapeSpan(*shapes[0], backwards).Width, 0);
  backwards.TailPos = 500;  // beyond WholeRight
  backwards.StripLen = 10;
  EXPECT_EQ(RMShapeSpan(*shapes[0], backwards).Width, 0);
  // The strip stays while the trace-id signal drops below 1: the id stays.
  sig.values[{1, 2}] = 0.5;
  RefreshTraceShapes(shapes, live, sig.Reader(), {});
  EXPECT_EQ(live[0].TraceId, 9);
  // The strip left: the signal's value is taken again.
  sig.values[{1, 1}] = 40;
  // Head and tail are both 40 now, so there is no strip to hold the id, and 0.5 is cut to 0.
  RefreshTraceShapes(shapes, live, sig.Reader(), {});
  EXPECT_EQ(live[0].TraceId, 0);
}

TEST(TrackingShapes, FMSlotsHandTheTraceIdOnAtRisingLR) {
  std::vector<std::optional<TTraceShape>> shapes = {Shape(TraceFamily::FM, 0, 0, 10), Shape(TraceFamily::FM, 1, 10, 10),
                                                    Shape(TraceFamily::FM, 2, 20, 10)};
  std::vector<TraceShapeLive> live;
  Signals sig;
  // Channel 4 rising to 1 is the edge at which slot 0 takes 77 from its channel 2. The 0.5 on
  // channel 1 puts the head at 5 in a zone 10 long.
  sig.values = {{{1, 2}, 77}, {{1, 1}, 0.5}, {{1, 4}, 1}};  // slot 0: LR rises
  RefreshTraceShapes(shapes, live, sig.Reader(), {});
  EXPECT_EQ(live[0].TraceId, 77);
  EXPECT_FLOAT_EQ(live[0].HeadPos, 5);
  EXPECT_FLOAT_EQ(live[0].TailPos, 0);
  EXPECT_EQ(live[1].TraceId, 0);
  EXPECT_FLOAT_EQ(live[1].HeadPos, 10);  // LR low: strip at the zone's end
  // The signal changes; slot 0 keeps its id (no new edge), slot 1's LR rises
  // and it takes slot 0's id, slot 2's own signal is not read.
  sig.values[{1, 2}] = 88;
  sig.values[{1, 14}] = 1;
  sig.values[{1, 22}] = 55;
  RefreshTraceShapes(shapes, live, sig.Reader(), {});
  EXPECT_EQ(live[0].TraceId, 77);
  EXPECT_EQ(live[1].TraceId, 77);
  EXPECT_EQ(live[2].TraceId, 0);
}

TEST(TrackingShapes, AShapeAfterAnEmptySlotReadsItsOwnSignal) {
  for (TraceFamily family : {TraceFamily::FM, TraceFamily::DC}) {
    // Slot 1 is missing, so slot 2 has no neighbour to take an id from and must use its own
    // channel 22.
    std::vector<std::optional<TTraceShape>> shapes = {Shape(family, 0, 0, 10), std::nullopt,
                                                      Shape(family, 2, 20, 10)};
    std::vector<TraceShapeLive> live;
    Signals sig;
    sig.values = {{{1, 22}, 31}, {{1, 24}, 1}, {{1, 21}, 4}};
    RefreshTraceShapes(shapes, live, sig.Reader(), {});
    RefreshTraceShapes(shapes, live, sig.Reader(), {});  // DC sees its strip one refresh late
    EXPECT_EQ(live[2].TraceId, 31) << static_cast<int>(family);
  }
}

TEST(TrackingShapes, DCTakesTheTraceIdAtTheSecondRefresh) {
  std::vector<std::optional<TTraceShape>> shapes = {Shape(TraceFamily::DC, 0, 0, 30)};
  std::vector<TraceShapeLive> live;
  Signals sig;
  sig.values = {{{1, 1}, 0}, {{1, 4}, 12}, {{1, 2}, 5}, {{1, 3}, 2}, {{1, 6}, 9}};
  RefreshTraceShapes(shapes, live, sig.Reader(), {});
  EXPECT_EQ(live[0].TraceId, 0);
  EXPECT_FLOAT_EQ(live[0].HeadPos, 30);
  EXPECT_FLOAT_EQ(live[0].TailPos, 12);
  EXPECT_FLOAT_EQ(live[0].StripLen, 18);
  EXPECT_FLOAT_EQ(live[0].Speed, 2);  // F7LR low: the strip-tail speed
  // The first refresh found the strip but left the id at 0; the second builds on the state kept in
  // live and takes 5 from channel 2.
  RefreshTraceShapes(shapes, live, sig.Reader(), {});
  EXPECT_EQ(live[0].TraceId, 5);
  EXPECT_FLOAT_EQ(live[0].EdgeState, 1);
}

// Makes live states without a refresh: slot n has id n + 1, and an occupied one a strip from 2 to
// 8. StripLen is not filled, so the 6 expected in a summary has to come from the positions.
std::vector<TraceShapeLive> Occupancy(std::vector<bool> occupied) {
  std::vector<TraceShapeLive> live(occupied.size());
  for (std::size_t n = 0; n < occupied.size(); ++n) {
    live[n].TraceId = static_cast<int32_t>(n + 1);
    live[n].HeadPos = occupied[n] ? 8 : 0;
    live[n].TailPos = occupied[n] ? 2 : 0;
  }
  return live;
}

TEST(TrackingShapes, SummariesOfOccupiedZones) {
  std::vector<std::optional<TTraceShape>> shapes;
  for (int n = 0; n < 6; ++n) shapes.push_back(Shape(TraceFamily::RM, n, 10.0f * n, 10));
  // RM over slots 1, 2, 4: three strips, summary 3 empty.
  const auto rm = SummariseRM(shapes, Occupancy({false, true, true, false, true, false}));
  EXPECT_EQ(rm[0].TraceId, 2);
  EXPECT_EQ(rm[1].TraceId, 3);
  EXPECT_EQ(rm[2].TraceId, 5);
  EXPECT_EQ(rm[3], StripSummary{});
  EXPECT_FLOAT_EQ(rm[2].StripLen, 6);
  // DC over slots 0, 1, 3: zones 0-1 and zone 3.
  const auto dc = SummariseRuns(shapes, Occupancy({true, true, false, true, false, true}));
  EXPECT_EQ(dc[0].FirstZone, 0);
  EXPECT_EQ(dc[0].LastZone, 1);
  // The run has the id of the zone its head is in, and its positions include the zone starts: head
  // 10 + 8 = 18, tail 0 + 2 = 2.
  EXPECT_EQ(dc[0].TraceId, 2);
  EXPECT_FLOAT_EQ(dc[0].HeadPos, 18);
  EXPECT_FLOAT_EQ(dc[0].TailPos, 2);
  EXPECT_EQ(dc[1].FirstZone, 3);
  EXPECT_EQ(dc[1].LastZone, 3);
  // Shapes after the first empty slot are not counted.
  shapes[1].reset();
  EXPECT_EQ(SummariseRM(shapes, Occupancy({true, true, true, true, true, true}))[1], StripSummary{});
}

// Update compares the signals with those of the step before, so the caller must copy s into prev
// after each call. S3 is at index 2 and S4 at index 3. The latch outlasts the fall of S3 in the
// second step, drops with S4 in the third, and is set again in the fifth although S4 is low.
TEST(TrackingShapes, LatchSetByS3ClearedByFallingS4) {
  TraceLatches latches;
  std::array<float, 8> prev{};
  const struct {
    float s3, s4;
    int latch;
  } steps[] = {{1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 1}};
  for (const auto& st : steps) {
    std::array<float, 8> s{};
    s[2] = st.s3;
    s[3] = st.s4;
    latches.Update(s, prev);
    EXPECT_EQ(latches.Latch3, st.latch) << st.s3 << " " << st.s4;
    EXPECT_EQ(latches.Latch7, 0);
    prev = s;
  }
}

TEST(TrackingShapes, SetBShapesDrawAboveTheirTop) {
  TTraceShape rm = Shape(TraceFamily::RM, 0, 10, 20);
  rm.Top = 200;
  rm.ZoneName = "R1";
  rm.TrueColor = 0xFF;
  TraceShapeLive l;
  l.HeadPos = 25;
  l.TailPos = 15;
  l.StripLen = 10;
  TrackingPicture p;
  DrawTraceShapeB(p, rm, l);
  ASSERT_EQ(p.Items.size(), 10u);
  // Left is the tail's pixel, 100 + 2 * 15 = 130. Items 0 to 6 go from 116 to 188, 12 pixels a
  // line.
  EXPECT_EQ(p.Items[0], (SurfaceItem{SurfaceItem::Text, 130, 116, 0, 0, 0xFF, "R1", {}}));
  EXPECT_EQ(p.Items[6].top, 188);
  EXPECT_EQ(p.Items[7].kind, SurfaceItem::Bar);
  EXPECT_EQ(p.Items[7].top, 200);
  EXPECT_EQ(p.Items[7].bottom, 203);
  EXPECT_EQ(p.Items[8], (SurfaceItem{SurfaceItem::Panel, 120, 203, 160, 217, 0, "", {}}));
  // Empty: grey texts at the zone's left.
  l = {};
  p.Items.clear();
  DrawTraceShapeB(p, rm, l);
  EXPECT_EQ(p.Items[0].left, 120);
  EXPECT_EQ(p.Items[0].color, kTrackingGreyText);

  TTraceShape fm = Shape(TraceFamily::FM, 0, 10, 20);
  fm.Top = 200;
  l.HeadPos = 20;
  l.TailPos = 15;
  l.StripLen = 5;
  p.Items.clear();
  DrawTraceShapeB(p, fm, l);
  // FM keeps its texts at the zone's left even with a strip, and has one line fewer than RM, so
  // the bar is item 6 and not 7.
  EXPECT_EQ(p.Items[0].top, 125);
  EXPECT_EQ(p.Items[0].left, 120);
  const SurfaceItem* bar = &p.Items[6];
  EXPECT_EQ(bar->kind, SurfaceItem::Bar);
  EXPECT_EQ(bar->top, 197);
  EXPECT_EQ(p.Items[7], (SurfaceItem{SurfaceItem::Panel, 120, 200, 160, 214, 0, "", {}}));
}

TEST(TrackingShapes, TraceLabelTexts) {
  StripSummary a;
  a.TraceId = 12;
  a.CoilId = "AB00";
  a.Speed = 1.5f;
  a.HeadPos = 30;
  a.TailPos = 10;
  a.StripLen = 20;
  const TraceLabelTexts rm = TraceLabelTextsOf({a, {}, {}, {}});
  EXPECT_EQ(rm.Caption, "TraceId=12, 0, 0, 0");
  EXPECT_EQ(rm.Info[0], " CoilId=AB00, , , ");
  EXPECT_EQ(rm.Info[1], "  Speed=1.50, 0.00, 0.00, 0.00");
  EXPECT_EQ(rm.Info[4], "    Len=20.00, 0.00, 0.00, 0.00");
  const TraceLabelTexts dc = TraceLabelTextsOf({{}, a});
  EXPECT_EQ(dc.Lines[0], "TraceId=0, 12");
  EXPECT_EQ(dc.Lines[1], "CoilId=, AB00");
  EXPECT_EQ(dc.Lines[3], "HeadPos=0.00, 30.00");
  EXPECT_EQ(dc.Lines[5], "Len=0.00, 20.00");

  // The latch line over S3 rising, falling, then S4 falling.
  TraceLatches latches;
  std::array<float, 8> prev{};
  const struct {
    float s3, s4;
    const char* line;
  } steps[] = {{1, 1, "S3=1(1)"}, {0, 1, "S3=0(1)"}, {0, 0, "S3=0(0)"}};
  for (const auto& st : steps) {
    std::array<float, 8> s{};
    s[2] = st.s3;
    s[3] = st.s4;
    latches.Update(s, prev);
    // The number in brackets is the latch: it still shows 1 in the second step, when the value
    // before it is already 0.
    EXPECT_EQ(FurtherSignalLine(TraceFamily::RM, 3, "S3", FormatInt(SaturatingTrunc(st.s3)), st.s3, latches), st.line);
    prev = s;
  }
  // This RM line shows the text it is given, while the FM one below shows the value cut to a whole
  // number.
  EXPECT_EQ(FurtherSignalLine(TraceFamily::RM, 2, "P", "7.5", 7.5f, latches), "P=7.5");
  EXPECT_EQ(FurtherSignalLine(TraceFamily::FM, 3, "P", "7.5", 7.5f, latches), "P=7");
}

TEST(TrackingShapes, CirclePenAndEllipseOutline) {
  EXPECT_EQ(CirclePenColor(0.1, 1, 2), 2u);
  EXPECT_EQ(CirclePenColor(0.11, 1, 2), 1u);
  // The bounds are 21 wide, which halves to a radius of 10 around (20, 20); the height moves the
  // centre but does not stretch the outline. Entry 0 repeats the start point and entry i + 1 is
  // the point at i degrees, 0 to 360, which makes 362.
  const std::vector<IntPoint> p = EllipseAPoints(10, 0, 31, 40);
  ASSERT_EQ(p.size(), 362u);
  EXPECT_EQ(p[0], (IntPoint{20, 30}));
  EXPECT_EQ(p[1], (IntPoint{20, 30}));
  EXPECT_EQ(p[91], (IntPoint{30, 20}));   // 90 degrees
  EXPECT_EQ(p[181], (IntPoint{20, 10}));  // 180 degrees
  // Products go to the nearest integer, not towards zero: 8.66 gives 9,
  // -8.66 gives -9.
  EXPECT_EQ(EllipseAPoints(0, 0, 20, 0)[61].x, 19);
  // At 240 degrees this is 10 - 9 = 1; cutting -8.66 towards zero would give 2.
  EXPECT_EQ(EllipseAPoints(0, 0, 20, 0)[241].x, 1);
  // A negative width is a point.
  for (const IntPoint& q : EllipseAPoints(50, 0, 40, 10)) EXPECT_EQ(q, (IntPoint{50, 5}));
}

}  // namespace
}  // namespace zym

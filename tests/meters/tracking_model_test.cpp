#include <gtest/gtest.h>

#include "client/meters/meter_model.h"

namespace zym {
namespace {

// The tracking shapes, circles and trace labels share the lists' lengths and
// operations with the other kinds but keep records of their own.
TEST(TrackingModel, RecordsTakeTheirListsKindAndSlotAndFollowTheListOperations) {
  MeterModel m;
  m.SetCount(FMTraceShapeB, 2);
  TTraceShape s;
  s.ZoneName = "F1";
  const uint64_t g0 = m.Generation();
  m.PlaceTraceShape(FMTraceShapeB, 1, s);
  EXPECT_GT(m.Generation(), g0);
  ASSERT_NE(m.TraceShapeAt(FMTraceShapeB, 1), nullptr);
  EXPECT_EQ(m.TraceShapeAt(FMTraceShapeB, 1)->Kind, kKindFMTraceShapeB);
  EXPECT_EQ(m.TraceShapeAt(FMTraceShapeB, 1)->Id, 1);
  EXPECT_EQ(m.TraceShapeAt(FMTraceShapeB, 1)->Family, TraceFamily::FM);
  EXPECT_TRUE(m.TraceShapeAt(FMTraceShapeB, 1)->SetB);
  EXPECT_EQ(m.TraceShapeAt(FMTraceShapeB, 0), nullptr);
  EXPECT_EQ(m.At(FMTraceShapeB, 1), nullptr);
  EXPECT_EQ(m.Count(FMTraceShapeB), 2);

  // A record of one group never lands in a list of another.
  m.PlaceCircle(FMTraceShapeB, 0, TTraceCircle{});
  m.PlaceTraceLabel(CircleA, 0, TTraceLabel{});
  EXPECT_EQ(m.TrackingAt(FMTraceShapeB, 0), nullptr);
  EXPECT_EQ(m.Count(CircleA), 0);

  m.PlaceCircle(CircleA, 3, TTraceCircle{});
  EXPECT_EQ(m.Count(CircleA), 4);
  m.MoveTo(CircleA, 3, 40, 50);
  EXPECT_EQ(m.CircleAt(CircleA, 3)->Left, 40);
  EXPECT_EQ(m.TrackingAt(CircleA, 3)->Top, 50);

  m.PlaceTraceLabel(LabelTraceIdA, 0, TTraceLabel{});
  EXPECT_EQ(m.TraceLabelAt(LabelTraceIdA, 0)->factor, 1.0f);
  EXPECT_EQ(m.TraceLabelAt(LabelTraceIdA, 0)->FontName, "Courier New");
  m.EditTraceLabel(LabelTraceIdA, 0, [](TTraceLabel& l) { l.ZoneName = "RM"; });
  EXPECT_EQ(m.TraceLabelAt(LabelTraceIdA, 0)->ZoneName, "RM");

  m.Remove(CircleA, 3);
  EXPECT_EQ(m.CircleAt(CircleA, 3), nullptr);
  EXPECT_EQ(m.Count(CircleA), 4);
  m.RemoveAll();
  EXPECT_EQ(m.TrackingAt(FMTraceShapeB, 1), nullptr);
  EXPECT_EQ(m.Count(FMTraceShapeB), 2);
  m.SetCount(LabelTraceIdA, 0);
  m.Reset();
  EXPECT_EQ(m.Count(CircleA), 0);
}

}  // namespace
}  // namespace zym

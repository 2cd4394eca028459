// Display slots handed out for loaded signals and computed-curve inputs.
#include <gtest/gtest.h>

#include <mutex>

#include "client/model/display_slots.h"
#include "client/datafiles/connection_time_stamps.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"

namespace zym {
namespace {

class DisplaySlots : public ::testing::Test {
 protected:
  // The tables are globals shared by all tests, so they are emptied under the workspace lock.
  // ConfigMode 2 is the state in which file rows are ignored; the row test switches to 3 itself.
  void SetUp() override {
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ExpressionInputs.clear();
    ConfigMode = 2;
  }
  void TearDown() override { SetUp(); }
  // Places a curve and grows the sample arrays to its index, as slot numbers are taken from both.
  static void Curve(int area, int k, int32_t port, int16_t channel, int16_t index, int16_t row = 0) {
    TAreaCurve& c = AreaCurves[area][k];
    c.Port = port;
    c.Channel = channel;
    c.SignalIndex = index;
    c.FileRow = row;
    GrowSignalArrays(index);
  }
};

TEST_F(DisplaySlots, SlotOfACurveOfAnInputOrANewOne) {
  Curve(1, 1, 5, 2, 7);
  Curve(3, 4, 5, 3, 40);
  EXPECT_EQ(GetSignalSlot(5, 2, 0), 7);
  // No curve and no input shows it: one past the largest index in use.
  EXPECT_EQ(GetSignalSlot(6, 1, 0), 41);
  EXPECT_EQ(Samples.size(), 42u);
  EXPECT_GE(Texts.size(), 42u);
  // The lookup above registered nothing, it only grew the table to 42. The input therefore gets
  // slot 42, and from then on the lookup finds it there.
  AddExpressionInput("[6:1]", 6, 1, 5, 0);
  EXPECT_EQ(ExpressionInputs.at(0).Slot, 42);
  EXPECT_EQ(GetSignalSlot(6, 1, 0), 42);
  EXPECT_EQ(GetSignalSlot(6, 2, 0), 43);
  EXPECT_EQ(Samples.size(), 44u);
}

// The curve at index 3 makes the table 4 long, so the two different inputs take 4 and 5. The
// repeated one adds neither an entry nor a slot.
TEST_F(DisplaySlots, InputsAreRegisteredOnce) {
  Curve(1, 1, 5, 2, 3);
  AddExpressionInput("[9:1]", 9, 1, 9, 0);
  AddExpressionInput("[9:1]", 9, 1, 9, 0);
  AddExpressionInput("[9:2]", 9, 2, 7, 0);
  ASSERT_EQ(ExpressionInputs.size(), 2u);
  EXPECT_EQ(ExpressionInputs[0].RefText, "[9:1]");
  EXPECT_EQ(ExpressionInputs[0].SignalClass, 9);
  EXPECT_EQ(ExpressionInputs[0].Slot, 4);  // the sample table's length
  EXPECT_EQ(ExpressionInputs[1].Slot, 5);
  EXPECT_EQ(Samples.size(), 6u);
  EXPECT_EQ(Texts.size(), 6u);
}

TEST_F(DisplaySlots, RowsCountOnlyWhileTheConfigurationComesFromTheFiles) {
  Curve(1, 1, 5, 2, 3, 1);
  AddExpressionInput("[8:1]", 8, 1, 5, 0);
  AddExpressionInput("[8:1]", 8, 1, 5, 1);  // same signal: rows do not count
  EXPECT_EQ(ExpressionInputs.size(), 1u);
  EXPECT_EQ(GetSignalSlot(5, 2, 0), 3);
  ConfigMode = 3;
  EXPECT_EQ(GetSignalSlot(5, 2, 1), 3);
  EXPECT_EQ(GetSignalSlot(5, 2, 0), 5);  // neither the curve nor the input of row 0 matches
  AddExpressionInput("[8:1]", 8, 1, 5, 1);
  ASSERT_EQ(ExpressionInputs.size(), 2u);
  EXPECT_EQ(GetSignalSlot(8, 1, 1), ExpressionInputs[1].Slot);
}

// The number returned here equals the table's length, so it is no valid index: callers must check
// the range before using it.
TEST_F(DisplaySlots, NoArraysBeyondTheLastSlot) {
  Curve(1, 1, 5, 2, kMaxSignalIndex);
  EXPECT_EQ(GetSignalSlot(7, 7, 0), kMaxSignalIndex + 1);
  EXPECT_EQ(Samples.size(), static_cast<std::size_t>(kMaxSignalIndex + 1));
}

}  // namespace
}  // namespace zym

// Logical signals put on an area as curves over opened data files built byte
// by byte: the refusals, the full area, the expansion failure, the curve's
// fields and samples, inputs read once, and the text curve.
#include "client/trend/logical_curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/logicals/logicals.h"
#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "datafiles/data_file_fixtures.h"
#include "datafiles/sample_fixture.h"

namespace zym {
namespace {

namespace fx = fixture;
using testing::Channel1321;
using testing::Connection358;
using testing::Day;
using testing::Header66;

// Written into the file header as its start time, and expected back as the start time of the curve
// computed from that file.
const double kStart = Day(2024, 3, 5, 10, 0, 0);

// Logicals: 1 the sum of both channels, 2 channel 1 doubled, 3 refers to
// itself, 4 the string switch, 5 channel 1 alone.
constexpr char kLogicals[] =
    "[sum]\r\nExpr=[7:1]+[7:2]\r\nNote=n\r\nUnit=u\r\nStyle=REAL\r\nTBase=10\r\nAlarm=1234\r\nHH=9\r\nDec=2\r\n"
    "[double]\r\nExpr=[7:1]*2\r\nStyle=BIT\r\nTBase=10\r\n"
    "[self]\r\nExpr=[-1:3]+1\r\nStyle=REAL\r\nTBase=10\r\n"
    "[text]\r\nExpr=nsw6String([7:1],[7:2],[7:2],[7:2],[7:2],[7:2],[7:2])\r\nStyle=REAL\r\nTBase=10\r\n"
    "[plain]\r\nExpr=[7:1]\r\nStyle=REAL\r\nTBase=10\r\n";

class LogicalCurves : public ::testing::Test {
 protected:
  // The order matters: workspace, connections and logicals are reset or loaded before the data
  // file is opened, and each test then starts with that file open and no curves. The braces around
  // the lock release WorkspaceMutex before the calls that follow.
  void SetUp() override {
    InitLanguageTexts();
    LangIndex = 0;
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    CloseDataFiles();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ExpressionInputs.clear();
      ConfigMode = 2;
    }
    PublishConnectionConfig(ConnectionConfig{});
    ReadLogicalsText(kLogicals);
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    // A version-86 file of port 7 with two REAL channels: 1, 2, 3 and 10, 20, 30.
    testing::Bytes h = Header66(86, kStart, 1, 10, 0, 2);
    h.Raw(Connection358(7, 2, 10, 1, "")).Raw(Channel1321("s1")).Raw(Channel1321("s2"));
    fx::CompressedFile f(86, h.b);
    // The last two arguments of each entry are the smallest and largest value of its stream, so
    // they must change along with the samples.
    f.Entry(7, 5, 1, f.Stream(fx::FloatBytes({1, 2, 3})), 1, 3);
    f.Entry(7, 5, 2, f.Stream(fx::FloatBytes({10, 20, 30})), 10, 30);
    const fx::Bytes bytes = f.Finish();
    const std::string path = dir_.Write("a.dat", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(OpenDataFiles(0, path, true, true));
  }
  void TearDown() override {
    // The sink captures this fixture, so it has to be removed before the object goes away.
    SetMessageSink(nullptr);
    CloseDataFiles();
    ResetLogicals();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ExpressionInputs.clear();
    }
    PublishConnectionConfig(ConnectionConfig{});
    ProgramDir = savedDir_;
  }
  // Uses the logical's own expression, or "0" if the number is unknown. The first argument, 1,
  // stands for an owner; with 0 a failure shows no message box.
  static bool Add(int area, int32_t n) {
    const std::optional<TLogical> l = LogicalAt(n);
    return AddLogicalToArea(1, area, n, 0, l ? l->Expr : std::string("0"));
  }
  static int CurvesIn(int area) {
    MutexLock lock(WorkspaceMutex);
    return AreaCurveCount[area];
  }
  // Copies just the first Count samples and takes WorkspaceMutex itself, so the tests call it
  // before they lock the mutex.
  static std::vector<float> SamplesOf(int s) {
    MutexLock lock(WorkspaceMutex);
    const int n = DisplaySignals[s].Count;
    return std::vector<float>(Samples[s].begin(), Samples[s].begin() + n);
  }

  testing::TempDir dir_;
  std::string savedDir_;
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(LogicalCurves, RefusedCallsChangeNothing) {
  EXPECT_FALSE(AddLogicalToArea(1, 33, 1, 0, "[7:1]"));
  EXPECT_FALSE(AddLogicalToArea(1, 0, 1, 0, "[7:1]"));
  EXPECT_FALSE(AddLogicalToArea(1, 1, 0, 0, "[7:1]"));
  EXPECT_FALSE(AddLogicalToArea(1, 1, -1, 0, "[7:1]"));
  EXPECT_FALSE(AddLogicalToArea(1, 1, 6, 0, "[7:1]"));  // past LogicalCount
  // An unclosed parenthesis is refused silently, unlike the self-reference tested further down,
  // which shows a box.
  EXPECT_FALSE(AddLogicalToArea(1, 1, 1, 0, "[7:1]+("));
  // A nonzero busy value makes the call refuse at once. It is set back to 0 because the flag is
  // global and would also block later tests.
  CurvesBusy.store(-1);
  EXPECT_FALSE(Add(1, 1));
  CurvesBusy.store(0);
  EXPECT_EQ(CurvesIn(1), 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LogicalCurves, CurveTakesTheLogicalsFieldsAndItsEvaluatedSamples) {
  ASSERT_TRUE(Add(2, 1));
  EXPECT_EQ(CurvesBusy.load(), 0);
  // Each sample is the sum of both channels at the same position: 1 + 10, 2 + 20 and 3 + 30.
  EXPECT_EQ(SamplesOf(1), (std::vector<float>{11, 22, 33}));
  MutexLock lock(WorkspaceMutex);
  const TAreaCurve& k = AreaCurves[2][1];
  EXPECT_EQ(k.Name.str(), "sum");
  EXPECT_EQ(k.Note.str(), "n");
  // Port -1 marks a logical signal and the channel is then its number, the same form as [-1:3] in
  // an expression.
  EXPECT_EQ(k.Port, -1);
  EXPECT_EQ(k.Channel, 1);
  EXPECT_EQ(k.ExprFlag, kExprCurve);
  EXPECT_EQ(k.CurveClass, kClassAnalog);
  EXPECT_EQ(k.AxisNo, 1);
  EXPECT_EQ(k.Period, 10);
  // The section says 1234, but the field keeps three characters.
  EXPECT_EQ(k.Alarm.str(), "123");
  EXPECT_EQ(k.HH, 9.0f);
  EXPECT_EQ(k.Decimals, 2);
  EXPECT_EQ(k.ConnIndex, 1);
  EXPECT_EQ(k.SignalIndex, 1);
  EXPECT_EQ(GraphAreas[2].PlainTrend, 1);
  EXPECT_EQ(DisplaySignals[1].Color, CurveColors[1]);
  EXPECT_EQ(DisplaySignals[1].StartTime, kStart);
  EXPECT_EQ(AreaDirty[2], 1);
  EXPECT_EQ(AreaCurves[2][2].Port, 0);  // slot 2 untouched
}

TEST_F(LogicalCurves, BitStyleGivesABitCurveAndAnInputIsReadOnce) {
  ASSERT_TRUE(Add(1, 5));  // reads [7:1]
  {
    // Changing the loaded input shows whether the next curve reads it again.
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(ExpressionInputs.size(), 1u);
    Samples[ExpressionInputs[0].Slot][0] = 100;
  }
  ASSERT_TRUE(Add(1, 2));
  const auto v = SamplesOf(2 + 1);  // display signals 1 (curve), 2 (input), 3
  // Twice the altered 100 gives 200, where a fresh read of the file would have given 2. The values
  // also show that a bit curve's samples are not reduced to 0 and 1.
  EXPECT_EQ(v, (std::vector<float>{200, 4, 6}));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreaCurves[1][2].CurveClass, kClassBool);
  EXPECT_EQ(AreaCurves[1][2].AxisNo, 1);
}

TEST_F(LogicalCurves, FullAreaIsHandledWithoutACurve) {
  {
    MutexLock lock(WorkspaceMutex);
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      AreaCurves[3][c].Port = 7;
      AreaCurves[3][c].Channel = 1;
    }
  }
  EXPECT_TRUE(Add(3, 1));
  // The test filled the slots without setting AreaCurveCount, so this count comes from the call
  // itself. A full area reports success and is marked dirty, though nothing is added.
  EXPECT_EQ(CurvesIn(3), kCurvesPerArea);
  EXPECT_TRUE(boxes_.empty());
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreaDirty[3], 1);
  EXPECT_EQ(Samples.size(), 0u);  // no display signal taken
}

TEST_F(LogicalCurves, SelfReferenceShowsTheBoxAndIsRefused) {
  EXPECT_FALSE(Add(1, 3));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Expression is error");
  EXPECT_EQ(boxes_[0].text,
            "Possible cause:illegal expression, the logical signal calls itself, the analytical is too "
            "long(>5000Bytes)! \r\r[-1:3]+1");
  EXPECT_EQ(CurvesIn(1), 0);
  // The busy flag must be released on the failure path too, otherwise each later call would be
  // refused.
  EXPECT_EQ(CurvesBusy.load(), 0);
  // Without an owner there is no box.
  EXPECT_FALSE(AddLogicalToArea(0, 1, 3, 0, "[-1:3]+1"));
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(LogicalCurves, StringSwitchMakesATextCurve) {
  ASSERT_TRUE(Add(1, 4));
  MutexLock lock(WorkspaceMutex);
  // The class follows from the expression here: the section says Style=REAL, which gives logical 1
  // an analog curve.
  EXPECT_EQ(AreaCurves[1][1].CurveClass, kClassText);
  EXPECT_EQ(AreaCurves[1][1].StrLen, 48);
}

}  // namespace
}  // namespace zym

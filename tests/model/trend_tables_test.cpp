/*
 * Pins down the trend model's tables: byte layouts of the stored records, the curve colours, the
 * reset state, the bounds of the lookups, the growth of the signal arrays and the life of pen and
 * brush handles. The tables are globals shared by the tests of one process, so a test that resets
 * the workspace holds WorkspaceMutex for its whole body. Layouts are compared through the field
 * lists the records publish, not through the structs themselves.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"

using namespace zym;

namespace {

struct Expect {
  const char* name;
  int offset;
  int size;
};

// Checks every named field of a record against the stored layout.
void CheckLayout(std::span<const RecordField> fields, std::initializer_list<Expect> expected) {
  // Looking fields up by name makes the order of the list irrelevant. A field missing from the
  // expectations is not reported, and of two fields with one name the later wins.
  std::map<std::string, RecordField> byName;
  for (const auto& f : fields) byName[f.name] = f;
  for (const auto& e : expected) {
    auto it = byName.find(e.name);
    // Must come before the two checks below, which dereference the iterator. A failure leaves this
    // function at once, so the remaining expectations of that record go unchecked.
    ASSERT_NE(it, byName.end()) << e.name;
    EXPECT_EQ(it->second.offset, e.offset) << e.name;
    EXPECT_EQ(it->second.size, e.size) << e.name;
  }
}

}  // namespace

TEST(TrendRecords, AreaCurveLayout) {
  // Fields are packed without alignment: ChannelCount at 259 takes 2 bytes, so the four-byte Port
  // starts at the odd offset 261. Where the numbers jump, as from the end of Note (161 + 64 = 225)
  // to GFlag at 243, the bytes between are not covered here.
  CheckLayout(AreaCurveFields(), {
      {"Name", 0, 161}, {"Note", 161, 64}, {"GFlag", 243, 2}, {"Unit", 246, 13},
      {"ChannelCount", 259, 2}, {"Port", 261, 4}, {"CurveClass", 265, 1}, {"Channel", 266, 2},
      {"SignalIndex", 268, 2}, {"AxisNo", 270, 2}, {"StrLen", 272, 2}, {"Offset", 274, 4},
      {"Gain", 278, 4}, {"Period", 282, 8}, {"ConnKind", 298, 2}, {"ExprFlag", 302, 2},
      {"ConnIndex", 308, 2}, {"StatMax", 360, 8}, {"StatMin", 368, 8}, {"StatSum", 384, 8},
      {"StatMean", 392, 8}, {"StatVariance", 400, 8}, {"StatStdDev", 408, 8},
      {"StatKurtosis", 416, 8}, {"StatSkewness", 424, 8}, {"StatQ1", 432, 8},
      {"StatMedian", 440, 8}, {"StatQ3", 448, 8}, {"StatCount", 456, 4},
      {"CountAboveHH", 460, 4}, {"CountHHHI", 464, 4}, {"CountBelowLL", 468, 4},
      {"CountLOLL", 472, 4}, {"Shift", 521, 4}, {"CursorIndex", 525, 12},
      {"ScaleMax", 586, 4}, {"ScaleMin", 590, 4}, {"LimitTarget", 616, 4}, {"Alarm", 622, 4},
      {"HH", 626, 4}, {"HI", 630, 4}, {"LO", 634, 4}, {"LL", 638, 4},
      {"AutoScale", 710, 1}, {"Decimals", 711, 1}, {"FileRow", 712, 2},
  });
}

TEST(TrendRecords, GraphAreaLayout) {
  CheckLayout(GraphAreaFields(), {
      {"BaseView", 0, 1}, {"AltView", 1, 1}, {"PlainTrend", 2, 1}, {"TimeAlign", 3, 1},
      {"Derivative", 4, 1}, {"XYAlign", 5, 1}, {"XY", 6, 1}, {"FFTAmplitude", 7, 1},
      {"FFTPhase", 8, 1}, {"FFTdB", 9, 1}, {"PT1", 10, 1}, {"DT1", 11, 1}, {"PDT1", 12, 1},
      {"LowPass", 13, 1}, {"HighPass", 14, 1}, {"BandPass", 15, 1}, {"BandStop", 16, 1},
      {"ReservedKinds", 17, 8}, {"Profile", 25, 1}, {"ProfileXY", 26, 1},
      {"WidthAdjust", 27, 1}, {"AutoScale", 28, 1}, {"AlignOp", 29, 4}, {"KindParam", 33, 4},
      {"KindParam2", 37, 4}, {"KindParam3", 41, 4}, {"OwnStart", 45, 8}, {"OwnEnd", 53, 8},
      {"DrawnStart", 61, 8}, {"DrawnEnd", 69, 8}, {"Energy", 611, 1}, {"Height", 612, 2},
      {"FixedHeight", 614, 1}, {"FFTType", 615, 1}, {"Column", 616, 1},
      {"LimitsShown", 617, 1}, {"GridOff", 618, 1}, {"Integral", 619, 1},
      {"CrownByPDI", 621, 1}, {"FlatnessByPDI", 622, 1}, {"FlatnessMax", 623, 4},
      {"FlatnessMin", 627, 4}, {"FFTLines", 631, 4}, {"CrownUpper", 635, 4},
      {"CrownLower", 639, 4}, {"LimitHH", 643, 4}, {"LimitHI", 647, 4}, {"LimitLO", 651, 4},
      {"LimitLL", 655, 4}, {"LimitFromCurves", 659, 1}, {"LimitAbsolute", 660, 1},
      {"CrownByValue", 661, 1}, {"Comment", 662, 33},
  });
}

TEST(TrendRecords, DisplaySignalLayout) {
  CheckLayout(DisplaySignalFields(), {
      {"StartTime", 0, 8}, {"Count", 8, 4}, {"ShownMax", 12, 8}, {"ShownMin", 20, 8},
      {"FullMax", 28, 8}, {"FullMin", 36, 8}, {"FirstVisible", 44, 4}, {"LastVisible", 48, 4},
      {"MsPerPixel", 52, 8}, {"SpecCount", 64, 4}, {"SpecMax", 68, 8}, {"SpecMin", 76, 8},
      {"SpecMaxFreq", 100, 8}, {"Color", 108, 4}, {"Pen", 112, 4}, {"Brush", 116, 4},
      {"LineWidth", 120, 1},
  });
  // Only the pen and brush are handles of the running program.
  for (const auto& f : DisplaySignalFields())
    EXPECT_EQ(f.handle, std::string(f.name) == "Pen" || std::string(f.name) == "Brush") << f.name;
}

TEST(TrendRecords, SlotInUse) {
  // The cases put the borders between port -2 and -1 and between channel 0 and 1; both conditions
  // must hold.
  struct Case { int32_t port; int16_t channel; bool inUse; } cases[] = {
      {-1, 3, true}, {0, 1, true}, {5000, 7, true}, {-2, 3, false}, {4, 0, false}, {4, -1, false},
  };
  for (const auto& c : cases) {
    TAreaCurve slot{};
    // Every slot gets a name, so the cases expected to be free show that a name alone does not
    // occupy a slot.
    slot.Name.assign("named anyway");
    slot.Port = c.port;
    slot.Channel = c.channel;
    EXPECT_EQ(IsSlotInUse(slot), c.inUse) << c.port << ":" << c.channel;
  }
}

TEST(TrendTables, CurveColors) {
  EXPECT_EQ(CurveColors[1], 0xFF0000u);  // COLORREF order (0x00BBGGRR): blue
  EXPECT_EQ(CurveColors[2], 0x0000FFu);
  EXPECT_EQ(CurveColors[32], 0xC08080u);
  EXPECT_EQ(CurveColors[33], 0xFF0000u);
  for (int n = 1; n <= kCurvesPerArea; ++n) {
    // The palette has 32 colours and repeats: entry 33 gives (33 - 1) % 32 + 1 = 1.
    EXPECT_EQ(CurveColors[n], CurveColors[(n - 1) % 32 + 1]) << n;
    EXPECT_EQ(CurveColor(n), CurveColors[n]) << n;
  }
  // A number past the table still follows the cycle: (117 - 1) % 32 + 1 = 21. Zero, on the next
  // line, gets the first colour.
  EXPECT_EQ(CurveColor(117), CurveColors[21]);
  EXPECT_EQ(CurveColor(0), 0xFF0000u);
}

TEST(TrendTables, StartStateAndReset) {
  MutexLock g(WorkspaceMutex);
  AreaCurves[3][4].Port = 7;
  AreaCurves[3][4].Channel = 2;
  DisplaySignals[9].Pen = CreateSolidPen(0xFF, 2);
  // Counted after the pen was made, so the reset has to release that pen for the count to reach
  // live - 1 below.
  const std::size_t live = LivePenBrushCount();
  Samples.resize(10);
  CurrentArea = 5;
  DataStart = 1;
  AutoScaleOn[6] = 0;
  // Flags that the online workers and the playback own are theirs to clear.
  MonitoringOn = 1;
  PlaybackStopped = -1;
  CurvesBusy = 1;
  ResetTrendWorkspace();
  EXPECT_EQ(MonitoringOn.load(), 1);
  EXPECT_EQ(PlaybackStopped.load(), -1);
  EXPECT_EQ(CurvesBusy.load(), 1);
  // Put back by hand because the reset leaves these flags alone and later tests in the process
  // would see them.
  MonitoringOn = 0;
  PlaybackStopped = 0;
  CurvesBusy = 0;

  EXPECT_FALSE(IsSlotInUse(AreaCurves[3][4]));
  EXPECT_EQ(DisplaySignals[9].Pen, 0u);
  EXPECT_EQ(LivePenBrushCount(), live - 1);
  EXPECT_TRUE(Samples.empty());
  // Unlike Samples, the outer Stamps array keeps an entry for each display signal after a reset.
  EXPECT_EQ(Stamps.size(), static_cast<std::size_t>(kDisplaySignalCount));
  EXPECT_EQ(CurrentArea, 1);
  EXPECT_EQ(AreasInUse, 0);
  EXPECT_FLOAT_EQ(AreaYFactor[32], 0.96f);
  // Automatic scaling is on for every area again after a reset.
  for (int a = 1; a <= kMaxAreas; ++a) EXPECT_EQ(AutoScaleOn[a], 1) << "area " << a;
  // Nothing loaded: the data span is empty, its start after its end.
  EXPECT_GT(DataStart, DataEnd);
}

TEST(TrendTables, NoTimeValues) {
  // 1991-01-01 is day 33239 and 2099-01-01 day 72686 after 1899-12-30.
  const double frac = (3600000.0 + 60000.0 + 1111.0) / 86400000.0;
  // The fraction is the time 01:01:01.111, written as milliseconds of a day.
  EXPECT_DOUBLE_EQ(kNoStartTime, 33239 + frac);
  EXPECT_DOUBLE_EQ(kEmptyDataStart, 72686 + frac);
  EXPECT_DOUBLE_EQ(EncodeTDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
  // Days run on evenly below zero, so noon on the day before the base is -0.5. The OLE date
  // convention would give -1.5 here.
  EXPECT_DOUBLE_EQ(EncodeTDateTime(1899, 12, 29, 12, 0, 0, 0), -0.5);
}

TEST(TrendTables, Lookups) {
  // Areas, curves and signals count from 1. Index 0 exists in the arrays but the lookups refuse
  // it.
  EXPECT_EQ(FindAreaCurve(1, 1), &AreaCurves[1][1]);
  EXPECT_EQ(FindAreaCurve(32, 116), &AreaCurves[32][116]);
  for (auto [a, c] : {std::pair{0, 1}, {33, 1}, {1, 0}, {1, 117}})
    EXPECT_EQ(FindAreaCurve(a, c), nullptr) << a << "," << c;
  EXPECT_EQ(FindGraphArea(0), nullptr);
  EXPECT_EQ(FindGraphArea(33), nullptr);
  EXPECT_EQ(FindDisplaySignal(3713), &DisplaySignals[3713]);
  EXPECT_EQ(FindDisplaySignal(0), nullptr);
  EXPECT_EQ(FindDisplaySignal(3714), nullptr);
}

TEST(TrendTables, GrowSignalArraysNeverPastTheTable) {
  MutexLock g(WorkspaceMutex);
  ResetTrendWorkspace();
  // The argument is the highest index needed, not a count, so 5 gives 6 elements.
  EXPECT_TRUE(GrowSignalArrays(5));
  EXPECT_EQ(Samples.size(), 6u);
  EXPECT_EQ(Texts.size(), 6u);
  EXPECT_TRUE(GrowSignalArrays(2));  // never shrinks
  EXPECT_EQ(Samples.size(), 6u);
  EXPECT_TRUE(GrowSignalArrays(kMaxSignalIndex));
  EXPECT_EQ(Samples.size(), static_cast<std::size_t>(kDisplaySignalCount));
  // A refused request returns false and leaves the arrays at their size, as the check after the
  // three refusals shows.
  EXPECT_FALSE(GrowSignalArrays(kMaxSignalIndex + 1));
  EXPECT_FALSE(GrowSignalArrays(0));
  EXPECT_FALSE(GrowSignalArrays(-3));
  EXPECT_EQ(Samples.size(), static_cast<std::size_t>(kDisplaySignalCount));
  ResetTrendWorkspace();
}

TEST(TrendTables, ClearZoomHistory) {
  ZoomTop = 7;
  // Entry 20 lies above ZoomTop, so clearing has to wipe entries beyond the current top too.
  ZoomHistory[20] = {1.0, 2.0, 3.0, 4.0};
  ClearZoomHistory();
  EXPECT_EQ(ZoomTop, 1);
  EXPECT_EQ(ZoomHistory[20].ViewStart, 0.0);
  EXPECT_EQ(ZoomHistory[20].ViewEnd, 0.0);
}

TEST(PenBrush, HandlesAreNeverZeroAndAreReused) {
  // Other tests may have left handles alive, so the counts are compared with this starting value.
  const std::size_t live = LivePenBrushCount();
  const uint32_t pen = CreateSolidPen(0x00FF00, 3);
  const uint32_t brush = CreateSolidBrush(0x0000FF);
  ASSERT_NE(pen, 0u);
  ASSERT_NE(brush, 0u);
  // Pens and brushes share one set of handles, since PenBrushOf and DeletePenBrush take either
  // kind.
  ASSERT_NE(pen, brush);
  auto p = PenBrushOf(pen);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->isPen);
  EXPECT_EQ(p->color, 0x00FF00u);
  EXPECT_EQ(p->width, 3);
  EXPECT_FALSE(PenBrushOf(brush)->isPen);
  DeletePenBrush(pen);
  DeletePenBrush(pen);  // twice: ignored
  DeletePenBrush(0);
  DeletePenBrush(0xFFFFFFFF);
  EXPECT_FALSE(PenBrushOf(pen));
  // Only the brush is left. Had the repeated or unknown deletions been counted, the number would
  // be lower.
  EXPECT_EQ(LivePenBrushCount(), live + 1);
  DeletePenBrush(brush);
  EXPECT_EQ(LivePenBrushCount(), live);
}

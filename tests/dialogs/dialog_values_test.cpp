// The rules behind the area view, setup and profile dialogs, by table.
#include "client/dialogs/dialog_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/config/client_settings.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_editing.h"
#include "client/trend/cursor_state.h"
#include "client/trend/view_commands.h"
#include "common/records.h"
#include "common/view_changes.h"

namespace zym {
namespace {

// A TDateTime counts days in a double, so one millisecond is 1/86400000 and kT0 + 400 * kMs lies
// 0.4 s after the start.
constexpr TDateTime kT0 = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr double kMs = 1.0 / 86400000.0;

// Puts the process-wide settings and tables back to a known state around each test, since the
// dialog rules write straight into globals such as GraphAreas and DisplaySignals. A test takes
// WorkspaceMutex itself before it touches the tables; SetUp releases the lock on return.
class DialogValues : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetClientSettings();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetCursorState();
    ResetViewCommandState();
    // Tests rely on these two starting values: StatisticsSetup expects "1" in the form and the
    // time base form shows the CSV value as "10.000".
    ExportEveryN.store(1);
    CsvTimeBase = 10;
  }
  void TearDown() override {
    // The published configuration lives outside the workspace tables, so it is replaced here;
    // otherwise the connections and base period of a time base test would reach the next one.
    PublishConnectionConfig(ConnectionConfig{});
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  // Curve [1][1] on display signal 1.
  static TAreaCurve& Put(uint8_t cls) REQUIRES(WorkspaceMutex) {
    // The slots are counted from 1, so the arrays must have grown before index 1 is touched. The
    // caller holds the lock for as long as it uses the returned reference, which points into
    // AreaCurves itself.
    GrowSignalArrays(1);
    TAreaCurve& k = AreaCurves[1][1];
    k.Port = 0;
    k.Channel = 1;
    k.SignalIndex = 1;
    k.CurveClass = cls;
    k.Period = 1;
    AreaCurveCount[1] = 1;
    AreasInUse = 1;
    return k;
  }
};

// Max must lie strictly above min: 5/5 and 1/2 are refused. Text that is no number reads as 0, so
// "abc" over "-1" becomes 0 > -1 and passes. Both texts come back with three decimals even when
// the range is refused, so the edits can be rewritten either way.
TEST_F(DialogValues, AreaRange) {
  struct Case { const char *max, *min; bool ok; const char *maxText, *minText; };
  const Case cases[] = {{"5", "5", false, "5.000", "5.000"},
                        {"abc", "-1", true, "0.000", "-1.000"},
                        {"10", "2.5", true, "10.000", "2.500"},
                        {"1", "2", false, "1.000", "2.000"}};
  for (const Case& c : cases) {
    const RangeAnswer r = CheckAreaRange(c.max, c.min);
    EXPECT_EQ(r.ok, c.ok) << c.max << "/" << c.min;
    EXPECT_EQ(r.maxText, c.maxText);
    EXPECT_EQ(r.minText, c.minText);
  }
}

TEST_F(DialogValues, AreaLimitsPresetOkAndCancel) {
  MutexLock lock(WorkspaceMutex);
  LimitsForm f = ShowAreaLimits(1);
  EXPECT_FALSE(f.byValue);
  EXPECT_FALSE(f.byPdi);
  // The texts are right-aligned in 12 characters: seven blanks and "2.000", or six blanks and
  // "-1.000". The edits run from the highest limit down to the lowest.
  EXPECT_EQ(f.edits[0], "       2.000");
  EXPECT_EQ(f.edits[1], "       1.000");
  EXPECT_EQ(f.edits[2], "      -1.000");
  EXPECT_EQ(f.edits[3], "      -2.000");
  // The "x" stands in the third edit, so it is LimitLO that comes out as 0; a bad number does not
  // stop the other three from being stored.
  f.edits = {"20", "10", "x", "-20"};
  f.byValue = true;
  AcceptAreaLimits(1, f);
  EXPECT_EQ(GraphAreas[1].LimitsShown, 1);
  EXPECT_EQ(GraphAreas[1].LimitAbsolute, 1);
  EXPECT_FLOAT_EQ(GraphAreas[1].LimitLO, 0);
  EXPECT_EQ(AreaDirty[1], 1);
  // Cancel hides the lines and keeps the values for the next opening.
  CancelAreaLimits(1);
  EXPECT_EQ(GraphAreas[1].LimitsShown, 0);
  EXPECT_EQ(GraphAreas[1].LimitAbsolute, 0);
  EXPECT_EQ(ShowAreaLimits(1).edits[0], "      20.000");
  EXPECT_EQ(LimitText("3.5"), "       3.500");
}

TEST_F(DialogValues, LineWidthAndBoolSizesAreClamped) {
  // Widths are held to 1..8. Text that is no number counts as 0 and is raised to 1 like a typed 0
  // or -3.
  const std::pair<const char*, int> widths[] = {{"0", 1}, {"12", 8}, {"5", 5}, {"abc", 1}, {"-3", 1}};
  for (auto [text, want] : widths) EXPECT_EQ(LineWidthFromText(text), want) << text;
  MutexLock lock(WorkspaceMutex);
  struct Case { const char *h, *s; int height, spacing; };
  // 100 comes down to a height of 50 and 1 goes up to a spacing of 3. The rows share BoolHeight
  // and BoolSpacing without a reset between them, so each row starts from what the one before it
  // left.
  const Case cases[] = {{"100", "1", 50, 3}, {"6", "30", 6, 30}, {"", "99", 6, 30}, {"20", "10", 20, 10}};
  for (const Case& c : cases) {
    ApplyBoolSizes(c.h, c.s);
    EXPECT_EQ(BoolHeight, c.height) << c.h;
    EXPECT_EQ(BoolSpacing, c.spacing) << c.s;
  }
}

TEST_F(DialogValues, LineWidthOfThePickedCurve) {
  MutexLock lock(WorkspaceMutex);
  Put(kClassAnalog);
  DisplaySignals[1].Color = 0x0000FF;
  // ApplyLineWidth takes no curve as an argument: it works on the pick held in these globals. 12
  // is cut to 8, the colour stays, and the pick is consumed, so a second call has no curve to
  // change and returns false.
  PickedArea = PickedCurve = PickedPressArea = 1;
  EXPECT_TRUE(ApplyLineWidth("12"));
  EXPECT_EQ(DisplaySignals[1].LineWidth, 8);
  EXPECT_EQ(DisplaySignals[1].Color, 0x0000FFu);
  EXPECT_FALSE(ApplyLineWidth("3"));  // the pick was used up
}

TEST_F(DialogValues, CommentKeepsWholeCharactersInItsBytes) {
  const std::string ascii(40, 'c');
  const std::string gbk = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "\xD6\xD0";  // one GBK character, two bytes
    return s;
  }();
  struct Case { std::string text; std::size_t bytes; };
  // With 32 bytes to fill, 20 two-byte characters are cut after the 16th, exactly at 32. A leading
  // "a" shifts each pair by one: 15 characters end at byte 31 and the 16th would end at 33, so it
  // is dropped whole.
  const Case cases[] = {{ascii, 32}, {gbk, 32}, {"a" + gbk, 31}, {"short", 5}, {"", 0}};
  for (const Case& c : cases) {
    const std::string cut = CutAnsiText(c.text, 32);
    EXPECT_EQ(cut.size(), c.bytes);
    // The cut must be an unaltered beginning of the text, so neither padding nor a replaced byte
    // would pass.
    EXPECT_EQ(c.text.compare(0, cut.size(), cut), 0);
  }
  MutexLock lock(WorkspaceMutex);
  ApplyAreaComment(1, "a" + gbk);
  EXPECT_EQ(GraphAreas[1].Comment.str(), CutAnsiText("a" + gbk, 32));
}

TEST_F(DialogValues, MoldWidthIsConvertedStrictlyInOrder) {
  MutexLock lock(WorkspaceMutex);
  struct Case { const char *offset, *max; float wantOffset, wantMax; };
  // The offset is converted first and a failure there ends the call: with "x" the good "1800" is
  // not stored either. When the second text fails, the offset already written stays, so "600" with
  // "y" gives 600 and the old 2000. Blanks around a number are accepted.
  const Case cases[] = {{"x", "1800", 500, 2000}, {" 600 ", "y", 600, 2000}, {"700", "1900.5", 700, 1900.5f}};
  for (const Case& c : cases) {
    // Both values are set anew for each row, because a failed conversion leaves the old value
    // standing and the row has to know what that was.
    MoldWidthOffset = 500;
    MoldWidthMax = 2000;
    ApplyMoldWidthTexts(c.offset, c.max);
    EXPECT_FLOAT_EQ(MoldWidthOffset, c.wantOffset) << c.offset;
    EXPECT_FLOAT_EQ(MoldWidthMax, c.wantMax) << c.max;
  }
}

TEST_F(DialogValues, MarkSizeAndFFTStyle) {
  // The sign of the width is dropped, -120 giving 120. The height is 14 for a second argument of 0
  // and 42 for 3, which is three times 14.
  const MarkSize m = MarkSizeFromText("-120", 0);
  EXPECT_EQ(m.width, 120u);
  EXPECT_EQ(m.height, 14);
  EXPECT_EQ(MarkSizeFromText("80", 3).height, 42);
  EXPECT_EQ(FrequencyText("-12.5"), "12.500");
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(ShowFFTStyle(1).item, 0);
  EXPECT_FALSE(ShowFFTStyle(1).fillEdits);
  // With both flags set the form selects item 3 and takes its two frequencies from KindParam and
  // KindParam2; with neither set it selects item 0 and asks for no edits to be filled.
  GraphAreas[1].FFTAmplitude = 1;
  GraphAreas[1].BandPass = 1;
  GraphAreas[1].KindParam = 5;
  GraphAreas[1].KindParam2 = 20;
  const FFTStyleForm f = ShowFFTStyle(1);
  EXPECT_EQ(f.item, 3);
  EXPECT_EQ(f.f1, "5.000");
  EXPECT_EQ(f.f2, "20.000");
}

TEST_F(DialogValues, FindData) {
  MutexLock lock(WorkspaceMutex);
  Put(kClassAnalog);
  // Indices 1 to 5 are visible and span 400 ms, so neighbours lie 100 ms apart and index i falls
  // at (i - 1) * 100 ms. The first match for "> 8" is therefore the 9 at index 5, at 400 ms, and
  // the 3 at index 3 answers ">= 3" at 200 ms.
  Samples[1] = {9, 1, 2, 3, 0.1f, 9};
  TDisplaySignal& d = DisplaySignals[1];
  d.Count = 6;
  d.FirstVisible = 1;
  d.LastVisible = 5;
  ViewStart = kT0;
  ViewEnd = kT0 + 400 * kMs;
  // The 9 at index 0 lies before the view: the search starts at FirstVisible.
  EXPECT_NEAR(FindCurveData(1, 1, ">", "8"), kT0 + 400 * kMs, 1e-9);
  EXPECT_NEAR(FindCurveData(1, 1, ">=", "3"), kT0 + 200 * kMs, 1e-9);
  // "=" in 32 bits: 0.1 typed is the float 0.1.
  EXPECT_NEAR(FindCurveData(1, 1, "=", "0.1"), kT0 + 300 * kMs, 1e-9);
  // 0 means nothing was found. An operator that does not suit the curve gives the same answer as a
  // search without a match: "include" belongs to texts, not to numbers.
  EXPECT_EQ(FindCurveData(1, 1, "include", "1"), 0);
  EXPECT_EQ(FindCurveData(1, 1, "<", "-1"), 0);
  // Count beyond the array: only the indices it holds are walked.
  d.Count = 100;
  EXPECT_EQ(FindCurveData(1, 1, "<", "-1"), 0);

  TAreaCurve& k = AreaCurves[1][1];
  // Class 7 makes the search read Texts instead of Samples. The text at index 2 answers at 100 ms.
  // "=" ignores its trailing blank, "include" matches any part but respects case, and ">" finds
  // nothing in texts.
  k.CurveClass = 7;
  Texts[1].assign(6, {});
  Texts[1][2] = std::string_view("pump on ");
  // The count goes back to the six entries that Texts now holds.
  d.Count = 6;
  EXPECT_EQ(FindCurveData(1, 1, ">", "a"), 0);
  EXPECT_NEAR(FindCurveData(1, 1, "include", "mp o"), kT0 + 100 * kMs, 1e-9);
  EXPECT_NEAR(FindCurveData(1, 1, "=", "pump on"), kT0 + 100 * kMs, 1e-9);
  EXPECT_EQ(FindCurveData(1, 1, "include", "Pump"), 0);
}

TEST_F(DialogValues, StatisticsSetup) {
  MutexLock lock(WorkspaceMutex);
  // OnlineTime is kept in milliseconds and shown in seconds, so 600000 appears as "600".
  OnlineTime = 600000;
  StatForm f = ShowStatSetup();
  EXPECT_EQ(f.edits, (std::array<std::string, 6>{"600", "600", "600", "1", "0.0", "100.0"}));
  // The last argument is the lower stop of the spin: 600 - 1 stays at 600, while 61 - 1 may still
  // reach a stop of 60. The decimation spin stops at 1.
  EXPECT_EQ(SecondsSpin("600", -1, 600), "600");
  EXPECT_EQ(SecondsSpin("600", 1, 600), "601");
  EXPECT_EQ(SecondsSpin("61", -1, 60), "60");
  EXPECT_EQ(SecondsSpin("60", -1, 60), "60");
  EXPECT_EQ(DecimationSpin("1", -1), "1");
  EXPECT_EQ(DecimationSpin("3", -1), "2");
  EXPECT_EQ(DecimationSpin("1", 1), "2");
  // Typed seconds are not held to the stops of the spins: 30 is stored as 30000 ms. A minus sign
  // is dropped, -45 becoming 45000 ms. A decimation of 0 is raised to 1, and AcceptStatSetup
  // writes that back into the form, so f.edits[3] changes too.
  f.edits = {"30", "700", "-45", "0", "5", "95"};
  AcceptStatSetup(f);
  EXPECT_DOUBLE_EQ(StatTime, 30000);
  EXPECT_DOUBLE_EQ(YAutoScaleTime, 700000);
  EXPECT_DOUBLE_EQ(OnlineTime, 45000);
  EXPECT_EQ(ExportEveryN.load(), 1);
  EXPECT_EQ(f.edits[3], "1");
  EXPECT_FLOAT_EQ(StartPercent, 5);
  EXPECT_FLOAT_EQ(EndPercent, 95);
}

TEST_F(DialogValues, TimeBaseSetupRescalesAroundTheDataStart) {
  ConnectionConfig c;
  // Connections are counted from 1: two of them need three entries, and entry 0 is left unused.
  c.Connections.resize(3);
  c.ConnectionCount = 2;
  c.BasePeriod = 0.05;
  c.Connections[1].ConfiguredPeriod = 0.05;
  c.Connections[2].ConfiguredPeriod = 0.2;
  PublishConnectionConfig(c);
  MutexLock lock(WorkspaceMutex);
  OpenedDataFiles.assign(1, TOpenedDataFile{});
  // A made-up opened file with one connection, again at index 1, shows that the new period reaches
  // the files' own connection lists as well as the published configuration.
  OpenedDataFiles[0].FileConnections.resize(2);
  OpenedDataFiles[0].FileConnections[1].ConfiguredPeriod = 0.2;
  Put(kClassAnalog).Period = 0.05;
  PlotWidth = 200;
  DataStart = kT0;
  DataEnd = kT0 + 1000 * kMs;
  ViewStart = kT0 + 200 * kMs;
  ViewEnd = kT0 + 400 * kMs;
  const TimeBaseForm shown = ShowTimeBaseSetup();
  EXPECT_EQ(shown.basePeriod, "0.050");
  EXPECT_EQ(shown.csv, "10.000");
  // The base period goes from 0.05 to 0.1, a factor of 2. DataStart stays put and distances from
  // it double: the data end moves from 1000 to 2000 ms, the view from 200..400 to 400..800 ms. The
  // other two texts are stored as TimeBase and CsvTimeBase.
  const ViewEffect e = AcceptTimeBaseSetup(TimeBaseForm{"0.1", "2", "5"});
  EXPECT_TRUE(e.redraw);
  EXPECT_NEAR((DataEnd - DataStart) / kMs, 2000, 0.01);  // TDateTime resolution
  EXPECT_NEAR((ViewStart - DataStart) / kMs, 400, 0.01);  // TDateTime resolution
  EXPECT_NEAR((ViewEnd - DataStart) / kMs, 800, 0.01);  // TDateTime resolution
  const ConnectionConfigPtr now = CurrentConnectionConfig();
  // The typed text is read in single precision.
  EXPECT_NEAR(now->BasePeriod, 0.1, 1e-7);
  EXPECT_NEAR(now->Connections[1].TBase, 0.1, 1e-7);
  // This connection had a period of 0.2 and takes 0.1 too: the new base replaces the periods and
  // does not scale them.
  EXPECT_NEAR(now->Connections[2].TBase, 0.1, 1e-7);
  // Each connection's own period follows too, or a reload or a saved
  // configuration would bring the old periods back.
  EXPECT_NEAR(OwnPeriod(now->Connections[1]), 0.1, 1e-7);
  EXPECT_NEAR(OwnPeriod(now->Connections[2]), 0.1, 1e-7);
  EXPECT_NEAR(OwnPeriod(OpenedDataFiles[0].FileConnections[1]), 0.1, 1e-7);
  // The made-up file is removed before the next AcceptTimeBaseSetup, which thus runs without an
  // opened file.
  OpenedDataFiles.clear();
  EXPECT_NEAR(AreaCurves[1][1].Period, 0.1, 1e-7);
  EXPECT_DOUBLE_EQ(TimeBase, 2);
  EXPECT_DOUBLE_EQ(CsvTimeBase, 5);
  // 0 is stored as 0.1: the span keeps its length.
  AcceptTimeBaseSetup(TimeBaseForm{"0", "2", "5"});
  EXPECT_NEAR(CurrentConnectionConfig()->BasePeriod, 0.1, 1e-7);
  EXPECT_NEAR((DataEnd - DataStart) / kMs, 2000, 0.01);  // TDateTime resolution
}

TEST_F(DialogValues, TimeBaseFromAZeroPeriodLeavesTheSpan) {
  ConnectionConfig c;
  // The rescaling factor is new period over old. From 0 there is no such factor, so 0.5 must leave
  // the 1000 ms as they are instead of stretching them without bound.
  c.BasePeriod = 0;
  PublishConnectionConfig(c);
  MutexLock lock(WorkspaceMutex);
  PlotWidth = 200;
  DataStart = kT0;
  DataEnd = kT0 + 1000 * kMs;
  ViewStart = kT0;
  ViewEnd = kT0 + 400 * kMs;
  AcceptTimeBaseSetup(TimeBaseForm{"0.5", "2", "5"});
  EXPECT_NEAR((DataEnd - DataStart) / kMs, 1000, 0.01);  // TDateTime resolution
}

TEST(TimeBaseSpin, StopsAtItsEnds) {
  struct Case { const char* text; bool up; const char* want; };
  // A step that would pass an end is not taken: 249.990 + 0.03 would be 250.020, so the text
  // stays, and 0.030 does not go down to 0. "abc" counts as 0 and steps up to 0.030.
  const Case cases[] = {{"249.990", true, "249.990"}, {"249.960", true, "249.990"}, {"0.060", false, "0.030"},
                        {"0.030", false, "0.030"},    {"1.000", true, "1.030"},      {"abc", true, "0.030"}};
  for (const Case& c : cases) EXPECT_EQ(TimeBaseSpin(c.text, c.up, 0.03), c.want) << c.text;
}

TEST_F(DialogValues, AlignmentKeepsItsOperator) {
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(ShowAlignSetup(1).op, ">");
  // The second argument picks the kind of alignment, 2 setting XYAlign and 1 setting TimeAlign.
  // The blanks around "=" must be stripped before it is matched, and the area keeps the operator
  // as a number, which ShowAlignSetup turns back into its sign.
  AcceptAlignSetup(1, 2, " = ", "600");
  EXPECT_EQ(GraphAreas[1].XYAlign, 1);
  EXPECT_EQ(GraphAreas[1].AlignOp, 3);
  EXPECT_FLOAT_EQ(GraphAreas[1].KindParam, 600);
  EXPECT_EQ(AlignRedraw, -1);
  const AlignForm f = ShowAlignSetup(1);
  EXPECT_EQ(f.op, "=");
  EXPECT_EQ(f.threshold, "  600.000");
  AcceptAlignSetup(1, 1, "<", "1");
  EXPECT_EQ(GraphAreas[1].TimeAlign, 1);
  EXPECT_EQ(GraphAreas[1].XYAlign, 0);  // the reset cleared it
  EXPECT_EQ(ShowAlignSetup(1).op, "<");
}

TEST_F(DialogValues, Flatness) {
  MutexLock lock(WorkspaceMutex);
  // The second argument separates the bars (false) from the X-Y map (true). They differ in text
  // width, 12 characters against 10, and in the Profile or ProfileXY field that OK sets.
  const FlatnessForm shown = ShowFlatness(1, false);
  EXPECT_FLOAT_EQ(GraphAreas[1].FlatnessMax, 150);  // written at showing
  EXPECT_EQ(shown.maxText, "     150.000");
  EXPECT_EQ(FlatnessText("12", false), "      12.000");
  EXPECT_EQ(FlatnessText("12", true), "    12.000");
  // abc / 0: refused, the area unchanged.
  GraphAreas[1].FlatnessMin = 3;
  // "abc" counts as 0 and 0 is not above 0, so the range is refused. The minimum of 3 set just
  // before shows that a refusal writes neither limit and leaves Profile alone.
  EXPECT_FALSE(AcceptFlatness(1, false, FlatnessForm{false, "abc", "0"}));
  EXPECT_FLOAT_EQ(GraphAreas[1].FlatnessMax, 150);
  EXPECT_FLOAT_EQ(GraphAreas[1].FlatnessMin, 3);
  EXPECT_EQ(GraphAreas[1].Profile, 0);
  // 0.005 / -5: 150 in the bars, as typed in the X-Y map.
  EXPECT_TRUE(AcceptFlatness(1, false, FlatnessForm{true, "0.005", "-5"}));
  EXPECT_FLOAT_EQ(GraphAreas[1].FlatnessMax, 150);
  EXPECT_FLOAT_EQ(GraphAreas[1].FlatnessMin, -5);
  EXPECT_EQ(GraphAreas[1].Profile, 1);
  EXPECT_EQ(GraphAreas[1].FlatnessByPDI, 1);
  EXPECT_TRUE(AcceptFlatness(2, true, FlatnessForm{false, "0.005", "-5"}));
  EXPECT_FLOAT_EQ(GraphAreas[2].FlatnessMax, 0.005f);
  EXPECT_EQ(GraphAreas[2].ProfileXY, 1);
  EXPECT_EQ(AlignRedraw, -1);
}

TEST_F(DialogValues, Crown) {
  MutexLock lock(WorkspaceMutex);
  const CrownForm shown = ShowCrown(1);
  EXPECT_FALSE(shown.byValue);
  EXPECT_EQ(shown.upper, "1");
  EXPECT_EQ(shown.lower, "-1");
  EXPECT_FLOAT_EQ(GraphAreas[1].CrownUpper, 1);
  // The first flag is "by PDI", the second "by value". Unlike the flatness range, the two
  // references need not be in order: 1900 over 2100 is stored as typed.
  AcceptCrown(1, false, CrownForm{false, true, "1900", "2100"});
  EXPECT_EQ(GraphAreas[1].Profile, 2);
  EXPECT_EQ(GraphAreas[1].CrownByValue, 1);
  EXPECT_FLOAT_EQ(GraphAreas[1].CrownUpper, 1900);
  EXPECT_FLOAT_EQ(GraphAreas[1].CrownLower, 2100);
  // By value the references are shown as stored.
  const CrownForm again = ShowCrown(1);
  EXPECT_EQ(again.upper, "1900");
  EXPECT_TRUE(again.byValue);
  AcceptCrown(2, true, CrownForm{true, false, "2", "-2"});
  EXPECT_EQ(GraphAreas[2].ProfileXY, 2);
  EXPECT_EQ(GraphAreas[2].CrownByPDI, 1);
}

// A show that puts a value of the area right changed what the area is drawn
// with: its views hear of it once; a show that finds the values fit says
// nothing.
TEST_F(DialogValues, ShowsThatPutAValueRightAnnounceIt) {
  struct Case {
    const char* what;
    std::function<void(TGraphArea&)> before;
    std::function<void()> show;
    int announced;
  };
  // The show functions take the workspace lock themselves, so the loop below has to let go of its
  // own before it calls them.
  const auto flatness = [] {
    MutexLock lock(WorkspaceMutex);
    ShowFlatness(1, true);
  };
  const auto crown = [] {
    MutexLock lock(WorkspaceMutex);
    ShowCrown(1);
  };
  // Crown references in percent are put right when they are zero or nearly so, as 0 and 0.01 are
  // here. By value, 0 and 0 are left standing and nothing is announced.
  const std::vector<Case> cases = {
      {"flatness max 0", [](TGraphArea& g) { g.FlatnessMax = 0; }, flatness, 1},
      {"flatness max 0.005", [](TGraphArea& g) { g.FlatnessMax = 0.005f; }, flatness, 1},
      {"flatness max 12", [](TGraphArea& g) { g.FlatnessMax = 12; }, flatness, 0},
      {"crown 0 % and -5 %", [](TGraphArea& g) { g.CrownUpper = 0; g.CrownLower = -5; }, crown, 1},
      {"crown 3 % and 0.01 %", [](TGraphArea& g) { g.CrownUpper = 3; g.CrownLower = 0.01f; }, crown, 1},
      {"crown 3 % and -5 %", [](TGraphArea& g) { g.CrownUpper = 3; g.CrownLower = -5; }, crown, 0},
      {"crown by value 0 and 0",
       [](TGraphArea& g) { g.CrownByValue = 1; g.CrownUpper = 0; g.CrownLower = 0; }, crown, 0},
  };
  int heard = 0;
  // The callback holds a reference to the local counter, so it must be unsubscribed before the
  // test returns.
  const int subscription = SubscribeChanges(kAreasChanged, [&heard](uint32_t) { ++heard; });
  for (const Case& c : cases) {
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      c.before(GraphAreas[1]);
    }
    // Cleared after the preparation, so that a change announced by the reset or by the new values
    // is not counted as coming from the show.
    heard = 0;
    c.show();
    EXPECT_EQ(heard, c.announced) << c.what;
  }
  UnsubscribeChanges(subscription);
}

TEST(LegendWindowLayout, FollowsTheClientSize) {
  // The shapes sit at quarters of the client area, rounded down: 93 / 4 = 23, 93 / 2 = 46, 93 * 3
  // / 4 = 69, and across 73, 146 and 219. The label top of 39 is the middle line less half the
  // text height, 46 - 7.
  const LegendLayout l = LegendWindowLayout(292, 93, 14);
  EXPECT_EQ(l.shapes[1].top, 46);
  EXPECT_EQ(l.shapes[3].top, 69);
  EXPECT_EQ(l.shapes[4].top, 23);
  EXPECT_EQ(l.shapes[2].left, 146);
  EXPECT_EQ(l.shapes[5].left, 73);
  EXPECT_EQ(l.shapes[6].left, 219);
  EXPECT_EQ(l.label1Top, 39);
  EXPECT_EQ(l.labelLeft, 148);
}

}  // namespace
}  // namespace zym

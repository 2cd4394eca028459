// The checks before the 3-D surface and the quality report, the oil-film
// defaults, and the opener registry's first-use rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "client/model/trend_tables.h"
#include "client/shell/launcher_checks.h"
#include "client/shell/launcher_openers.h"
#include "client/trend/area_cache.h"
#include "common/client/language_texts.h"

namespace zym {
namespace {

// Fills the shared trend workspace with a small area and checks what the surface reader and the
// quality report check make of it, then tests the oil-film defaults and the opener registry.
// MakeArea lays out a sound area, a case spoils one thing in it, and the check must name that
// refusal. The workspace is global, so these tests hold WorkspaceMutex from building the area to
// the last look at it.
constexpr int kArea = 2;

// An area with `curves` analog curves over display signals 1.., each holding
// `samples` values with the visible range first..last.
void MakeArea(int curves, int samples, int32_t first, int32_t last) NO_THREAD_SAFETY_ANALYSIS {
  ResetTrendWorkspace();
  AreasInUse = kArea;
  AreaCurveCount[kArea] = curves;
  // Curves and signals count from 1, so the table needs one entry more than there are curves. It
  // only grows here.
  if (Samples.size() < static_cast<std::size_t>(curves + 1)) Samples.resize(static_cast<std::size_t>(curves + 1));
  for (int k = 1; k <= curves; ++k) {
    TAreaCurve& c = AreaCurves[kArea][k];
    // 5 stands for an analog curve in these tests. Cases overwrite it with 9 for a bit curve or 7
    // for a text.
    c.CurveClass = 5;
    c.SignalIndex = static_cast<int16_t>(k);
    // A non-zero mark: a refused surface must leave it at 7, and preparing the area must clear it
    // to 0.
    c.Shift = 7;
    std::string name = "curve" + std::to_string(k);
    c.Name.assign(name);
    DisplaySignals[k].FirstVisible = first;
    DisplaySignals[k].LastVisible = last;
    Samples[k].assign(static_cast<std::size_t>(samples), 0.0f);
    // The value tells its origin: curve 2, sample 3 holds 203. This stays unique for up to 100
    // samples a curve.
    for (int i = 0; i < samples; ++i) Samples[k][static_cast<std::size_t>(i)] = static_cast<float>(k * 100 + i);
  }
}

class Launchers : public ::testing::Test {
 protected:
  void SetUp() override { InitLanguageTexts(); }
};

TEST_F(Launchers, SurfaceRefusalsChangeNothing) {
  struct Case {
    const char* what;
    // The builder is stored and runs in the loop under the lock, so each case replaces the
    // workspace of the one before.
    std::function<void()> make;
    SurfaceRefusal refusal;
  };
  const std::vector<Case> cases = {
      {"two curves", [] { MakeArea(2, 10, 0, 9); }, SurfaceRefusal::kTooFewCurves},
      {"a bit curve in slot 2", [] { MakeArea(3, 10, 0, 9); AreaCurves[kArea][2].CurveClass = 9; },
       SurfaceRefusal::kNotAnalog},
      {"ranges differing by one", [] { MakeArea(3, 10, 0, 9); DisplaySignals[3].LastVisible = 8; },
       SurfaceRefusal::kPointsDiffer},
      {"one sample", [] { MakeArea(3, 10, 4, 4); }, SurfaceRefusal::kPointsDiffer},
      {"samples shorter than the range", [] { MakeArea(3, 5, 0, 9); }, SurfaceRefusal::kPointsDiffer},
      {"a spectrum shorter than the range",
       [] {
         // 64 samples cover the range 0..40, so the samples cannot cause the refusal. The 32
         // spectrum lines can, being fewer than the 41 visible points.
         MakeArea(3, 64, 0, 40);
         GraphAreas[kArea].FFTAmplitude = 1;
         FFTData.assign(kDisplaySignalCount, {});
         for (int k = 1; k <= 3; ++k) {
           DisplaySignals[k].SpecCount = 64;  // 32 lines
           FFTData[k].assign(64, {1.0, 0.0});
         }
       },
       SurfaceRefusal::kPointsDiffer},
  };
  for (const Case& c : cases) {
    MutexLock lock(WorkspaceMutex);
    c.make();
    // A fresh object for each case, so empty values prove that the refused read wrote none.
    SurfaceData data;
    EXPECT_EQ(ReadSurfaceData(kArea, data), c.refusal) << c.what;
    EXPECT_TRUE(data.values[0].empty() && data.values[1].empty() && data.values[2].empty()) << c.what;
    EXPECT_EQ(AreaCurves[kArea][1].Shift, 7) << c.what;
    EXPECT_FALSE(GraphAreas[kArea].AutoScale) << c.what;
  }
  EXPECT_EQ(SurfaceRefusalText(SurfaceRefusal::kTooFewCurves), LangStrs[0].Message[64]);
  EXPECT_EQ(SurfaceRefusalText(SurfaceRefusal::kNotAnalog), LangStrs[0].Label[309]);
  EXPECT_EQ(SurfaceRefusalText(SurfaceRefusal::kPointsDiffer), LangStrs[0].Label[288]);
}

TEST_F(Launchers, SurfaceReadsTheVisibleValuesOfTheAreasSource) {
  MutexLock lock(WorkspaceMutex);
  // The visible range includes both ends, so 2..5 gives 4 points.
  MakeArea(3, 10, 2, 5);
  SurfaceData data;
  ASSERT_EQ(ReadSurfaceData(kArea, data), SurfaceRefusal::kFits);
  EXPECT_EQ(data.points, 4);
  // The result counts curves from 0, so values[1] is curve 2 and starts at 2 * 100 + 2.
  EXPECT_EQ(data.values[1], (std::vector<float>{202, 203, 204, 205}));
  float hi = 0, lo = 0;
  SurfaceCurveRange(data.values[2], hi, lo);
  EXPECT_EQ(hi, 305);
  EXPECT_EQ(lo, 302);
  // A derived kind reads Derived; an FFT filter the signed magnitude.
  Derived.assign(kDisplaySignalCount, {});
  for (int k = 1; k <= 3; ++k) Derived[k].assign(10, -1.5f);
  GraphAreas[kArea].PT1 = 1;
  ASSERT_EQ(ReadSurfaceData(kArea, data), SurfaceRefusal::kFits);
  EXPECT_EQ(data.values[0], (std::vector<float>(4, -1.5f)));
  // PT1 is switched off before the filter goes on, so that only one source is asked for.
  GraphAreas[kArea].PT1 = 0;
  GraphAreas[kArea].LowPass = 1;
  FFTData.assign(kDisplaySignalCount, {});
  for (int k = 1; k <= 3; ++k) FFTData[k].assign(10, {-3.0, 4.0});
  ASSERT_EQ(ReadSurfaceData(kArea, data), SurfaceRefusal::kFits);
  // The magnitude of (-3, 4) is 5 and it takes the sign of the real part, hence -5. The length of
  // 4 also shows that a reused object is refilled and not appended to.
  EXPECT_EQ(data.values[0], (std::vector<float>(4, -5.0f)));
  PrepareSurfaceArea(kArea);
  EXPECT_TRUE(GraphAreas[kArea].AutoScale);
  EXPECT_EQ(AreaCurves[kArea][1].Shift, 0);
  EXPECT_EQ(AreaCurves[kArea][kCurvesPerArea].Shift, 0);
  EXPECT_FLOAT_EQ(AreaYFactor[kArea], 0.96f);
  EXPECT_EQ(AreaDirty[kArea], 1);
}

TEST_F(Launchers, QualityReportChecks) {
  struct Case {
    const char* what;
    int curves;
    int textSlot;  // 0: none
    bool timeStamped;
    ReportCheck expected;
  };
  // Slots 1 to 5 decide: a text in slot 4 refuses the report, while one in slot 6 or 7 does not
  // matter. Time-stamped mode comes out silent even with seven good curves.
  const std::vector<Case> cases = {
      {"time-stamped mode", 7, 0, true, ReportCheck::kSilent},
      {"four curves", 4, 0, false, ReportCheck::kRefused},
      {"text in slot 4", 7, 4, false, ReportCheck::kRefused},
      {"text in slot 6", 7, 6, false, ReportCheck::kAccepted},
      {"text in slot 7", 7, 7, false, ReportCheck::kAccepted},
      {"five analog curves", 5, 0, false, ReportCheck::kAccepted},
  };
  for (const Case& c : cases) {
    MutexLock lock(WorkspaceMutex);
    MakeArea(c.curves, 3, 0, 2);
    if (c.textSlot) AreaCurves[kArea][c.textSlot].CurveClass = 7;
    TimeStampedMode = c.timeStamped;
    std::string name;
    EXPECT_EQ(CheckQualityReport(kArea, name), c.expected) << c.what;
    // The name of curve 1 is handed out only on acceptance; otherwise the string stays empty.
    EXPECT_EQ(name, c.expected == ReportCheck::kAccepted ? "curve1" : "") << c.what;
    // The mode is a global, so it is cleared again for whatever test runs next. The checks above
    // are EXPECTs, so a failed one still reaches this line.
    TimeStampedMode = false;
  }
}

TEST(OilFilm, StartValues) {
  const OilFilmStartValues v;
  EXPECT_EQ(v.ints, (std::array<int32_t, 4>{20, 700, 600, 500}));
  // signbit also sees the sign of a negative zero, which compares equal to 0.
  EXPECT_TRUE(std::signbit(v.doubles[5]));
}

TEST(LauncherOpeners, StartValuesGoToTheFirstOpeningOnly) {
  std::vector<std::pair<bool, bool>> seen;  // firstUse, start values present
  // The opener captures seen by reference, so it must be taken out of the registry before this
  // test returns; the nullptr below does that.
  SetLauncherOpener("TestRow1", [&](const LaunchRequest& r) { seen.emplace_back(r.firstUse, r.oilFilmStart != nullptr); });
  const OilFilmStartValues start;
  LaunchRequest request;
  request.row = "TestRow1";
  request.oilFilmStart = &start;
  EXPECT_TRUE(RunLauncherOpener(request));
  // The same request still points to start, yet the opener must see no start values: the registry
  // withholds them after the first use.
  EXPECT_TRUE(RunLauncherOpener(request));
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
  EXPECT_EQ(LauncherUses("TestRow1"), 2);
  SetLauncherOpener("TestRow1", nullptr);
  EXPECT_FALSE(HasLauncherOpener("TestRow1"));
  request.row = "TestRowWithoutWindow";
  EXPECT_FALSE(RunLauncherOpener(request));
}

}  // namespace
}  // namespace zym

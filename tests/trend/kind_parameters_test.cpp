// The parameter dialogs' effect on the area: the order of the steps (each
// step records what the area held when it ran), the refused FFT filter, the
// integral factor's start value and the Fast Fourier settings.
#include "client/trend/kind_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/trend/area_cache.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/spectrum.h"
#include "common/client/language_texts.h"
#include "common/format.h"
#include "common/view_changes.h"
#include "trend_fixture.h"

namespace zym {
namespace {

// Records each step with the state of area 2 that it met.
class RecordingSteps : public KindApplySteps {
 public:
  std::vector<std::string> log;
  // Logs before it resets, so the entry shows the parameters already stored and the kind that is
  // about to be cleared.
  void Reset(int area) override REQUIRES(WorkspaceMutex) {
    log.push_back(Format("reset %d p=%.2f,%.2f,%.2f kind=%d", area, GraphAreas[area].KindParam,
                         GraphAreas[area].KindParam2, GraphAreas[area].KindParam3, KindFlags(area)));
    // The real reset has to run: without it an earlier LowPass would survive and a PT1 step would
    // log kind=9 (8 + 1) instead of 1.
    ResetAreaAnalysis(area);
  }
  // The filter and integral steps run with the lock held by the caller and only record; no curve
  // is computed.
  void ComputeFilter(int area) override REQUIRES(WorkspaceMutex) { log.push_back("filter " + State(area)); }
  void ComputeIntegral(int area) override REQUIRES(WorkspaceMutex) { log.push_back("integral " + State(area)); }
  // Unlike the filter and integral steps, this one is called with the lock released and takes it
  // itself.
  void ComputeSpectrum(int area) override EXCLUDES(WorkspaceMutex) {
    MutexLock lock(WorkspaceMutex);
    log.push_back("spectrum " + State(area));
  }
  void RemovePanelPopup() override {
    MutexLock lock(WorkspaceMutex);
    // The step is given no area, so it looks at area 2, the one the tests work on.
    log.push_back(Format("popup dirty=%d", AreaDirty[2]));
  }
  void SetMaskCaption(const std::string& caption) override { log.push_back("caption " + caption); }
  void Refresh() override EXCLUDES(WorkspaceMutex) {
    MutexLock lock(WorkspaceMutex);
    // Shows whether the area was already marked when the redraw was asked for; marking it
    // afterwards would log dirty=0.
    log.push_back(Format("refresh dirty=%d", AreaDirty[2]));
  }

  // The kind flags as bits: PT1 1, DT1 2, PDT1 4, low 8, high 16, band 32, stop 64, integral 128, FFT amp 256.
  static int KindFlags(int a) REQUIRES(WorkspaceMutex) {
    // One bit per flag makes a leftover kind visible beside the new one. FFTdB and FFTPhase have
    // no bit here and do not show in the log.
    const TGraphArea& g = GraphAreas[a];
    return (g.PT1 ? 1 : 0) | (g.DT1 ? 2 : 0) | (g.PDT1 ? 4 : 0) | (g.LowPass ? 8 : 0) | (g.HighPass ? 16 : 0) |
           (g.BandPass ? 32 : 0) | (g.BandStop ? 64 : 0) | (g.Integral ? 128 : 0) | (g.FFTAmplitude ? 256 : 0);
  }
  static std::string State(int a) REQUIRES(WorkspaceMutex) {
    return Format("kind=%d auto=%d dirty=%d", KindFlags(a), GraphAreas[a].AutoScale, AreaDirty[a]);
  }
};

class KindParameters : public testing::TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    InitLanguageTexts();
    // The language is fixed because one test compares the whole caption text.
    LangIndex = 0;
    // The recorder is a member of the fixture and is handed over by address, so TearDown must take
    // it out before the fixture is destroyed.
    SetKindApplySteps(&steps);
    MutexLock lock(WorkspaceMutex);
    Put(2, 1, 5, {1, 2, 3, 4});
    // Cleared after the curve is put in, so that a mark seen later comes from the call under test.
    AreaDirty.fill(0);
  }
  void TearDown() override {
    SetKindApplySteps(nullptr);
    {
      MutexLock lock(WorkspaceMutex);
      AreaDirty.fill(0);
      // SpecFreqMin is shared state as well and is set to 0.1 for the next test.
      SpecFreqMin = 0.1f;
    }
    TrendWorkspace::TearDown();
  }
  RecordingSteps steps;
};

TEST_F(KindParameters, SmoothingKindsInTheirOrder) {
  struct Case {
    SmoothingKind kind;
    std::string reset, compute;
  };
  // Each kind stores only the parameters it uses: PT1 leaves the old 7 and 9, DT1 replaces the 7
  // with 6, and PDT1 replaces both. The new values are in place before the reset, the new kind
  // only after it.
  const Case cases[] = {
      {SmoothingKind::PT1, "reset 2 p=5.00,7.00,9.00 kind=8", "filter kind=1 auto=1 dirty=0"},
      {SmoothingKind::DT1, "reset 2 p=5.00,6.00,9.00 kind=8", "filter kind=2 auto=1 dirty=0"},
      {SmoothingKind::PDT1, "reset 2 p=5.00,6.00,0.50 kind=8", "filter kind=4 auto=1 dirty=0"},
  };
  for (const auto& c : cases) {
    {
      MutexLock lock(WorkspaceMutex);
      GraphAreas[2] = TGraphArea{};
      GraphAreas[2].LowPass = 1;  // an earlier kind, which the reset clears
      GraphAreas[2].KindParam2 = 7;
      GraphAreas[2].KindParam3 = 9;
      AreaDirty[2] = 0;
    }
    steps.log.clear();
    // Called with the lock released, since the refresh step at the end takes it.
    ApplySmoothing(2, c.kind, 5, 6, 0.5f);
    const std::vector<std::string> expected = {c.reset, c.compute, "refresh dirty=1"};
    EXPECT_EQ(steps.log, expected);
  }
}

// A factor made 1 is a change of the area that its views hear of once (the
// field is an aligned area's threshold too); a factor kept is none.
TEST_F(KindParameters, IntegralFactorStartsAtOne) {
  // Zero and not-a-number become 1, whereas -3 is kept: a negative factor is valid.
  const float starts[] = {0.0f, std::numeric_limits<float>::quiet_NaN(), 2.5f, -3.0f};
  const float shown[] = {1.0f, 1.0f, 2.5f, -3.0f};
  const int announced[] = {1, 1, 0, 0};
  int heard = 0;
  // The callback holds a reference to the local counter, so the subscription has to end before
  // this test returns.
  const int subscription = SubscribeChanges(kAreasChanged, [&heard](uint32_t) { ++heard; });
  for (int i = 0; i < 4; ++i) {
    {
      MutexLock lock(WorkspaceMutex);
      GraphAreas[2].KindParam = starts[i];
    }
    // Set to zero after the direct write above, so only what EnsureIntegralFactor announces is
    // counted.
    heard = 0;
    EXPECT_EQ(EnsureIntegralFactor(2), shown[i]);
    EXPECT_EQ(AreaRecord(2).KindParam, shown[i]);
    EXPECT_EQ(heard, announced[i]) << "start " << starts[i];
  }
  UnsubscribeChanges(subscription);
  // The factor 4 is already stored when the reset runs, while the integral flag (128) appears only
  // at the compute step.
  ApplyIntegral(2, 4);
  const std::vector<std::string> expected = {"reset 2 p=4.00,0.00,0.00 kind=0", "integral kind=128 auto=1 dirty=0",
                                             "refresh dirty=1"};
  EXPECT_EQ(steps.log, expected);
}

TEST_F(KindParameters, FftFilterByItem) {
  struct Case {
    FftFilterKind kind;
    float f1, f2;
    std::vector<std::string> log;
    float p1, p2;
  };
  // Low pass and high pass take their one frequency from f2 and ignore f1: (1, 12) stores 12. The
  // band kinds store both. Band stop has no popup step. The mark is set after the spectrum and
  // before the refresh.
  const Case cases[] = {
      {FftFilterKind::LowPass, 1, 12, {"reset 2 p=12.00,0.00,0.00 kind=0", "spectrum kind=8 auto=1 dirty=0",
                                       "popup dirty=0", "refresh dirty=1"}, 12, 0},
      {FftFilterKind::HighPass, 1, 3, {"reset 2 p=3.00,0.00,0.00 kind=0", "spectrum kind=16 auto=1 dirty=0",
                                       "popup dirty=0", "refresh dirty=1"}, 3, 0},
      {FftFilterKind::BandPass, 2, 5, {"reset 2 p=2.00,5.00,0.00 kind=0", "spectrum kind=32 auto=1 dirty=0",
                                       "popup dirty=0", "refresh dirty=1"}, 2, 5},
      {FftFilterKind::BandStop, 1.5f, 7.25f, {"reset 2 p=1.50,7.25,0.00 kind=0", "spectrum kind=64 auto=1 dirty=0",
                                              "refresh dirty=1"}, 1.5f, 7.25f},
  };
  for (const auto& c : cases) {
    {
      MutexLock lock(WorkspaceMutex);
      GraphAreas[2] = TGraphArea{};
      GraphAreas[2].FFTAmplitude = 1;  // cleared before the reset sees the area
      AreaDirty[2] = 0;
    }
    steps.log.clear();
    EXPECT_TRUE(ApplyFftFilter(2, c.kind, c.f1, c.f2));
    EXPECT_EQ(steps.log, c.log);
    const TGraphArea g = AreaRecord(2);
    EXPECT_EQ(g.KindParam, c.p1);
    EXPECT_EQ(g.KindParam2, c.p2);
  }
}

TEST_F(KindParameters, RefusedBandChangesNothing) {
  {
    // Two spectrum flags and a parameter are set beforehand, to show that the refusal comes before
    // anything is cleared or stored.
    MutexLock lock(WorkspaceMutex);
    GraphAreas[2].FFTAmplitude = 1;
    GraphAreas[2].FFTdB = 1;
    GraphAreas[2].KindParam = 9;
  }
  for (FftFilterKind k : {FftFilterKind::BandPass, FftFilterKind::BandStop}) {
    // The lower edge 5 lies above the upper edge 2, which makes the band invalid.
    EXPECT_FALSE(ApplyFftFilter(2, k, 5, 2));
    const TGraphArea g = AreaRecord(2);
    EXPECT_EQ(g.FFTAmplitude, 1);
    EXPECT_EQ(g.FFTdB, 1);
    EXPECT_EQ(g.KindParam, 9.0f);
    // Not even a refresh may run for a refused band.
    EXPECT_TRUE(steps.log.empty());
  }
}

TEST_F(KindParameters, FastFourierSetupStoresAndMarksSpectrumAreas) {
  {
    MutexLock lock(WorkspaceMutex);
    // Areas 1 to 5 count as in use, so area 6 must stay unmarked although it shows a spectrum.
    AreasInUse = 5;
    GraphAreas[1].PlainTrend = 1;
    GraphAreas[2].FFTPhase = 1;
    GraphAreas[3].BandStop = 1;
    GraphAreas[4].PT1 = 1;
    GraphAreas[5].FFTdB = 1;
    GraphAreas[6].FFTAmplitude = 1;  // not in use
  }
  ApplyFftSetup(900, 0.5f);
  EXPECT_EQ(FftTimeLimitSetting(), 900.0f);
  EXPECT_EQ(FftMaskFrequencySetting(), 0.5f);
  ASSERT_EQ(steps.log.size(), 2u);
  // The mask frequency is written with two decimals, so 0.5 reads 0.50.
  EXPECT_EQ(steps.log[0], "caption Signal frequency less than 0.50Hz is masked");
  EXPECT_EQ(steps.log[1], "refresh dirty=1");
  {
    MutexLock lock(WorkspaceMutex);
    // Indexed by area, with element 0 unused. Phase, band stop and dB (areas 2, 3 and 5) depend on
    // the settings and are marked; the plain trend and PT1 are not.
    const uint8_t expected[] = {0, 0, 1, 1, 0, 1, 0};
    for (int a = 1; a <= 6; ++a) EXPECT_EQ(AreaDirty[a], expected[a]) << a;
  }
  // Below 1 s the limit is held at 1.
  for (float typed : {0.0f, -4.0f, 0.5f}) {
    ApplyFftSetup(typed, 0.1f);
    EXPECT_EQ(FftTimeLimitSetting(), 1.0f) << typed;
  }
}

}  // namespace
}  // namespace zym

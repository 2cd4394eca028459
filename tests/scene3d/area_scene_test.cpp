// The scene of a graph area as primitive lists: grid, strips, surface bands,
// colours, thinning, the live band and the merge by time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/scene3d/area_scene.h"
#include "client/trend/curve_loading.h"
#include "client/trend/refresh_pipeline.h"
#include "support/connection_config.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

// Milliseconds in a day. A TDateTime counts days, so n / kDay is a step of n milliseconds.
constexpr double kDay = 86400000.0;
// Near 45000 days a double resolves about 0.0006 ms, which is why times worked out from stamps are
// compared with a tolerance of 1e-3.
constexpr TDateTime kT0 = 45000.0;
// Far more samples than the roughly 250 columns a scene keeps, so one column gathers several
// samples and its lowest, highest and last values can differ.
constexpr int kSurfaceSamples = 3000;

// With a step of 2 and a period of 2 ms a curve follows the same wave in time as one with a step
// of 1 and a period of 1 ms.
std::vector<float> Wave(int n, double phase, int step = 1) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i * step * 0.01 + phase));
  return v;
}

// Gives each test a view of 100 ms starting at kT0, so a sample at t ms stands at x = t / 100.
// View settings, monitoring flags and the real-time clock are globals; teardown puts them back
// even when a failed ASSERT leaves a test early.
class AreaScene : public testing::TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    View3D = T3DViewState{};
    MutexLock lock(WorkspaceMutex);
    ConnectionStamps.assign(1, {});
    ViewStart = kT0;
    ViewEnd = kT0 + 100 / kDay;  // 100 ms: one sample a millisecond
    TimeStampedMode = false;
  }
  void TearDown() override {
    View3D = T3DViewState{};
    MonitoringOn = 0;
    OnlineRefreshBusy = false;
    {
      MutexLock lock(WorkspaceMutex);
      OpenedDataFileCount = 0;
      RealtimeClockOn = false;
    }
    TrendWorkspace::TearDown();
  }
  // A curve over samples at 1 ms from kT0, its shown range as given.
  static TAreaCurve& Curve(int a, int c, int si, std::vector<float> v, double hi, double lo,
                           uint32_t colour = 0x0000FF) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = Put(a, c, si, std::move(v), 1.0);
    TDisplaySignal& d = DisplaySignals[si];
    d.StartTime = kT0;
    d.ShownMax = hi;
    d.ShownMin = lo;
    d.Color = colour;
    return k;
  }
  static std::vector<float> Ramp(int n, float step = 1) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = i * step;
    return v;
  }
  // Each call starts from a new state and an empty scene, so two builds share nothing but the
  // workspace and the global view and colour range. The flag picks the stamped live routine or the
  // recorded one, and a build that returns false fails the test.
  static Scene3D Build(int area = 1, int mode = -1, bool live = false) REQUIRES(WorkspaceMutex) {
    Area3DState st;
    st.AreaNumber = static_cast<int16_t>(area);
    st.Mode = mode;
    Scene3D s;
    const bool built = live ? Draw3DRealTime(st, s) : Draw3DRealTimeNot(st, s);
    EXPECT_TRUE(built);
    return s;
  }
  // The curves of surface case `which` in area 1.
  static void FillSurfaceCase(int which) REQUIRES(WorkspaceMutex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int n = kSurfaceSamples;
    switch (which) {
      // Four slots on one clock. Slot 2 has a gap of 40 samples that are not numbers, slot 3 has a
      // zero at each seventh sample with alternating sign, slot 4 is a square wave full of equal
      // values, and the reference's last sample is not a number. The two zeros compare equal, so
      // which of them survives as lowest or highest depends on the order of comparison and shows
      // only in the bits.
      case 0:
        for (int k = 1; k <= 4; ++k) Curve(1, k, k + 1, Wave(n, k), 1, -1);
        for (int i = 100; i < 140; ++i) Samples[3][static_cast<std::size_t>(i)] = nan;
        for (int i = 0; i < n; i += 7) Samples[4][static_cast<std::size_t>(i)] = (i / 7) % 2 ? 0.0f : -0.0f;
        for (int i = 0; i < n; ++i) Samples[5][static_cast<std::size_t>(i)] = i % 300 < 150 ? 0.5f : -0.5f;
        Samples[2][static_cast<std::size_t>(n - 1)] = nan;
        break;
      case 1:
        // Slots that share no sample grid with the reference. Slot 2 stands at 0.5, 2.5, 4.5 ms,
        // between reference samples; slot 3 has four samples a millisecond; slot 4 ends after 1000
        // of the 3000 ms and must hold its last value from there. Slot 5 is empty and slot 6 is
        // Boolean, so slot 6 adds no vertices though it still takes a place in the depth.
        Curve(1, 1, 2, Wave(n, 0), 1, -1);
        Curve(1, 2, 3, Wave(n / 2, 1, 2), 1, -1).Period = 2;
        DisplaySignals[3].StartTime = kT0 + 0.5 / kDay;
        Curve(1, 3, 4, Wave(4 * n, 2), 1, -1).Period = 0.25;
        Curve(1, 4, 5, Wave(n / 3, 3), 1, -1);
        Curve(1, 5, 6, {}, 1, -1);
        Curve(1, 6, 7, Wave(n, 4), 1, -1).CurveClass = kClassBool;
        break;
      case 2:
        for (int k = 1; k <= 3; ++k) Curve(1, k, k + 1, Wave(n, k), 1, -1);
        // The reference shows samples 200 to 2500. Slot 2 begins at 400, so it stands on that
        // sample until the reference catches up. Slot 3 begins at 100, ahead of the reference, and
        // the search steps over its sample 150 without taking a value from it; after 1800 it has
        // nothing new.
        DisplaySignals[2].FirstVisible = 200;
        DisplaySignals[2].LastVisible = 2500;
        DisplaySignals[3].FirstVisible = 400;
        DisplaySignals[4].FirstVisible = 100;
        DisplaySignals[4].LastVisible = 1800;
        Samples[4][150] = nan;
        break;
      default: {
        std::vector<TDateTime> own(static_cast<std::size_t>(n)), other(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
          // Samples 0, 1, 2 share the stamp of 0 ms and samples 3, 4, 5 that of 3 ms, so a search
          // for the first stamp not earlier than the reference lands on the first of three. Slot 2
          // gets stamps 0.9 ms apart, starting at 0.3 ms; it ends near 2699 ms, before the
          // reference does.
          own[static_cast<std::size_t>(i)] = kT0 + (i - i % 3) / kDay;  // three samples to a stamp
          other[static_cast<std::size_t>(i)] = kT0 + (i * 0.9 + 0.3) / kDay;
        }
        for (int k = 1; k <= 3; ++k) {
          Curve(1, k, k + 1, Wave(n, k), 1.2, -1.2);
          Stamps[k + 1] = own;
        }
        Stamps[3] = other;
        Samples[4][17] = nan;
        break;
      }
    }
  }
  // A scene starts with the 56 lines of the box grid, and the curves' primitives follow. The count
  // is unsigned, so the scene must already hold the grid.
  static std::size_t NonGrid(const Scene3D& s) { return s.primitives.size() - 56; }
  // Primitives lying wholly in the depth z0..z1.
  static std::size_t InDepth(const Scene3D& s, double z0, double z1) {
    // A primitive that reaches over either limit is not counted. The margin of 1e-6 allows for
    // depths stored in single precision.
    std::size_t n = 0;
    for (std::size_t p = 56; p < s.primitives.size(); ++p) {
      bool in = true;
      for (uint32_t v = 0; v < s.primitives[p].count; ++v) {
        const float z = s.VerticesOf(p)[v].z;
        in = in && z >= z0 - 1e-6 && z <= z1 + 1e-6;
      }
      n += in;
    }
    return n;
  }
};

// The first checks read the defaults that SetUp put into the view state. The scene must then carry
// the same pan and angles, with rotation about the axes rather than the skew one.
TEST_F(AreaScene, FirstOpeningStartsInColourSurfaceWithTheStandardView) {
  EXPECT_EQ(Mode3D, 8);
  EXPECT_EQ(AngleX3D, 30);
  EXPECT_EQ(AngleY3D, -30);
  EXPECT_EQ(AngleZ3D, 0);
  EXPECT_EQ(AngleXYZ3D, 45);
  EXPECT_EQ(PanX3D, -0.5);
  EXPECT_EQ(PanY3D, -0.2);
  EXPECT_EQ(PanZ3D, 0);
  Mode3D = 2, AngleX3D = 5, PanX3D = 0.3;
  ResetView3DSettings();
  EXPECT_EQ(Mode3D, 8);
  EXPECT_EQ(AngleX3D, 30);
  EXPECT_EQ(PanX3D, -0.5);

  MutexLock lock(WorkspaceMutex);
  AreasInUse = 1;
  const Scene3D s = Build();
  const Transform3D& t = s.transform;
  EXPECT_EQ(t.panX, -0.5);
  EXPECT_EQ(t.panY, -0.2);
  EXPECT_DOUBLE_EQ(t.zScale, 0.6);
  EXPECT_FALSE(t.skew);
  EXPECT_EQ(t.angleX, 30);
  EXPECT_EQ(t.angleY, -30);
  EXPECT_TRUE(s.present);
}

// A curve without samples leaves just the grid in every mode. Its lines stay inside a box 1 wide,
// 1 high and 0.5 deep, the space the curves are scaled into.
TEST_F(AreaScene, AreaWithoutSamplesShowsOnlyTheGreyBoxGrid) {
  MutexLock lock(WorkspaceMutex);
  AreasInUse = 1;
  Curve(1, 1, 2, {}, 1, 0);
  for (int mode = 0; mode < kModes3D; ++mode) {
    const Scene3D s = Build(1, mode);
    EXPECT_EQ(s.primitives.size(), 56u) << mode;
    EXPECT_EQ(s.Count(PrimitiveKind::Line), 56u);
    std::set<std::tuple<float, float, float>> ends;
    for (const Vertex3D& v : s.vertices) {
      EXPECT_EQ(v.colour, (Colour3D{0.9f, 0.9f, 0.9f}));
      EXPECT_TRUE(v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1 && v.z >= 0 && v.z <= 0.5f);
    }
  }
}

TEST_F(AreaScene, AreaBeyondAreasInUseBuildsNothing) {
  MutexLock lock(WorkspaceMutex);
  Curve(1, 1, 2, Ramp(10), 9, 0);
  Curve(2, 1, 3, Ramp(10), 9, 0);
  AreasInUse = 1;
  for (bool live : {false, true}) {
    Area3DState st;
    st.AreaNumber = 2;
    Scene3D s;
    // The scene gets one line and a cleared flag beforehand, so any change made by a refused build
    // would show. Both routines must return false before touching it.
    s.present = false;
    s.AddLine({}, {});
    EXPECT_FALSE(live ? Draw3DRealTime(st, s) : Draw3DRealTimeNot(st, s));
    EXPECT_EQ(s.primitives.size(), 1u);  // left as it was
    EXPECT_FALSE(s.present);
  }
  Area3DState zero;
  zero.AreaNumber = 0;  // counts as area 1
  Scene3D s;
  EXPECT_TRUE(Draw3DRealTimeNot(zero, s));
  EXPECT_EQ(zero.AreaNumber, 1);
}

// The primitives of one strip segment in each mode.
TEST_F(AreaScene, EachModeEmitsThePrimitivesOfItsRow) {
  // Counts are for one segment, the piece between two successive points of the strip. The last
  // field tells whether its corners are coloured by value or share the signal's colour.
  struct Row {
    int mode;
    std::size_t quads, loops, lines;
    bool perCorner;
  };
  const Row rows[] = {{0, 1, 0, 0, false}, {1, 0, 6, 0, false}, {2, 6, 0, 0, false},
                      {3, 0, 0, 1, false}, {4, 0, 1, 0, false}, {5, 0, 1, 0, true},
                      {6, 1, 0, 0, true},  {7, 0, 1, 0, true},  {8, 1, 0, 0, true}};
  MutexLock lock(WorkspaceMutex);
  // One curve: the strip path in every mode. Two samples 50 ms apart give
  // columns at x 0 and 0.5, three steps each.
  Curve(1, 1, 2, {0, 5}, 10, 0, 0x00FF00);
  AreaCurves[1][1].Period = 50;
  for (const Row& r : rows) {
    // The range 0 to 10 has its middle at 5 and half its width is 5, so sample 0 gives (0 - 5) / 5
    // = -1 and sample 5 gives 0.
    MaxMinCalc3D(1);  // colour values -1 and 0: black and blue in mono
    const Scene3D s = Build(1, r.mode);
    // Two columns with three steps each.
    const std::size_t segments = 6;
    EXPECT_EQ(s.Count(PrimitiveKind::Quad), r.quads * segments) << r.mode;
    EXPECT_EQ(s.Count(PrimitiveKind::LineLoop), r.loops * segments) << r.mode;
    EXPECT_EQ(s.Count(PrimitiveKind::Line) - 56, r.lines * segments) << r.mode;
    EXPECT_EQ(s.Count(PrimitiveKind::Polygon), 0u);
    std::set<std::tuple<float, float, float>> colours;
    // Each grid line has two vertices, so the curve's vertices start at 112.
    for (std::size_t v = 56 * 2; v < s.vertices.size(); ++v)
      colours.insert({s.vertices[v].colour.r, s.vertices[v].colour.g, s.vertices[v].colour.b});
    if (r.perCorner) {
      EXPECT_GT(colours.size(), 1u) << r.mode;
    } else {
      ASSERT_EQ(colours.size(), 1u) << r.mode;
      EXPECT_EQ(*colours.begin(), std::make_tuple(0.0f, 1.0f, 0.0f)) << r.mode;
    }
  }
  // Mode 3 runs along the middle of the strip's depth (one strip: 0..0.5).
  const Scene3D s = Build(1, 3);
  EXPECT_FLOAT_EQ(s.VerticesOf(56)[0].z, 0.25f);
}

TEST_F(AreaScene, SegmentCornersTakeTheirOwnColourValues) {
  MutexLock lock(WorkspaceMutex);
  // Area range 0..10: the step to 10 ends red, the start at 0 is blue.
  Curve(1, 1, 2, {0, 10}, 10, 0);
  AreaCurves[1][1].Period = 50;
  MaxMinCalc3D(1);
  EXPECT_EQ(ColourMax3D, 10);
  EXPECT_EQ(ColourMin3D, 0);
  const Scene3D s = Build(1, 8);
  // The last quad runs from the previous point (10) to the last step (10);
  // the first from the start (0) to itself.
  const Vertex3D* first = s.VerticesOf(56);
  EXPECT_EQ(first[0].colour, (Colour3D{0, 0, 1}));
  EXPECT_EQ(first[2].colour, (Colour3D{0, 0, 1}));
  const Vertex3D* last = s.VerticesOf(s.primitives.size() - 1);
  EXPECT_EQ(last[2].colour, (Colour3D{1, 0, 0}));
  // A rising segment: A and B from the previous value, C and D from the new.
  bool rising = false;
  // Looks for the quad that climbs the full height, from 0 to 1. Corners 0 and 1 belong to the
  // point before and corners 2 and 3 to the new one, so blue and red must meet within this one
  // quad.
  for (std::size_t p = 56; p < s.primitives.size(); ++p) {
    const Vertex3D* q = s.VerticesOf(p);
    if (q[0].y == 0 && q[2].y == 1) {
      rising = true;
      EXPECT_EQ(q[0].colour, q[1].colour);
      EXPECT_EQ(q[1].colour, (Colour3D{0, 0, 1}));
      EXPECT_EQ(q[2].colour, q[3].colour);
      EXPECT_EQ(q[3].colour, (Colour3D{1, 0, 0}));
    }
  }
  EXPECT_TRUE(rising);
}

// The scale runs blue, green, red over -1 to 1. Red is the positive part and blue the negative
// part, both limited to 1, and green is the rest: 0.5 gives half red and half green. Mono shading
// is blue by closeness to the middle, 1 - |c| and never below 0, so both ends are black.
TEST_F(AreaScene, ColourScaleAndMonoShading) {
  struct Case {
    double c;
    Colour3D scale, mono;
  };
  const Case cases[] = {{1, {1, 0, 0}, {0, 0, 0}},     {0, {0, 1, 0}, {0, 0, 1}},
                        {-1, {0, 0, 1}, {0, 0, 0}},    {0.5, {0.5f, 0.5f, 0}, {0, 0, 0.5f}},
                        {-0.5, {0, 0.5f, 0.5f}, {0, 0, 0.5f}}, {2, {1, 0, 0}, {0, 0, 0}}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleColour3D(c.c), c.scale) << c.c;
    EXPECT_EQ(MonoColour3D(c.c), c.mono) << c.c;
  }
  EXPECT_EQ(GetR(0.25), 0.25);
  EXPECT_EQ(GetR(-3), 0);
  EXPECT_EQ(GetR(3), 1);
  EXPECT_EQ(GetB(-0.25), 0.25);
  EXPECT_EQ(GetB(0.5), 0);
  EXPECT_EQ(GetB(-7), 1);
}

TEST_F(AreaScene, FlatCurveLiesAtHeightZeroColouredOnTheAreasScale) {
  MutexLock lock(WorkspaceMutex);
  // Curve 1 spans 0..10; curve 2 is flat at 10, the top of the area's range.
  Curve(1, 1, 2, Ramp(20, 0.5f), 10, 0);
  // Strip and surface scale differently. A strip uses the curve's own range, which is empty here,
  // so its height is 0. The surface uses the area's range 0 to 10, where the value 10 has height 1
  // and colour value (10 - 5) / 5 = 1, which is red.
  Curve(1, 2, 3, std::vector<float>(20, 10.0f), 10, 10);
  // Strips: curve 2 fills the depth 0.25..0.5, flat at height 0.
  MaxMinCalc3D(1);
  const Scene3D flat = Build(1, 0);
  std::size_t inSecond = 0;
  for (std::size_t p = 56; p < flat.primitives.size(); ++p) {
    const Vertex3D* q = flat.VerticesOf(p);
    if (q[0].z < 0.25f - 1e-6f) continue;  // the strip of curve 1
    ++inSecond;
    for (int v = 0; v < 4; ++v) EXPECT_EQ(q[v].y, 0.0f);
  }
  EXPECT_GT(inSecond, 0u);
  // In the surface the flat curve's vertices are red: its value is the area's top.
  MaxMinCalc3D(1);
  const Scene3D surf = Build(1, 8);
  bool seen = false;
  for (std::size_t p = 56; p < surf.primitives.size(); ++p) {
    const Primitive3D& pr = surf.primitives[p];
    ASSERT_EQ(pr.kind, PrimitiveKind::Polygon);
    for (uint32_t v = 0; v < pr.count; ++v) {
      const Vertex3D& x = surf.VerticesOf(p)[v];
      // Two slots stand at depths 0 and 0.5, so this picks the vertices of the flat curve.
      if (x.z > 0.4f) {
        seen = true;
        EXPECT_EQ(x.colour, (Colour3D{1, 0, 0}));
        EXPECT_FLOAT_EQ(x.y, 1.0f);  // the band's height runs over the area's range
      }
    }
  }
  EXPECT_TRUE(seen);
}

TEST_F(AreaScene, XYAreaWithItsXCurveOnlyShowsTheGrid) {
  MutexLock lock(WorkspaceMutex);
  GraphAreas[1].XY = 1;
  Curve(1, 1, 2, Ramp(50), 49, 0);
  for (int mode = 0; mode < kModes3D; ++mode) EXPECT_EQ(Build(1, mode).primitives.size(), 56u) << mode;
}

// Slot 1 supplies x here, which leaves one curve to draw. A surface needs two, so the shaded modes
// fall back to a strip: quads in modes 6 and 8, outlines in 5 and 7.
TEST_F(AreaScene, XYAreaWithOneYCurveDrawsAShadedStrip) {
  MutexLock lock(WorkspaceMutex);
  GraphAreas[1].XY = 1;
  Curve(1, 1, 2, Ramp(50), 49, 0);
  Curve(1, 2, 3, Ramp(50, 2), 98, 0);
  for (int mode = 5; mode <= 8; ++mode) {
    MaxMinCalc3D(1);
    const Scene3D s = Build(1, mode);
    EXPECT_EQ(s.Count(PrimitiveKind::Polygon), 0u) << mode;
    const std::size_t kind = s.Count(mode == 6 || mode == 8 ? PrimitiveKind::Quad : PrimitiveKind::LineLoop);
    EXPECT_EQ(kind, NonGrid(s)) << mode;
    EXPECT_GT(kind, 0u);
    // The strip fills the whole depth: one Y curve in an X-Y area.
    EXPECT_EQ(InDepth(s, 0, 0.5), NonGrid(s));
  }
}

TEST_F(AreaScene, XYAreaWithTwoYCurvesDrawsBandsAcrossThemAlongTheXCurve) {
  MutexLock lock(WorkspaceMutex);
  GraphAreas[1].XY = 1;
  // X runs as the square of the index, so x is not proportional to time.
  std::vector<float> x(50);
  // Sample 7 stands at x = 49 / 2401, and the check below turns that back into 7. A column placed
  // by time at 0.07 would give about 12.96, not a whole number, and fail.
  for (int i = 0; i < 50; ++i) x[i] = static_cast<float>(i * i);
  Curve(1, 1, 2, x, 49 * 49, 0);
  Curve(1, 2, 3, Ramp(50), 49, 0);
  Curve(1, 3, 4, Ramp(50, -1), 0, -49);
  for (int mode : {5, 6, 7, 8}) {
    MaxMinCalc3D(1);
    const Scene3D s = Build(1, mode);
    const PrimitiveKind kind = mode == 6 || mode == 8 ? PrimitiveKind::Polygon : PrimitiveKind::LineLoop;
    EXPECT_EQ(s.Count(kind), NonGrid(s)) << mode;
    std::set<float> xs;
    for (std::size_t p = 56; p < s.primitives.size(); ++p) {
      ASSERT_EQ(s.primitives[p].count, 4u);  // two Y slots, previous and new column
      const Vertex3D* v = s.VerticesOf(p);
      // Vertices 0 and 1 are the previous column from front to back, 2 and 3 the new column from
      // back to front, so the four go round the outline.
      EXPECT_FLOAT_EQ(v[0].z, 0.0f);
      EXPECT_FLOAT_EQ(v[1].z, 0.5f);
      xs.insert(v[2].x);
    }
    // Every new column stands at an X sample: x = i^2 / 49^2.
    for (float xv : xs) {
      const double i = std::sqrt(xv * 49.0 * 49.0);
      EXPECT_NEAR(i, std::round(i), 1e-3) << xv;
    }
    EXPECT_GT(xs.size(), 10u);
  }
}

TEST_F(AreaScene, ComputedSignalStaysOutOfTheStripsButJoinsTheSurface) {
  MutexLock lock(WorkspaceMutex);
  Curve(1, 1, 2, Ramp(20), 19, 0);
  // The port of -1 keeps the curve out of the strips, but its slot still counts when the depth is
  // divided: curve 1 stays within 0 to 0.25 instead of spreading to 0.5.
  Curve(1, 2, 3, Ramp(20), 19, 0).Port = -1;
  // Strips: two slots of depth 0.25 each; the computed one (0.25..0.5) is absent.
  for (int mode = 0; mode <= 4; ++mode) {
    const Scene3D s = Build(1, mode);
    EXPECT_GT(NonGrid(s), 0u);
    EXPECT_EQ(InDepth(s, 0, 0.25), NonGrid(s)) << mode;
  }
  // Bands: both slots, at z 0 and 0.5.
  const Scene3D s = Build(1, 8);
  ASSERT_GT(NonGrid(s), 0u);
  for (std::size_t p = 56; p < s.primitives.size(); ++p) {
    ASSERT_EQ(s.primitives[p].count, 4u);
    EXPECT_FLOAT_EQ(s.VerticesOf(p)[1].z, 0.5f);
  }
}

// A column covers about 4000 of the million samples, so the single peak and dip would vanish if a
// column took just one sample. They survive because each column steps through its lowest and
// highest value before its last. The final 10000 samples span more than two columns, so the last
// column lies wholly among them.
TEST_F(AreaScene, ThinningKeepsAboutTwoHundredFiftyColumnsAndEveryPeak) {
  MutexLock lock(WorkspaceMutex);
  const int n = 1000000;
  std::vector<float> v(n, 0.5f);
  v[123457] = 1.0f;  // a peak and a dip inside skipped runs
  v[654321] = 0.0f;
  for (int i = n - 10000; i < n; ++i) v[i] = 0.75f;  // the last run
  Curve(1, 1, 2, std::move(v), 1, 0);
  ViewEnd = kT0 + n / kDay;
  const Scene3D s = Build(1, 3);
  std::set<float> columns;
  bool peak = false, dip = false;
  for (std::size_t p = 56; p < s.primitives.size(); ++p) {
    const Vertex3D* q = s.VerticesOf(p);
    columns.insert(q[1].x);
    peak = peak || q[1].y == 1.0f;
    dip = dip || q[1].y == 0.0f;
  }
  EXPECT_LE(columns.size(), 252u);
  EXPECT_GE(columns.size(), 240u);
  EXPECT_TRUE(peak);
  EXPECT_TRUE(dip);
  // The last column ends on the last run's value.
  const Vertex3D* last = s.VerticesOf(s.primitives.size() - 1);
  EXPECT_FLOAT_EQ(last[1].y, 0.75f);
}

TEST_F(AreaScene, SampleThatIsNotANumberAddsNoPointAndWidensNothing) {
  MutexLock lock(WorkspaceMutex);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The two samples that are not numbers give no column at all, not one repeating the value
  // before.
  Curve(1, 1, 2, {1, nan, 2, nan, 3}, 3, 1);
  AreaCurves[1][1].Period = 25;
  const Scene3D s = Build(1, 3);
  for (std::size_t p = 56; p < s.primitives.size(); ++p)
    for (int v = 0; v < 2; ++v) {
      EXPECT_FALSE(std::isnan(s.VerticesOf(p)[v].y));
      EXPECT_FALSE(std::isnan(s.VerticesOf(p)[v].colour.b));
    }
  EXPECT_EQ(NonGrid(s), 9u);  // three samples, three steps each
}

TEST_F(AreaScene, SurfaceMergesSlotsByTime) {
  MutexLock lock(WorkspaceMutex);
  // Slot 2 samples every 2 ms from kT0 + 1 ms: reference sample l meets
  // slot 2's first sample not earlier than it.
  Curve(1, 1, 2, Ramp(100), 99, 0);
  Curve(1, 2, 3, Ramp(50, 2), 99, 0);
  AreaCurves[1][2].Period = 2;
  // Slot 2 stands at 1, 3, 5 ms. For the reference at 4 ms the first sample not earlier is number
  // 2 at 5 ms, with the value 4. Its x is 2 x 2 / 100 = 0.04, counted from its own first sample,
  // so the late start does not show in x.
  DisplaySignals[3].StartTime = kT0 + 1 / kDay;
  const Scene3D s = Build(1, 6);
  ASSERT_GT(NonGrid(s), 0u);
  for (std::size_t p = 56; p < s.primitives.size(); ++p) {
    const Vertex3D* v = s.VerticesOf(p);
    ASSERT_EQ(s.primitives[p].count, 4u);
    // New points: slot 2 (v[2], z 0.5) then slot 1 (v[3], z 0). Slot 2's
    // value at time t ms is t - 1, the reference's t: matched by time, the
    // two never differ by more than slot 2's period.
    EXPECT_FLOAT_EQ(v[2].z, 0.5f);
    EXPECT_FLOAT_EQ(v[3].z, 0.0f);
    EXPECT_NEAR(v[2].y * 99, v[3].y * 99, 2.001);
    // x follows each slot's own index: (j - first visible) x period.
    EXPECT_NEAR(v[2].x * 100, v[2].y * 99, 1e-3);
  }
}

// ---- The surface against its steps ----

// The surface as the steps define it, one reference index after the other
// and for each the search of every slot, through the sample routines: the
// builder may merge and thin however it likes, but each vertex must come out
// the same to the last bit.
std::vector<Vertex3D> StraightSurface(int a, int mode, bool live) REQUIRES(WorkspaceMutex) {
  const TGraphArea& g = GraphAreas[a];
  // In an area where slot 1 supplies x, q is 1 and the drawn slots begin at 2. They are spread
  // evenly over the depth of 0.5: four plain slots stand 0.5 / 3 apart, and so do four Y slots
  // behind an X slot. With a single drawn slot the distance is 0.
  const int q = g.XYAlign || g.XY ? 1 : 0;
  const int slots = AreaCurveCount[a];
  const double r = q == 1 ? (slots >= 3 ? 0.5 / (slots - 2) : 0) : (slots >= 2 ? 0.5 / (slots - 1) : 0);
  const double top = AreaMax3D(a, 1 + q), bottom = AreaMin3D(a, 1 + q);
  // A flat or reversed range counts as 1, so that heights never divide by zero.
  const double e = top - bottom > 0 ? top - bottom : 1.0;
  // A colour range that is already set stays. Otherwise the middle three fifths of the area's
  // range are written to the globals: 0 to 10 gives 2 to 8.
  if (!(ColourMax3D > ColourMin3D)) {
    ColourMax3D = bottom + (top - bottom) * 4 / 5;
    ColourMin3D = bottom + (top - bottom) / 5;
  }
  const double f = ColourMax3D - ColourMin3D > 0 ? ColourMax3D - ColourMin3D : 1.0;
  const double mid = (ColourMin3D + ColourMax3D) / 2;
  const double span = XSpan3D(a);
  // Maps the colour range to -1 to 1 around its middle. Values outside it go beyond these limits
  // and are cut by the colour functions.
  auto cvOf = [&](double v) { return (v - mid) / (f / 2); };
  auto colourOf = [&](double cv) {
    if (mode >= 7) return ScaleColour3D(cv);
    if (mode == 6 || live) return MonoColour3D(cv);
    return Colour3D{0, 0, 1};
  };
  auto height = [&](double v) { return (v - bottom) / e; };
  // What one slot carries along the reference. The search position moves only forward, and the
  // value with its found flag lasts until a newer one comes. Lowest and highest count only while
  // tracked is set, that is, since the last emitted column. The fields starting with p hold the
  // point the next band starts from.
  struct Slot {
    bool analog = false;
    int si = 0;
    int32_t m = 0, end = -1;
    const std::vector<TDateTime>* stamps = nullptr;
    bool found = false, tracked = false;
    double v = 0, mn = 0, mx = 0, x = 0, px = 0, py = 0, pc = 0;
    int32_t at = 0;
  };
  std::vector<Slot> s(static_cast<std::size_t>(slots) + 1);
  for (int k = 1; k <= slots; ++k) {
    const TAreaCurve& c = AreaCurves[a][k];
    Slot& t = s[static_cast<std::size_t>(k)];
    t.si = c.SignalIndex;
    t.analog = c.CurveClass == kClassAnalog && FindDisplaySignal(t.si);
    if (!t.analog) continue;
    const TDisplaySignal& d = DisplaySignals[t.si];
    t.m = std::max(d.FirstVisible, 0);
    t.end = std::min(d.LastVisible, d.Count - 1);
    t.stamps = UsesRealtimeClock(c.ConnIndex) ? &ConnectionStamps[0] : &Stamps[t.si];
    // Live times are read from the stamps, so the range must end with them too, or the search
    // would read past their end.
    if (live) t.end = std::min<int32_t>(t.end, static_cast<int32_t>(t.stamps->size()) - 1);
  }
  const TDisplaySignal& rd = DisplaySignals[AreaCurves[a][1].SignalIndex];
  const std::vector<TDateTime>& refOwn = Stamps[AreaCurves[a][1].SignalIndex];
  std::vector<Vertex3D> out;
  bool firstColumn = true;
  double prevX1 = 0;
  for (int32_t l = std::max(rd.FirstVisible, 0); l <= std::min(rd.LastVisible, rd.Count - 1); ++l) {
    for (int k = 1; k <= slots; ++k) {
      Slot& t = s[static_cast<std::size_t>(k)];
      if (!t.analog) continue;
      const TAreaCurve& c = AreaCurves[a][k];
      const TDisplaySignal& d = DisplaySignals[t.si];
      TDateTime T;
      if (live) {
        // A slot on the common clock compares against that clock; any other compares against the
        // stamps of slot 1. Where the reference has no stamp, the slot keeps the value it had.
        const std::vector<TDateTime>& rs = t.stamps == &ConnectionStamps[0] ? ConnectionStamps[0] : refOwn;
        if (static_cast<std::size_t>(l) >= rs.size()) continue;
        T = rs[static_cast<std::size_t>(l)];
      } else {
        T = rd.StartTime + l * (AreaCurves[a][1].Period / kDay);
      }
      // Finds the first sample not earlier than the reference time. It may resume at the last hit
      // as long as reference times do not go back. The comparison is strict, so an equal or
      // repeated time stays on the same sample: with samples at 0.5 and 2.5 ms, both 1 ms and 2 ms
      // give the second one.
      int32_t j = t.m;
      while (j <= t.end &&
             (live ? (*t.stamps)[static_cast<std::size_t>(j)] : d.StartTime + j * (c.Period / kDay)) < T)
        ++j;
      // A slot that has run out keeps its last value and tracks nothing new, so it continues flat
      // to the end of the reference.
      if (j > t.end) continue;
      t.m = j;
      const double v = YValue3D(a, k, j);
      // The search position has already moved, but value, index and extremes stay as they were: a
      // sample that is not a number leaves a gap the last value bridges.
      if (std::isnan(v)) continue;
      t.v = v;
      t.found = true;
      // Live x is looked up by the reference index, recorded x by the slot's own index.
      t.at = live ? l : j;
      // The first value after a column replaces both extremes. Later ones must be strictly beyond
      // them, so of two equal values the first stays, which decides the sign of a zero.
      if (!t.tracked || t.mn > v) t.mn = v;
      if (!t.tracked || t.mx < v) t.mx = v;
      t.tracked = true;
    }
    const Slot& one = s[1];
    const double x1 = !one.found ? 0 : (live ? XValueStamped3D(a, 1, one.at) : XValue3D(a, 1, one.at)) / span;
    // Samples closer than the thinning distance to the last column are gathered but not drawn. The
    // first column is drawn in any case.
    if (!firstColumn && !(x1 - prevX1 >= kThinning3D)) continue;
    prevX1 = x1;
    for (int k = 1; k <= slots; ++k) {
      Slot& t = s[static_cast<std::size_t>(k)];
      if (!t.analog || !t.found) continue;
      t.x = (live ? XValueStamped3D(a, 1, t.at) : XValue3D(a, k, t.at)) / span;
      // There is no point before the first column, so it starts from its own and its first step
      // has no width.
      if (firstColumn) t.px = t.x, t.py = height(t.v), t.pc = cvOf(t.v);
    }
    firstColumn = false;
    // Each column is reached in three steps: to the lowest, the highest and then the last value.
    // If a slot gathered 3, 1, 4, 2, the steps go to 1, 4 and 2, all at the same x, so no peak is
    // lost. A slot with nothing tracked uses its kept value in all three.
    for (int band = 0; band < 3; ++band) {
      std::vector<double> bv(static_cast<std::size_t>(slots) + 1);
      for (int k = 1; k <= slots; ++k) {
        const Slot& t = s[static_cast<std::size_t>(k)];
        bv[static_cast<std::size_t>(k)] = band == 2 || !t.tracked ? t.v : band == 0 ? t.mn : t.mx;
      }
      for (int k = 1 + q; k <= slots; ++k) {
        const Slot& t = s[static_cast<std::size_t>(k)];
        if (t.analog) out.push_back({static_cast<float>(t.px), static_cast<float>(t.py),
                                     static_cast<float>((k - 1 - q) * r), colourOf(t.pc)});
      }
      // The new points run backwards through the slots, which closes the polygon without crossing
      // itself. Reversing this loop would change the vertex order the comparison relies on.
      for (int k = slots; k >= 1 + q; --k) {
        const Slot& t = s[static_cast<std::size_t>(k)];
        const double v = bv[static_cast<std::size_t>(k)];
        if (t.analog) out.push_back({static_cast<float>(t.x), static_cast<float>(height(v)),
                                     static_cast<float>((k - 1 - q) * r), colourOf(cvOf(v))});
      }
      // The end of this step is the start of the next one, and after the third step the start of
      // the next column.
      for (int k = 1; k <= slots; ++k) {
        Slot& t = s[static_cast<std::size_t>(k)];
        t.px = t.x;
        t.py = height(bv[static_cast<std::size_t>(k)]);
        t.pc = cvOf(bv[static_cast<std::size_t>(k)]);
      }
    }
    // Only the extremes start anew; value, position and previous point carry over to the next
    // column.
    for (Slot& t : s) t.tracked = false;
  }
  return out;
}

// Compares bytes, because == takes 0.0 and -0.0 as equal.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(AreaScene, SurfaceVerticesMatchTheMergeOneReferenceIndexAfterTheOther) {
  struct Case {
    const char* what;
    int mode;
    bool live;
  };
  // The order is fixed: each row belongs to the surface case of the same number, 0 to 3, through
  // the counter below.
  const Case cases[] = {
      {"one clock for every slot, with gaps, ties and signed zeros", 8, false},
      {"slots of other periods and starts, one shorter, one empty", 7, false},
      {"visible ranges of their own, mono lines", 5, false},
      {"live: stamps with repeats, one slot on stamps of its own", 8, true},
  };
  const int n = kSurfaceSamples;
  int which = 0;
  for (const Case& c : cases) {
    MutexLock lock(WorkspaceMutex);
    // Each case lays new curves over the same slots and signals, so visible ranges, stamps and
    // samples of the case before must go first. The colour range is then set from the new curves
    // before either surface is made, so both colour by the same one.
    ResetTrendWorkspace();
    ViewStart = kT0;
    ViewEnd = kT0 + n / kDay;
    ConnectionStamps.assign(1, {});
    TimeStampedMode = c.live;
    FillSurfaceCase(which++);
    MaxMinCalc3D(1);
    const Scene3D scene = Build(1, c.mode, c.live);
    const std::vector<Vertex3D> want = StraightSurface(1, c.mode, c.live);
    std::vector<Vertex3D> got;
    for (std::size_t p = 56; p < scene.primitives.size(); ++p)
      got.insert(got.end(), scene.VerticesOf(p), scene.VerticesOf(p) + scene.primitives[p].count);
    // Keeps two short or empty lists from passing as a match.
    ASSERT_GT(want.size(), 100u) << c.what;
    ASSERT_EQ(got.size(), want.size()) << c.what;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const Vertex3D &g = got[i], &w = want[i];
      ASSERT_TRUE(SameBits(g.x, w.x) && SameBits(g.y, w.y) && SameBits(g.z, w.z) && g.colour == w.colour &&
                  SameBits(g.colour.b, w.colour.b))
          << c.what << " vertex " << i << ": " << g.x << " " << g.y << " " << g.z << " against " << w.x << " "
          << w.y << " " << w.z;
    }
  }
}

TEST_F(AreaScene, LiveValueBeyondTheBandIsNotPresented) {
  MutexLock lock(WorkspaceMutex);
  TimeStampedMode = true;
  Curve(1, 1, 2, {0, 5, 10.6f}, 10, 0);
  Stamps[2] = {kT0, kT0 + 10 / kDay, kT0 + 20 / kDay};
  Scene3D s = Build(1, 0, true);
  EXPECT_FALSE(s.present);  // 10.6 is 6 % above the shown range
  Samples[2][2] = 10.4f;    // 4 %: within the band
  s = Build(1, 0, true);
  EXPECT_TRUE(s.present);
  EXPECT_FALSE(OnlineWaitFlags[kWait3DDrawing].load());
  // The recorded routine has no band.
  Samples[2][2] = 20;
  EXPECT_TRUE(Build(1, 0, false).present);
}

// With monitoring on and the worker marked busy, the live routine gives up and returns false. Once
// the mark is gone the same call succeeds, and the wait flag must be lowered again afterwards.
TEST_F(AreaScene, LiveDrawingWaitsForTheOnlineWorker) {
  MutexLock lock(WorkspaceMutex);
  Curve(1, 1, 2, {0, 5}, 5, 0);
  Stamps[2] = {kT0, kT0 + 10 / kDay};
  MonitoringOn = 1;
  OnlineRefreshBusy = true;
  Area3DState st;
  Scene3D s;
  EXPECT_FALSE(Draw3DRealTime(st, s));
  OnlineRefreshBusy = false;
  EXPECT_TRUE(Draw3DRealTime(st, s));
  EXPECT_FALSE(OnlineWaitFlags[kWait3DDrawing].load());
}

TEST_F(AreaScene, StampedMergeTakesTheCommonClockWhenTheRealtimeClockApplies) {
  int served = -1;
  // Takes the first connection kind that carries the served flag, so the test depends on no
  // particular number. It stays -1 if there is none, and the assertion ends the test.
  for (int kind = 0; kind < 128 && served < 0; ++kind)
    if (KindFlags(kKindServed, kind)) served = kind;
  ASSERT_GE(served, 0);
  TConnection c;
  c.Kind = static_cast<uint16_t>(served);
  config_test::ScopedConnectionConfig keep;
  config_test::UseConnections({c});
  MutexLock lock(WorkspaceMutex);
  TimeStampedMode = true;
  OpenedDataFileCount = 1;
  RealtimeClockOn = true;
  Curve(1, 1, 2, {0, 1, 2, 3}, 3, 0).ConnIndex = 1;
  Curve(1, 2, 3, {0, 1, 2, 3}, 3, 0).ConnIndex = 1;
  // The signals' own stamps are far away; the common clock spans the view.
  Stamps[2] = Stamps[3] = {1, 2, 3, 4};
  ConnectionStamps[0] = {kT0, kT0 + 30 / kDay, kT0 + 60 / kDay, kT0 + 90 / kDay};
  const Scene3D s = Build(1, 8, true);
  ASSERT_GT(NonGrid(s), 0u);
  std::set<float> xs;
  for (std::size_t p = 56; p < s.primitives.size(); ++p) xs.insert(s.VerticesOf(p)[2].x);
  ASSERT_EQ(xs.size(), 4u);
  const float want[] = {0.0f, 0.3f, 0.6f, 0.9f};
  int n = 0;
  for (float x : xs) EXPECT_NEAR(x, want[n++], 1e-5);
  EXPECT_NEAR(XValueStamped3D(1, 1, 2), 60, 1e-3);
  // Without the real-time clock the signals' own stamps count.
  RealtimeClockOn = false;
  EXPECT_LT(XValueStamped3D(1, 1, 2), -1e9);
}

TEST_F(AreaScene, SampleRoutinesReturnZeroOutsideTheirArrays) {
  MutexLock lock(WorkspaceMutex);
  Curve(1, 1, 2, {4, 5, 6}, 6, 4);
  // Indexes 3 and 4 pass the count but lie beyond the three samples. A value there must read as 0,
  // while the time at index 3 is still 3 ms because it is worked out from index and period alone.
  DisplaySignals[2].Count = 5;  // more than the array holds
  Curve(1, 2, 3, {1}, 1, 1, 0).CurveClass = kClassBool;
  struct Case {
    int area, slot, i;
    double y;
  };
  const Case cases[] = {{1, 1, 0, 4}, {1, 1, 2, 6}, {1, 1, 3, 0},  {1, 1, 5, 0}, {1, 1, -1, 0},
                        {0, 1, 0, 0}, {1, 0, 0, 0}, {-1, 1, 0, 0}, {1, 2, 0, 0}, {33, 1, 0, 0}, {1, 117, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(YValue3D(c.area, c.slot, c.i), c.y) << c.area << "," << c.slot << "," << c.i;
    // A time x reads no array: only the count limits it.
    if (c.y == 0 && c.i != 3) {
      EXPECT_EQ(XValue3D(c.area, c.slot, c.i), 0);
    }
  }
  EXPECT_EQ(XValue3D(1, 1, 3), 3.0);
  EXPECT_EQ(XValue3D(1, 1, 2), 2.0);  // (i - first visible) x 1 ms
  EXPECT_EQ(CurveMax3D(1, 2), 0);     // not analog
  // Without an analog curve from the given slot on, the starting extremes come back, maximum below
  // minimum, so a caller can tell that there is no range.
  EXPECT_EQ(AreaMax3D(1, 3), -3.4e38);
  EXPECT_EQ(AreaMin3D(1, 3), 3.4e38);
  EXPECT_EQ(AreaMax3D(1, 1), 6);
  EXPECT_EQ(AreaMin3D(0, 1), 3.4e38);
}

TEST_F(AreaScene, FilterAndSpectrumAreasReadTheirOwnTables) {
  MutexLock lock(WorkspaceMutex);
  GraphAreas[1].LowPass = 1;
  Curve(1, 1, 2, {0, 0, 0}, 0, 0);
  // The samples are all 0, so any other value must come from the filter tables. The first entry
  // gives the root of 9 + 16, that is 5; the second has the same size but takes the negative sign
  // of its real part.
  FFTData[2] = {{3, 4}, {-3, 4}, {0, 0}};
  FFTStamps[2] = {kT0 + 10 / kDay, kT0 + 20 / kDay, kT0 + 30 / kDay};
  DisplaySignals[2].SpecMax = 5;
  DisplaySignals[2].SpecMin = -5;
  EXPECT_DOUBLE_EQ(YValue3D(1, 1, 0), 5);
  EXPECT_DOUBLE_EQ(YValue3D(1, 1, 1), -5);  // negated when re < 0
  EXPECT_NEAR(XValue3D(1, 1, 1), 20, 1e-3);
  EXPECT_EQ(CurveMax3D(1, 1), 5);
  EXPECT_EQ(CurveMin3D(1, 1), -5);
  EXPECT_NEAR(XSpan3D(1), 100, 1e-3);
  GraphAreas[1].LowPass = 0;
  GraphAreas[1].FFTAmplitude = 1;
  // In a spectrum x is a frequency counted from the window's start: 12.5 - 10 = 2.5, over a span
  // of 30 - 10 = 20.
  FFTFreq[2] = {0, 12.5f, 25};
  SpecWindowStart = 10;
  SpecWindowEnd = 30;
  EXPECT_FLOAT_EQ(XValue3D(1, 1, 1), 2.5);
  EXPECT_DOUBLE_EQ(XSpan3D(1), 20);
  SpecWindowEnd = 10;
  EXPECT_DOUBLE_EQ(XSpan3D(1), 1.0);  // an empty span counts as 1
  SpecWindowStart = SpecWindowEnd = 0;
}

TEST_F(AreaScene, MaxMinCalcSpansEveryCurveOfTheArea) {
  MutexLock lock(WorkspaceMutex);
  Curve(1, 1, 2, {0}, 7, -2);
  Curve(1, 2, 3, {0}, 1, 1, 0).CurveClass = kClassBool;
  Curve(1, 3, 4, {0}, 3, -9.5);
  MaxMinCalc3D(1);
  EXPECT_EQ(ColourMax3D, 7);
  EXPECT_EQ(ColourMin3D, -9.5);
  // The nearest single-precision number to 0.1 is slightly larger than the double, so an exact
  // comparison shows which precision the maximum went through.
  DisplaySignals[2].ShownMax = 0.1;  // accumulated in single precision
  DisplaySignals[3].ShownMax = 0;
  DisplaySignals[4].ShownMax = 0.05;
  MaxMinCalc3D(1);
  EXPECT_EQ(ColourMax3D, static_cast<double>(0.1f));
}

TEST(SceneTransform, SkewOrAxisRotationsAfterPanAndDepthScale) {
  Transform3D t;
  t.panX = -0.5;
  t.panY = -0.2;
  t.zScale = 0.6;
  // The point (0, 1, 0) turns to (0, 0, 1), and the depth scale then makes its z 0.6. Scaling
  // before turning would leave z at 1, so this point tells the two orders apart.
  t.angleX = 90;
  Matrix4 m = TransformMatrix(t);
  // x-rotation of 90 degrees takes y to z, then z is scaled and the pan added.
  auto p = TransformPoint(m, 0, 1, 0);
  EXPECT_NEAR(p[0], -0.5, 1e-12);
  EXPECT_NEAR(p[1], -0.2, 1e-12);
  EXPECT_NEAR(p[2], 0.6, 1e-12);
  // The angle of 90 about x is still set but must have no effect now: x goes to y, and the pan
  // brings that to 1 - 0.2 = 0.8. Applied as well, it would turn the point on into z.
  t.skew = true;
  t.angleXYZ = 120;
  t.skewAxis = {1, 1, 1};
  m = TransformMatrix(t);
  // 120 degrees about (1,1,1) cycles the axes: x -> y.
  p = TransformPoint(m, 1, 0, 0);
  EXPECT_NEAR(p[0], -0.5, 1e-12);
  EXPECT_NEAR(p[1], 0.8, 1e-12);
  EXPECT_NEAR(p[2], 0, 1e-12);
  // An axis of length zero must not be divided by; no rotation is the expected result.
  EXPECT_EQ(RotationMatrix(30, 0, 0, 0), IdentityMatrix());
}

}  // namespace
}  // namespace zym

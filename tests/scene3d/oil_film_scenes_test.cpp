/*
 * These tests build small film tables, surface grids and sample paths, turn them into scenes, and
 * check the resulting labels, line counts, vertices and colours. The oil film cases share one
 * table builder whose values rise steadily with both indices, so extremes and label texts can be
 * worked out by hand. Scene checks rely on the order in which lines are added, because vertices
 * are looked up by line index.
 */
#include "client/scene3d/oil_film_scenes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zym {
namespace {

using analysis::TOilFilmTables;

// Film grows by 0.01 per force and 0.001 per speed, so the minimum is at [0][0] and the maximum at
// the last cell. Forces step by 1000 and speeds by 10, both from zero.
TOilFilmTables Grid(int nf, int nw) {
  TOilFilmTables t;
  t.TheoryForceCount = nf;
  t.TheorySpeedCount = nw;
  t.ResizeTheory(nf, nw);
  for (int i = 0; i < nf; ++i) t.TheoryForces[i] = 1000.0 * i;
  for (int j = 0; j < nw; ++j) t.TheorySpeeds[j] = 10.0 * j;
  for (int i = 0; i < nf; ++i) {
    for (int j = 0; j < nw; ++j) t.TheoryFilm[i][j] = 0.1 + 0.01 * i + 0.001 * j;
  }
  return t;
}

// Catches NaN and infinity from a zero divisor; an empty scene also passes.
bool AllFinite(const Scene3D& s) {
  for (const Vertex3D& v : s.vertices) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  }
  return true;
}

TEST(OilFilmScene, SeventeenForcesAlternateLabels) {
  const OilFilmPicture p = OilFilmScene(Grid(17, 12), false);
  ASSERT_EQ(p.forceLabels.size(), 17u);
  EXPECT_EQ(p.forceLabels[0].top, 420);
  EXPECT_FALSE(p.forceLabels[0].blue);
  // Integer division matters: 76 / 16 is 4, so the odd label sits at 420 + 4 + 16 = 440.
  EXPECT_EQ(p.forceLabels[1].top, 420 + 76 / 16 + 16);
  EXPECT_TRUE(p.forceLabels[1].blue);
  EXPECT_EQ(p.forceLabels[16].top, 420 + 76);
  EXPECT_EQ(p.forceLabels[16].left, 145 + 460);
  EXPECT_EQ(p.forceLabels[16].text, "16000");
  ASSERT_EQ(p.speedLabels.size(), 12u);
  EXPECT_TRUE(p.speedLabels[1].blue);
  EXPECT_EQ(p.speedLabels[1].left, 640 + 220 / 11 + 40);
  // Index 11 is odd, yet its top has no extra shift: alternate speed labels move sideways by 40,
  // whereas force labels move down by 16.
  EXPECT_EQ(p.speedLabels[11].top, 486 - 106);
  EXPECT_EQ(p.speedLabels[11].text, "110.00");
  // Fewer than 17 forces: black, no shift.
  const OilFilmPicture q = OilFilmScene(Grid(16, 11), false);
  EXPECT_FALSE(q.forceLabels[1].blue);
  EXPECT_EQ(q.forceLabels[1].top, 420 + 76 / 15);
  EXPECT_FALSE(q.speedLabels[1].blue);
}

TEST(OilFilmScene, SingleForceAndSpeedStandAtTheStart) {
  // With one entry per axis, count - 1 is zero, so it cannot serve as a divisor for label or
  // vertex spacing.
  const OilFilmPicture p = OilFilmScene(Grid(1, 1), false);
  ASSERT_EQ(p.forceLabels.size(), 1u);
  EXPECT_EQ(p.forceLabels[0].top, 420);
  EXPECT_EQ(p.forceLabels[0].left, 145);
  EXPECT_EQ(p.speedLabels[0].top, 486);
  EXPECT_EQ(p.speedLabels[0].left, 640);
  EXPECT_TRUE(AllFinite(p.scene));
}

TEST(OilFilmScene, FilmCurvesAndRangeTexts) {
  TOilFilmTables t = Grid(3, 4);
  const OilFilmPicture p = OilFilmScene(t, false);
  const std::size_t grid = 11 * 3 + 6 * 2 + 11;
  // Four speed curves of 2 segments plus three force curves of 3 segments give 17 lines.
  const std::size_t film = 4 * 2 + 3 * 3;
  EXPECT_EQ(p.scene.Count(PrimitiveKind::Line), grid + film);
  EXPECT_EQ(p.maxText, "0.12300");
  EXPECT_EQ(p.minText, "0.10000");
  // The lowest speed lies at z = 0.8, the highest at 0; the film spans 0..1.
  const Vertex3D* first = p.scene.VerticesOf(grid);
  EXPECT_FLOAT_EQ(first[0].z, 0.8f);
  EXPECT_FLOAT_EQ(first[0].y, 0.0f);
  EXPECT_EQ(p.scene.transform.angleX, 30);
  EXPECT_EQ(p.scene.transform.angleY, -30);
  EXPECT_DOUBLE_EQ(p.scene.transform.panX, -0.3);
  // The fitted table is drawn when asked for.
  t.FitFilm = t.TheoryFilm;
  // 0.2 exceeds the theory maximum of 0.123, so the text shows which table was used.
  t.FitFilm[2][3] = 0.2;
  EXPECT_EQ(OilFilmScene(t, true).maxText, "0.20000");
  // A flat table stays finite.
  for (auto& row : t.TheoryFilm) row.assign(row.size(), 0.1);
  EXPECT_TRUE(AllFinite(OilFilmScene(t, false).scene));
}

TEST(SurfaceScene, MeshJoinsNeighboursBothWays) {
  analysis::SurfaceGrid g;
  const int nf = 30, nw = 40;
  for (int r = 0; r < nf; ++r) g.X.push_back(r);
  for (int i = 0; i < nw; ++i) g.Z.push_back(i);
  g.v.assign(nf, std::vector<double>(nw, 0));
  for (int r = 0; r < nf; ++r) {
    for (int i = 0; i < nw; ++i) g.v[r][i] = r + i;
  }
  g.minimum = 0;
  g.maximum = nf + nw - 2;
  Scene3D s;
  AddSurfaceMesh(s, g);
  // Distinct neighbours give only 30 * 39 + 29 * 40 = 2330 joins; the expected 2400 includes one
  // extra line per row and column.
  EXPECT_EQ(s.Count(PrimitiveKind::Line), 2u * nf * nw);
  // Low red, high blue.
  EXPECT_EQ(s.VerticesOf(0)[0].colour, (Colour3D{1, 0, 0}));
  // The first nf * nw lines form one direction, ending at the corner with the highest value, 29 +
  // 39 = 68.
  const Vertex3D* last = s.VerticesOf(nf * nw - 1);
  EXPECT_EQ(last[1].colour, (Colour3D{0, 0, 1}));
  EXPECT_FLOAT_EQ(last[1].x, 1.0f);
  EXPECT_FLOAT_EQ(last[1].z, 0.0f);
}

TEST(SurfaceScene, PathIsThinnedAndColouredFromTheRecordedValue) {
  analysis::SurfaceSamples s;
  // Three samples: the second moves less than 0.002 of the box.
  s.XData = {0, 0.001f, 1};
  s.ZData = {0, 0, 1};
  // The second sample is dropped although its Y jumps by 0.5, so the recorded value does not count
  // as movement.
  s.YData = {0, 0.5f, 1};
  s.FirstIndex = 0, s.LastIndex = 2;
  s.XMin = 0, s.XMax = 1, s.YMin = 0, s.YMax = 1, s.ZMin = 0, s.ZMax = 1;
  Scene3D sc;
  AddSurfacePath(sc, s, false, {}, {});
  ASSERT_EQ(sc.Count(PrimitiveKind::Line), 2u);  // the zero-length start, then to the third
  // The path's colours run opposite to the mesh: low is blue, high is red. Depth is reversed too,
  // with the smallest Z at kSurfaceDepth and the largest at 0.
  EXPECT_EQ(sc.VerticesOf(0)[0].colour, (Colour3D{0, 0, 1}));
  EXPECT_EQ(sc.VerticesOf(1)[1].colour, (Colour3D{1, 0, 0}));
  EXPECT_FLOAT_EQ(sc.VerticesOf(1)[1].z, 0.0f);
  EXPECT_FLOAT_EQ(sc.VerticesOf(0)[0].z, static_cast<float>(kSurfaceDepth));
}

TEST(SurfaceScene, SkewRotationOnlyWhenAsked) {
  const SurfaceViewAngles a;
  const Transform3D skew = SurfaceTransform(a, true), plain = SurfaceTransform(a, false);
  EXPECT_TRUE(skew.skew);
  EXPECT_FALSE(plain.skew);
  EXPECT_EQ(skew.angleXYZ, 45);
  EXPECT_EQ(plain.angleX, 30);
  EXPECT_DOUBLE_EQ(plain.zScale, 0.6);
}

TEST(SurfaceScene, RangeTexts) {
  EXPECT_EQ(SurfaceRangeText("force", 1, 2, "kN"), "force : 1.000 ~ 2.000 kN");
  // The flag changes only the label; the limits are printed as passed.
  EXPECT_EQ(SurfaceRangeText("film", -1, 2, "mm", true), "film-Yoffset : -1.000 ~ 2.000 mm");
}

}  // namespace
}  // namespace zym

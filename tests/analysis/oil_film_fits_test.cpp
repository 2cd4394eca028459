/*
 * Tests the calculations around a stand's oil film tables and the files they are kept in.
 * FitOilFilm fits the theory table, rewrites the [Fit] rows of the stand's file and recomputes the
 * measured film. StandCurves turns measured positions into stretch or stiffness points, to which
 * DrawStretchLine adds a fitted line and a text report. FitSurface produces nine coefficients,
 * CalculateSurfaceGrid evaluates them and WriteSurfaceTheory stores the grid as a theory table.
 * Tests that touch files run in a temporary folder of their own.
 */
#include "client/analysis/oil_film_fits.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/client/private_profile.h"
#include "message_recorder.h"

namespace zym::analysis {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CRLF line ends, so the text can be compared byte for byte. A file that
// cannot be opened reads as empty.
std::string ReadAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces the whole file; the stream closes on return, so the code under test finds the text
// complete.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// The file names depend on the stand number alone, so a new folder per test keeps one test's
// F3OilFilm.csv from reaching another.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/zym-filmfits.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// 3 forces x 3 speeds of a plain plane, two measured positions.
TOilFilmTables SmallStand() {
  TOilFilmTables t;
  t.CurrentStand = 3;
  t.TheoryForceCount = t.TheorySpeedCount = 3;
  t.ResizeTheory(3, 3);
  t.TheoryForces = {0, 100, 400};
  t.TheorySpeeds = {0, 10, 20};
  for (int i = 0; i < 3; ++i) {
    // A plane lies within what the nine terms can express, so the fit should return the table
    // itself: force 400 at speed 20 gives 0.05 + 0.04 + 0.02 = 0.11.
    for (int j = 0; j < 3; ++j) t.TheoryFilm[i][j] = 0.05 + 0.0001 * t.TheoryForces[i] + 0.001 * t.TheorySpeeds[j];
  }
  t.ActualCount = 2;
  t.ResizeActual(2);
  // The four forces of a position add up to 100 for the first and 200 for the second.
  t.StrFrOs = {50, 100};
  t.StrFbOs = {50, 100};
  t.StrFrDs = {0, 0};
  t.StrFbDs = {0, 0};
  t.ActualSpeeds = {5, 15};
  // The 9s are markers far from the plane; a film still at 9 was not refitted.
  t.ActualFilm = {9, 9};
  return t;
}

using FilmFit = TempFolder;

TEST_F(FilmFit, RewritesFitRowsAndRefitsTheMeasuredFilm) {
  // A stale row beyond the table and a foreign section must be handled as
  // an ini edit: o7 goes, [Other] stays.
  WriteAll(dir_ / "F3OilFilm.csv", "[Theory]\r\nNf=,3\r\n[Fit]\r\no7=,1,mm\r\n[Other]\r\nk=v\r\n");
  // Stand 3 in the table selects F3OilFilm.csv, the file written just above.
  TOilFilmTables t = SmallStand();
  std::string formula = "old";
  ASSERT_TRUE(FitOilFilm(t, 1.0f, dir_.string(), &formula));
  EXPECT_NE(formula, "old");
  const PrivateProfile ini(ReadAll(dir_ / "F3OilFilm.csv"));
  EXPECT_FALSE(ini.Find("Fit", "o7").has_value());
  EXPECT_EQ(ini.Find("Other", "k"), "v");
  // A row stands for one force and its columns for the speeds, with an empty first field and the
  // unit last. Row o2 is force 400: 0.05 + 0.04 = 0.09 at speed 0.
  EXPECT_EQ(ini.Find("Fit", "o0"), ",0.05000,0.06000,0.07000,mm");
  EXPECT_EQ(ini.Find("Fit", "o2"), ",0.09000,0.10000,0.11000,mm");
  // The plane is reproduced; the measured positions lie on it (force 100
  // at speed 5, force 200 at speed 15).
  EXPECT_NEAR(t.ActualFilm[0], 0.05 + 0.01 + 0.005, 1e-6);
  EXPECT_NEAR(t.ActualFilm[1], 0.05 + 0.02 + 0.015, 1e-6);
  EXPECT_NEAR(t.FitFilm[1][2], 0.05 + 0.01 + 0.02, 1e-6);
}

// The solve has to succeed before anything is stored: on failure the file, the formula, the
// measured film and the fitted table keep their contents.
TEST_F(FilmFit, SingularTableWritesNothing) {
  const std::string before = "[Fit]\r\no0=,1,mm\r\n";
  WriteAll(dir_ / "F3OilFilm.csv", before);
  TOilFilmTables t = SmallStand();
  t.TheoryForces = {100, 100, 100};  // every X the same: the system is singular
  // A 1 x 1 table does not match the 3 x 3 theory, so even a mere resize would show.
  t.FitFilm = {{7}};
  std::string formula = "kept";
  MessageRecorder boxes;
  EXPECT_FALSE(FitOilFilm(t, 1.0f, dir_.string(), &formula));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Singular matrix."});
  EXPECT_EQ(ReadAll(dir_ / "F3OilFilm.csv"), before);
  EXPECT_EQ(formula, "kept");
  EXPECT_EQ(t.ActualFilm, (std::vector<double>{9, 9}));
  EXPECT_EQ(t.FitFilm, (std::vector<std::vector<double>>{{7}}));
}

// ------------------------------------------------------ stretch and stiffness

TOilFilmTables Positions(int n) {
  TOilFilmTables t;
  t.ActualCount = n;
  t.ResizeActual(n);
  for (int i = 0; i < n; ++i) {
    // Position i has 1000 * (i + 1) on the Os side and half of that on Ds, so a mix-up of sides
    // shows in the forces. PosOs and PosDs differ by 2 for the same reason.
    t.StrFrOs[i] = 1000.0 * (i + 1);
    t.StrFbOs[i] = 0;
    t.StrFrDs[i] = 500.0 * (i + 1);
    t.StrFbDs[i] = 0;
    t.PosOs[i] = 1.0 + i;
    t.PosDs[i] = 3.0 + i;
    t.ActualFilm[i] = 0.5;
    t.ActualSpeeds[i] = 10;
  }
  return t;
}

TEST(StretchCurves, HalvesOfRiseAndDrop) {
  struct Case {
    int npos;
    StretchKind kind;
    std::size_t rise, drop;
  };
  // Stretch splits the positions in two, with the odd one going to the drop: 5 gives 2 and 3.
  // Stiffness needs two neighbours within a half, so a half yields one point fewer: 5 gives 1 and
  // 2. With no positions the counts must stay at 0 and not go below.
  for (const Case& c : {Case{5, StretchKind::Stretch, 2, 3}, Case{4, StretchKind::Stretch, 2, 2},
                        Case{5, StretchKind::Stiffness, 1, 2}, Case{6, StretchKind::Stiffness, 2, 2},
                        Case{0, StretchKind::Stiffness, 0, 0}}) {
    SCOPED_TRACE(c.npos);
    const StandCurveData d = StandCurves(Positions(c.npos), StretchSide::Os, c.kind);
    EXPECT_EQ(d.rise.size(), c.rise);
    EXPECT_EQ(d.drop.size(), c.drop);
  }
}

TEST(StretchCurves, SidesTakeTheirForcesAndStretches) {
  const TOilFilmTables t = Positions(4);
  const StandCurveData os = StandCurves(t, StretchSide::Os, StretchKind::Stretch);
  const StandCurveData ds = StandCurves(t, StretchSide::Ds, StretchKind::Stretch);
  const StandCurveData both = StandCurves(t, StretchSide::Both, StretchKind::Stretch);
  // The drop of four positions starts at the third. Stretch is position less film: 3 - 0.5 = 2.5
  // on Os and 5 - 0.5 = 4.5 on Ds. Both sides together add the forces, 3000 + 1500, but average
  // the positions, 4 - 0.5 = 3.5.
  EXPECT_EQ(os.drop[0], (CurvePoint{3000, 2.5}));
  EXPECT_EQ(ds.drop[0], (CurvePoint{1500, 4.5}));
  EXPECT_EQ(both.drop[0], (CurvePoint{4500, 3.5}));
  EXPECT_EQ(both.sideName, "Os+Ds");
  EXPECT_EQ(both.step, 1000.0f);
  // Stiffness: force over stretch difference of neighbours.
  const StandCurveData k = StandCurves(t, StretchSide::Os, StretchKind::Stiffness);
  // Between the first two positions the force rises by 1000 and the stretch by 1, hence a
  // stiffness of 1000.
  EXPECT_EQ(k.rise[0], (CurvePoint{1000, 1000}));
}

// A text counts only if it is a number as a whole, blanks around it aside. The first that fails
// turns itself and the later ones to 0, so "1,5" is not taken as 1 and a good third text after a
// bad second is ignored.
TEST(StretchCurves, CoefficientsReadStrictlyUpToTheFirstBadText) {
  struct Case {
    const char *c0, *c1, *c2;
    std::array<float, 3> want;
  };
  for (const Case& c : {Case{"1", "x", "2", {1, 0, 0}}, Case{" 1.5 ", "2e-3", "abc", {1.5f, 0.002f, 0}},
                        Case{"", "1", "1", {0, 0, 0}}, Case{"-1", "+2", "3", {-1, 2, 3}},
                        Case{"1,5", "1", "1", {0, 0, 0}}}) {
    SCOPED_TRACE(std::string(c.c0) + "|" + c.c1 + "|" + c.c2);
    EXPECT_EQ(ReadCoefficients(c.c0, c.c1, c.c2), c.want);
  }
}

TEST(StretchCurves, FlatCurveGetsGuardPoints) {
  struct Case {
    StretchKind kind;
    std::array<float, 3> c;
    double max;
  };
  // Both cases are constant curves: a stretch of 2, and a stiffness of 1 / 0.001 = 1000. Two extra
  // points go before the 25 regular ones and one after them, so the drawn values run from 0 to
  // twice the constant and do not all share one height.
  for (const Case& c : {Case{StretchKind::Stretch, {2, 0, 0}, 2}, Case{StretchKind::Stiffness, {0, 0.001f, 0}, 1000}}) {
    TOilFilmTables t;
    StandCurveData d = StandCurves(t, StretchSide::Os, c.kind);
    const StretchLine line = DrawStretchLine(t, 0, d, c.kind, c.c);
    ASSERT_EQ(line.fit.size(), 28u);
    EXPECT_EQ(line.fit[0], (CurvePoint{0, 0}));
    EXPECT_NEAR(line.fit[1].x, 0.1, 1e-9);
    EXPECT_NEAR(line.fit[1].y, c.max, 1e-3);
    EXPECT_NEAR(line.fit.back().x, 25 * 500 + 0.1, 1e-3);
    EXPECT_NEAR(line.fit.back().y, 2 * c.max, 2e-3);
  }
  // A curve that is not flat has its 25 points alone.
  TOilFilmTables t;
  const StretchLine line = DrawStretchLine(t, 0, StandCurves(t, StretchSide::Os, StretchKind::Stretch),
                                           StretchKind::Stretch, {0, 0.001f, 0});
  EXPECT_EQ(line.fit.size(), 25u);
  EXPECT_EQ(line.fit[0].x, 500);
}

// One side carries half the mark force: 15000 / 2 = 7500 kN, shown as 750 Ton, with a stretch of
// 0.001 * 7500 = 7.5 mm. The film uses the full 15000, three quarters of the way from 0.1 to 0.3,
// which is 0.25. Both sides together report the full 1500 Ton.
TEST(StretchCurves, MarkReportPerSide) {
  TOilFilmTables t = Positions(2);
  t.TheoryForceCount = t.TheorySpeedCount = 2;
  t.ResizeTheory(2, 2);
  t.TheoryForces = {0, 20000};
  t.TheorySpeeds = {0, 20};
  t.TheoryFilm = {{0.1, 0.1}, {0.3, 0.3}};
  t.MarkCount = 1;
  t.ResizeMarks(1);
  t.MarkForces[0] = 15000;
  const std::array<float, 3> c{0, 0.001f, 0};
  const StretchLine os = DrawStretchLine(t, 2, StandCurves(t, StretchSide::Os, StretchKind::Stretch),
                                         StretchKind::Stretch, c);
  ASSERT_EQ(os.memo.size(), 3u);
  EXPECT_EQ(os.memo[0], "F2:Os  v=10.00rpm  c1=0.00100000mm/kN  c2=0.00000000mm/sqrt(kN)");
  // The film is read at the mark force itself, not the factored one.
  EXPECT_EQ(os.memo[1], "f= 750 Ton;   stretch= 7500.0 um;   stiffness= 100 Ton/mm;   o=0.250 mm");
  EXPECT_EQ(os.memo[2], "");
  // DrawStretchLine also writes the stretch of a mark back into the table, so this is checked
  // before the second call on the same t.
  EXPECT_NEAR(t.MarkStretch[0], 7.5, 1e-6);
  const StretchLine both = DrawStretchLine(t, 2, StandCurves(t, StretchSide::Both, StretchKind::Stretch),
                                           StretchKind::Stretch, c);
  EXPECT_EQ(both.memo[1].substr(0, 11), "f=1500 Ton;");
}

TEST(StretchCurves, NoMeasuredPositionReportsMarksWithoutFilm) {
  TOilFilmTables t;
  t.MarkCount = 2;
  t.ResizeMarks(2);
  t.MarkForces = {3000, 4000};
  const StretchLine line = DrawStretchLine(t, 1, StandCurves(t, StretchSide::Both, StretchKind::Stretch),
                                           StretchKind::Stretch, {0, 0.001f, 0.01f});
  // Two marks give two lines: without a measured position there is no speed, so the heading is
  // left out and the report begins with the first mark.
  ASSERT_EQ(line.memo.size(), 2u);
  EXPECT_EQ(line.memo[0].find("o=0."), std::string::npos) << line.memo[0];
  EXPECT_EQ(line.memo[0].rfind("f= 300 Ton;", 0), 0u) << line.memo[0];
}

// ------------------------------------------------------------ surface fit

TEST(Surface, PowerRules) {
  struct Case {
    double base, e, want;
  };
  // An exponent of 0 gives 1 even for base 0, and whole exponents keep the sign rule for negative
  // bases.
  for (const Case& c : {Case{5, 0, 1}, Case{0, 0, 1}, Case{0, 1.5, 0}, Case{-2, 3, -8}, Case{-2, 2, 4},
                        Case{4, 0.5, 2}, Case{2, -1, 0.5}}) {
    EXPECT_DOUBLE_EQ(SurfacePower(c.base, c.e), c.want) << c.base << "^" << c.e;
  }
  // A negative base has no real root, so the result is NaN and callers must expect it to spread
  // through their sums.
  EXPECT_TRUE(std::isnan(SurfacePower(-4, 0.5)));
}

TEST(Surface, GridUsableOnlyForSensibleFields) {
  struct Case {
    int nf, nw;
    double zmin, xmin;
    float expY;
    bool usable;
  };
  // Nf is accepted at 5 and refused at 4 and 301, while Nw may reach 300. A zero zmin or xmin
  // gives no usable offset line, and with ExpY = 0 the power of y is 1 whatever y is, so y could
  // not be recovered.
  for (const Case& c : {Case{10, 20, 4.5, 40000, 1, true}, Case{4, 20, 4.5, 40000, 1, false},
                        Case{301, 20, 4.5, 40000, 1, false}, Case{5, 300, 4.5, 40000, 1, true},
                        Case{10, 20, 0, 40000, 1, false}, Case{10, 20, 4.5, 0, 1, false},
                        Case{10, 20, 4.5, 40000, 0, false}}) {
    SurfaceGridRequest g;
    g.Nf = c.nf, g.Nw = c.nw, g.zmin = c.zmin, g.xmin = c.xmin;
    SurfaceTransforms tr;
    tr.ExpY = c.expY;
    EXPECT_EQ(SurfaceGridUsable(g, tr), c.usable) << c.nf << " " << c.nw << " " << c.zmin << " " << c.xmin;
  }
}

// Samples of y = 1 + 0.5 x^2 + 0.2 z over a small spread.
SurfaceSamples QuadraticInX() {
  SurfaceSamples s;
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 6; ++b) {
      const float x = 1 + 0.5f * a, z = 1 + 0.7f * b;
      s.XData.push_back(x);
      s.ZData.push_back(z);
      s.YData.push_back(static_cast<float>(1 + 0.5 * x * x + 0.2 * z));
    }
  }
  // LastIndex is inclusive: 8 * 6 = 48 samples end at 47.
  s.LastIndex = static_cast<int32_t>(s.XData.size()) - 1;
  return s;
}

TEST(Surface, GridIsEvaluatedInTransformedVariables) {
  const SurfaceSamples s = QuadraticInX();
  SurfaceTransforms tr;
  tr.ExpX = 2;  // y is linear in X' = x^2
  NineTerms coef{};
  ASSERT_TRUE(FitSurface(s, 0, s.LastIndex, tr, coef, nullptr));
  SurfaceGridRequest g;
  g.Nf = 6, g.Nw = 5, g.x1 = 1, g.x2 = 4, g.z1 = 1, g.z2 = 4, g.offsetPoint = false;
  const SurfaceGrid grid = CalculateSurfaceGrid(coef, tr, g);
  for (int r = 0; r < g.Nf; ++r) {
    for (int i = 0; i < g.Nw; ++i) {
      // grid.X stays in the original variable although the fit used its square, so the expected
      // value squares x here.
      const double x = grid.X[r], z = grid.Z[i];
      EXPECT_NEAR(grid.v[r][i], 1 + 0.5 * x * x + 0.2 * z, 1e-4) << r << "," << i;
    }
  }
}

TEST(Surface, OffsetPointMakesEveryRowZeroOnTheOffsetLine) {
  const SurfaceSamples s = QuadraticInX();
  NineTerms coef{};
  ASSERT_TRUE(FitSurface(s, 0, s.LastIndex, SurfaceTransforms{}, coef, nullptr));
  // Offset line z = x * zmin / xmin = x / 2; row r's zero lies at Z = Xr / 2,
  // which for these grids is grid column r.
  SurfaceGridRequest g;
  // Rows stand at x = 2, 3, 4, 5, 6 and columns at z = 1, 1.5, 2, 2.5, 3, so z = x / 2 falls on
  // the diagonal: row 2 has x = 4 and its zero at z = 2.
  g.Nf = 5, g.Nw = 5, g.x1 = 2, g.x2 = 6, g.z1 = 1, g.z2 = 3, g.xmin = 4, g.zmin = 2;
  const SurfaceGrid grid = CalculateSurfaceGrid(coef, SurfaceTransforms{}, g);
  for (int r = 0; r < g.Nf; ++r) EXPECT_NEAR(grid.v[r][r], 0, 1e-4) << r;
  // Shifting the rows to meet the line must not flatten the surface; the slope in z remains.
  EXPECT_GT(grid.maximum, grid.minimum);
}

using SurfaceFile = TempFolder;

TEST_F(SurfaceFile, TheoryWriteKeepsTwentyAndRemovesStaleRows) {
  // o24 belongs to the old 25-row table and o300 lies far beyond it; both must go, while [Fit]
  // must survive the rewrite.
  WriteAll(dir_ / "F10OilFilm.csv", "[Theory]\r\nNf=,25\r\no24=,stale\r\no300=,stale\r\n[Fit]\r\no0=,keep\r\n");
  NineTerms coef{};
  coef[0] = 1;
  // The film is 1 + 0.001 * x with no z term. The 30 rows from 0 to 29 are 1 apart, so row 19
  // reads 1.019 in its columns.
  coef[1] = 0.001;
  SurfaceGridRequest g;
  g.Nf = 30, g.Nw = 40, g.x1 = 0, g.x2 = 29, g.z1 = 0, g.z2 = 39, g.offsetPoint = false;
  const SurfaceGrid grid = CalculateSurfaceGrid(coef, SurfaceTransforms{}, g);
  ASSERT_EQ(grid.v.size(), 30u);
  ASSERT_EQ(grid.v[0].size(), 40u);
  ASSERT_TRUE(WriteSurfaceTheory(dir_.string(), 10, grid, "kN", "mm", "rpm"));
  // Stand 10 needs two digits in the file name; a placeholder name must not appear instead.
  EXPECT_FALSE(fs::exists(dir_ / "FxOilFilm.csv"));
  const PrivateProfile ini(ReadAll(dir_ / "F10OilFilm.csv"));
  EXPECT_EQ(ini.Find("Theory", "Nf"), ",20");
  EXPECT_EQ(ini.Find("Theory", "Nw"), ",20");
  std::string f = ",";
  for (int r = 0; r < 20; ++r) f += std::to_string(r) + ".000,";
  EXPECT_EQ(ini.Find("Theory", "f"), f + "kN");
  EXPECT_EQ(ini.Find("Theory", "o19").value_or("").substr(0, 13), ",1.019,1.019,");
  EXPECT_EQ(ini.Find("Theory", "o19").value_or("").substr(ini.Find("Theory", "o19")->size() - 3), ",mm");
  for (const char* gone : {"o20", "o24", "o300"}) EXPECT_FALSE(ini.Find("Theory", gone).has_value()) << gone;
  EXPECT_EQ(ini.Find("Fit", "o0"), ",keep");
}

TEST(Surface, StandFromCurveName) {
  struct Case {
    const char* name;
    int current, want;
  };
  // Neither the first nor the last digit decides: "F1 force 3" and "31" both give 3, the larger
  // one. Without a digit the current stand is kept, whereas a 0 is taken as stand 0.
  for (const Case& c : {Case{"F1 force 3", 7, 3}, Case{"force", 7, 7}, Case{"31", 0, 3}, Case{"F0", 5, 0}}) {
    EXPECT_EQ(StandFromCurveName(c.name, c.current), c.want) << c.name;
  }
}

}  // namespace
}  // namespace zym::analysis

// The curve-fit computations: the grid fit's steps and refusals, formula
// lines, plot pixels, the two-signal transforms and fit, the point grid's
// commands and its csv files.
#include "client/analysis/curve_fit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/client/language_texts.h"
#include "message_recorder.h"
#include "support/temp_dir.h"

namespace zym::analysis {
namespace {

// The recorder collects the message boxes, so a test can compare their texts instead of having
// them shown. The texts must be loaded first, because the expected strings are the English ones.
class CurveFitTest : public ::testing::Test {
 protected:
  void SetUp() override { InitLanguageTexts(); }
  MessageRecorder boxes;
};

GridFitInput Points(std::vector<float> x, std::vector<float> y) {
  GridFitInput in;
  in.x = std::move(x);
  in.y = std::move(y);
  return in;
}

// Gives 0 to n - 1. Used for both x and y, it describes a straight line with distinct x values.
std::vector<float> Seq(int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<float>(i));
  return v;
}

// The term count is brought into the range 1 to 50, and text that is no number counts as 1. A fit
// then needs more points than terms: 3 terms are refused with 3 points and accepted with 4. "75"
// with 40 points becomes 50 terms and is refused as well.
TEST_F(CurveFitTest, TermCountRules) {
  struct Case {
    const char* terms;
    int points;
    const char* shown;
    bool fitted;
  };
  for (const Case& c : {Case{"75", 40, "50", false}, Case{"75", 60, "50", true}, Case{"3", 3, "3", false},
                        Case{"3", 4, "3", true}, Case{"0", 3, "1", true}, Case{"abc", 3, "1", true}}) {
    // Without this, the box of an earlier refused case would upset the count of one.
    boxes.boxes.clear();
    GridFitInput in = Points(Seq(c.points), Seq(c.points));
    in.terms = c.terms;
    const GridFitOutcome out = GridFit(0, in);
    EXPECT_EQ(out.terms, c.shown) << c.terms;
    EXPECT_EQ(out.fitted, c.fitted) << c.terms << " " << c.points;
    EXPECT_EQ(out.pointCount, c.points);
    if (!c.fitted) {
      ASSERT_EQ(boxes.Texts().size(), 1u);
      EXPECT_EQ(boxes.Texts()[0], "The valid data is too less,The curve cannot be fit.");
    }
  }
}

TEST_F(CurveFitTest, ExponentsAreRewrittenAndApplied) {
  // A negative x is fine with a whole exponent: -3 squared is 9. The exponent "1.0" is given back
  // as "1".
  GridFitInput in = Points({-3, 1, 2, 4}, {1, 2, 3, 4});
  in.xExponent = "2";
  in.yExponent = "1.0";
  in.terms = "2";
  const GridFitOutcome out = GridFit(0, in);
  EXPECT_EQ(out.xExponent, "2");
  EXPECT_EQ(out.yExponent, "1");
  ASSERT_TRUE(out.fitted);
  // x' = 9, 1, 4, 16: the first point's pixel column is (9 - 1) * 550 / 15.
  EXPECT_EQ(out.plot.raw[0].x, static_cast<int>(std::nearbyint(8.0 * 550 / 15)));
  EXPECT_EQ(out.plot.lx[0], "1");
  EXPECT_EQ(out.plot.lx[5], "16");
}

TEST_F(CurveFitTest, PowersWithoutValueAreRefused) {
  struct Case {
    std::vector<float> x, y;
    const char* xe;
    const char* ye;
    const char* box;
  };
  // A square root of -1, a reciprocal of 0 and a square root of -4 have no usable value. The first
  // two fail in x and name the 1st curve; the third fails in y and names the 2nd.
  const Case cases[] = {
      {{-1, 1, 2}, {1, 2, 3}, "0.5", "1", "The 1st curve data is error when power is calculated and cannot be fit."},
      {{0, 1, 2}, {1, 2, 3}, "-1", "1", "The 1st curve data is error when power is calculated and cannot be fit."},
      {{1, 2, 3}, {-4, 2, 3}, "1", "0.5", "The 2nd curve data is error when power is calculated and cannot be fit."},
  };
  for (const Case& c : cases) {
    boxes.boxes.clear();
    GridFitInput in = Points(c.x, c.y);
    in.xExponent = c.xe;
    in.yExponent = c.ye;
    in.terms = "1";
    const GridFitOutcome out = GridFit(0, in);
    EXPECT_FALSE(out.fitted);
    // This refusal comes without a point count, unlike the one for too few points.
    EXPECT_FALSE(out.countShown);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], c.box);
    EXPECT_EQ(boxes.boxes[0].caption, "System information");
  }
}

TEST_F(CurveFitTest, ASingularSystemStopsAfterTheEnginesBox) {
  // Three points are enough for two terms, so the count check passes. With x equal everywhere,
  // though, the constant and the slope cannot be told apart and the equations have no single
  // solution.
  GridFitInput in = Points({2, 2, 2}, {1, 2, 3});
  in.terms = "2";
  const GridFitOutcome out = GridFit(0, in);
  EXPECT_FALSE(out.fitted);
  EXPECT_TRUE(out.formula.empty());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "There is no solution!!!");
}

TEST_F(CurveFitTest, QuadraticThroughFourPoints) {
  // The term count keeps its default, which gives the three coefficients checked here. At x = 2
  // the curve yields 1 - 4 + 2 = -1.
  GridFitInput in = Points({0, 1, 2, 3}, {1, -0.5f, -1, -0.5f});  // 1 - 2x + 0.5x^2
  const GridFitOutcome out = GridFit(0, in);
  ASSERT_TRUE(out.fitted);
  EXPECT_NEAR(out.coefficients[0], 1, 1e-9);
  EXPECT_NEAR(out.coefficients[1], -2, 1e-9);
  EXPECT_NEAR(out.coefficients[2], 0.5, 1e-9);
  // Whole coefficients are written without decimals, the others with eight.
  EXPECT_EQ(out.formula, "y = 1 - 2x + 0.50000000x^2");
  // Red and blue points coincide for an exact fit.
  EXPECT_EQ(out.plot.raw, out.plot.fit);
}

// The code picks the basis: 0 writes plain powers, 1 uses H terms, 2 uses P terms and 3 uses T
// terms. A minus sign moves into the joining operator, and zero coefficients are still written
// out.
TEST_F(CurveFitTest, FormulaLines) {
  struct Case {
    std::vector<double> c;
    uint8_t code;
    const char* var;
    const char* line;
  };
  const Case cases[] = {
      {{1, -2, 0.5}, 0, "x", "y = 1 - 2x + 0.50000000x^2"},
      {{2, 0.25, -1}, 0, "X", "y = 2 + 0.25000000X - 1X^2"},
      {{3}, 0, "x", "y = 3"},
      {{0, 0.75, 0, 0.125}, 1, "x", "y = 0 + 0.75000000*H1(x) + 0*H2(x) + 0.12500000*H3(x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormulaLine(c.c, c.code, c.var), c.line);
  // The P and T lines also state how x is scaled. With 10 and 30, x = 10 gives u = (20 - 40) / 20
  // = -1 and x = 30 gives u = 1.
  EXPECT_EQ(FormulaLine({1, -1}, 2, "x", 10, 30),
            "y = 1 - 1*P1(u), u = (2x - xmax - xmin)/(xmax - xmin), xmin = 10, xmax = 30");
  EXPECT_EQ(FormulaLine({1, 1}, 3, "x", 0, 1).substr(0, 20), "y = 1 + 1*T1(u), u =");
}

TEST_F(CurveFitTest, PlotPixelsAndZeroRanges) {
  EXPECT_EQ(PlotColumn(5, 0, 10, 550), 275);
  EXPECT_EQ(PlotRow(5, 0, 10, 361), 180);  // 180.5 to even
  // Equal limits leave no range to divide by, so the column becomes 0 and the row becomes the full
  // height.
  EXPECT_EQ(PlotColumn(5, 5, 5, 550), 0);
  EXPECT_EQ(PlotRow(5, 5, 5, 361), 361);
  // A value far outside the limits is held at 32767 instead of overflowing the conversion to a
  // pixel.
  EXPECT_EQ(PlotColumn(1e30, 0, 1, 550), 32767);
  // A single constant term can be fitted even though x never changes, so the plot has to cope with
  // a zero x range.
  GridFitInput in = Points({1, 1, 1, 1}, {1, 2, 3, 4});
  in.terms = "1";
  const GridFitOutcome out = GridFit(0, in);
  ASSERT_TRUE(out.fitted);
  for (const PlotPoint& p : out.plot.raw) EXPECT_EQ(p.x, 0);
}

TEST_F(CurveFitTest, Transforms) {
  // The results show 1 as the value itself, 2 as the reciprocal, 3 as the square root and 4 as the
  // cube root, which refuses negative input. Transform 5 gives 1 at 0 but is refused at 1000.
  struct Case {
    int t;
    float x;
    bool ok;
    double v;
  };
  for (const Case& c : {Case{1, 2, true, 2}, Case{2, 0, false, 0}, Case{2, 4, true, 0.25}, Case{3, -1, false, 0},
                        Case{3, 9, true, 3}, Case{4, 0, true, 0}, Case{4, 27, true, 3}, Case{4, -8, false, 0},
                        Case{5, 0, true, 1}, Case{5, 1000, false, 0}, Case{6, 0, true, 0}}) {
    double v = 0;
    EXPECT_EQ(TransformFitX(c.t, c.x, v), c.ok) << c.t << " " << c.x;
    // After a refusal the output value has no meaning for the caller, so it is not compared.
    if (c.ok) {
      EXPECT_NEAR(v, c.v, 1e-12);
    }
  }
}

TEST_F(CurveFitTest, SignalFitPlotsRawRedAndFittedBlue) {
  const std::vector<float> x = {0, 1, 2, 3, 4};
  std::vector<float> y;
  std::vector<double> xf;
  for (float v : x) {
    y.push_back(2 + 0.25f * v - v * v);
    xf.push_back(v);
  }
  // The shift keeps the curve from passing through the points, so raw and fitted pixels must
  // differ at index 2.
  y[2] += 0.5f;  // one point off the curve
  const SignalFitOutcome out = SignalFit(0, x, y, xf, 3);
  ASSERT_TRUE(out.fitted);
  EXPECT_EQ(out.pointCount, 5);
  // x = 2 is the middle of 0 to 4, hence half of 550.
  EXPECT_EQ(out.plot.raw[2].x, 275);
  EXPECT_NE(out.plot.raw[2].y, out.plot.fit[2].y);
  // Three terms need at least four points, the same rule as in the grid fit.
  const SignalFitOutcome few = SignalFit(0, {0, 1, 2}, {1, 2, 3}, {0, 1, 2}, 3);
  EXPECT_FALSE(few.fitted);
  EXPECT_EQ(boxes.Texts().back(), "The valid data is too less,The curve cannot be fit.");
}

// ---- The point grid ----

FitGrid GridOf(std::vector<std::pair<std::string, std::string>> rows) {
  // Row 0 is the caption row, so the grid gets one row more than the data, and data index i goes
  // to row i + 1. Renumber then fills the number column.
  FitGrid g;
  g.SetRowCount(static_cast<int>(rows.size()) + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    g.SetCell(1, static_cast<int>(i) + 1, rows[i].first);
    g.SetCell(2, static_cast<int>(i) + 1, rows[i].second);
  }
  g.Renumber();
  return g;
}

// Writes each data row as number:x/y; so that one string comparison covers contents, order and
// numbering.
std::string Dump(const FitGrid& g) {
  std::string s;
  for (int r = 1; r < g.RowCount(); ++r) s += g.Cell(0, r) + ":" + g.Cell(1, r) + "/" + g.Cell(2, r) + ";";
  return s;
}

TEST(FitGridCommands, Table) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;
    int row, col;
    void (*command)(FitGrid&);
    const char* after;
  };
  // Pasting starts at the current cell, adds rows when needed and drops values that would fall
  // right of column 2, so "1\t2" pasted at y leaves just the 1. Deleting the sole data row empties
  // it, because the grid keeps at least one.
  const Case cases[] = {
      {"paste x", {{"", ""}}, 1, 1, [](FitGrid& g) { g.Paste("1\t2\r\n3\t4"); }, "1:1/2;2:3/4;"},
      {"paste y", {{"", ""}}, 1, 2, [](FitGrid& g) { g.Paste("1\t2\r\n3\t4"); }, "1:/1;2:/3;"},
      {"paste inside", {{"a", "b"}, {"c", "d"}, {"e", "f"}}, 2, 1, [](FitGrid& g) { g.Paste("7,8"); },
       "1:a/b;2:7/8;3:e/f;"},
      {"add", {{"a", "b"}}, 1, 1, [](FitGrid& g) { g.AddRow(); }, "1:a/b;2:/;"},
      {"insert", {{"a", "b"}, {"c", "d"}}, 2, 1, [](FitGrid& g) { g.InsertRow(); }, "1:a/b;2:/;3:c/d;"},
      {"delete current", {{"a", "b"}, {"c", "d"}, {"e", "f"}}, 2, 1, [](FitGrid& g) { g.DeleteCurrentRow(); },
       "1:a/b;2:e/f;"},
      {"delete current of one", {{"a", "b"}}, 1, 1, [](FitGrid& g) { g.DeleteCurrentRow(); }, "1:/;"},
      {"delete end", {{"a", "b"}, {"c", "d"}}, 1, 1, [](FitGrid& g) { g.DeleteEndRow(); }, "1:a/b;"},
      {"delete end of one", {{"a", "b"}}, 1, 1, [](FitGrid& g) { g.DeleteEndRow(); }, "1:/;"},
      {"delete all", {{"a", "b"}, {"c", "d"}}, 2, 2, [](FitGrid& g) { g.DeleteAllRows(); }, "1:/;"},
      {"clear cell", {{"a", "b"}, {"c", "d"}}, 2, 2, [](FitGrid& g) { g.ClearCurrentCell(); }, "1:a/b;2:c/;"},
      {"clear row", {{"a", "b"}, {"c", "d"}}, 1, 2, [](FitGrid& g) { g.ClearCurrentRow(); }, "1:/;2:c/d;"},
      {"clear all", {{"a", "b"}, {"c", "d"}}, 1, 2, [](FitGrid& g) { g.ClearAll(); }, "1:/;2:/;"},
  };
  for (const Case& c : cases) {
    FitGrid g = GridOf(c.rows);
    // The commands act on the current cell, so it is set before the call; rows count from 1 below
    // the caption.
    g.GridRow = c.row;
    g.GridCol = c.col;
    c.command(g);
    EXPECT_EQ(Dump(g), c.after) << c.name;
  }
}

TEST(FitGridCommands, CopyTexts) {
  FitGrid g = GridOf({{"1", "2"}, {"3", ""}});
  // Tabs separate the columns and line breaks the rows, with none after the last row.
  EXPECT_EQ(g.WholeText(), "1\t2\r\n3\t");
  g.GridRow = 2;
  g.GridCol = 1;
  EXPECT_EQ(g.CopyCell(), "3");
  std::vector<float> x, y;
  g.Points(x, y);
  EXPECT_EQ(x, (std::vector<float>{1, 3}));
  // The empty y cell is read as 0, so its point is kept.
  EXPECT_EQ(y, (std::vector<float>{2, 0}));
}

TEST(FitGridCsv, RecordsAndRoundTrip) {
  // The cells hold a comma, quotes and a line break, the characters that need quoting to survive
  // the round trip.
  FitGrid g = GridOf({{"1,5", "2"}, {"say \"hi\"", "x\r\ny"}, {"3", "4"}});
  const std::string text = g.CsvText();
  EXPECT_EQ(text.substr(0, 9), "\"1,5\",2\r\n");
  FitGrid back;
  back.LoadCsvText(text);
  EXPECT_EQ(Dump(back), Dump(g));
  EXPECT_EQ(GridOf({{"1", "2"}}).CsvText(), "1,2\r\n");

  FitGrid ten = GridOf(std::vector<std::pair<std::string, std::string>>(10, {"9", "9"}));
  // The text mixes the three kinds of line end. Blanks around a value are dropped, a missing
  // second value stays empty and a third one is ignored. The five records replace the ten old
  // rows.
  ten.LoadCsvText("1,2\r\n3,4\n5, 6 \r7\r\n8,9,10\r\n");
  EXPECT_EQ(Dump(ten), "1:1/2;2:3/4;3:5/6;4:7/;5:8/9;");
  FitGrid keep = GridOf({{"a", "b"}});
  // Empty text holds no records, so the grid keeps what it had.
  keep.LoadCsvText("");
  EXPECT_EQ(Dump(keep), "1:a/b;");
  // A quote that is never closed still yields its one record.
  EXPECT_EQ(ReadCsvRecords("\"open").size(), 1u);
}

TEST(FitGridCsv, FileNames) {
  // The ending is recognised in either case and kept as typed; with a different ending, .csv is
  // added behind it.
  EXPECT_EQ(FitCsvName("a.CSV"), "a.CSV");
  EXPECT_EQ(FitCsvName("a.csv"), "a.csv");
  EXPECT_EQ(FitCsvName("a"), "a.csv");
  EXPECT_EQ(FitCsvName("a.txt"), "a.txt.csv");
}

TEST_F(CurveFitTest, SaveAndLoadFiles) {
  const std::filesystem::path dirPath = testing_support::MakeTempDir("zym_fit_");
  const std::string dir = dirPath.string();
  const std::string path = dir + "/points.csv";
  FitGrid g = GridOf({{"1,5", "2"}, {"3", "4"}});
  ASSERT_TRUE(SaveFitGrid(0, g, path));
  FitGrid back;
  ASSERT_TRUE(LoadFitGrid(back, path));
  EXPECT_EQ(Dump(back), Dump(g));
  // The folder is never created, so saving cannot make the file and reports it in a box.
  const std::string bad = dir + "/missing/points.csv";
  EXPECT_FALSE(SaveFitGrid(0, g, bad));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], bad + "\r\rCannot create file!");
  EXPECT_FALSE(LoadFitGrid(back, bad));
  std::filesystem::remove_all(dirPath);
}

}  // namespace
}  // namespace zym::analysis

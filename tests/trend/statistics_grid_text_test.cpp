/*
 * Checks the texts made from the statistics grid (clipboard, marked cells, CSV, cells sent to the
 * curve fit, shortened numbers) and the dragging of the navigator frame. The text tests work on
 * grids built in place and need no shared state. The export tests replace the file dialog and the
 * message box with recorders and write into a temporary directory. The navigator tests use the
 * shared workspace, since dragging the frame changes ViewStart and ViewEnd.
 */
#include "client/trend/statistics_grid_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/client/language_texts.h"
#include "trend_fixture.h"

namespace zym {
namespace {

// Each cell holds "row.column", so a text found in the output tells which cell it came from:
// "1.30" is row 1, column 30, the last of 31.
std::vector<GridRow> Grid(int rows) {
  std::vector<GridRow> g(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kGridColumns; ++c) g[r][c] = std::to_string(r) + "." + std::to_string(c);
  return g;
}

// Cells are parted by tabs and rows by CR LF, with nothing after the last cell.
TEST(GridText, ClipboardHasNoTrailingLineEnd) {
  std::vector<GridRow> g = Grid(2);
  const std::string t = GridClipboardText(g);
  EXPECT_EQ(t.substr(0, 8), "0.0\t0.1\t");
  EXPECT_NE(t.find("0.30\r\n1.0\t"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 5), "\t1.30");
}

TEST(GridText, SelectedCellsWithConvert) {
  std::vector<GridRow> g = Grid(4);
  g[1][4] = "00:00:01.500";
  g[2][4] = "00:00:02.000";
  std::vector<GridMarkRow> marks(4, GridMarkRow{});
  marks[1][4] = marks[2][4] = 1;
  // Converting turns 1.5 s into 1500 ms in the first marked cell, while the second keeps its clock
  // form.
  EXPECT_EQ(SelectedCellsText(g, marks, true), "1500\r\n00:00:02.000");
  EXPECT_EQ(SelectedCellsText(g, marks, false), "00:00:01.500\r\n00:00:02.000");
  // Marked cells of one row are joined by a tab. Unmarked cells leave no empty fields, so row 3
  // starts directly with "3.1".
  marks[3][1] = marks[3][2] = 1;
  marks[0][3] = 1;  // the header row is never copied
  EXPECT_EQ(SelectedCellsText(g, marks, false), "00:00:01.500\r\n00:00:02.000\r\n3.1\t3.2");
  EXPECT_EQ(SelectedCellsText(g, std::vector<GridMarkRow>(4, GridMarkRow{}), true), "");
}

TEST(GridText, CsvFieldsEachFollowedByAComma) {
  std::vector<GridRow> g = Grid(2);
  const std::string csv = GridCsvText(g);
  std::istringstream in(csv);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // getline takes away only the LF, so the CR is still there and the last comma stands just
    // before it.
    ASSERT_EQ(line.back(), '\r');
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 31);
    EXPECT_EQ(line[line.size() - 2], ',');
  }
  EXPECT_EQ(lines, 2);
}

TEST(GridText, CsvQuotesOnlyWhereNeeded) {
  std::vector<GridRow> g(1);
  g[0][1] = "Roll force, top";
  g[0][2] = "say \"hi\"";
  g[0][3] = "plain";
  const std::string csv = GridCsvText(g);
  // The leading comma ends the empty column 0. A field is quoted when it holds a comma or a quote,
  // and inner quotes are doubled.
  const std::string head = ",\"Roll force, top\",\"say \"\"hi\"\"\",plain,,";
  EXPECT_EQ(csv.substr(0, head.size()), head);
}

TEST(GridText, CsvFileName) {
  // An existing .csv ending is recognised in either case and kept; another extension stays and
  // .csv is added after it.
  EXPECT_EQ(CsvFileName("/tmp/a"), "/tmp/a.csv");
  EXPECT_EQ(CsvFileName("/tmp/a.CSV"), "/tmp/a.CSV");
  EXPECT_EQ(CsvFileName("/tmp/a.txt"), "/tmp/a.txt.csv");
}

class GridExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLanguageTexts();
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/gridcsv.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
  }
  void TearDown() override {
    // The sink and the dialog service capture this fixture, so both are taken out before it is
    // destroyed.
    SetMessageSink(nullptr);
    SetFileDialogService(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // The path is captured by value, as the dialog is asked only after the caller's string may be
  // gone.
  void Answer(const std::string& path) {
    SetFileDialogService([this, path](const FileDialogRequest& r) {
      requests_.push_back(r);
      FileDialogAnswer a;
      a.paths = {path};
      return a;
    });
  }
  std::string dir_;
  std::vector<MessageBoxRequest> boxes_;
  std::vector<FileDialogRequest> requests_;
};

TEST_F(GridExportTest, WritesTheFileWithCsvAppended) {
  Answer(dir_ + "/grid");
  EXPECT_TRUE(ExportGridCsv(0, Grid(2)));
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].title, CurrentLangStr().Popu[61]);
  EXPECT_EQ(requests_[0].filter, "(*.csv)|*.csv");
  EXPECT_EQ(requests_[0].fileName, "Untitled");
  // Read in binary mode so that the CR LF pairs are compared as they were written.
  std::ifstream f(dir_ + "/grid.csv", std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), GridCsvText(Grid(2)));
}

TEST_F(GridExportTest, UnwritablePathGivesTheBox) {
  // The directory "missing" is never created, so the file cannot be opened. The name already ends
  // in .csv and therefore appears unchanged in the message.
  const std::string path = dir_ + "/missing/grid.csv";
  Answer(path);
  EXPECT_FALSE(ExportGridCsv(0, Grid(2)));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, CurrentLangStr().Message[0]);
  EXPECT_EQ(boxes_[0].text, path + "\r\r" + CurrentLangStr().Message[1]);
}

// Keeps the fit table in memory, starting with a header row and one numbered row without values.
// Storage is by row first, so the column and row arguments are swapped on access.
class FakeFit : public CurveFitTable {
 public:
  std::vector<std::array<std::string, 3>> rows{{"", "", ""}, {"1", "", ""}};
  int RowCount() const override { return static_cast<int>(rows.size()); }
  std::string Cell(int c, int r) const override { return rows[r][c]; }
  void SetCell(int c, int r, const std::string& t) override { rows[r][c] = t; }
  void AppendRow() override { rows.push_back({"", "", ""}); }
};

TEST(GridText, AddToFitXTwiceFillsTwoRows) {
  FakeFit fit;
  std::vector<GridRow> g = Grid(3);
  AddCellToFit(fit, 1, g, 5, 1);
  // Row 1 already has an X value from the first call, so this one appends a row. AppendRow adds
  // only blanks here, hence the number "2" checked below comes from AddCellToFit.
  AddCellToFit(fit, 1, g, 6, 2);
  ASSERT_EQ(fit.rows.size(), 3u);
  EXPECT_EQ(fit.rows[1][1], "1.5");
  EXPECT_EQ(fit.rows[2][1], "2.6");
  EXPECT_EQ(fit.rows[2][0], "2");
  AddCellToFit(fit, 2, g, 0, 1);  // header column: a row only when needed, no text
  EXPECT_EQ(fit.rows[2][2], "");
}

class NavigatorFrameTest : public testing::TrendWorkspace {};

TEST_F(NavigatorFrameTest, DraggingTheLeftEdge) {
  MutexLock lock(WorkspaceMutex);
  DataStart = 45000.0;
  DataEnd = 45001.0;
  ViewStart = 45000.5;
  ViewEnd = 45000.75;
  NavigatorFrame f;
  f.NavLeft = 310;
  f.NavRight = 460;
  // The 660 px less the margin of 60 leave 600 px for one day of data, so a pixel stands for 1/600
  // day.
  const int width = 660, height = 120, margin = 60, bar = 0;
  NavigatorPress(f, 311, 40, height);
  ASSERT_TRUE(f.NavLeftDrag);
  EXPECT_TRUE(NavigatorMove(f, margin + 1, 40, width, height, margin, bar).changed);
  EXPECT_EQ(f.NavLeft, margin + 1);
  EXPECT_GT(ViewStart, DataStart);
  EXPECT_NEAR(ViewStart, DataStart + 1.0 / 600, 1e-9);
  // It stops 6 px short of the right edge.
  EXPECT_FALSE(NavigatorMove(f, f.NavRight - 6, 40, width, height, margin, bar).changed);
  EXPECT_TRUE(NavigatorMove(f, f.NavRight - 7, 40, width, height, margin, bar).changed);
  // Release reports whether a drag was under way, so a second call gives false.
  EXPECT_TRUE(NavigatorRelease(f));
  EXPECT_FALSE(NavigatorRelease(f));
}

TEST_F(NavigatorFrameTest, MovingTheFrame) {
  MutexLock lock(WorkspaceMutex);
  DataStart = 45000.0;
  DataEnd = 45001.0;
  NavigatorFrame f;
  f.NavLeft = 160;
  f.NavRight = 260;
  // Without a button pressed, a move only picks the cursor shape: x 200 is inside the frame, x 161
  // is one pixel from its left edge.
  EXPECT_EQ(NavigatorMove(f, 200, 40, 660, 120, 60, 0).cursor, NavCursor::kMove);
  EXPECT_EQ(NavigatorMove(f, 161, 40, 660, 120, 60, 0).cursor, NavCursor::kSizeWE);
  NavigatorPress(f, 200, 40, 120);
  ASSERT_TRUE(f.NavMoveDrag);
  EXPECT_TRUE(NavigatorMove(f, 300, 40, 660, 120, 60, 0).changed);
  EXPECT_EQ(f.NavLeft, 260);
  EXPECT_EQ(f.NavRight, 360);
  // The view was not set in this test; it follows from the frame, 100 px wide at 1/600 day each.
  EXPECT_NEAR(ViewEnd - ViewStart, 100.0 / 600, 1e-9);
  // The drag above was not released, so the press itself has to drop it.
  NavigatorPress(f, 200, 110, 120);  // below the band: nothing picked
  EXPECT_FALSE(f.Dragging());
}

// A cell too narrow for its number shows the number with fewer digits,
// never a cut one; the widths here are counted in characters.
TEST(FitNumberText, FewerDigitsNeverCutDigits) {
  // Shortening goes from a shorter exponent to fewer decimals and then to exponent form:
  // 123456.789 needs six characters even as a whole number, so a width of 5 gives 1.2E5. When no
  // form fits, "#" is shown, and at width 0 nothing.
  struct Case {
    const char* text;
    std::size_t width;
    const char* shown;
  } cases[] = {
      {"2.09E-004", 9, "2.09E-004"},  // fits as it is
      {"2.09E-004", 7, "2.09E-4"},
      {"2.09E-004", 6, "2.1E-4"},
      {"2.09E-004", 4, "2E-4"},
      {"-1.78E-005", 7, "-1.8E-5"},
      {"-3.140", 5, "-3.14"},
      {"-3.140", 2, "-3"},
      {"0.0123", 5, "0.012"},
      {"0.0123", 4, "1E-2"},  // "0.01" keeps one digit only; so does "1E-2"
      {"0.0123", 3, "#"},     // "0.0" would lose the number
      {"123456.789", 8, "123456.8"},
      {"123456.789", 6, "123457"},
      {"123456.789", 5, "1.2E5"},
      {"1234567", 6, "1.23E6"},
      {"12.500%", 5, "12.5%"},
      {"12.500%", 3, "13%"},
      {"100.000%", 4, "100%"},
      {"0", 1, "0"},
      {"98765", 2, "#"},
      {"98765", 0, ""},
      {"08:00:45.000", 5, "08:00:45.000"},  // a time, not a number
      {"[1:2]Sine", 3, "[1:2]Sine"},
      {"", 0, ""},
      {"1e400", 3, "1e400"},  // not a finite number: as it is
  };
  for (const Case& c : cases) {
    // FitNumberText asks this callback whether a candidate fits, so the test can count characters
    // and needs no font.
    const std::string shown = FitNumberText(c.text, [&](const std::string& t) { return t.size() <= c.width; });
    EXPECT_EQ(shown, c.shown) << c.text << " in " << c.width;
  }
}

}  // namespace
}  // namespace zym

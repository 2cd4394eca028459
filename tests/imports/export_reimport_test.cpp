// The re-import of the program's own csv export when it holds curves of
// several clocks: each curve's cells stand at its own moments and are empty
// on the rows of the others'. Read back from the written data file, every
// sample stands at the time of its row, and no sample stands where its cell
// was empty; the curves that share their moments form one connection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/imports/csv_imports.h"
#include "common/datetime.h"
#include "imports/import_fixture.h"
#include "support/exported_file.h"

namespace zym {
namespace {

const TDateTime kT0 = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr double kReimportMsADay = 86400000.0;

// One column of a fixture: its head cells.
struct Column {
  std::string name, period = "10.000ms", type = "REAL", length = "4";
};
// One row: ms after kT0 and one cell per column, as the file writes them.
struct Row {
  double ms;
  std::vector<std::string> cells;
};

std::string RowTime(double ms, char decimal) {
  const long long whole = 8 * 3600000LL + std::llround(ms);  // kT0 is 08:00
  char out[40];
  std::snprintf(out, sizeof out, "2024-03-05 %02lld:%02lld:%02lld%c%03lld", whole / 3600000, whole / 60000 % 60,
                whole / 1000 % 60, decimal, whole % 1000);
  return out;
}

// The export's text: the two time lines, the seven head lines, the rows;
// `sep` and `decimal` as a spreadsheet that saved it again may write them.
std::string ExportText(const std::vector<Column>& columns, const std::vector<Row>& rows, char sep = ',',
                       char decimal = '.') {
  std::string t = "Start time:" + RowTime(rows.front().ms, '.') + "\r\n  End time:" + RowTime(rows.back().ms, '.') +
                  "\r\n\r\n\r\n";
  const auto line = [&](auto field) {
    t += sep;
    for (const Column& c : columns) t += field(c) + sep;
    t += "\r\n";
  };
  line([](const Column& c) { return c.name; });
  line([](const Column&) { return std::string(); });
  line([](const Column&) { return std::string(); });
  line([&](const Column& c) {
    std::string p = c.period;
    for (char& ch : p)
      if (ch == '.') ch = decimal;
    return p;
  });
  line([](const Column& c) { return c.type; });
  line([](const Column& c) { return c.length; });
  line([](const Column&) { return std::string(); });
  for (const Row& r : rows) {
    t += RowTime(r.ms, decimal) + sep;
    for (const std::string& cell : r.cells) t += cell + sep;
    t += "\r\n";
  }
  return t;
}

// What a column's cells say, from the fixture itself: each cell that holds
// something, at its row's time; a text cell as written (quotes undone), a
// number by strtod of its text (a decimal comma read as a point).
struct Expected {
  double ms;
  std::string cell;
};
std::vector<Expected> CellsOf(const std::vector<Row>& rows, std::size_t column) {
  std::vector<Expected> out;
  for (const Row& r : rows) {
    const std::string& cell = column < r.cells.size() ? r.cells[column] : std::string();
    if (cell.empty()) continue;
    std::string text = cell;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    out.push_back({r.ms, text});
  }
  return out;
}

double Number(std::string text) {
  for (char& c : text)
    if (c == ',') c = '.';
  return std::strtod(text.c_str(), nullptr);
}

class ExportReimport : public testing::ImportTest {};

// Rows at `ms` with their cells.
std::vector<Row> Rows(std::initializer_list<double> ms, const std::vector<std::vector<std::string>>& cells) {
  std::vector<Row> rows;
  std::size_t k = 0;
  for (double m : ms) rows.push_back({m, cells[k++]});
  return rows;
}

TEST_F(ExportReimport, EveryCurveStandsAtItsOwnTimes) {
  struct Case {
    const char* what;
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::size_t connections;  // the groups of curves that share their moments
    bool ownTimes;            // some group does not lie on its even clock from the start
    char sep = ',', decimal = '.';
  };
  const std::vector<Case> cases = {
      {"a fast and a slow clock",
       {{"Fast"}, {"Slow", "50.000ms"}},
       Rows({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110},
            {{"-3.5", "1000.5"}, {"-3.25", ""}, {"-3", ""}, {"-2.75", ""}, {"-2.5", ""}, {"-2.25", "1001.5"},
             {"-2", ""}, {"-1.75", ""}, {"-1.5", ""}, {"-1.25", ""}, {"-1", "1002.5"}, {"-0.75", ""}}),
       2, false},
      {"a curve added while monitoring",
       {{"Counter"}, {"Echo"}},
       Rows({0, 10, 21, 30, 40, 51, 60, 70},
            {{"17", ""}, {"18", ""}, {"19", ""}, {"20", "20"}, {"21", "21"}, {"22", "22"}, {"23", "23"}, {"24", "24"}}),
       2, true},
      {"a gap in the recording's clock",
       {{"Sine"}, {"Ramp", "10.000ms", "REAL", "4"}},
       Rows({0, 10, 20, 30, 20000, 20010, 20020},
            {{"0.5", "1"}, {"0.75", "1.5"}, {"1", "2"}, {"1.25", "2.5"}, {"-0.5", "12"}, {"-0.75", "12.5"},
             {"-1", "13"}}),
       1, true},
      {"a text and a bit curve of their own clock",
       {{"Level"}, {"State", "20.000ms", "CHAR", "8"}, {"Valve", "20.000ms", "BIT", "1"}},
       Rows({0, 10, 20, 30, 40, 50},
            {{"1.5", "on", "1"}, {"2.5", "", ""}, {"3.5", "\"\"", "0"}, {"4.5", "", ""}, {"5.5", "\"a b\"", "1"},
             {"6.5", "", ""}}),
       2, false},
      {"a curve with fewer samples",
       {{"Long"}, {"Short"}},
       Rows({0, 10, 20, 30, 40, 50}, {{"1", "9"}, {"2", "8"}, {"3", "7"}, {"4", ""}, {"5", ""}, {"6", ""}}), 1, false},
      {"a curve without a sample",
       {{"Held"}, {"Never"}},
       Rows({0, 10, 20, 30}, {{"1", ""}, {"2", ""}, {"3", ""}, {"4", ""}}), 1, false},
      {"saved again by a spreadsheet with semicolons and decimal commas",
       {{"Druck"}, {"Temp", "30.000ms"}},
       Rows({0, 10, 20, 30, 40, 50, 60},
            {{"1,013", "21,5"}, {"1,012", ""}, {"1,011", ""}, {"1,010", "21,25"}, {"1,009", ""}, {"1,008", ""},
             {"1,007", "21"}}),
       2, false, ';', ','},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CsvImportFile f;
    ASSERT_EQ(BuildExportReimport(ExportText(c.columns, c.rows, c.sep, c.decimal), "ex", kT0, f), InputCheck::kOk);
    EXPECT_EQ(f.clocks.size(), c.connections);
    EXPECT_EQ(f.ownTimes, c.ownTimes);
    EXPECT_EQ(f.emptyCells.count, 0) << "an empty cell of an export is no sample, nothing to tell";
    std::string error;
    const std::string target = Path("ex_realtime.dat");
    ASSERT_TRUE(WriteCsvImportFile(f, target, error)) << error;
    const testing_support::ExportedFile file(target);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.connections().size(), c.connections);
    EXPECT_NEAR((file.header().StartTime - kT0) * kReimportMsADay, c.rows.front().ms, 1e-3);
    for (std::size_t j = 0; j < c.columns.size(); ++j) {
      const Column& column = c.columns[j];
      SCOPED_TRACE(column.name);
      const auto at = file.Find(column.name);
      ASSERT_TRUE(at);
      const std::vector<testing_support::ExportedSample> got = file.Samples(at->first, at->second);
      const std::vector<Expected> want = CellsOf(c.rows, j);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR((got[k].time - kT0) * kReimportMsADay, want[k].ms, 1e-3) << k;
        if (column.type == "CHAR") {
          std::string padded = want[k].cell;
          padded.resize(std::size_t(std::stoi(column.length)), ' ');
          EXPECT_EQ(got[k].text, padded) << k;
        } else if (column.type == "BIT") {
          EXPECT_EQ(got[k].value, Number(want[k].cell) >= 1 ? 1.0f : 0.0f) << k;
        } else {
          EXPECT_EQ(got[k].value, static_cast<float>(Number(want[k].cell))) << k;
        }
      }
    }
  }
}

// An export of the layout of one clock written before empty texts were
// quoted: where every column holds its cells from the first row on, a text
// column's empty cells are empty texts, as they always were. A text left
// empty between two others makes the file no such layout: there, as
// everywhere else, the empty cell is no sample.
TEST_F(ExportReimport, TheLayoutOfOneClockKeepsEmptyTexts) {
  struct Case {
    const char* what;
    std::vector<std::string> coil;
    std::size_t connections;
    std::string texts;        // the coil's stored texts, 6 bytes each
    std::vector<double> ms;   // at these times
  };
  const Case cases[] = {
      {"texts that end early", {"A17", "A18", "", ""}, 1, "A17   A18               ", {0, 10, 20, 30}},
      {"a text left empty between two", {"A17", "", "A18", ""}, 2, "A17   A18   ", {0, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Column> columns = {{"Level"}, {"Coil", "10.000ms", "CHAR", "6"}};
    const std::vector<Row> rows =
        Rows({0, 10, 20, 30}, {{"1", c.coil[0]}, {"2", c.coil[1]}, {"3", c.coil[2]}, {"4", c.coil[3]}});
    CsvImportFile f;
    ASSERT_EQ(BuildExportReimport(ExportText(columns, rows), "ex", kT0, f), InputCheck::kOk);
    EXPECT_EQ(f.clocks.size(), c.connections);
    EXPECT_EQ(f.texts[2], c.texts);
    EXPECT_EQ(f.values[1], (std::vector<float>{1, 2, 3, 4}));
    std::string error;
    ASSERT_TRUE(WriteCsvImportFile(f, Path("one.dat"), error)) << error;
    const testing_support::ExportedFile file(Path("one.dat"));
    const auto at = file.Find("Coil");
    ASSERT_TRUE(at);
    std::vector<double> ms;
    for (const auto& sample : file.Samples(at->first, at->second)) ms.push_back(std::round((sample.time - kT0) * kReimportMsADay));
    EXPECT_EQ(ms, c.ms);
  }
}

// Curves at more sets of moments than a data file holds connections: the
// import is refused at the line of names, and nothing is built.
TEST_F(ExportReimport, MoreClocksThanConnectionsAreRefused) {
  std::vector<Column> columns;
  std::vector<Row> rows;
  const int n = kMaxConnections + 1;
  for (int j = 0; j < n; ++j) columns.push_back({"c" + std::to_string(j)});
  for (int r = 0; r < n; ++r) {
    Row row{r * 10.0, std::vector<std::string>(std::size_t(n))};
    row.cells[std::size_t(r)] = std::to_string(r);
    rows.push_back(row);
  }
  CsvImportFile f;
  ASSERT_EQ(BuildExportReimport(ExportText(columns, rows), "ex", kT0, f), InputCheck::kRefused);
  EXPECT_EQ(f.refusal, CsvRefusal::kTooManyClocks);
  EXPECT_EQ(f.refusedLine, 5);
  EXPECT_EQ(f.refusedCount, n);
  // One fewer clock goes through, one connection each.
  columns.pop_back();
  rows.pop_back();
  for (Row& r : rows) r.cells.pop_back();
  ASSERT_EQ(BuildExportReimport(ExportText(columns, rows), "ex", kT0, f), InputCheck::kOk);
  EXPECT_EQ(f.clocks.size(), static_cast<std::size_t>(kMaxConnections));
}

}  // namespace
}  // namespace zym

// Every cell an import reads is the file's own or a refusal at its place:
// digits behind a character the file's grammar does not know, comma files
// that leave their commas undecided, rows wider than their header and
// "sep=" lines that do not fit, empty cells and empty rows, values a 32-bit
// float cannot hold, and names in the code page their file is written in.
// Each fixture is small and written the way a spreadsheet, a logger or
// Notepad writes it; in UTF-8, Windows-1252 and UTF-16 alike.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/imports/csv_imports.h"
#include "client/imports/import_text.h"
#include "platform/codepage.h"

namespace zym {
namespace {

// The UTF-8 text in another encoding ("WINDOWS-1252", "BIG5", "UTF-16LE";
// UTF-16 gets its byte-order mark); false in `ok` where the encoding lacks
// a character of it.
std::string Encode(const std::string& utf8, const char* encoding, bool* ok = nullptr) {
  if (ok) *ok = true;
  if (std::string(encoding) == "UTF-8") return utf8;
  iconv_t cd = iconv_open(encoding, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
  std::string out(utf8.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(utf8.data());
  size_t srcLeft = utf8.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const bool all = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
  if (ok) *ok = all;
  else EXPECT_TRUE(all) << encoding;
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return std::string(encoding) == "UTF-16LE" ? "\xFF\xFE" + out : out;
}

// A cell as the import names it: in the recording's code page.
std::string Ansi(const std::string& utf8) {
  std::vector<std::size_t> changed;
  return platform::Utf8ToAnsiNear(utf8, changed);
}

using Build = std::function<InputCheck(const std::string&, CsvImportFile&)>;

// The imports that read a file of columns, each with the file it makes of
// one column of value cells ("Betrag") beside a column of row numbers, and
// the place (line, column) where it reads value cell k (from 0).
struct Layout {
  const char* name;
  std::function<std::string(const std::vector<std::string>&)> file;
  Build build;
  std::function<std::pair<int64_t, int64_t>(int64_t)> place;
};

std::vector<Layout> Layouts() {
  const std::string head = "Start time:2024-03-05 08:00:00.000\r\n  End time:2024-03-05 08:00:01.000\r\n\r\n\r\n";
  return {
      {"column",
       [](const std::vector<std::string>& cells) {
         std::string t = "Betrag;Zeile\r\n";
         for (std::size_t k = 0; k < cells.size(); ++k) t += cells[k] + ";" + std::to_string(k + 1) + "\r\n";
         return t;
       },
       [](const std::string& b, CsvImportFile& f) { return BuildColumnImport(b, "in", 10, 45000, f); },
       [](int64_t k) { return std::make_pair(k + 2, int64_t{1}); }},
      {"realtime",
       [](const std::vector<std::string>& cells) {
         std::string t = "Zeit;Betrag;Zeile\r\n";
         for (std::size_t k = 0; k < cells.size(); ++k)
           t += "05.03.2024 08:00:0" + std::to_string(k) + ";" + cells[k] + ";" + std::to_string(k + 1) + "\r\n";
         return t;
       },
       [](const std::string& b, CsvImportFile& f) { return BuildRealtimeImport(b, "in", 7, f); },
       [](int64_t k) { return std::make_pair(k + 2, int64_t{2}); }},
      {"row",
       [](const std::vector<std::string>& cells) {
         std::string t = "Kopf\r\nBetrag;;;;;;;;;;05.03.2024 08:00:00;1;" + std::to_string(cells.size()) + ";";
         for (const std::string& c : cells) t += c + ";";
         return t + "\r\n";
       },
       [](const std::string& b, CsvImportFile& f) { return BuildRowImport(b, "rows", 7, f); },
       [](int64_t k) { return std::make_pair(int64_t{2}, k + 14); }},
      {"curve export saved again",
       [head](const std::vector<std::string>& cells) {
         std::string t = head + ";Betrag;Zeile;\r\n;;;\r\n;;;\r\n;1000ms;1000ms;\r\n;REAL;REAL;\r\n;4;4;\r\n;;;\r\n";
         for (std::size_t k = 0; k < cells.size(); ++k)
           t += "2024-03-05 08:00:0" + std::to_string(k) + ",000;" + cells[k] + ";" + std::to_string(k + 1) + ";\r\n";
         return t;
       },
       [](const std::string& b, CsvImportFile& f) { return BuildExportReimport(b, "ex", 0, f); },
       [](int64_t k) { return std::make_pair(k + 12, int64_t{2}); }},
  };
}

// Digits behind a character no grammar knows are no number there: the cell
// is refused at its line and column in every import and every encoding,
// while the Swiss groups of U+2019 (and U+2018) read as the apostrophe
// group where the file groups so.
TEST(ImportCells, DigitsBehindAnUnknownCharacterAreRefusedAtTheirCell) {
  struct Case {
    const char* name;
    std::vector<std::string> cells;  // UTF-8
    std::vector<float> values;       // the cells' own numbers; empty: refused
    int64_t badCell = 0;             // the cell refused
    std::string shown = {};          // the refused cell as the box shows it (UTF-8; "" as written)
    CsvRefusal refusal = CsvRefusal::kNumberMisfit;
  };
  const Case cases[] = {
      {"Swiss groups, U+2019", {"1’234.50", "-12’345.75", "1’000’000.00", "987’654.32"},
       {1234.50f, -12345.75f, 1000000.00f, 987654.32f}},
      {"groups of U+2018 with a decimal comma", {"1‘234,5", "2‘000,25"}, {1234.5f, 2000.25f}},
      {"a middle dot", {"2,5", "1·234,5"}, {}, 1},
      {"a fraction", {"2", "5/8"}, {}, 1},
      {"a hexadecimal number", {"2", "0x1F"}, {}, 1},
      {"a power of ten", {"2", "3,5x10^3"}, {}, 1},
      {"a superscript power", {"2", "10³"}, {}, 1, "10^3"},
      {"an acute accent", {"2", "1´234,5"}, {}, 1, "1?234,5"},
      {"a date among values", {"2", "5/3/2024"}, {}, 1},
      {"fullwidth digits behind the digits", {"2", "12３"}, {}, 1},
      {"two apostrophes", {"1’234.50", "1'234.50"}, {}, 1, "", CsvRefusal::kGroupsUnclear},
      // A unit stays a unit: a blank before it, or no digit behind its
      // first letter.
      {"units", {"12ms", "25°C", "5 m³/h", "2,5 µs"}, {12, 25, 5, 2.5f}},
  };
  for (const Layout& layout : Layouts())
    for (const char* encoding : {"UTF-8", "WINDOWS-1252", "UTF-16LE"})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(layout.name) + ", " + encoding + ", " + c.name);
        // Only what the encoding can write (Windows-1252 has no fullwidth digit).
        bool writable = true;
        const std::string bytes = Encode(layout.file(c.cells), encoding, &writable);
        if (!writable) continue;
        CsvImportFile f;
        const InputCheck check = layout.build(bytes, f);
        if (!c.values.empty()) {
          ASSERT_EQ(check, InputCheck::kOk);
          EXPECT_EQ(f.values[1], c.values);
          continue;
        }
        ASSERT_EQ(check, InputCheck::kRefused);
        EXPECT_EQ(f.refusal, c.refusal);
        const auto [line, column] = layout.place(c.badCell);
        EXPECT_EQ(f.refusedLine, line);
        EXPECT_EQ(f.refusedColumn, column);
        EXPECT_EQ(f.refusedText, Ansi(c.shown.empty() ? c.cells[std::size_t(c.badCell)] : c.shown));
      }
}

// The period and the sample count of a row file, and the period of a curve
// export saved again, are cells of the file's grammar as well.
TEST(ImportCells, PeriodsAndCountsAreNumbersOfTheFilesGrammar) {
  const std::string exportHead = "Start time:2024-03-05 08:00:00.000\r\n  End time:2024-03-05 08:00:00.010\r\n\r\n\r\n";
  struct Case {
    const char* name;
    std::function<InputCheck(const std::string&, CsvImportFile&)> build;
    std::string bytes;
    int64_t line, column;
    std::string cell;
  };
  const Case cases[] = {
      {"a period of five eighths", [](const std::string& b, CsvImportFile& f) { return BuildRowImport(b, "r", 7, f); },
       "Kopf\r\nn;;;;;;;;;;;5/8;2;1;2;\r\n", 2, 12, "5/8"},
      {"a hexadecimal count", [](const std::string& b, CsvImportFile& f) { return BuildRowImport(b, "r", 7, f); },
       "Kopf\r\nn;;;;;;;;;;;1;0x2;1;2;\r\n", 2, 13, "0x2"},
      {"an export's period", [](const std::string& b, CsvImportFile& f) { return BuildExportReimport(b, "ex", 0, f); },
       exportHead + ",A,\r\n,,\r\n,,\r\n,1/100s,\r\n,REAL,\r\n,4,\r\n,,\r\n2024-03-05 08:00:00.000,1.5,\r\n", 8, 2,
       "1/100s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    ASSERT_EQ(c.build(c.bytes, f), InputCheck::kRefused);
    EXPECT_EQ(f.refusal, CsvRefusal::kNumberMisfit);
    EXPECT_EQ(f.refusedLine, c.line);
    EXPECT_EQ(f.refusedColumn, c.column);
    EXPECT_EQ(f.refusedText, c.cell);
  }
}

// "Open multi comma separated .txt files": a file whose commas may be
// decimal commas, groups of thousands or separators, and no cell tells
// which, is refused at its first such cell, as the other imports refuse an
// undecided mark; a cell that decides reads. Digits behind an unknown
// character are refused there too.
TEST(ImportCells, CommaFilesRefuseCommasNothingDecides) {
  struct Case {
    const char* name;
    std::string utf8;
    std::vector<float> values;  // empty: refused
    CsvRefusal refusal = CsvRefusal::kNone;
    int64_t line = 0, column = 0;
    std::string cell = {};
  };
  const Case cases[] = {
      {"decimal commas one a line", "1,013\r\n2,500\r\n1,250\r\n", {}, CsvRefusal::kCommaUndecided, 1, 1, "1,013"},
      {"a group of millions", "1,234,567\n2\n", {}, CsvRefusal::kCommaUndecided, 1, 1, "1,234,567"},
      {"a leading zero decides", "0,998\r\n1,013\r\n2,500\r\n", {0.998f, 1.013f, 2.5f}},
      {"two decimals decide", "1,013\r\n2,5\r\n", {1.013f, 2.5f}},
      {"a list decides", "1,013,2,500,", {1, 13, 2, 500}},
      {"a date", "1,5\r\n5/3/2024\r\n", {}, CsvRefusal::kNumberMisfit, 2, 1, "5/3/2024"},
      {"a superscript power", "2\n10³\n", {}, CsvRefusal::kNumberMisfit, 2, 1, "10^3"},
      {"Swiss groups", "1’234.50\n987’654.32\n", {1234.5f, 987654.32f}},
  };
  for (const char* encoding : {"UTF-8", "UTF-16LE"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(encoding) + ", " + c.name);
      const std::vector<CommaFileInput> files = {{"/d/run/a.txt", "7\n"}, {"/d/run/b.txt", Encode(c.utf8, encoding)}};
      CsvImportFile f;
      const InputCheck check = BuildCommaFilesImport(files, "/d/run.dat", 10, 45000, f);
      if (!c.values.empty()) {
        ASSERT_EQ(check, InputCheck::kOk);
        EXPECT_EQ(f.values[2], c.values);
        continue;
      }
      ASSERT_EQ(check, InputCheck::kRefused);
      EXPECT_EQ(f.refusal, c.refusal);
      EXPECT_EQ(f.refusedFile, 2);
      EXPECT_EQ(f.refusedLine, c.line);
      EXPECT_EQ(f.refusedColumn, c.column);
      EXPECT_EQ(f.refusedText, Ansi(c.cell));
    }
}

// A row with more fields than its header would put its values under other
// names: refused with its line, its width and the header's. Fields beyond
// that are empty (a separator closing every row) shift nothing. A "sep="
// line names any single character, and one that does not split the header
// is refused at its line.
TEST(ImportCells, RowsWiderThanTheirHeaderAndSeparatorLines) {
  const Build column = [](const std::string& b, CsvImportFile& f) { return BuildColumnImport(b, "in", 10, 45000, f); };
  const Build realtime = [](const std::string& b, CsvImportFile& f) { return BuildRealtimeImport(b, "in", 7, f); };
  const Build rows = [](const std::string& b, CsvImportFile& f) { return BuildRowImport(b, "rows", 7, f); };
  const Build reimport = [](const std::string& b, CsvImportFile& f) { return BuildExportReimport(b, "ex", 0, f); };
  const std::string exportHead =
      "Start time:2024-03-05 08:00:00.000\r\n  End time:2024-03-05 08:00:01.000\r\n\r\n\r\n"
      ",A,B,\r\n,,,\r\n,,,\r\n,10.000ms,10.000ms,\r\n,REAL,REAL,\r\n,4,4,\r\n,,,\r\n";
  struct Case {
    const char* name;
    Build build;
    std::string bytes;
    std::vector<std::vector<float>> values;  // of each signal; empty: refused
    CsvRefusal refusal = CsvRefusal::kNone;
    int64_t line = 0, count = 0, limit = 0, headerLine = 0;
    std::string text = {};
  };
  const Case cases[] = {
      {"a decimal comma in a comma file", realtime,
       "Time,A,B\r\n2024-03-05 08:00:00,1,5,3\r\n2024-03-05 08:00:01,2,4\r\n", {}, CsvRefusal::kRowTooWide, 2, 4, 3, 1},
      {"a column row with a field more", column, "A;B\r\n1;2\r\n3;4;5\r\n", {}, CsvRefusal::kRowTooWide, 3, 3, 2, 1},
      {"a wide row under a sep= line", column, "sep=;\r\nA;B\r\n1;2;9\r\n", {}, CsvRefusal::kRowTooWide, 3, 3, 2, 2},
      {"a separator closing every row", column, "A;B\r\n1;2;\r\n3;4;;\r\n", {{1, 3}, {2, 4}}},
      {"a curve export row with a field more", reimport,
       exportHead + "2024-03-05 08:00:00.000,1,2,\r\n2024-03-05 08:00:00.010,1,5,3,\r\n", {}, CsvRefusal::kRowTooWide, 13,
       4, 3, 5},
      {"sep=, over a ; file", column, "sep=,\r\nA;B\r\n21;1\r\n", {}, CsvRefusal::kSeparatorLineMisfit, 1, 0, 0, 2,
       "sep=,"},
      {"sep=; over a , file, realtime", realtime, "sep=;\r\nZeit,A\r\n2024-03-05 08:00:00,1\r\n2024-03-05 08:00:01,2\r\n",
       {}, CsvRefusal::kSeparatorLineMisfit, 1, 0, 0, 2, "sep=;"},
      {"sep=| names a pipe", column, "sep=|\r\nA|B\r\n1,5|2\r\n2,5|3\r\n", {{1.5f, 2.5f}, {2, 3}}},
      {"\"sep=|\" quoted, realtime", realtime,
       "\"sep=|\"\r\nZeit|A\r\n2024-03-05 08:00:00|1.5\r\n2024-03-05 08:00:01|2.5\r\n", {{1.5f, 2.5f}}},
      {"sep=| in a row file", rows, "sep=|\r\nKopf\r\nn|||||||||||1|2|1,5|2,5|\r\n", {{1.5f, 2.5f}}},
      {"sep= and a blank", column, "sep= \r\nA B\r\n1 2\r\n", {{1}, {2}}},
      {"a single name under sep=,", column, "sep=,\r\nTemp\r\n1.5\r\n", {{1.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    const InputCheck check = c.build(c.bytes, f);
    if (!c.values.empty()) {
      ASSERT_EQ(check, InputCheck::kOk);
      ASSERT_EQ(f.connection.CH, static_cast<int16_t>(c.values.size()));
      for (std::size_t j = 1; j <= c.values.size(); ++j) EXPECT_EQ(f.values[j], c.values[j - 1]) << j;
      continue;
    }
    ASSERT_EQ(check, InputCheck::kRefused);
    EXPECT_EQ(f.refusal, c.refusal);
    EXPECT_EQ(f.refusedLine, c.line);
    EXPECT_EQ(f.refusedHeaderLine, c.headerLine);
    if (c.refusal == CsvRefusal::kRowTooWide) {
      EXPECT_EQ(f.refusedCount, c.count);
      EXPECT_EQ(f.refusedLimit, c.limit);
    } else {
      EXPECT_EQ(f.refusedText, c.text);
    }
  }
}

// Empty cells keep their 0 and are counted with the place of the first;
// a short row's missing cells are empty cells; rows whose every cell is
// empty (a spreadsheet's ";;;;" rows below its data, a blank line) are no
// samples. A curve export's empty cells are no samples at all.
TEST(ImportCells, EmptyCellsAreToldAndEmptyRowsAreNoSamples) {
  const Build column = [](const std::string& b, CsvImportFile& f) { return BuildColumnImport(b, "in", 10, 45000, f); };
  const Build realtime = [](const std::string& b, CsvImportFile& f) { return BuildRealtimeImport(b, "in", 7, f); };
  const Build rows = [](const std::string& b, CsvImportFile& f) { return BuildRowImport(b, "rows", 7, f); };
  const Build reimport = [](const std::string& b, CsvImportFile& f) { return BuildExportReimport(b, "ex", 0, f); };
  const Build commaFile = [](const std::string& b, CsvImportFile& f) {
    const std::vector<CommaFileInput> files = {{"/d/run/a.txt", "7\n"}, {"/d/run/b.txt", b}};
    return BuildCommaFilesImport(files, "/d/run.dat", 10, 45000, f);
  };
  struct Case {
    const char* name;
    Build build;
    std::string bytes;
    std::size_t signal;         // the signal looked at
    std::vector<float> values;  // its samples
    int64_t empty = 0, line = 0, column = 0, file = 0;
  };
  const Case cases[] = {
      {"a gap and the rows below the data", column, "A;B;C\r\n1;;3\r\n4;5;6\r\n;;\r\n;;\r\n", 2, {0, 5}, 1, 2, 2},
      {"a short row", column, "A;B;C\r\n1;2\r\n4;5;6\r\n", 3, {0, 6}, 1, 2, 3},
      {"quoted empty cells", column, "A,B\r\n\"\",1\r\n\"\",\"\"\r\n2,3\r\n", 1, {0, 2}, 1, 2, 1},
      {"realtime, a drop-out and empty rows", realtime,
       "Zeit;A;B\r\n05.03.2024 08:00:00;21,5;1\r\n05.03.2024 08:00:01;;2\r\n;;\r\n05.03.2024 08:00:02;22;3\r\n;;\r\n;;\r\n",
       1, {21.5f, 0, 22}, 1, 3, 2},
      {"row import, a count beyond the values", rows, "Kopf\r\nn;;;;;;;;;;;1;4;1;;2;\r\n;;;;;;;;;;;;;;\r\n", 1,
       {1, 0, 2, 0}, 2, 2, 15},
      // A curve export's empty cell is a row at which its curve has no
      // sample: nothing is stored there, and nothing told.
      {"curve export, a row without the curve's sample", reimport,
       "Start time:2024-03-05 08:00:00.000\r\n  End time:2024-03-05 08:00:00.020\r\n\r\n\r\n,A,\r\n,,\r\n,,\r\n,"
       "10.000ms,\r\n,REAL,\r\n,4,\r\n,,\r\n2024-03-05 08:00:00.000,1.5,\r\n2024-03-05 08:00:00.010,,\r\n,,\r\n",
       1, {1.5f}, 0},
      {"comma file, a blank line and an empty value", commaFile, "1\r\n\r\n2\r\n,\r\n3,,4\r\n", 2, {1, 2, 3, 0, 4}, 1, 5,
       2, 2},
      {"nothing empty", column, "A;B\r\n1;2\r\n", 1, {1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    ASSERT_EQ(c.build(c.bytes, f), InputCheck::kOk);
    EXPECT_EQ(f.values[c.signal], c.values);
    EXPECT_EQ(f.emptyCells.count, c.empty);
    if (c.empty == 0) continue;
    EXPECT_EQ(f.emptyCells.line, c.line);
    EXPECT_EQ(f.emptyCells.column, c.column);
    EXPECT_EQ(f.emptyCells.file, c.file);
  }
  // A row import line with fewer fields than signals: no signal for the
  // empty line, and values beyond a count are told.
  CsvImportFile f;
  ASSERT_EQ(BuildRowImport("Kopf\r\na;;;;;;;;;;;1;2;1;2;3;4;\r\n;;;;\r\nb;;;;;;;;;;;1;1;5;\r\n", "rows", 7, f),
            InputCheck::kOk);
  ASSERT_EQ(f.connection.CH, 2);
  EXPECT_EQ(f.connection.Vars[2].Name.str(), "b");
  EXPECT_EQ(f.values[1], (std::vector<float>{1, 2}));
  EXPECT_EQ(f.valuesBeyondCount.count, 2);
  EXPECT_EQ(f.valuesBeyondCount.line, 2);
  EXPECT_EQ(f.valuesBeyondCount.text, "2");
}

// Values whose 32-bit float parts from the file's number by more than the
// rounding of the digits written are counted, with the first cell and the
// value stored; values the float holds to their last digit are not.
TEST(ImportCells, ValuesAFloatCannotHoldAreTold) {
  struct Case {
    const char* name;
    std::vector<std::string> cells;
    int64_t told;
    int64_t first = 0;  // the cell told first
    float stored = 0;   // as the 32-bit float holds it
  };
  const Case cases[] = {
      {"a billion and thousandths", {"1000000000.001", "1000000000.002", "1000000000.003"}, 3, 0, 1e9f},
      {"the largest 32-bit integer", {"5", "2147483647"}, 1, 1, 2147483648.0f},
      {"beyond 2^24", {"16777216", "16777217"}, 1, 1, 16777216.0f},
      {"three decimals", {"1.013", "21.500", "0.1"}, 0},
      {"an exponent", {"1e9", "1.5E-2", "-2.5e+30"}, 0},
      {"too small for a float", {"1e-50", "1"}, 1, 0, 0.0f},
      {"too large for a float", {"1e39", "1"}, 1, 0, HUGE_VALF},
      {"too large for a double", {"1", "-1e400"}, 1, 1, -HUGE_VALF},
      {"too small for a double", {"1", "1e-400"}, 1, 1, 0.0f},
      {"too small for a double, written out", {"0." + std::string(400, '0') + "1", "1"}, 1, 0, 0.0f},
  };
  for (const Layout& layout : Layouts())
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(layout.name) + ", " + c.name);
      CsvImportFile f;
      ASSERT_EQ(layout.build(layout.file(c.cells), f), InputCheck::kOk);
      EXPECT_EQ(f.roundedValues.count, c.told);
      if (c.told == 0) continue;
      const auto [line, column] = layout.place(c.first);
      EXPECT_EQ(f.roundedValues.line, line);
      EXPECT_EQ(f.roundedValues.column, column);
      EXPECT_EQ(f.roundedValues.text, c.cells[std::size_t(c.first)].substr(0, 40));  // as the box shows it
      EXPECT_EQ(f.roundedValues.stored, c.stored);
    }
  const std::vector<CommaFileInput> files = {{"/d/run/a.txt", "7\n2147483647\n"}};
  CsvImportFile f;
  ASSERT_EQ(BuildCommaFilesImport(files, "/d/run.dat", 10, 45000, f), InputCheck::kOk);
  EXPECT_EQ(f.roundedValues.count, 1);
  EXPECT_EQ(f.roundedValues.line, 2);
  EXPECT_EQ(f.roundedValues.file, 1);
}

// Names in 8-bit code pages the file does not name: each read in its own
// (Big5, Windows-1251, -1250, -1252, GBK), stored as the recording's code
// page writes them, and listed as changed only where it lacks a letter.
TEST(ImportCodePages, NamesAreReadInTheCodePageTheirFileIsIn) {
  struct Case {
    const char* name;
    const char* encoding;
    std::vector<std::string> names;  // UTF-8
    std::string codePage;            // as ImportText names it
    std::vector<std::string> changed;  // names written in their near spelling
  };
  const Case cases[] = {
      {"Big5", "BIG5", {"進水溫度", "出水壓力"}, "CP950", {}},
      {"Big5, one name", "BIG5", {"溫度"}, "CP950", {}},
      {"Windows-1251", "WINDOWS-1251", {"Температура", "Давление"}, "WINDOWS-1251", {}},
      {"Windows-1251, an even name", "WINDOWS-1251", {"Давление", "Скорость"}, "WINDOWS-1251", {}},
      {"Windows-1250", "WINDOWS-1250", {"Ciśnienie", "Temperatura"}, "WINDOWS-1250", {"Cisnienie"}},
      {"Windows-1252", "WINDOWS-1252", {"Wärme", "Temperatur °C"}, "WINDOWS-1252", {"Waerme"}},
      {"GBK", "GBK", {"进水温度", "出水压力"}, "", {}},
      {"GBK, short names", "GBK", {"温度", "流量"}, "", {}},
  };
  for (const char* separator : {",", ";"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + separator);
      std::string header, row;
      for (std::size_t k = 0; k < c.names.size(); ++k) {
        header += (k ? separator : "") + c.names[k];
        row += (k ? separator : "") + std::to_string(k + 1);
      }
      const std::string bytes = Encode(header + "\r\n" + row + "\r\n", c.encoding);
      const ImportText text(bytes);
      EXPECT_EQ(text.codePage(), c.codePage);
      EXPECT_FALSE(text.codePageUntold());
      CsvImportFile f;
      ASSERT_EQ(BuildColumnImport(bytes, "in", 10, 45000, f), InputCheck::kOk);
      ASSERT_EQ(f.connection.CH, static_cast<int16_t>(c.names.size()));
      for (std::size_t k = 0; k < c.names.size(); ++k) {
        EXPECT_EQ(f.connection.Vars[k + 1].Name.str(), Ansi(c.names[k])) << k;
        EXPECT_EQ(f.values[k + 1], std::vector<float>{float(k + 1)}) << k;
      }
      std::vector<std::string> changed;
      for (const ChangedName& n : f.changedNames) changed.push_back(n.name);
      EXPECT_EQ(changed, c.changed);
      EXPECT_TRUE(f.untoldNames.empty());
    }

  // The same names through the realtime and row imports.
  const std::string big5 = Encode("Zeit,進水溫度,出水壓力\r\n2024-03-05 08:00:00,1,2\r\n2024-03-05 08:00:01,3,4\r\n", "BIG5");
  CsvImportFile f;
  ASSERT_EQ(BuildRealtimeImport(big5, "in", 7, f), InputCheck::kOk);
  EXPECT_EQ(f.connection.Vars[1].Name.str(), Ansi("進水溫度"));
  EXPECT_EQ(f.connection.Vars[2].Name.str(), Ansi("出水壓力"));
  const std::string cyrillic = Encode("Kopf\r\nТемпература;;;;;;;;;;;1;1;5;\r\n", "WINDOWS-1251");
  ASSERT_EQ(BuildRowImport(cyrillic, "rows", 7, f), InputCheck::kOk);
  EXPECT_EQ(f.connection.Vars[1].Name.str(), Ansi("Температура"));
}

// Where two code pages read a file's names equally well, the names are
// read in the likelier one and listed with their places as names whose
// code page could not be told.
TEST(ImportCodePages, NamesWhoseCodePageCannotBeToldAreListed) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string codePage;  // read in
    std::vector<std::pair<int64_t, int64_t>> places;
  };
  const Case cases[] = {
      // Capitals of Windows-1251 pair as common characters of GBK.
      {"Cyrillic capitals", Encode("ДАВЛЕНИЕ;Temp\r\n1;2\r\n", "WINDOWS-1251"), "", {{1, 1}}},
      // GBK characters that are no words of plants, which Windows-1251
      // reads as letters too.
      {"rare GBK characters", Encode("Temp;辊缝\r\n1;2\r\n", "GBK"), "", {{1, 2}}},
      // A Czech name that Windows-1252 and -1250 read alike but for one
      // letter, too short for the detector: read in the Western page.
      {"a short Czech name", Encode("Průtok,Tlak\r\n1,2\r\n", "WINDOWS-1250"), "WINDOWS-1252", {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    ASSERT_EQ(BuildColumnImport(c.bytes, "in", 10, 45000, f), InputCheck::kOk);
    EXPECT_EQ(f.codePage, c.codePage);
    std::vector<std::pair<int64_t, int64_t>> places;
    for (const ChangedName& n : f.untoldNames) places.emplace_back(n.line, n.column);
    EXPECT_EQ(places, c.places);
  }
}

}  // namespace
}  // namespace zym

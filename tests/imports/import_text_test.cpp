// The one text reader of the imports: the encodings a spreadsheet saves in,
// fields split outside quotes, the forms of numbers, and whole inputs of
// German and French spreadsheets, of UTF-16 and UTF-8, with quoted names, a
// gap, a daylight-saving change and times to the second, through the
// builders of the column, realtime, comma-files and row imports. Each gives
// the file's own values or a refusal that names its line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "client/imports/csv_imports.h"
#include "client/imports/import_text.h"
#include "client/model/trend_tables.h"
#include "common/datetime.h"
#include "support/utf16_text.h"

namespace zym {
namespace {

// GBK, the interface code page: 温度 压力 名称.
const std::string kWenDu = "\xCE\xC2\xB6\xC8";
const std::string kYaLi = "\xD1\xB9\xC1\xA6";

std::string Utf16(const std::u16string& text, bool bigEndian) { return testing_support::Utf16Bytes(text, bigEndian); }

TEST(ImportText, EveryEncodingGivesTheTextInTheInterfaceCodePage) {
  const std::string want = "Zeit;" + kWenDu + ";\"Temp, zone 1\"\r\n1,5;2,5;3\r\n";
  const std::u16string wide = u"Zeit;温度;\"Temp, zone 1\"\r\n1,5;2,5;3\r\n";
  const std::string utf8 = "Zeit;温度;\"Temp, zone 1\"\r\n1,5;2,5;3\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::string want;
  };
  const Case cases[] = {
      {"UTF-16 LE", Utf16(wide, false), TextEncoding::kUtf16Le, want},
      {"UTF-16 BE", Utf16(wide, true), TextEncoding::kUtf16Be, want},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, TextEncoding::kUtf8Mark, want},
      {"UTF-8 without a mark", utf8, TextEncoding::kUtf8, want},
      {"GBK as it stands", want, TextEncoding::kAnsi, want},
      {"ASCII as it stands", "a;b\r\n1;2\r\n", TextEncoding::kAnsi, "a;b\r\n1;2\r\n"},
      // Bytes that are no UTF-8 anywhere in the file keep the whole file as
      // it is, even where a part of it would be UTF-8.
      {"UTF-8 then a lone high byte", "温\xFF", TextEncoding::kAnsi, "温\xFF"},
      {"an overlong form", "a\xC0\xAF", TextEncoding::kAnsi, "a\xC0\xAF"},
      // A UTF-16 NUL is no character; an odd last byte neither.
      {"UTF-16 with a NUL and an odd byte", std::string("\xFF\xFE" "A\0\0\0B\0C", 9), TextEncoding::kUtf16Le, "AB"},
      {"UTF-16 with a lone surrogate", std::string("\xFF\xFE" "A\0\x00\xD8" "B\0", 8), TextEncoding::kUtf16Le,
       "A?B"},
      {"only a mark", "\xFE\xFF", TextEncoding::kUtf16Be, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportText text(c.bytes);
    EXPECT_EQ(text.encoding(), c.encoding);
    EXPECT_EQ(std::string(text.text()), c.want);
    EXPECT_EQ(DecodeImportText(c.bytes), c.want);
  }
}

TEST(ImportText, FieldsSplitOutsideQuotes) {
  struct Case {
    const char* line;
    char separator;
    bool trim;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a, b ,c", ',', true, {"a", "b", "c"}},
      {"Zeit;\"Temp; Zone 1\";Druck", ';', true, {"Zeit", "Temp; Zone 1", "Druck"}},
      {"t,\"Temp, zone 1\",\"say \"\"hi\"\"\",x", ',', true, {"t", "Temp, zone 1", "say \"hi\"", "x"}},
      {" \"a\" b ,c", ',', true, {"ab", "c"}},
      // A quote inside a field opens nothing.
      {"5\" pipe,2", ',', true, {"5\" pipe", "2"}},
      {"1,5;-2,25;", ';', true, {"1,5", "-2,25", ""}},
      {"", ',', true, {""}},
      {"\"open, never closed", ',', true, {"open, never closed"}},
      // Untrimmed, as the row import takes its fields.
      {" n1, \"q\",\"a,b\",", ',', false, {" n1", " \"q\"", "a,b", ""}},
  };
  CsvFields fields;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fields.Split(c.line, c.separator, c.trim);
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.want);
    EXPECT_EQ(CountSeparators(c.line, c.separator) + 1, c.want.size());
  }
}

TEST(ImportText, NumberFormsAndTheirValues) {
  struct Case {
    const char* cell;
    NumberForm form;
    float point, comma;  // the value read with "." and with "," as the mark
  };
  const Case cases[] = {
      {"42", NumberForm::kInteger, 42, 42},
      {"-0", NumberForm::kInteger, 0, 0},
      {"1e3", NumberForm::kInteger, 1000, 1000},
      {"2.5", NumberForm::kPoint, 2.5f, 25},
      {"-.5", NumberForm::kPoint, -0.5f, -5},
      {"0.125", NumberForm::kPoint, 0.125f, 125},
      {"1.5E-2", NumberForm::kPoint, 0.015f, 0.15f},
      {"2,5", NumberForm::kComma, 25, 2.5f},
      {"-2,25", NumberForm::kComma, -225, -2.25f},
      {"0,125", NumberForm::kComma, 125, 0.125f},
      {"1,5e3", NumberForm::kComma, 153, 1500},
      {"1.234,5", NumberForm::kComma, 1.2345f, 1234.5f},
      {"1.234.567", NumberForm::kComma, 1.234f, 1234567},
      {"1,234.5", NumberForm::kPoint, 1234.5f, 1.2345f},
      {"1,234,567", NumberForm::kPoint, 1234567, 1.234f},
      {"20.125", NumberForm::kPointOrGrouped, 20.125f, 20125},
      {"1,250", NumberForm::kCommaOrGrouped, 1250, 1.25f},
      {"05.03.2024", NumberForm::kNone, 5.03f, 5032024},
      {"1.2.3", NumberForm::kNone, 1.2f, 123},
      {"12,", NumberForm::kNone, 12, 12},
      {"n/a", NumberForm::kNone, 0, 0},
      {"", NumberForm::kNone, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    EXPECT_EQ(ClassifyNumber(c.cell), c.form);
    EXPECT_FLOAT_EQ(ImportNumber(c.cell, '.'), c.point);
    EXPECT_FLOAT_EQ(ImportNumber(c.cell, ','), c.comma);
  }
}

// A cell by a file's grammar: its value and the power of ten of its last
// digit, the same for the plain cells of a recording as for those around
// them; what does not fit the grammar is no number.
TEST(ImportText, CellsByTheirGrammarGiveValueAndLastPlace) {
  const NumberGrammar point{'.', 0}, comma{',', 0};
  const std::string nines(400, '9');
  struct Case {
    std::string cell;
    const NumberGrammar& grammar;
    CellRead read;
    double value;
    int place;
  };
  const Case cases[] = {
      {"42", point, CellRead::kNumber, 42, 0},
      {"-12.50", point, CellRead::kNumber, -12.5, -2},
      {"007", point, CellRead::kNumber, 7, 0},
      {"0.000001", point, CellRead::kNumber, 0.000001, -6},
      {"123456789012345678901234567890", point, CellRead::kNumber, 123456789012345678901234567890.0, 0},
      {nines, point, CellRead::kNumber, HUGE_VAL, kBeyondDouble},
      {"-" + nines, point, CellRead::kNumber, -HUGE_VAL, kBeyondDouble},
      {"1,234.5", point, CellRead::kNumber, 1234.5, -1},
      {" 2.5 ", point, CellRead::kNumber, 2.5, -1},
      {"2.5%", point, CellRead::kNumber, 2.5, -1},
      {"(3.25)", point, CellRead::kNumber, -3.25, -2},
      {"1.5e3", point, CellRead::kNumber, 1500, 2},
      {"-.5", point, CellRead::kNumber, -0.5, -1},
      {"2,5", comma, CellRead::kNumber, 2.5, -1},
      {"1.234", comma, CellRead::kNumber, 1234, 0},
      {"2.5", comma, CellRead::kNotNumber, 0, 0},
      {"-12.50", comma, CellRead::kNotNumber, 0, 0},
      {"1.2.3", point, CellRead::kNotNumber, 0, 0},
      {"--1", point, CellRead::kNotNumber, 0, 0},
      {"-", point, CellRead::kNotNumber, 0, 0},
      {"", point, CellRead::kEmpty, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell.substr(0, 40) + (&c.grammar == &point ? " (point)" : " (comma)"));
    double value = -1;
    int place = 12345;
    ASSERT_EQ(ReadNumberCell(c.cell, c.grammar, value, &place), c.read);
    if (c.read != CellRead::kNumber) continue;
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(place, c.place);
  }
}

// ---- Whole inputs ----

struct Want {
  std::vector<std::string> names;
  std::vector<std::vector<float>> values;
};

void ExpectFile(const CsvImportFile& f, const Want& want) {
  ASSERT_EQ(f.connection.CH, static_cast<int16_t>(want.names.size()));
  for (std::size_t j = 1; j <= want.names.size(); ++j) {
    EXPECT_EQ(f.connection.Vars[j].Name.str(), want.names[j - 1]) << j;
    EXPECT_EQ(f.values[j], want.values[j - 1]) << j;
  }
}

// One input of the column import: the names and values it gives, or the
// refusal with the line, column and cell that are its cause.
struct ColumnCase {
  const char* name;
  std::string bytes;
  Want want;
  CsvRefusal refusal = CsvRefusal::kNone;
  int64_t line = 0, column = 0;
  std::string cell = {};
};

void ExpectColumnImport(const ColumnCase& c) {
  CsvImportFile f;
  const InputCheck check = BuildColumnImport(c.bytes, "in", 10, 45000, f);
  if (c.refusal == CsvRefusal::kNone) {
    ASSERT_EQ(check, InputCheck::kOk);
    ExpectFile(f, c.want);
    return;
  }
  ASSERT_EQ(check, InputCheck::kRefused);
  EXPECT_EQ(f.refusal, c.refusal);
  EXPECT_EQ(f.refusedLine, c.line);
  EXPECT_EQ(f.refusedColumn, c.column);
  EXPECT_EQ(f.refusedText, c.cell);
}

// The column import over the forms spreadsheets save in: the names and
// values of each input as it writes them, or a refusal naming its line.
TEST(SpreadsheetCsv, ColumnImportReadsEveryForm) {
  struct Case {
    const char* name;
    std::string bytes;
    InputCheck check;
    Want want;
    CsvRefusal refusal = CsvRefusal::kNone;
    int64_t line = 0;
    std::string cell = {};
  };
  const std::u16string wide = u"温度\t;压力\r\n1,5;-0\r\n2,25;100\r\n";
  const Case cases[] = {
      {"German", "Temp;Press;Flow\r\n1,5;-0;100\r\n-2,25;1.234,5;7\r\n", InputCheck::kOk,
       {{"Temp", "Press", "Flow"}, {{1.5f, -2.25f}, {0, 1234.5f}, {100, 7}}}},
      {"French, quoted with a semicolon", "\"Température; zone 1\";Pression\r\n12,5;0,75\r\n", InputCheck::kOk,
       // "é" is in the interface code page among the pinyin letters.
       {{"Temp\xA8\xA6rature; zone 1", "Pression"}, {{12.5f}, {0.75f}}}},
      {"one column of decimal commas", "Temp\r\n1,5\r\n2,5\r\n", InputCheck::kOk, {{"Temp"}, {{1.5f, 2.5f}}}},
      {"points between semicolons", "a;b\n1.5;2\n", InputCheck::kOk, {{"a", "b"}, {{1.5f}, {2}}}},
      {"English with a quoted group", "a,\"b, c\"\n1.5,\"1,250\"\n", InputCheck::kOk,
       {{"a", "b, c"}, {{1.5f}, {1250}}}},
      {"UTF-16 LE", Utf16(wide, false), InputCheck::kOk, {{kWenDu, kYaLi}, {{1.5f, 2.25f}, {0, 100}}}},
      {"UTF-16 BE", Utf16(wide, true), InputCheck::kOk, {{kWenDu, kYaLi}, {{1.5f, 2.25f}, {0, 100}}}},
      {"UTF-8 without a mark", "温度,压力\n1,2\n", InputCheck::kOk, {{kWenDu, kYaLi}, {{1}, {2}}}},
      {"both marks", "a;b\r\n1,5;2\r\n3;4\r\n2.5;1\r\n", InputCheck::kRefused, {}, CsvRefusal::kDecimalMarkUnclear, 4,
       "2.5"},
      {"separator unclear", "a;b,c\nx;y,z\n", InputCheck::kRefused, {}, CsvRefusal::kSeparatorUnclear, 1, ""},
      {"30001 columns", std::string(30000, ';') + "\n1\n", InputCheck::kRefused, {}, CsvRefusal::kTooManyColumns, 1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    ASSERT_EQ(BuildColumnImport(c.bytes, "in", 10, 45000, f), c.check);
    if (c.check == InputCheck::kOk) {
      ExpectFile(f, c.want);
      continue;
    }
    EXPECT_EQ(f.refusal, c.refusal);
    EXPECT_EQ(f.refusedLine, c.line);
    EXPECT_EQ(f.refusedText, c.cell);
    if (c.refusal == CsvRefusal::kTooManyColumns) {
      EXPECT_EQ(f.refusedCount, 30001);
    }
  }
}

constexpr double kMsADay = 86400000.0;

TDateTime Stamp(int year, int month, int day, int hour, int minute, int second, int ms) {
  return EncodeTDateTime(year, month, day, hour, minute, second, ms);
}

// The realtime import over spreadsheet forms: the row times the file writes
// (day first, with decimal commas, with slashes), the values, and the
// period of its rows.
TEST(SpreadsheetCsv, RealtimeImportReadsEveryForm) {
  struct Case {
    const char* name;
    std::string bytes;
    Want want;
    TDateTime first;
    double period;
  };
  const std::u16string wide = u"时间,温度\r\n2024-03-05 08:00:00,1\r\n2024-03-05 08:00:01,2\r\n";
  const Case cases[] = {
      {"German, with milliseconds after a comma",
       "Zeit;A;B\r\n05.03.2024 08:00:00,000;2,5;-2,25\r\n05.03.2024 08:00:00,010;3,5;-1\r\n"
       "05.03.2024 08:00:00,020;1.234,5;0\r\n",
       {{"A", "B"}, {{2.5f, 3.5f, 1234.5f}, {-2.25f, -1, 0}}}, Stamp(2024, 3, 5, 8, 0, 0, 0), 10},
      {"French, day first with slashes", "Date;Température\r\n05/03/2024 08:00:00;12,5\r\n05/03/2024 08:00:02;13\r\n",
       {{"Temp\xA8\xA6rature"}, {{12.5f, 13}}}, Stamp(2024, 3, 5, 8, 0, 0, 0), 2000},
      {"English, month first with slashes", "Date,Temp\r\n3/5/2024 8:00:00 AM,12.5\r\n3/5/2024 8:00:02 AM,13\r\n",
       {{"Temp"}, {{12.5f, 13}}}, Stamp(2024, 3, 5, 8, 0, 0, 0), 2000},
      {"slashes, a day above 12 in a comma file", "Date,Temp\r\n13/03/2024 08:00:00,1\r\n13/03/2024 08:00:01,2\r\n",
       {{"Temp"}, {{1, 2}}}, Stamp(2024, 3, 13, 8, 0, 0, 0), 1000},
      {"a spreadsheet's serial days with a comma", "Zeit;A\r\n45356,25;1\r\n45356,5;2\r\n", {{"A"}, {{1, 2}}},
       Stamp(2024, 3, 5, 6, 0, 0, 0), 6 * 3600000.0},
      {"quoted names with commas", "Time,\"Temp, zone 1\",\"Press, bar\"\n2024-03-05 08:00:00,1,2\n"
                                   "2024-03-05 08:00:00.5,3,4\n",
       {{"Temp, zone 1", "Press, bar"}, {{1, 3}, {2, 4}}}, Stamp(2024, 3, 5, 8, 0, 0, 0), 500},
      {"UTF-16 LE", Utf16(wide, false), {{kWenDu}, {{1, 2}}}, Stamp(2024, 3, 5, 8, 0, 0, 0), 1000},
      {"UTF-8 with its mark", "\xEF\xBB\xBF时间,温度\r\n2024-03-05 08:00:00,1\r\n2024-03-05 08:00:01,2\r\n",
       {{kWenDu}, {{1, 2}}}, Stamp(2024, 3, 5, 8, 0, 0, 0), 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    ASSERT_EQ(BuildRealtimeImport(c.bytes, "in", 7, f), InputCheck::kOk);
    ExpectFile(f, c.want);
    EXPECT_NEAR(f.start, c.first, 0.5 / kMsADay);
    EXPECT_NEAR(f.connection.TBase, c.period, 1e-6);
    EXPECT_EQ(f.partLine, 0);
  }
}

// The time axis: rows stay at equal steps of their period from the first
// row. The period is the rows' own interval, whatever gap or clock change
// lies between them, and the first row whose own time parts from its place
// is named with the size of the jump.
TEST(SpreadsheetCsv, RealtimeRowsKeepTheirIntervalAcrossAGapAndAClockChange) {
  // Rows from `start` every `stepMs`, `count` of them, each written with the
  // time format given (whole seconds or milliseconds); the value of the n-th
  // row of the file is n % 7.
  int n = 0;
  auto rows = [&n](std::string& text, TDateTime start, double stepMs, int count, bool toTheSecond) {
    for (int r = 0; r < count; ++r, ++n) {
      DateTimeParts p;
      DecodeDateTime(start + (r * stepMs + 0.1) / kMsADay, p);
      char line[64];
      if (toTheSecond)
        std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d;%d\r\n", p.year, p.month, p.day, p.hour,
                      p.minute, p.second, n % 7);
      else
        std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d;%d\r\n", p.year, p.month, p.day, p.hour,
                      p.minute, p.second, p.msec, n % 7);
      text += line;
    }
  };
  struct Case {
    const char* name;
    std::string text;
    double period;     // the rows' own interval
    int64_t partLine;  // 0: none
    double jumpMs;     // own time less laid-out time there
    std::size_t rows;
  };
  std::vector<Case> cases;
  {
    n = 0;
    // Ten 10-ms rows at 08:00, ten more an hour later.
    Case c{"a one-hour gap", "Zeit;A\r\n", 10, 12, 3600000.0 - 100, 20};
    rows(c.text, Stamp(2024, 3, 5, 8, 0, 0, 0), 10, 10, false);
    rows(c.text, Stamp(2024, 3, 5, 9, 0, 0, 0), 10, 10, false);
    cases.push_back(c);
  }
  {
    // Quarter hours through the night the clocks go back: 02:00 to 02:45
    // come twice.
    n = 0;
    Case c{"clocks back", "Zeit;A\r\n", 900000, 14, -3600000.0, 20};
    rows(c.text, Stamp(2024, 10, 27, 0, 0, 0, 0), 900000, 12, false);
    rows(c.text, Stamp(2024, 10, 27, 2, 0, 0, 0), 900000, 8, false);
    cases.push_back(c);
  }
  {
    // ... and the night they go forward: no 02:00 to 02:45.
    n = 0;
    Case c{"clocks forward", "Zeit;A\r\n", 900000, 10, 3600000.0, 16};
    rows(c.text, Stamp(2024, 3, 31, 0, 0, 0, 0), 900000, 8, false);
    rows(c.text, Stamp(2024, 3, 31, 3, 0, 0, 0), 900000, 8, false);
    cases.push_back(c);
  }
  {
    // 10-ms rows whose times are written to the second, the first row at
    // 08:00:00.370: each row lies within its second.
    n = 0;
    Case c{"times to the second", "Zeit;A\r\n", 10, 0, 0, 250};
    rows(c.text, Stamp(2024, 3, 5, 8, 0, 0, 370), 10, 250, true);
    cases.push_back(c);
  }
  {
    n = 0;
    Case c{"steady 10-ms rows", "Zeit;A\r\n", 10, 0, 0, 50};
    rows(c.text, Stamp(2024, 3, 5, 8, 0, 0, 0), 10, 50, false);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    ASSERT_EQ(BuildRealtimeImport(c.text, "in", 7, f), InputCheck::kOk);
    EXPECT_NEAR(f.connection.TBase, c.period, 1e-6);
    ASSERT_EQ(f.times.size(), c.rows);
    for (std::size_t r = 0; r < c.rows; ++r) {
      EXPECT_NEAR((f.times[r] - f.times[0]) * kMsADay, double(r) * c.period, 1e-3) << r;
      EXPECT_EQ(f.values[1][r], float(r % 7)) << r;
    }
    EXPECT_EQ(f.partLine, c.partLine);
    if (c.partLine > 0) {
      EXPECT_NEAR((f.partOwn - f.partLaid) * kMsADay, c.jumpMs, 1e-3);
      EXPECT_NEAR((f.partLaid - f.times[0]) * kMsADay, double(c.partLine - 2) * c.period, 1e-3);
    }
  }
}

// Comma files: one value a line, or between semicolons, with decimal commas
// are one value each; a classic comma list stays one.
TEST(SpreadsheetCsv, CommaFilesKeepDecimalCommasInTheirValues) {
  struct Case {
    const char* name;
    std::string bytes;
    InputCheck check;
    std::vector<float> want;
    int64_t line = 0;
    CsvRefusal refusal = CsvRefusal::kDecimalMarkUnclear;
  };
  const Case cases[] = {
      {"one a line", "1,5\r\n2,5\r\n3,5\r\n", InputCheck::kOk, {1.5f, 2.5f, 3.5f}},
      {"one a line, some whole", "1,5\n2\n-0,25\n", InputCheck::kOk, {1.5f, 2, -0.25f}},
      {"between semicolons", "1,5;2,5;3,5;", InputCheck::kOk, {1.5f, 2.5f, 3.5f}},
      {"points between semicolons", "1.5;2.5;", InputCheck::kOk, {1.5f, 2.5f}},
      {"a comma list", "5,6,7,", InputCheck::kOk, {5, 6, 7}},
      // Pairs of whole numbers or numbers with a decimal comma or a group:
      // nothing in the file tells.
      {"pairs of whole numbers", "100,200\n300,400\n", InputCheck::kRefused, {}, 1, CsvRefusal::kCommaUndecided},
      {"a list of three-digit numbers", "100,200,300,", InputCheck::kOk, {100, 200, 300}},
      {"UTF-16 LE", Utf16(u"1,5\r\n2,5\r\n", false), InputCheck::kOk, {1.5f, 2.5f}},
      {"both marks", "1,5\n2.5\n", InputCheck::kRefused, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CommaFileInput> files = {{"/d/run/a.txt", "1\n"}, {"/d/run/b.txt", c.bytes}};
    CsvImportFile f;
    ASSERT_EQ(BuildCommaFilesImport(files, "/d/run.dat", 10, 45000, f), c.check);
    if (c.check == InputCheck::kOk) {
      EXPECT_EQ(f.values[2], c.want);
      continue;
    }
    EXPECT_EQ(f.refusal, c.refusal);
    EXPECT_EQ(f.refusedFile, 2);
    EXPECT_EQ(f.refusedLine, c.line);
  }
}

// Row files of a European spreadsheet and a curve export saved again by one.
TEST(SpreadsheetCsv, RowImportAndReimportReadSemicolonsAndDecimalCommas) {
  CsvImportFile f;
  ASSERT_EQ(BuildRowImport("Kopf\r\n\"n;1\";Notiz;bar;;;;;;;;05.03.2024 08:00:00;0,01;3;1,5;-2,5;3;\r\n", "rows", 7, f),
            InputCheck::kOk);
  ASSERT_EQ(f.connection.CH, 1);
  EXPECT_EQ(f.connection.Vars[1].Name.str(), "n;1");
  EXPECT_EQ(f.connection.Vars[1].Unit.str(), "bar");
  EXPECT_NEAR(f.connection.TBase, 10, 1e-9);
  EXPECT_EQ(f.values[1], (std::vector<float>{1.5f, -2.5f, 3}));

  const std::string export_ =
      "Start time:2024-02-03 04:05:06.000\r\n  End time:2024-02-03 04:05:06.020\r\n\r\n\r\n"
      ";\"p;q\";r;\r\n;;;\r\n;bar;;\r\n;10,000ms;10,000ms;\r\n;REAL;REAL;\r\n;4;4;\r\n;;;\r\n"
      "2024-02-03 04:05:06,000;1,5;2;\r\n2024-02-03 04:05:06,010;-2,25;3;\r\n";
  ASSERT_EQ(BuildExportReimport(export_, "ex", 0, f), InputCheck::kOk);
  ASSERT_EQ(f.connection.CH, 2);
  EXPECT_EQ(f.connection.Vars[1].Name.str(), "p;q");
  EXPECT_EQ(f.connection.TBase, 10.0);
  EXPECT_EQ(f.values[1], (std::vector<float>{1.5f, -2.25f}));
  EXPECT_EQ(f.values[2], (std::vector<float>{2, 3}));
  ASSERT_EQ(f.times.size(), 2u);
  EXPECT_NEAR((f.times[1] - EncodeTDateTime(2024, 2, 3, 4, 5, 6, 10)) * kMsADay, 0, 1e-3);
}

// One grammar per file: each fixture's cells as its writer meant them, or a
// refusal at the line, column and cell that does not fit. Accounting and
// ERP exports, percent and unit cells, integer columns with thousands
// points, tab-separated and UTF-16 files, and Western names.
TEST(SpreadsheetCsv, EachFileHasOneNumberGrammar) {
  using Case = ColumnCase;
  const std::u16string tabbed = u"Temp\tPress\r\n21,5\t1,013\r\n22\t1,012\r\n";
  std::string noMark = Utf16(tabbed, false).substr(2);
  const Case cases[] = {
      {"parentheses with groups", "Betrag;Menge\r\n(1.234,50);2\r\n3,5;4\r\n",
       {{"Betrag", "Menge"}, {{-1234.5f, 3.5f}, {2, 4}}}},
      {"quoted parentheses, English", "Amount,Qty\r\n\"(1,234.50)\",2\r\n3.5,4\r\n",
       {{"Amount", "Qty"}, {{-1234.5f, 3.5f}, {2, 4}}}},
      {"a trailing minus", "Betrag;Menge\r\n1.234,50-;2\r\n3,5;4\r\n", {{"Betrag", "Menge"}, {{-1234.5f, 3.5f}, {2, 4}}}},
      {"percent, no plain decimal comma", "Anteil;Zahl\r\n12,50%;1\r\n7 %;2\r\n", {{"Anteil", "Zahl"}, {{12.5f, 7}, {1, 2}}}},
      {"percent with points", "Share,N\n12.5%,1\n(3.25%),2\n", {{"Share", "N"}, {{12.5f, -3.25f}, {1, 2}}}},
      {"a unit behind the number", "Temp;Zeit\r\n2,5 \xC2\xB0" "C;12ms\r\n3 \xC2\xB0" "C;8 ms\r\n",
       {{"Temp", "Zeit"}, {{2.5f, 3}, {12, 8}}}},
      // Integers alone tell no decimal mark, and the separator is no cell.
      {"integers with thousands points, nothing tells", "Anzahl;Wert\r\n1.500;950\r\n2.000;1\r\n", {},
       CsvRefusal::kNumberAmbiguous, 2, 1, "1.500"},
      {"thousands points beside decimal commas", "A;B\r\n1.500;0,5\r\n", {{"A", "B"}, {{1500}, {0.5f}}}},
      {"tabs with decimal commas", "Temp\tPress\r\n21,5\t1,013\r\n22\t1,012\r\n",
       {{"Temp", "Press"}, {{21.5f, 22}, {1.013f, 1.012f}}}},
      {"tabs, UTF-16 with its mark", Utf16(tabbed, false), {{"Temp", "Press"}, {{21.5f, 22}, {1.013f, 1.012f}}}},
      {"tabs, UTF-16 without its mark", noMark, {{"Temp", "Press"}, {{21.5f, 22}, {1.013f, 1.012f}}}},
      {"Windows-1252 names", "W\xE4rme;Temperatur \xB0" "C\r\n21,5;1\r\n",
       {{"Waerme", "Temperatur \xA1\xE3" "C"}, {{21.5f}, {1}}}},
      {"letters the code page lacks", "\xD6l 1;\xC4l 1;\xDCl 1;Ma\xDF\r\n1;2;3;4\r\n",
       {{"Oel 1", "Ael 1", "Uel 1", "Mass"}, {{1}, {2}, {3}, {4}}}},
      {"a decimal or a group, nothing tells", "a\tb\r\n1.500\t2\r\n", {}, CsvRefusal::kNumberAmbiguous, 2, 1, "1.500"},
      {"a text among numbers", "a;b\r\n1,5;2\r\n3;n/a\r\n", {}, CsvRefusal::kNumberMisfit, 3, 2, "n/a"},
      {"two decimal commas", "a;b\r\n1,5;1,2,3\r\n", {}, CsvRefusal::kNumberMisfit, 2, 2, "1,2,3"},
      {"a group of two", "a;b\r\n1,5;1.50.000\r\n", {}, CsvRefusal::kNumberMisfit, 2, 2, "1.50.000"},
      {"both marks", "a;b\r\n1,5;2\r\n2.5;1\r\n", {}, CsvRefusal::kDecimalMarkUnclear, 3, 1, "2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectColumnImport(c);
  }

  // The names that changed are told with their places.
  CsvImportFile f;
  ASSERT_EQ(BuildColumnImport("\xD6l 1;Temp;\xC4l 1\r\n1;2;3\r\n", "in", 10, 45000, f), InputCheck::kOk);
  ASSERT_EQ(f.changedNames.size(), 2u);
  EXPECT_EQ(f.changedNames[0].column, 1);
  EXPECT_EQ(f.changedNames[0].name, "Oel 1");
  EXPECT_EQ(f.changedNames[1].column, 3);
  EXPECT_EQ(f.changedNames[1].name, "Ael 1");
}

// A mark that may be a decimal or a group of thousands ("1.013", "21.500")
// where no cell of the whole file tells which: refused at its first such
// cell, whatever the separator and whichever import reads the file; one
// cell that tells decides the whole file.
TEST(SpreadsheetCsv, AMarkThatMayGroupIsRefusedWhateverTheSeparator) {
  using Build = std::function<InputCheck(const std::string&, CsvImportFile&)>;
  const Build column = [](const std::string& b, CsvImportFile& f) { return BuildColumnImport(b, "in", 10, 45000, f); };
  const Build realtime = [](const std::string& b, CsvImportFile& f) { return BuildRealtimeImport(b, "in", 7, f); };
  const Build rows = [](const std::string& b, CsvImportFile& f) { return BuildRowImport(b, "rows", 7, f); };
  const Build reimport = [](const std::string& b, CsvImportFile& f) { return BuildExportReimport(b, "ex", 0, f); };
  const Build commaFile = [](const std::string& b, CsvImportFile& f) {
    const std::vector<CommaFileInput> files = {{"/d/run/a.txt", "1\n"}, {"/d/run/b.txt", b}};
    return BuildCommaFilesImport(files, "/d/run.dat", 10, 45000, f);
  };
  auto logger = [](const char* separator) {
    const std::string s = separator;
    return "Druck" + s + "Temp\r\n1.013" + s + "21.500\r\n1.250" + s + "22.250\r\n2.125" + s + "23.125\r\n";
  };
  auto exported = [](const char* separator, const char* a, const char* b) {
    const std::string s = separator;
    return "Start time:2024-02-03 04:05:06.000\r\n  End time:2024-02-03 04:05:06.010\r\n\r\n\r\n" + s + "p" + s +
           "\r\n" + s + s + "\r\n" + s + s + "\r\n" + s + "10ms" + s + "\r\n" + s + "REAL" + s + "\r\n" + s + "4" +
           s + "\r\n" + s + s + "\r\n2024-02-03 04:05:06.000" + s + a + s + "\r\n2024-02-03 04:05:06.010" + s + b +
           s + "\r\n";
  };
  struct Case {
    const char* name;
    Build build;
    std::string bytes;
    std::vector<std::vector<float>> values;  // of each signal; empty: refused
    int64_t line = 0, column = 0;
    std::string cell = {};
    int64_t file = 0;
  };
  const Case cases[] = {
      // A logger's file with decimal points, three decimals and no leading zero.
      {"semicolons", column, logger(";"), {}, 2, 1, "1.013"},
      {"tabs", column, logger("\t"), {}, 2, 1, "1.013"},
      {"commas", column, logger(","), {}, 2, 1, "1.013"},
      {"semicolons, a leading zero tells", column, "Druck;Temp\r\n1.013;21.500\r\n0.950;22.250\r\n",
       {{1.013f, 0.95f}, {21.5f, 22.25f}}},
      {"semicolons, two decimals tell", column, "Druck;Temp\r\n1.013;21.500\r\n1.250;22.25\r\n",
       {{1.013f, 1.25f}, {21.5f, 22.25f}}},
      {"tabs, a decimal comma tells", column, "A\tB\r\n1.013\t0,5\r\n", {{1013}, {0.5f}}},
      {"realtime, semicolons", realtime, "Zeit;Druck\r\n2024-03-05 08:00:00;1.013\r\n2024-03-05 08:00:01;1.250\r\n",
       {}, 2, 2, "1.013"},
      {"realtime, commas", realtime, "Zeit,Druck\r\n2024-03-05 08:00:00,1.013\r\n2024-03-05 08:00:01,1.250\r\n", {},
       2, 2, "1.013"},
      {"rows, semicolons", rows, "Kopf\r\nn1;;;;;;;;;;;1;2;1.500;2.000;\r\n", {}, 2, 14, "1.500"},
      {"rows, a decimal comma tells", rows, "Kopf\r\nn1;;;;;;;;;;;1;2;1.500;2,5;\r\n", {{1500, 2.5f}}},
      {"comma file, semicolons", commaFile, "1.500;2.000;", {}, 1, 1, "1.500", 2},
      {"comma file, one a line", commaFile, "1.500\n2.000\n", {}, 1, 1, "1.500", 2},
      {"comma file, a decimal tells", commaFile, "1.500,2.5,", {{1}, {1.5f, 2.5f}}},
      {"a curve export saved again with semicolons", reimport, exported(";", "1.500", "2.250"), {}, 12, 2, "1.500"},
      // The export itself writes decimal points and no groups.
      {"a curve export as the export writes it", reimport, exported(",", "1.500", "2.250"), {{1.5f, 2.25f}}},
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
    EXPECT_EQ(f.refusal, CsvRefusal::kNumberAmbiguous);
    EXPECT_EQ(f.refusedLine, c.line);
    EXPECT_EQ(f.refusedColumn, c.column);
    EXPECT_EQ(f.refusedText, c.cell);
    EXPECT_EQ(f.refusedFile, c.file);
  }
}

// Files that write their thousands with a blank, a no-break space (UTF-8
// and Windows-1252 bytes), a narrow no-break space (UTF-8 and UTF-16) or an
// apostrophe, Excel's "sep=" line, and quoted names across a line break:
// each read with the file's own values, or refused at the cell, line and
// column (the file's own lines) that cause it.
TEST(SpreadsheetCsv, ThousandsGroupsSeparatorLinesAndLineBreaksInQuotes) {
  using Case = ColumnCase;
  const Want grouped = {{"Wert", "Menge"}, {{1234.5f, 2.5f}, {1000000.25f, 3}}};
  const Case cases[] = {
      {"blanks", "Wert;Menge\r\n1 234,5;1 000 000,25\r\n2,5;3\r\n", grouped},
      {"no-break spaces, UTF-8", "Wert;Menge\r\n1\xC2\xA0" "234,5;1\xC2\xA0" "000\xC2\xA0" "000,25\r\n2,5;3\r\n",
       grouped},
      {"no-break spaces, Windows-1252", "Wert;Menge\r\n1\xA0" "234,5;1\xA0" "000\xA0" "000,25\r\n2,5;3\r\n", grouped},
      {"narrow no-break spaces, UTF-8 with its mark",
       "\xEF\xBB\xBFValeur;Quantit\xC3\xA9\r\n1\xE2\x80\xAF" "234,5;1\xE2\x80\xAF" "000\xE2\x80\xAF" "000,25\r\n2,5;3\r\n",
       {{"Valeur", "Quantit\xA8\xA6"}, {{1234.5f, 2.5f}, {1000000.25f, 3}}}},
      {"narrow no-break spaces, UTF-16", Utf16(u"Wert\tMenge\r\n1\u202F234,5\t1\u202F000\u202F000,25\r\n2,5\t3\r\n", false),
       grouped},
      {"Swiss apostrophes", "Betrag;Menge\r\n1'234.50;2\r\n-12'345.5;3\r\n", {{"Betrag", "Menge"}, {{1234.5f, -12345.5f}, {2, 3}}}},
      {"Swiss apostrophes between commas", "Amount,Qty\r\n1'234.50,2\r\n", {{"Amount", "Qty"}, {{1234.5f}, {2}}}},
      // A file grouped by blanks groups no other way: "1.013" is a decimal.
      {"blank groups tell the decimal", "A;B\r\n1 234;1.013\r\n", {{"A", "B"}, {{1234}, {1.013f}}}},
      {"groups two ways", "A;B\r\n1 234,5;2\r\n1.234,5;3\r\n", {}, CsvRefusal::kGroupsUnclear, 3, 1, "1.234,5"},
      {"blanks and apostrophes", "A;B\r\n1 234;1'234\r\n", {}, CsvRefusal::kGroupsUnclear, 2, 2, "1'234"},
      {"a group of two behind a blank", "A;B\r\n1 23,5;2\r\n2,5;3\r\n", {}, CsvRefusal::kNumberMisfit, 2, 1, "1 23,5"},
      {"sep= names the separator", "sep=;\r\nA;B\r\n1,5;2\r\n", {{"A", "B"}, {{1.5f}, {2}}}},
      {"sep= quoted, commas", "\"sep=,\"\r\nA,B\r\n1.5,2\r\n", {{"A", "B"}, {{1.5f}, {2}}}},
      {"sep= and a refusal at the file's line", "sep=;\r\nA;B\r\n1,5;2\r\n2,5;n/a\r\n", {}, CsvRefusal::kNumberMisfit, 4,
       2, "n/a"},
      {"a line break in a quoted name", "\"Temp\nzone 1\";Druck\r\n1,5;2\r\n", {{"Temp zone 1", "Druck"}, {{1.5f}, {2}}}},
      {"CR LF in a quoted name, a refusal at the file's line", "\"Temp\r\nzone 1\";Druck\r\n1,5;2\r\n2,5;x\r\n", {},
       CsvRefusal::kNumberMisfit, 4, 2, "x"},
      {"a quote inside a name opens nothing", "5\" pipe;B\r\n1;2\r\n", {{"5\" pipe", "B"}, {{1}, {2}}}},
      {"a quote never closed", "A;\"B\r\n1;2\r\n", {}, CsvRefusal::kQuoteUnclosed, 1, 2, ""},
      {"a quote never closed behind a closed one", "A\r\n1\r\n\"x;1\";\"y\r\n", {}, CsvRefusal::kQuoteUnclosed, 3, 2,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectColumnImport(c);
  }
}

// The realtime import: a logger's lines above its header are named as what
// they are, with the header's line; a file that truly lacks rows is told so;
// Excel's "sep=" line and a quoted name across a line break read.
TEST(SpreadsheetCsv, RealtimeLinesAboveTheHeaderAndSeparatorLines) {
  const std::string rowsBelow = "Zeit;Temp\r\n05.03.2024 08:00:00;21,5\r\n05.03.2024 08:00:01;22\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    InputCheck check;
    int64_t line = 0, headerLine = 0;
    std::string text = {};
  };
  const Case cases[] = {
      {"two lines of the logger", "Logger XY-12\r\nSerial 4711\r\n" + rowsBelow, InputCheck::kRefused, 1, 3,
       "Logger XY-12"},
      {"lines of the logger with separators", "# Logger;XY-12\r\n# Serial;4711\r\n\r\n" + rowsBelow,
       InputCheck::kRefused, 1, 4, "# Logger;XY-12"},
      {"under a sep= line", "sep=;\r\nLogger XY-12\r\n" + rowsBelow, InputCheck::kRefused, 2, 3, "Logger XY-12"},
      {"one row and a footer", "Zeit;Temp\r\n05.03.2024 08:00:00;21,5\r\nEnde;\r\n", InputCheck::kShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    ASSERT_EQ(BuildRealtimeImport(c.bytes, "in", 7, f), c.check);
    if (c.check == InputCheck::kShort) {
      EXPECT_EQ(f.lack, CsvLack::kRealtimeRows);
      continue;
    }
    EXPECT_EQ(f.refusal, CsvRefusal::kLinesBeforeHeader);
    EXPECT_EQ(f.refusedLine, c.line);
    EXPECT_EQ(f.refusedCount, c.headerLine);
    EXPECT_EQ(f.refusedText, c.text);
  }

  CsvImportFile f;
  ASSERT_EQ(BuildRealtimeImport("sep=;\r\n" + rowsBelow, "in", 7, f), InputCheck::kOk);
  ExpectFile(f, {{"Temp"}, {{21.5f, 22}}});
  EXPECT_NEAR(f.connection.TBase, 1000, 1e-6);
  ASSERT_EQ(BuildRealtimeImport("Zeit,\"Temp\nzone 1\"\r\n2024-03-05 08:00:00,1 234.5\r\n2024-03-05 08:00:01,2\r\n",
                                "in", 7, f),
            InputCheck::kOk);
  ExpectFile(f, {{"Temp zone 1"}, {{1234.5f, 2}}});
  // A footer's line is the file's line, behind the two lines of the name.
  ASSERT_EQ(BuildRealtimeImport("Zeit,\"Temp\nzone 1\"\r\n2024-03-05 08:00:00,1\r\n2024-03-05 08:00:01,2\r\nEnd\r\n",
                                "in", 7, f),
            InputCheck::kOk);
  EXPECT_EQ(f.unreadableLine, 5);
}

// Names that fall together once written in their near spelling ("Öl 1" and
// "Oel 1" both "Oel 1") are named with the place of each; letters the
// interface code page holds ("ü") keep names apart, and names the file
// itself writes alike are no change of the import's.
TEST(SpreadsheetCsv, NamesThatFallTogetherAreNamed) {
  using Places = std::vector<std::pair<int64_t, int64_t>>;
  struct Case {
    const char* name;
    std::string bytes;
    int layout;  // 0 column, 1 realtime, 2 rows
    std::vector<std::string> names;
    std::vector<std::pair<std::string, Places>> shared;
  };
  const std::string tail = ";;;;;;;;;;;1;1;5;\r\n";  // fields 2 to 14 of a row line
  const Case cases[] = {
      {"Windows-1252", "\xD6l 1;Oel 1;\xC4l 1\r\n1;2;3\r\n", 0, {"Oel 1", "Oel 1", "Ael 1"}, {{"Oel 1", {{1, 1}, {1, 2}}}}},
      {"UTF-8, two pairs", "Öl 1;Ael 1;Oel 1;Äl 1\r\n1;2;3;4\r\n", 0, {"Oel 1", "Ael 1", "Oel 1", "Ael 1"},
       {{"Oel 1", {{1, 1}, {1, 3}}}, {"Ael 1", {{1, 2}, {1, 4}}}}},
      {"under a sep= line", "sep=;\r\nÖl 1;Oel 1\r\n1;2\r\n", 0, {"Oel 1", "Oel 1"}, {{"Oel 1", {{2, 1}, {2, 2}}}}},
      {"ü is in the code page", "Tür 1;Tuer 1\r\n1;2\r\n", 0, {"T\xA8\xB9r 1", "Tuer 1"}, {}},
      {"alike in the file", "Temp;Temp\r\n1;2\r\n", 0, {"Temp", "Temp"}, {}},
      {"realtime", "Zeit;Öl 1;Oel 1\r\n2024-03-05 08:00:00;1;2\r\n2024-03-05 08:00:01;3;4\r\n", 1, {"Oel 1", "Oel 1"},
       {{"Oel 1", {{1, 2}, {1, 3}}}}},
      {"rows", "Kopf\r\nÖl 1" + tail + "Oel 1" + tail, 2, {"Oel 1", "Oel 1"}, {{"Oel 1", {{2, 1}, {3, 1}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvImportFile f;
    const InputCheck check = c.layout == 0   ? BuildColumnImport(c.bytes, "in", 10, 45000, f)
                             : c.layout == 1 ? BuildRealtimeImport(c.bytes, "in", 7, f)
                                             : BuildRowImport(c.bytes, "rows", 7, f);
    ASSERT_EQ(check, InputCheck::kOk);
    ASSERT_EQ(f.connection.CH, static_cast<int16_t>(c.names.size()));
    for (std::size_t j = 1; j <= c.names.size(); ++j) EXPECT_EQ(f.connection.Vars[j].Name.str(), c.names[j - 1]) << j;
    ASSERT_EQ(f.sharedNames.size(), c.shared.size());
    for (std::size_t k = 0; k < c.shared.size(); ++k) {
      EXPECT_EQ(f.sharedNames[k].name, c.shared[k].first);
      EXPECT_EQ(f.sharedNames[k].places, c.shared[k].second);
    }
  }
}

// The separator of a header over its rows, the same rule for every import.
TEST(SpreadsheetCsv, SeparatorFromTheHeaderAndRows) {
  struct Case {
    std::string header;
    std::vector<std::string_view> rows;
    char want;
    bool unclear = false;
  };
  const Case cases[] = {
      {"a,b", {"1,2"}, ','},
      {"a;b", {"1,5;2"}, ';'},
      {"a\tb", {"1,5\t2"}, '\t'},
      {"Temp", {"1,5", "2,5"}, ';'},        // one name over decimal commas
      {"a;b", {"1.5;2", "3;4"}, ';'},
      {"Zeit\tA", {"05.03.2024 08:00:00\t1,5"}, '\t'},
      {"\"a;b\",c", {"1,2"}, ','},         // the semicolon is quoted
      {"a;b,c", {"x;y,z"}, ',', true},      // nothing tells
  };
  for (const Case& c : cases) {
    bool unclear = false;
    std::vector<std::string_view> rows(c.rows.begin(), c.rows.end());
    EXPECT_EQ(DetectSeparator(c.header, rows, 1, unclear), c.want) << c.header;
    EXPECT_EQ(unclear, c.unclear) << c.header;
  }
}

// A date and a time of day in the first two columns are one time; a time
// column that cannot be read refuses the input.
TEST(SpreadsheetCsv, RealtimeDateAndTimeInTwoColumns) {
  CsvImportFile f;
  ASSERT_EQ(BuildRealtimeImport("Datum;Uhrzeit;Temp;Druck\r\n05.03.2024;08:00:00;21,5;1\r\n"
                                "05.03.2024;08:00:10;22;2\r\n05.03.2024;08:00:20;22,5;3\r\n",
                                "in", 7, f),
            InputCheck::kOk);
  ExpectFile(f, {{"Temp", "Druck"}, {{21.5f, 22, 22.5f}, {1, 2, 3}}});
  EXPECT_TRUE(f.dateAndTime);
  EXPECT_NEAR(f.start, Stamp(2024, 3, 5, 8, 0, 0, 0), 0.5 / kMsADay);
  EXPECT_NEAR(f.connection.TBase, 10000, 1e-6);

  ASSERT_EQ(BuildRealtimeImport("Datum;Uhrzeit;Temp\r\n05.03.2024;25:61:00;21,5\r\n05.03.2024;08:00:10;22\r\n", "in",
                                7, f),
            InputCheck::kRefused);
  EXPECT_EQ(f.refusal, CsvRefusal::kTimeUnreadable);
  EXPECT_EQ(f.refusedLine, 2);
  EXPECT_EQ(f.refusedColumn, 2);
  EXPECT_EQ(f.refusedText, "25:61:00");

  // A tab file with its times in one column.
  ASSERT_EQ(BuildRealtimeImport("Zeit\tA\r\n2024-03-05 08:00:00\t1,5\r\n2024-03-05 08:00:01\t2\r\n", "in", 7, f),
            InputCheck::kOk);
  ExpectFile(f, {{"A"}, {{1.5f, 2}}});
  EXPECT_NEAR(f.connection.TBase, 1000, 1e-6);
}

}  // namespace
}  // namespace zym

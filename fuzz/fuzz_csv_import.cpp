// Arbitrary bytes as the inputs of the csv and text imports, from memory: the
// first byte picks the layout (column, realtime, curve-export re-import,
// comma files, rows, or the text reader alone), the rest is the input as the
// file would hold it, read through the one text reader of the imports
// (encodings and code pages, quoted fields, ";" with decimal commas, "sep="
// lines). The comma files split the rest in two at the second byte. Every built file is checked against
// its own counts, and the reader's pieces against each other. Run with
// -rss_limit_mb=512; the samples of one input are bounded lower than the
// program's bound so that each input stays small.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/datafiles/export_clocks.h"
#include "client/imports/csv_imports.h"
#include "client/imports/import_course.h"
#include "client/imports/import_text.h"
#include "fuzz/memory_file.h"

using namespace zym;

namespace {

constexpr int64_t kFuzzBytes = int64_t{8} << 20;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckFile(const CsvImportFile& f) {
  const TConnection& c = f.connection;
  Check(c.CH >= 0 && c.CH <= kMaxCsvSignals);
  Check(c.Vars.size() == std::size_t(c.CH) + 1);
  Check(f.values.size() == std::size_t(c.CH) + 1);
  // The re-import: every signal in one group of moments, with at most as
  // many samples as its group has times, each a row's time.
  std::vector<std::size_t> timesOf(std::size_t(c.CH) + 1, f.times.size());
  if (!f.clocks.empty()) {
    Check(f.clocks.size() <= static_cast<std::size_t>(kMaxConnections));
    std::vector<int> groups(std::size_t(c.CH) + 1, 0);
    bool uneven = false;
    for (const CsvImportClock& clock : f.clocks) {
      Check(!clock.channels.empty() && !clock.times.empty() && clock.times.size() <= f.times.size());
      for (const int32_t n : clock.channels) {
        Check(n >= 1 && n <= c.CH);
        ++groups[std::size_t(n)];
        timesOf[std::size_t(n)] = clock.times.size();
      }
      uneven = uneven || !EvenFrom(clock.times, f.start, clock.periodMs);
    }
    for (int n = 1; n <= c.CH; ++n) Check(groups[std::size_t(n)] == 1);
    Check(uneven == f.ownTimes);
  }
  int64_t bytes = 0;
  for (int n = 1; n <= c.CH; ++n) {
    const TVar& v = c.Vars[std::size_t(n)];
    const std::size_t most = timesOf[std::size_t(n)];
    if (v.IsString) {
      Check(v.Len >= 0 && v.Len <= kMaxReimportTextWidth);
      const std::size_t size = f.texts.at(std::size_t(n)).size();
      if (f.clocks.empty()) Check(size == most * std::size_t(v.Len));
      else Check(size <= most * std::size_t(v.Len) && (v.Len == 0 || size % std::size_t(v.Len) == 0));
      bytes += static_cast<int64_t>(size);
    } else {
      const std::size_t count = f.values[std::size_t(n)].size();
      if (!f.times.empty()) Check(f.clocks.empty() ? count == most : count <= most);
      bytes += static_cast<int64_t>(count) * 4;
    }
  }
  Check(bytes <= kFuzzBytes);
  // No import gives a file without samples.
  Check(bytes > 0 || !f.times.empty());
  Check(!f.setsSamplePeriod || c.TBase > 0);
  // Any single character a "sep=" line names, never a quote.
  Check(f.separator != '\0' && f.separator != '"' && f.separator != '\r' && f.separator != '\n');
  Check(f.decimal == ',' || f.decimal == '.');
  // A row that parts from its place lies under the header (its line is the
  // file's: a quoted field may span lines).
  Check(f.partLine == 0 || f.partLine >= 2);
  // Cells told are told with the place of the first.
  for (const CellCount* told : {&f.emptyCells, &f.roundedValues, &f.valuesBeyondCount}) {
    Check(told->count >= 0);
    Check(told->count == 0 || (told->line >= 1 && told->column >= 1));
  }
  for (const ChangedName& n : f.untoldNames) Check(n.line >= 1 && n.column >= 1);
}

// Digits that go on behind a character no number grammar knows ("5/8",
// "0x1F", "1·234") never read as the digits before it.
void CheckDigitsBehindAnUnknownCharacter(std::string_view bytes) {
  if (bytes.size() < 3) return;
  const char x = bytes[2];
  if (std::string_view("0123456789.,' eE%-+()").find(x) != std::string_view::npos) return;
  const std::string cell = std::to_string(static_cast<uint8_t>(bytes[1])) + x + "5";
  for (const char decimal : {',', '.'}) {
    double v = 0;
    Check(ReadNumberCell(cell, NumberGrammar{decimal}, v) != CellRead::kNumber);
  }
}

// The reader alone: every line of the decoded text split both ways agrees
// with its count of separators, the form of the file is told without a
// fault, and each field's number reads.
void CheckReader(std::string_view bytes) {
  const ImportText text(bytes);
  const std::vector<std::string_view> lines = import_course::SplitLines(text.text());
  CsvFields fields;
  for (std::size_t i = 0; i < lines.size() && i < 64; ++i) {
    for (const char separator : {',', ';'}) {
      fields.Split(lines[i], separator);
      Check(fields.size() == CountSeparators(lines[i], separator) + 1);
      for (std::string_view f : fields) {
        (void)ClassifyNumber(f);
        (void)ImportNumber(f, ',');
        // A cell the grammar reads is a number its form allows.
        for (const char decimal : {',', '.'}) {
          double v = 0;
          if (ReadNumberCell(f, NumberGrammar{decimal}, v) == CellRead::kNumber) {
            std::string_view core;
            bool negative = false;
            Check(NumberCore(f, core, negative));
          }
        }
      }
      fields.Split(lines[i], separator, false, 3);
      Check(fields.size() >= 1 && fields.size() <= 3);
    }
  }
  if (!lines.empty()) {
    bool unclear = false;
    const char separator = DetectSeparator(lines[0], std::span(lines).subspan(1), 1, unclear);
    Check(separator == ',' || separator == ';' || separator == '\t');
  }
}

// A number written in each form a grammar allows (groups of thousands, the
// decimal mark, a sign in front, behind or as parentheses, a percent or a
// unit) reads back as the plain number.
void CheckGrammarRoundTrip(std::string_view bytes) {
  if (bytes.size() < 8) return;
  int64_t raw = 0;
  std::memcpy(&raw, bytes.data(), 8);
  const int64_t milli = raw % 1000000000000LL;  // up to nine digits before the point
  const bool negative = milli < 0;
  const uint64_t a = static_cast<uint64_t>(negative ? -milli : milli);
  const std::string whole = std::to_string(a / 1000);
  char fraction[4];
  std::snprintf(fraction, sizeof fraction, "%03u", static_cast<unsigned>(a % 1000));
  const double want = (negative ? -1.0 : 1.0) * (static_cast<double>(a / 1000) + static_cast<double>(a % 1000) / 1000);
  const uint8_t form = static_cast<uint8_t>(bytes[0]);
  for (const char decimal : {',', '.'}) {
    // The group of thousands: the other mark, a blank, an apostrophe, or
    // U+2019 or U+2018 (two bytes in the interface code page).
    const char groupMarks[] = {'\0', ' ', '\'', kRightQuoteMark, kLeftQuoteMark};
    const NumberGrammar grammar{decimal, groupMarks[static_cast<uint8_t>(bytes[1]) % 5]};
    const std::string group = grammar.group() == kRightQuoteMark  ? std::string("\xA1\xAF")
                              : grammar.group() == kLeftQuoteMark ? std::string("\xA1\xAE")
                                                                  : std::string(1, grammar.group());
    std::string digits;
    const bool grouped = form & 1;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      if (grouped && i > 0 && (whole.size() - i) % 3 == 0) digits += group;
      digits += whole[i];
    }
    digits += decimal;
    digits += fraction;
    std::string cell;
    switch (negative ? (form >> 1) % 3 : 3) {
      case 0: cell = "-" + digits; break;
      case 1: cell = digits + "-"; break;
      case 2: cell = "(" + digits + ")"; break;
      default: cell = digits; break;
    }
    if (form & 0x10) cell += "%";
    if (form & 0x20) cell += " kg";
    double got = 0;
    Check(ReadNumberCell(cell, grammar, got) == CellRead::kNumber);
    Check(std::fabs(got - want) <= 1e-9 * std::max(1.0, std::fabs(want)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static fuzz::MemoryFile file("csv_import");
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  import_course::SetImportClock([] { return 45000.0; });
  CsvImportFile f;
  InputCheck check = InputCheck::kShort;
  switch (data[0] % 6) {
    case 0: check = BuildColumnImport(rest, "n", 10.0, 45000.0, f, kFuzzBytes); break;
    case 1: check = BuildRealtimeImport(rest, "n", 10.0, f, kFuzzBytes); break;
    case 2: check = BuildExportReimport(rest, "n", 45000.0, f, kFuzzBytes); break;
    case 3: {
      const std::size_t split = rest.empty() ? 0 : rest.size() * static_cast<uint8_t>(rest[0]) / 255;
      const std::vector<CommaFileInput> files = {{"/d/f/a.txt", std::string(rest.substr(0, split))},
                                                 {"/d/f/b.txt", std::string(rest.substr(split))}};
      check = BuildCommaFilesImport(files, "/d/f.dat", 10.0, 45000.0, f, kFuzzBytes);
      if (check == InputCheck::kOk) Check(f.connection.CH == 2);
      break;
    }
    case 4: check = BuildRowImport(rest, "n", 10.0, f, kFuzzBytes); break;
    case 5: {
      CheckReader(rest);
      CheckGrammarRoundTrip(rest);
      CheckDigitsBehindAnUnknownCharacter(rest);
      // The shared loader of the fermentation imports takes the same road.
      file.Fill(data + 1, size - 1);
      (void)import_course::LoadTextFile(file.Path(), ';', ',', '"', ' ');
      break;
    }
  }
  if (check == InputCheck::kOk) CheckFile(f);
  Check(check != InputCheck::kRefused || f.refusal != CsvRefusal::kNone);
  // A refused cell is named with its place.
  if (check == InputCheck::kRefused && (f.refusal == CsvRefusal::kNumberMisfit ||
                                        f.refusal == CsvRefusal::kNumberAmbiguous ||
                                        f.refusal == CsvRefusal::kTimeUnreadable ||
                                        f.refusal == CsvRefusal::kCommaUndecided))
    Check(f.refusedLine >= 1 && f.refusedColumn >= 1);
  // A row wider than its header names both widths and both lines.
  if (check == InputCheck::kRefused && f.refusal == CsvRefusal::kRowTooWide)
    Check(f.refusedCount > f.refusedLimit && f.refusedLimit >= 1 && f.refusedLine > f.refusedHeaderLine &&
          f.refusedHeaderLine >= 1);
  if (check == InputCheck::kRefused && f.refusal == CsvRefusal::kSeparatorLineMisfit)
    Check(f.refusedLine == 1 && f.refusedHeaderLine >= 2);
  // The date readers on the raw bytes as well.
  (void)import_course::DateTimeFromFileName(rest.substr(0, std::min<std::size_t>(rest.size(), 64)));
  TDateTime rowTime = 0;
  (void)import_course::ReadRowTime(rest.substr(0, std::min<std::size_t>(rest.size(), 64)), rowTime, size % 2 == 0);
  return 0;
}

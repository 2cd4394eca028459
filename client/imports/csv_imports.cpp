#include "client/imports/csv_imports.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/export_clocks.h"
#include "client/datafiles/job_progress.h"
#include "client/dialogs/dialog_values.h"
#include "client/imports/import_course.h"
#include "client/imports/import_text.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/format.h"
#include "common/log.h"
#include "common/settings.h"
#include "platform/codepage.h"

namespace zym {

namespace {

namespace ic = import_course;

constexpr uint16_t kImportKind = 25;
constexpr uint8_t kRealTypeCode = 5;
constexpr uint8_t kTextTypeCode = 7;
constexpr uint8_t kBitTypeCode = 9;
constexpr double kMsPerDay = 86400000.0;
// Byte of the signal record that holds a row-import line's sample count
// (inside Reserved323, bytes 323..346).
constexpr std::size_t kRowCountOffset = 339;

constexpr int kLabelOpenCsv = 427;
constexpr int kLabelOpenRealtime = 437;
constexpr int kControlOpenExport = 11;
constexpr int kHelpOpenCommaFiles = 6;
constexpr int kLabelOpenRowCsv = 741;
constexpr int kLabelOverwrite = 566;
// What a short input lacks.
constexpr int kLabelFileEmpty = 786;
constexpr int kLabelRealtimeRowsMissing = 787;
constexpr int kLabelExportHeaderMissing = 788;
constexpr int kLabelUnreadableTimeLine = 789;
constexpr int kLabelRowsBeforeTaken = 790;
constexpr int kLabelColumnRowsMissing = 791;
constexpr int kLabelExportRowsMissing = 792;
constexpr int kLabelExportSignalsMissing = 793;
constexpr int kLabelCommaValuesMissing = 794;
constexpr int kLabelRowSamplesMissing = 795;
// Why an input is refused, and what the realtime import tells.
constexpr int kLabelFileTooLarge = 900;
constexpr int kLabelTooManyColumns = 901;
constexpr int kLabelTooManySignals = 902;
constexpr int kLabelTooManySamples = 903;
constexpr int kLabelSampleCount = 904;
constexpr int kLabelSeparatorUnclear = 905;
constexpr int kLabelDecimalMarkUnclear = 906;
constexpr int kLabelRowsPart = 907;
constexpr int kLabelRowsBeyondCap = 908;
constexpr int kLabelNumberMisfit = 910;
constexpr int kLabelNumberAmbiguous = 911;
constexpr int kLabelNamesChanged = 912;
constexpr int kLabelTimeUnreadable = 913;
constexpr int kLabelNamePlace = 914;
constexpr int kLabelNamesShared = 981;
constexpr int kLabelGroupsUnclear = 982;
constexpr int kLabelQuoteUnclosed = 983;
constexpr int kLabelLinesBeforeHeader = 984;
constexpr int kLabelEmptyCells = 896;
constexpr int kLabelRoundedValues = 897;
constexpr int kLabelRowTooWide = 898;
constexpr int kLabelSeparatorLineMisfit = 899;
constexpr int kLabelNamesUntold = 909;
constexpr int kLabelCommaUndecided = 916;
constexpr int kLabelValuesBeyondCount = 917;
constexpr int kLabelTooManyClocks = 918;
constexpr int kMessageDataFileError = 82;

// A number with double precision where the whole text is one; the tolerant
// converter otherwise (periods: "0.01" s is 10 ms exactly).
double NumberSafe(std::string_view text) {
  double v = 0;
  const std::string t = Trim(text);
  if (TryStrToFloat(t, v) && std::isfinite(v)) return v;
  std::string_view rest = t;
  if (rest.size() > 2 && rest.substr(rest.size() - 2) == "ms") {
    rest.remove_suffix(2);
    if (TryStrToFloat(rest, v) && std::isfinite(v)) return v;
  }
  return StrToFloatSafe(t);
}

// A name of one line: the line breaks a quoted field may hold become blanks.
std::string OneLine(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\r' || name[i] == '\n') {
      if (name[i] == '\r' && i + 1 < name.size() && name[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += name[i];
    }
  }
  return out;
}

TVar RealVar(std::string_view name) {
  TVar v;
  v.Name = ic::CutAnsi(OneLine(name), 160);
  v.Gain = 1.0f;
  v.Type = "REAL";
  v.TypeCode = kRealTypeCode;
  return v;
}

void StartFile(CsvImportFile& file, int32_t port, const std::string& note, double periodMs, int32_t signals) {
  file = CsvImportFile{};
  TConnection& c = file.connection;
  c.Port = port;
  c.CH = static_cast<int16_t>(signals);
  c.TBase = periodMs;
  c.Kind = kImportKind;
  c.Note = ic::CutAnsi(note, 63);
  c.Vars.resize(static_cast<std::size_t>(signals) + 1);
  file.values.resize(static_cast<std::size_t>(signals) + 1);
}

bool IsTextVar(const TVar& v) { return v.IsString != 0; }

InputCheck Lacking(CsvImportFile& file, CsvLack lack) {
  file = CsvImportFile{};
  file.lack = lack;
  return InputCheck::kShort;
}

InputCheck Refuse(CsvImportFile& file, CsvRefusal why, int64_t line, int64_t count = 0, std::string_view text = {}) {
  file = CsvImportFile{};
  file.refusal = why;
  file.refusedLine = line;
  file.refusedCount = count;
  file.refusedText = ic::CutAnsi(text, 80);
  return InputCheck::kRefused;
}

InputCheck RefuseCell(CsvImportFile& file, CsvRefusal why, int64_t line, int64_t column, std::string_view cell) {
  const char decimal = file.decimal;  // the grammar the cell was read by
  Refuse(file, why, line, 0, Trim(cell));
  file.refusedColumn = column;
  file.decimal = decimal;
  return InputCheck::kRefused;
}

// A decimal mark or a grouping the cells leave unclear refuses the input
// at the cell that made it so; cells that may be decimals or groups, where
// no cell tells which, at the first of them.
InputCheck RefuseMark(CsvImportFile& file, const DecimalEvidence& evidence) {
  if (evidence.Unclear())
    return RefuseCell(file, CsvRefusal::kDecimalMarkUnclear, evidence.ConflictLine(), evidence.ConflictColumn(),
                      evidence.ConflictCell());
  if (evidence.GroupsUnclear())
    return RefuseCell(file, CsvRefusal::kGroupsUnclear, evidence.GroupConflictLine(),
                      evidence.GroupConflictColumn(), evidence.GroupConflictCell());
  return RefuseCell(file, CsvRefusal::kNumberAmbiguous, evidence.AmbiguousLine(), evidence.AmbiguousColumn(),
                    evidence.AmbiguousCell());
}

bool GrammarFails(const DecimalEvidence& evidence) {
  return evidence.Unclear() || evidence.GroupsUnclear() || evidence.Ambiguous();
}

// A quote that never closes would take the rest of the file into one field.
InputCheck RefuseQuote(CsvImportFile& file, const TextRecords& records, std::string_view text, char separator) {
  return RefuseCell(file, CsvRefusal::kQuoteUnclosed, records.unclosedLine, records.UnclosedField(text, separator),
                    {});
}

// Whether a field of `line` is followed by a separator: a value stands
// behind it. A quoted field (a copy) is taken to be.
bool EndsBeforeSeparator(std::string_view line, std::string_view field, char separator) {
  const char* end = field.data() + field.size();
  if (field.data() < line.data() || end > line.data() + line.size()) return true;
  return line.find(separator, static_cast<std::size_t>(end - line.data())) != std::string_view::npos;
}

// A "sep=" line whose separator the header does not hold, while it holds
// another: the rows would be read in one column or cut otherwise.
InputCheck RefuseSeparatorLine(CsvImportFile& file, const NamedRecords& records, int64_t headerLine) {
  Refuse(file, CsvRefusal::kSeparatorLineMisfit, records.LineOf(0), 0,
         records.records.empty() ? std::string_view() : records.records[0]);
  file.refusedHeaderLine = headerLine;
  return InputCheck::kRefused;
}

// Names that two signals or more carry once stored, one of them at least
// changed by its near spelling: `places` holds each signal's place (from
// signal 1).
void NoteSharedNames(CsvImportFile& file, const std::vector<std::pair<int64_t, int64_t>>& places) {
  if (file.changedNames.empty()) return;
  const std::vector<TVar>& vars = file.connection.Vars;
  std::vector<std::pair<int64_t, int64_t>> changed;
  for (const ChangedName& n : file.changedNames) changed.emplace_back(n.line, n.column);
  std::sort(changed.begin(), changed.end());
  // The signals by their stored names, in signal order within each.
  std::unordered_map<std::string, std::vector<std::size_t>> byName;
  for (std::size_t j = 1; j < vars.size() && j <= places.size(); ++j) byName[vars[j].Name.str()].push_back(j);
  for (auto& [name, signals] : byName) {
    if (signals.size() < 2) continue;
    const bool anyChanged = std::any_of(signals.begin(), signals.end(), [&](std::size_t j) {
      return std::binary_search(changed.begin(), changed.end(), places[j - 1]);
    });
    if (!anyChanged) continue;
    SharedName shared{name, {}};
    for (std::size_t j : signals) shared.places.push_back(places[j - 1]);
    file.sharedNames.push_back(std::move(shared));
  }
  std::sort(file.sharedNames.begin(), file.sharedNames.end(),
            [](const SharedName& a, const SharedName& b) { return a.places.front() < b.places.front(); });
}

// A cell left empty, or left out by a short row: stored as 0, and counted
// with the place of the first.
void NoteEmpty(CsvImportFile& file, int64_t line, int64_t column, int64_t inputFile = 0, int64_t count = 1) {
  CellCount& empty = file.emptyCells;
  if (empty.count == 0) {
    empty.line = line;
    empty.column = column;
    empty.file = inputFile;
  }
  empty.count += count;
}

// A value that the 32-bit float stored parts from by more than half a unit
// of the cell's last digit (10^place): counted with the first.
void NoteRounding(CsvImportFile& file, double value, float stored, int place, std::string_view cell, int64_t line,
                  int64_t column, int64_t inputFile) {
  // Half a unit of the last digit; the common places from a table.
  static const auto kHalfUnits = [] {
    std::array<double, 61> half{};
    for (int p = -30; p <= 30; ++p) half[std::size_t(p + 30)] = 0.5 * std::pow(10.0, p);
    return half;
  }();
  const double half = place >= -30 && place <= 30 ? kHalfUnits[std::size_t(place + 30)] : 0.5 * std::pow(10.0, place);
  if (place != kBeyondDouble && std::fabs(static_cast<double>(stored) - value) <= half) return;
  CellCount& rounded = file.roundedValues;
  if (rounded.count == 0) {
    rounded.line = line;
    rounded.column = column;
    rounded.file = inputFile;
    rounded.text = ic::CutAnsi(Trim(cell), 40);
    rounded.stored = stored;
  }
  ++rounded.count;
}

// One value cell by the file's grammar; false (the input refused at the
// cell) for one that does not fit it. An empty cell is 0, counted.
bool ReadValue(std::string_view cell, const NumberGrammar& grammar, float& out, CsvImportFile& file, int64_t line,
               int64_t column, int64_t inputFile = 0) {
  double v = 0;
  int place = 0;
  switch (ReadNumberCell(cell, grammar, v, &place)) {
    case CellRead::kNotNumber:
      RefuseCell(file, CsvRefusal::kNumberMisfit, line, column, cell);
      return false;
    case CellRead::kEmpty:
      out = 0;
      NoteEmpty(file, line, column, inputFile);
      return true;
    case CellRead::kNumber: break;
  }
  out = static_cast<float>(v);
  if (static_cast<double>(out) != v || place == kBeyondDouble)
    NoteRounding(file, v, out, place, cell, line, column, inputFile);
  return true;
}

// A row with more fields than its header, the fields beyond holding
// something: its values would stand under other names.
InputCheck RefuseWideRow(CsvImportFile& file, int64_t line, std::string_view row, char separator, int64_t width,
                         int64_t headerLine) {
  // Its fields up to the last that holds something.
  CsvFields fields;
  fields.Split(row, separator);
  std::size_t filled = fields.size();
  while (filled > 0 && fields[filled - 1].empty()) --filled;
  Refuse(file, CsvRefusal::kRowTooWide, line, static_cast<int64_t>(filled));
  file.refusedLimit = width;
  file.refusedHeaderLine = headerLine;
  return InputCheck::kRefused;
}

// Names read in a code page that could not be told for certain: those
// beyond ASCII, with their places.
void NoteUntoldName(const ImportText& decoded, std::string_view name, int64_t line, int64_t column,
                    CsvImportFile& file) {
  if (!decoded.codePageUntold()) return;
  if (std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) return;
  file.codePage = decoded.codePage();
  file.untoldNames.push_back({line, column, OneLine(name)});
}

// The names of a header line (fields from `first`) stored in their near
// spelling.
void NoteChangedNames(const ImportText& decoded, std::string_view header, char separator, int64_t line,
                      std::size_t first, const std::vector<std::string>& names, CsvImportFile& file) {
  for (std::size_t field : decoded.ChangedFields(header, separator))
    if (field >= first && field - first < names.size())
      file.changedNames.push_back({line, static_cast<int64_t>(field), OneLine(names[field - first])});
  for (std::size_t k = 0; k < names.size(); ++k)
    NoteUntoldName(decoded, names[k], line, static_cast<int64_t>(first + k), file);
}

// The first field of a line: a row's time.
std::string_view FirstField(std::string_view line, char separator, CsvFields& fields) {
  if (line.find('"') == std::string_view::npos) {
    std::string_view f = line.substr(0, line.find(separator));
    while (!f.empty() && static_cast<unsigned char>(f.front()) <= 0x20) f.remove_prefix(1);
    while (!f.empty() && static_cast<unsigned char>(f.back()) <= 0x20) f.remove_suffix(1);
    return f;
  }
  fields.Split(line, separator, true, 1);
  return fields.Field(1);
}

// The time of a cell of the row and re-import files: the forms exports write
// (a spreadsheet that saved the file again writes its own), else the lenient
// reading, which gives the current time for none.
TDateTime CellTime(std::string_view text, char decimal, bool dayFirst) {
  TDateTime t = 0;
  if (ic::ReadRowTime(text, t, dayFirst)) return t;
  return ic::DateTimeFromFileName(WithDecimalPoint(text, decimal));
}

// The order of dates written with slashes: month first, as English
// spreadsheets write them, unless a first number above 12 says day first;
// in a ";" file (a European spreadsheet's) day first, unless a second number
// above 12 says month first.
bool SlashDatesDayFirst(std::span<const std::string_view> lines, char separator) {
  CsvFields fields;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view date = FirstField(lines[i], separator, fields);
    const std::size_t slash = date.find('/');
    if (slash == std::string_view::npos) break;
    const int a = StrToIntSafe(date.substr(0, slash));
    const int b = StrToIntSafe(date.substr(slash + 1, date.find('/', slash + 1) - slash - 1));
    if (a > 12 && b <= 12) return true;
    if (b > 12 && a <= 12) return false;
  }
  return separator == ';';
}

// The header of rows of times and values that begin further down than the
// second line (a logger writes lines of its own above them): the index of
// the line, split into fields, over the first two lines whose first fields
// are times, itself none; 0 for none. `named` is the separator a "sep="
// line named, or 0.
std::size_t HeaderFurtherDown(std::span<const std::string_view> lines, char named) {
  CsvFields fields;
  auto isTime = [&](std::string_view line, char separator) {
    TDateTime t = 0;
    const std::string_view first = FirstField(line, separator, fields);
    return ic::ReadRowTime(first, t, false) || ic::ReadRowTime(first, t, true);
  };
  for (std::size_t h = 1; h + 2 < lines.size() && h < kDialectSampleRows; ++h) {
    char separator = named;
    if (separator == 0) {
      bool unclear = false;
      separator = DetectSeparator(lines[h], lines.subspan(h + 1, 2), 2, unclear);
      if (unclear) continue;
    }
    if (CountSeparators(lines[h], separator) > 0 && !isTime(lines[h], separator) &&
        isTime(lines[h + 1], separator) && isTime(lines[h + 2], separator))
      return h;
  }
  return 0;
}

// Row intervals outside these bounds are no sample period to keep.
constexpr double kMinKeptPeriodMs = 0.01;
constexpr double kMaxKeptPeriodMs = kMsPerDay;

// The row interval of a realtime input from the rows' own times, in whole
// milliseconds after the first row. The steps are taken between the rows at
// which the time changes, so that times written to the second give the
// interval of the rows within each second; steps far from the typical one
// (a gap in the recording, a clock set back or forward) are left out, as
// long as the regular steps span more than half the rows between the first
// and the last change. Otherwise (and with fewer than two changes of time)
// `mean`, the interval over all rows.
double RowPeriod(const std::vector<int64_t>& ms, double mean) {
  std::vector<double> each;
  std::vector<std::pair<int64_t, int64_t>> steps;  // milliseconds, rows
  int64_t changed = -1;
  for (std::size_t r = 1; r < ms.size(); ++r) {
    if (ms[r] == ms[r - 1]) continue;
    if (changed >= 0) {
      const int64_t dt = ms[r] - ms[std::size_t(changed)];
      const int64_t rows = static_cast<int64_t>(r) - changed;
      steps.emplace_back(dt, rows);
      if (dt > 0) each.push_back(static_cast<double>(dt) / static_cast<double>(rows));
    }
    changed = static_cast<int64_t>(r);
  }
  if (each.empty()) return mean;
  std::nth_element(each.begin(), each.begin() + static_cast<std::ptrdiff_t>(each.size() / 2), each.end());
  const double typical = each[each.size() / 2];
  int64_t spanMs = 0, spanRows = 0;
  for (const auto& [dt, rows] : steps) {
    const double step = static_cast<double>(dt) / static_cast<double>(rows);
    if (dt > 0 && std::fabs(step - typical) <= typical / 2) {
      spanMs += dt;
      spanRows += rows;
    }
  }
  int64_t allRows = 0;
  for (const auto& step : steps) allRows += step.second;
  if (spanRows * 2 <= allRows) return mean;
  return static_cast<double>(spanMs) / static_cast<double>(spanRows);
}

// The finest of 1000, 100, 10 and 1 ms that every row time is a whole
// multiple of: a time written to the second places its row only within it.
int64_t TimeResolution(const std::vector<int64_t>& ms, int64_t firstMs) {
  int64_t resolution = 1000;
  for (int64_t t : ms) {
    while (resolution > 1 && (t + firstMs) % resolution != 0) resolution /= 10;
    if (resolution == 1) break;
  }
  return resolution;
}

// A date and a time of day written in two cells, as one time.
bool ReadDateAndTime(std::string_view date, std::string_view clock, bool dayFirst, TDateTime& out) {
  auto trim = [](std::string_view v) {
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= 0x20) v.remove_suffix(1);
    return v;
  };
  date = trim(date);
  clock = trim(clock);
  if (date.empty() || clock.empty() || date.find(':') != std::string_view::npos ||
      clock.find(':') == std::string_view::npos)
    return false;
  std::string joined;
  joined.reserve(date.size() + clock.size() + 1);
  joined.append(date).append(1, ' ').append(clock);
  return ic::ReadRowTime(joined, out, dayFirst);
}

}  // namespace

// ---- Builders ----

InputCheck BuildColumnImport(std::string_view bytes, const std::string& note, double periodMs, TDateTime now,
                             CsvImportFile& file, int64_t maxBytes) {
  const ImportText decoded(bytes);
  const std::string_view text = decoded.text();
  // Excel's "sep=" line names the separator and is no header.
  const NamedRecords records = SplitNamedRecords(text);
  const char named = records.named;
  const std::span<const std::string_view> lines = records.Lines();
  if (lines.empty()) return Lacking(file, CsvLack::kText);
  // The file's line of lines[i].
  auto lineOf = [&](std::size_t i) { return records.LineAfterHead(i); };
  char separator = named;
  if (separator == 0) {
    bool unclear = false;
    separator = DetectSeparator(lines[0], lines.subspan(1), 1, unclear);
    if (unclear) return Refuse(file, CsvRefusal::kSeparatorUnclear, lineOf(0));
  } else if (!SeparatorLineFits(lines[0], named)) {
    return RefuseSeparatorLine(file, records, lineOf(0));
  }
  if (records.unclosedLine > 0) return RefuseQuote(file, records, text, separator);
  // The width is counted before anything is split.
  const int64_t signals = static_cast<int64_t>(CountSeparators(lines[0], separator)) + 1;
  if (signals > kMaxCsvSignals) return Refuse(file, CsvRefusal::kTooManyColumns, lineOf(0), signals);
  // The rows: every line under the header but those whose every cell is
  // empty, which are no samples (a spreadsheet writes them below its data).
  std::vector<std::size_t> rowAt;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (!IsEmptyRow(lines[i], separator)) rowAt.push_back(i);
  const int64_t rows = static_cast<int64_t>(rowAt.size());
  CsvFields fields;
  fields.Split(lines[0], separator);
  if (rows * signals * 4 > maxBytes) return Refuse(file, CsvRefusal::kTooManySamples, 0, rows * signals);
  if (rows == 0) return Lacking(file, CsvLack::kColumnRows);
  std::vector<std::string> names(fields.begin(), fields.end());
  names.resize(std::size_t(signals));

  DecimalEvidence evidence(separator);
  for (std::size_t i : rowAt) {
    fields.Split(lines[i], separator, true, std::size_t(signals) + 1);
    if (fields.size() > std::size_t(signals) && !FieldsBeyondAreEmpty(lines[i], separator, std::size_t(signals)))
      return RefuseWideRow(file, lineOf(i), lines[i], separator, signals, lineOf(0));
    for (std::size_t j = 0; j < fields.size() && j < std::size_t(signals); ++j)
      evidence.Add(fields[j], lineOf(i), static_cast<int64_t>(j) + 1);
  }
  if (GrammarFails(evidence)) return RefuseMark(file, evidence);
  const NumberGrammar grammar = evidence.Grammar();

  StartFile(file, kCsvImportPort, note, periodMs, static_cast<int32_t>(signals));
  file.start = now;
  file.separator = separator;
  file.decimal = grammar.decimal;
  NoteChangedNames(decoded, lines[0], separator, lineOf(0), 1, names, file);
  std::vector<std::pair<int64_t, int64_t>> places;
  for (int64_t j = 1; j <= signals; ++j) {
    file.connection.Vars[std::size_t(j)] = RealVar(names[std::size_t(j - 1)]);
    file.values[std::size_t(j)].resize(static_cast<std::size_t>(rows));
    places.emplace_back(lineOf(0), j);
  }
  NoteSharedNames(file, places);
  for (int64_t r = 0; r < rows; ++r) {
    const std::size_t i = rowAt[std::size_t(r)];
    fields.Split(lines[i], separator, true, std::size_t(signals));
    for (std::size_t j = 1; j <= fields.size(); ++j)
      if (!ReadValue(fields[j - 1], grammar, file.values[j][std::size_t(r)], file, lineOf(i), static_cast<int64_t>(j)))
        return InputCheck::kRefused;
    // The cells a short row leaves out are empty.
    if (fields.size() < std::size_t(signals))
      NoteEmpty(file, lineOf(i), static_cast<int64_t>(fields.size()) + 1, 0,
                signals - static_cast<int64_t>(fields.size()));
  }
  return InputCheck::kOk;
}

InputCheck BuildRealtimeImport(std::string_view bytes, const std::string& note, double periodMs,
                               CsvImportFile& file, int64_t maxBytes) {
  const ImportText decoded(bytes);
  const std::string_view text = decoded.text();
  // Excel's "sep=" line names the separator and is no header.
  const NamedRecords records = SplitNamedRecords(text);
  const char named = records.named;
  const std::span<const std::string_view> lines = records.Lines();
  // The file's line of lines[i].
  auto lineOf = [&](std::size_t i) { return records.LineAfterHead(i); };
  // Rows of times and values under a header further down: the lines above
  // it are no header, and saying that rows are missing would be untrue.
  auto lacking = [&]() {
    const std::size_t header = HeaderFurtherDown(lines, named);
    if (header == 0) return Lacking(file, CsvLack::kRealtimeRows);
    Refuse(file, CsvRefusal::kLinesBeforeHeader, lineOf(0), lineOf(header), lines[0]);
    return InputCheck::kRefused;
  };
  if (records.unclosedLine > 0) {
    bool unclear = false;
    const char separator = named != 0 ? named : DetectSeparator(lines[0], lines.subspan(1), 2, unclear);
    return RefuseQuote(file, records, text, separator);
  }
  if (lines.size() < 3) return lacking();
  char separator = named;
  if (separator == 0) {
    bool unclear = false;
    separator = DetectSeparator(lines[0], lines.subspan(1), 2, unclear);
    if (unclear) return Refuse(file, CsvRefusal::kSeparatorUnclear, lineOf(0));
  } else if (!SeparatorLineFits(lines[0], named)) {
    return RefuseSeparatorLine(file, records, lineOf(0));
  }
  const int64_t columns = static_cast<int64_t>(CountSeparators(lines[0], separator)) + 1;
  if (columns - 1 > kMaxCsvSignals) return Refuse(file, CsvRefusal::kTooManyColumns, lineOf(0), columns);
  CsvFields fields;
  const bool dayFirst = SlashDatesDayFirst(lines, separator);

  // A date alone in the first column and a time of day in the second are
  // one time: the second column is no signal. A second column that looks
  // like a time of day (it holds a colon) under a date is the time column,
  // and a time that cannot be read there refuses the input.
  bool dateAndTime = false;
  if (columns >= 3) {
    fields.Split(lines[1], separator, true, 3);
    const std::string_view date = fields.Field(1), clock = fields.Field(2);
    TDateTime t = 0;
    if (clock.find(':') != std::string_view::npos && ReadDateAndTime(date, "00:00:00", dayFirst, t)) {
      if (!ReadDateAndTime(date, clock, dayFirst, t))
        return RefuseCell(file, CsvRefusal::kTimeUnreadable, lineOf(1), 2, clock);
      dateAndTime = true;
    }
  }
  const std::size_t firstValue = dateAndTime ? 3 : 2;  // field of the first signal
  const int64_t signals = columns - static_cast<int64_t>(firstValue) + 1;
  fields.Split(lines[0], separator);
  if (signals <= 0) return lacking();  // times without values
  std::vector<std::string> names(fields.begin() + std::ptrdiff_t(std::min(firstValue - 1, fields.size())),
                                 fields.end());
  names.resize(std::size_t(signals));

  // The rows up to the first whose time cannot be read: a footer, or a time
  // in no known form, is no row and no end of the period. The times of the
  // rows kept are held, in milliseconds after the first.
  auto rowTime = [&](std::string_view line, TDateTime& t) {
    if (!dateAndTime) return ic::ReadRowTime(FirstField(line, separator, fields), t, dayFirst);
    fields.Split(line, separator, true, 3);
    return ReadDateAndTime(fields.Field(1), fields.Field(2), dayFirst, t);
  };
  TDateTime first = 0, last = 0;
  std::size_t read = 0;  // rows read
  std::size_t unreadable = 0;
  std::vector<int64_t> ownMs;
  // The line of each row kept: rows whose every cell is empty are none.
  std::vector<std::size_t> rowAt;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (IsEmptyRow(lines[i], separator)) continue;
    TDateTime t = 0;
    if (!rowTime(lines[i], t)) {
      unreadable = i;
      break;
    }
    if (read++ == 0) first = t;
    last = t;
    if (static_cast<int64_t>(ownMs.size()) < kMaxRealtimeRows) {
      ownMs.push_back(std::llround((t - first) * kMsPerDay));
      rowAt.push_back(i);
    }
  }
  auto noteUnreadable = [&] {
    if (unreadable == 0) return;
    file.unreadableLine = lineOf(unreadable);
    file.unreadableText = ic::CutAnsi(lines[unreadable], 80);
  };
  if (read < 2) {
    if (lacking() == InputCheck::kRefused) return InputCheck::kRefused;
    noteUnreadable();
    return InputCheck::kShort;
  }
  const int64_t rows = std::min(static_cast<int64_t>(read), kMaxRealtimeRows);
  if (rows * (signals * 4 + 8) > maxBytes) return Refuse(file, CsvRefusal::kTooManySamples, 0, rows * signals);
  const std::size_t most = std::size_t(signals) + firstValue - 1;

  DecimalEvidence evidence(separator);
  for (int64_t r = 0; r < rows; ++r) {
    const std::size_t i = rowAt[std::size_t(r)];
    fields.Split(lines[i], separator, true, most + 1);
    if (fields.size() > most && !FieldsBeyondAreEmpty(lines[i], separator, most))
      return RefuseWideRow(file, lineOf(i), lines[i], separator, static_cast<int64_t>(most), lineOf(0));
    for (std::size_t k = firstValue; k <= fields.size() && k <= most; ++k)
      evidence.Add(fields.Field(k), lineOf(i), static_cast<int64_t>(k));
  }
  if (GrammarFails(evidence)) return RefuseMark(file, evidence);
  const NumberGrammar grammar = evidence.Grammar();

  // The mean row interval over all rows read, the dropped ones included.
  // Row times are whole milliseconds: the span is rounded to them, so the
  // date-times' own rounding does not reach the period.
  const double mean = std::round((last - first) * kMsPerDay) / static_cast<double>(read - 1);
  const bool rises = mean > 0 && std::isfinite(mean);
  const double period = rises ? RowPeriod(ownMs, mean) : periodMs;

  StartFile(file, kCsvImportPort, note + "_realtime", period, static_cast<int32_t>(signals));
  file.separator = separator;
  file.decimal = grammar.decimal;
  file.dateAndTime = dateAndTime;
  file.setsSamplePeriod = true;
  file.timesDoNotRise = !rises;
  file.periodNotKept = rises && (period < kMinKeptPeriodMs || period > kMaxKeptPeriodMs);
  file.droppedRows = static_cast<int64_t>(read) - rows;
  noteUnreadable();
  NoteChangedNames(decoded, lines[0], separator, lineOf(0), firstValue, names, file);
  file.start = first;
  std::vector<std::pair<int64_t, int64_t>> places;
  for (int64_t k = 1; k <= signals; ++k) {
    file.connection.Vars[std::size_t(k)] = RealVar(names[std::size_t(k - 1)]);
    file.values[std::size_t(k)].resize(static_cast<std::size_t>(rows));
    places.emplace_back(lineOf(0), k + static_cast<int64_t>(firstValue) - 1);
  }
  NoteSharedNames(file, places);
  // Equal steps from the first row's time, whatever a row's own time says:
  // row r lies r periods after it, not the sum of r rounded steps. The first
  // row whose own time is further from its place than a period (and the
  // times' resolution) is kept for the user.
  const double tolerance =
      period + static_cast<double>(TimeResolution(ownMs, std::llround(first * kMsPerDay)));
  file.times.resize(static_cast<std::size_t>(rows));
  for (int64_t r = 0; r < rows; ++r) {
    const double laidMs = static_cast<double>(r) * period;
    file.times[std::size_t(r)] = first + laidMs / kMsPerDay;
    const std::size_t i = rowAt[std::size_t(r)];
    if (file.partLine == 0 && rises && std::fabs(static_cast<double>(ownMs[std::size_t(r)]) - laidMs) > tolerance) {
      file.partLine = lineOf(i);
      file.partOwn = first + static_cast<double>(ownMs[std::size_t(r)]) / kMsPerDay;
      file.partLaid = file.times[std::size_t(r)];
    }
    fields.Split(lines[i], separator, true, most);
    for (std::size_t k = firstValue; k <= fields.size(); ++k)
      if (!ReadValue(fields.Field(k), grammar, file.values[k - firstValue + 1][std::size_t(r)], file, lineOf(i),
                     static_cast<int64_t>(k)))
        return InputCheck::kRefused;
    // The cells a short row leaves out are empty.
    const std::size_t through = std::max(fields.size(), firstValue - 1);
    if (through < most)
      NoteEmpty(file, lineOf(i), static_cast<int64_t>(through) + 1, 0, static_cast<int64_t>(most - through));
  }
  return InputCheck::kOk;
}

std::vector<std::string_view> QuotedCsvLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0, i = 0;
  bool quoted = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
      ++i;
    } else if (!quoted && (c == '\r' || c == '\n')) {
      lines.push_back(text.substr(start, i - start));
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> QuotedCsvFields(std::string_view line) {
  CsvFields fields;
  fields.Split(line, ',');
  return std::vector<std::string>(fields.begin(), fields.end());
}

InputCheck BuildExportReimport(std::string_view bytes, const std::string& note, TDateTime /*now*/,
                               CsvImportFile& file, int64_t maxBytes) {
  const ImportText decoded(bytes);
  std::vector<std::string_view> lines = QuotedCsvLines(decoded.text());
  // A spreadsheet that saved the export again may have put its "sep=" line
  // above it: it names the separator, and the export's lines follow it.
  const char named = lines.empty() ? 0 : SeparatorLine(lines[0]);
  const int64_t head = named != 0 ? 1 : 0;
  const std::string separatorLine = head > 0 ? std::string(lines[0]) : std::string();
  if (head > 0) lines.erase(lines.begin());
  // The file's line of lines[i].
  auto lineOf = [&](std::size_t i) { return static_cast<int64_t>(i) + 1 + head; };
  if (lines.size() <= 10) return Lacking(file, CsvLack::kExportHeader);
  // The export writes ","; a spreadsheet that saved it again may have
  // written ";" with decimal commas.
  const std::span<const std::string_view> rowLines = std::span(lines).subspan(11);
  char separator = named;
  if (separator == 0) {
    bool unclear = false;
    separator = DetectSeparator(lines[4], rowLines, 2, unclear);
    if (unclear) return Refuse(file, CsvRefusal::kSeparatorUnclear, lineOf(4));
  } else if (!SeparatorLineFits(lines[4], named)) {
    Refuse(file, CsvRefusal::kSeparatorLineMisfit, 1, 0, separatorLine);
    file.refusedHeaderLine = lineOf(4);
    return InputCheck::kRefused;
  }
  const int64_t commas = static_cast<int64_t>(CountSeparators(lines[4], separator));
  const int64_t signals = commas == 0 ? 0 : commas - 1;
  if (signals > kMaxCsvSignals) return Refuse(file, CsvRefusal::kTooManyColumns, lineOf(4), commas + 1);
  std::vector<std::string> head6[6];  // lines 5..10
  CsvFields fields;
  for (int h = 0; h < 6; ++h) {
    fields.Split(lines[std::size_t(4 + h)], separator, true, std::size_t(commas) + 1);
    head6[h].assign(fields.begin(), fields.end());
  }
  if (signals == 0) return Lacking(file, CsvLack::kExportSignals);
  // The rows: the lines after the header lines but those whose every cell
  // is empty.
  std::vector<std::size_t> rowAt;
  for (std::size_t i = 11; i < lines.size(); ++i)
    if (!IsEmptyRow(lines[i], separator)) rowAt.push_back(i);
  if (rowAt.empty()) return Lacking(file, CsvLack::kExportRows);
  auto headField = [&](int h, int64_t n) -> std::string_view {
    const std::vector<std::string>& f = head6[h];
    return n >= 1 && n <= static_cast<int64_t>(f.size()) ? std::string_view(f[std::size_t(n - 1)]) : std::string_view();
  };

  // The signal records first: their widths bound what the rows take.
  std::vector<TVar> vars(static_cast<std::size_t>(signals) + 1);
  int64_t rowBytes = 8;
  for (int64_t j = 1; j <= signals; ++j) {
    TVar& v = vars[std::size_t(j)];
    v.Name = ic::CutAnsi(OneLine(headField(0, j + 1)), 160);
    v.Note = ic::CutAnsi(headField(1, j + 1), 63);
    v.Unit = ic::CutAnsi(headField(2, j + 1), 12);
    const std::string type(headField(4, j + 1).substr(0, 7));
    v.Type = type;
    v.Gain = 1.0f;
    std::string lower = type;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int32_t length = StrToIntSafe(headField(5, j + 1));
    if (lower == "bit") {
      v.IsBit = 1;
      v.TypeCode = kBitTypeCode;
      v.Len = static_cast<int16_t>(std::clamp<int32_t>(length, INT16_MIN, INT16_MAX));
      rowBytes += 4;
    } else if (lower == "char") {
      v.IsString = 1;
      v.TypeCode = kTextTypeCode;
      // The reader splits a text block by this width: it is the width stored.
      const int32_t width = std::clamp<int32_t>(length, 0, kMaxReimportTextWidth);
      v.Len = static_cast<int16_t>(width);
      rowBytes += width;
    } else {
      v.Type = "REAL";
      v.TypeCode = kRealTypeCode;
      v.Len = static_cast<int16_t>(std::clamp<int32_t>(length, INT16_MIN, INT16_MAX));
      rowBytes += 4;
    }
  }
  const int64_t rows = static_cast<int64_t>(rowAt.size());
  if (rows * rowBytes > maxBytes) return Refuse(file, CsvRefusal::kTooManySamples, 0, rows * signals);

  // Texts are no evidence of a decimal mark; the numbers of the other
  // columns are. The export itself writes "," and decimal points without
  // groups: there a cell such as "1.500" is its decimal; a file a
  // spreadsheet saved again with another separator is weighed as any other.
  // A row holds the time and the signals; the export closes every line
  // with a separator, behind which nothing stands.
  const std::size_t width = std::size_t(signals) + 1;
  DecimalEvidence evidence(separator);
  for (std::size_t i : rowAt) {
    fields.Split(lines[i], separator, true, width + 1);
    if (fields.size() > width && !FieldsBeyondAreEmpty(lines[i], separator, width))
      return RefuseWideRow(file, lineOf(i), lines[i], separator, static_cast<int64_t>(width), lineOf(4));
    for (int64_t j = 1; j <= signals && j + 1 <= static_cast<int64_t>(fields.size()); ++j)
      if (!IsTextVar(vars[std::size_t(j)]) && !vars[std::size_t(j)].IsBit)
        evidence.Add(fields[std::size_t(j)], lineOf(i), j + 1);
  }
  if (evidence.Unclear() || evidence.GroupsUnclear() || (evidence.Ambiguous() && separator != ','))
    return RefuseMark(file, evidence);
  const NumberGrammar grammar = evidence.Grammar();
  const char decimal = grammar.decimal;

  // Every column's period ("10.000ms") is a number cell of the grammar: each
  // group of columns keeps the period of its first.
  for (int64_t j = 1; j <= signals; ++j)
    if (double unused = 0; ReadNumberCell(headField(3, j + 1), grammar, unused) == CellRead::kNotNumber)
      return RefuseCell(file, CsvRefusal::kNumberMisfit, lineOf(7), j + 1, headField(3, j + 1));
  auto periodOf = [&](int64_t j) { return NumberSafe(WithDecimalPoint(headField(3, j + 1), decimal)); };

  // The rows at which each column holds a value: a cell the export left
  // empty stands on a row of another curve's moment (or beyond a shorter
  // curve's last sample). An empty text is written "".
  std::vector<std::vector<uint32_t>> holds(static_cast<std::size_t>(signals) + 1);
  bool textsQuoted = false;
  for (int64_t r = 0; r < rows; ++r) {
    fields.Split(lines[rowAt[std::size_t(r)]], separator, true, std::size_t(signals) + 1);
    for (int64_t j = 1; j <= signals; ++j) {
      const std::size_t n = std::size_t(j + 1);
      const bool quoted = IsTextVar(vars[std::size_t(j)]) && fields.Quoted(n);
      if (quoted && fields.Field(n).empty()) textsQuoted = true;
      if (!fields.Field(n).empty() || quoted) holds[std::size_t(j)].push_back(static_cast<uint32_t>(r));
    }
  }
  // The layout of one clock: every column from the first row on without a
  // gap, no text written "". There a text column's empty cell is an empty
  // text, as it always was: every row holds one.
  bool oneClock = !textsQuoted;
  for (int64_t j = 1; j <= signals && oneClock; ++j) {
    const std::vector<uint32_t>& h = holds[std::size_t(j)];
    oneClock = h.empty() || h.back() + 1 == h.size();
  }
  if (oneClock)
    for (int64_t j = 1; j <= signals; ++j)
      if (IsTextVar(vars[std::size_t(j)])) {
        std::vector<uint32_t>& h = holds[std::size_t(j)];
        h.resize(static_cast<std::size_t>(rows));
        for (int64_t r = 0; r < rows; ++r) h[std::size_t(r)] = static_cast<uint32_t>(r);
      }

  // The groups: a column joins the first group of its period whose rows
  // begin as its own do (one of them may hold fewer); columns without a
  // value join the first group of their period, else the first group.
  struct Group {
    double period = 0;
    std::vector<uint32_t> rows;
    std::vector<int32_t> signals;
  };
  std::vector<Group> groups;
  for (int64_t j = 1; j <= signals; ++j) {
    const std::vector<uint32_t>& h = holds[std::size_t(j)];
    if (h.empty()) continue;
    const double period = periodOf(j);
    Group* joined = nullptr;
    for (Group& g : groups) {
      if (g.period != period) continue;
      const std::size_t n = std::min(g.rows.size(), h.size());
      if (!std::equal(h.begin(), h.begin() + std::ptrdiff_t(n), g.rows.begin())) continue;
      if (h.size() > g.rows.size()) g.rows = h;
      joined = &g;
      break;
    }
    if (!joined) {
      // A file holds at most so many connections: one more group refuses
      // the input.
      if (groups.size() == static_cast<std::size_t>(kMaxConnections))
        return Refuse(file, CsvRefusal::kTooManyClocks, lineOf(4), kMaxConnections + 1);
      groups.push_back(Group{period, h, {}});
      joined = &groups.back();
    }
    joined->signals.push_back(static_cast<int32_t>(j));
  }
  if (groups.empty()) return Lacking(file, CsvLack::kExportRows);
  for (int64_t j = 1; j <= signals; ++j) {
    if (!holds[std::size_t(j)].empty()) continue;
    const double period = periodOf(j);
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.period == period; });
    if (g == groups.end()) g = groups.begin();
    g->signals.push_back(static_cast<int32_t>(j));
    std::sort(g->signals.begin(), g->signals.end());
  }

  StartFile(file, kCsvImportPort, note + "_realtime", groups.front().period, static_cast<int32_t>(signals));
  file.separator = separator;
  file.decimal = decimal;
  {
    std::vector<std::string> names(head6[0].begin() + std::ptrdiff_t(std::min<std::size_t>(1, head6[0].size())),
                                   head6[0].end());
    names.resize(std::size_t(signals));
    NoteChangedNames(decoded, lines[4], separator, lineOf(4), 2, names, file);
  }
  file.connection.Vars = std::move(vars);
  file.texts.resize(static_cast<std::size_t>(signals) + 1);
  for (int64_t j = 1; j <= signals; ++j) {
    const TVar& v = file.connection.Vars[std::size_t(j)];
    const std::size_t n = holds[std::size_t(j)].size();
    if (IsTextVar(v))
      file.texts[std::size_t(j)].reserve(n * static_cast<std::size_t>(v.Len));
    else
      file.values[std::size_t(j)].reserve(n);
  }
  file.times.resize(static_cast<std::size_t>(rows));
  std::vector<std::size_t> next(static_cast<std::size_t>(signals) + 1, 0);
  for (int64_t r = 0; r < rows; ++r) {
    const std::size_t i = rowAt[std::size_t(r)];
    fields.Split(lines[i], separator, true, std::size_t(signals) + 1);
    file.times[std::size_t(r)] = CellTime(fields.Field(1), decimal, separator == ';');
    for (int64_t j = 1; j <= signals; ++j) {
      // Only the cells that hold a sample of the column.
      const std::vector<uint32_t>& h = holds[std::size_t(j)];
      std::size_t& k = next[std::size_t(j)];
      if (k >= h.size() || h[k] != static_cast<uint32_t>(r)) continue;
      ++k;
      const TVar& v = file.connection.Vars[std::size_t(j)];
      const std::string_view cell = fields.Field(std::size_t(j + 1));
      if (IsTextVar(v)) {
        const std::size_t textWidth = static_cast<std::size_t>(v.Len);
        std::string value = ic::CutAnsi(cell, textWidth);
        value.resize(textWidth, ' ');
        file.texts[std::size_t(j)] += value;
      } else if (v.IsBit) {
        file.values[std::size_t(j)].push_back(StrToIntSafe(cell) >= 1 ? 1.0f : 0.0f);
      } else {
        float value = 0;
        if (!ReadValue(cell, grammar, value, file, lineOf(i), j + 1)) return InputCheck::kRefused;
        file.values[std::size_t(j)].push_back(value);
      }
    }
  }

  // Each group's times, and whether its samples lie at even steps of its
  // period from the file's start (the earliest moment of any).
  bool any = false;
  for (const Group& g : groups) {
    CsvImportClock clock;
    clock.periodMs = g.period;
    clock.channels = g.signals;
    clock.times.reserve(g.rows.size());
    for (const uint32_t r : g.rows) {
      const TDateTime t = file.times[r];
      clock.times.push_back(t);
      if (t == t && (!any || t < file.start)) file.start = t;
      any = any || t == t;
    }
    file.clocks.push_back(std::move(clock));
  }
  for (const CsvImportClock& c : file.clocks)
    if (!EvenFrom(c.times, file.start, c.periodMs)) file.ownTimes = true;
  return InputCheck::kOk;
}

namespace {

bool IsCommaFileSeparator(char c, bool semicolons, bool decimalComma) {
  return c == '\t' || c == '\n' || (semicolons && c == ';') || (!decimalComma && c == ',');
}

// A line of a comma file without a value: separators and blanks alone.
bool IsEmptyCommaLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return c == ',' || c == ';' || static_cast<unsigned char>(c) <= 0x20; });
}

// The lines of a text, each with its line break.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  int64_t line = 1;
  for (std::size_t pos = 0; pos < text.size(); ++line) {
    const std::size_t eol = text.find('\n', pos);
    const std::size_t end = eol == std::string_view::npos ? text.size() : eol + 1;
    each(text.substr(pos, end - pos), line);
    pos = end;
  }
}

// Where a comma file leaves its commas undecided.
struct CommaPlace {
  int64_t line = 0, column = 0;
  std::string cell;
};

// How one comma file writes its values. A file of values between
// semicolons, or of one number a line with a decimal comma in one of them
// at least ("1,5" over "2"), writes its decimals with a comma: there the
// comma is no separator. A line that is no one number ("5,6,7,", "1,2,3")
// makes the commas separators. Where every comma stands in a cell that is
// one number as well as values between commas ("1,013", "100,200",
// "1,234,567"), and no cell tells which, the file is undecided: false with
// `undecided` naming its first such cell. Then the values between the
// separators so found give the file's grammar; false, with `evidence`
// naming the value, where they leave it unclear.
bool CommaFileForm(std::string_view text, bool& semicolons, bool& decimalComma, DecimalEvidence& evidence,
                   CommaPlace& undecided) {
  semicolons = text.find(';') != std::string_view::npos;
  decimalComma = false;
  auto trim = [](std::string_view v) {
    while (!v.empty() && static_cast<unsigned char>(v.back()) <= 0x20) v.remove_suffix(1);
    while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
    return v;
  };
  // The cells between semicolons, tabs and line breaks, each a number.
  DecimalEvidence wide(';');
  bool allNumbers = true;
  bool plainDecimalComma = false;
  CommaPlace firstComma;
  ForEachLine(text, [&](std::string_view line, int64_t lineNo) {
    if (IsEmptyCommaLine(line)) return;
    int64_t column = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      const char c = i < line.size() ? line[i] : '\n';
      if (c != '\t' && c != '\n' && c != ';') continue;
      const std::string_view cell = trim(line.substr(start, i - start));
      start = i + 1;
      ++column;
      if (cell.empty()) continue;
      const NumberForm form = ClassifyNumber(cell);
      if (form == NumberForm::kNone) allNumbers = false;
      if (form == NumberForm::kComma) plainDecimalComma = true;
      if (form != NumberForm::kNone && firstComma.line == 0 && cell.find(',') != std::string_view::npos)
        firstComma = {lineNo, column, std::string(cell.substr(0, 40))};
      wide.Add(cell, lineNo, 0);
    }
  });
  if (!semicolons && allNumbers && !plainDecimalComma && firstComma.line > 0) {
    undecided = firstComma;
    return false;
  }
  if (semicolons || (allNumbers && plainDecimalComma)) {
    if (wide.Unclear()) {
      evidence = wide;
      return false;
    }
    decimalComma = wide.Mark() == ',';
  }
  // The values as the import takes them, with their places.
  evidence = DecimalEvidence(decimalComma ? ';' : ',');
  ForEachLine(text, [&](std::string_view line, int64_t lineNo) {
    if (IsEmptyCommaLine(line)) return;
    int64_t column = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (!IsCommaFileSeparator(line[i], semicolons, decimalComma)) continue;
      evidence.Add(trim(line.substr(start, i - start)), lineNo, ++column);
      start = i + 1;
    }
  });
  if (evidence.Unclear() || evidence.GroupsUnclear() || evidence.Ambiguous()) return false;
  return true;
}

}  // namespace

InputCheck BuildCommaFilesImport(std::span<const CommaFileInput> files, const std::string& note, double periodMs,
                                 TDateTime now, CsvImportFile& file, int64_t maxBytes) {
  if (files.size() > static_cast<std::size_t>(kMaxCsvSignals))
    return Refuse(file, CsvRefusal::kTooManySignals, 0, static_cast<int64_t>(files.size()));
  struct Form {
    std::string text;
    bool semicolons = false, decimalComma = false;
    NumberGrammar grammar;
  };
  std::vector<Form> forms(files.size());
  int64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Form& f = forms[i];
    f.text = DecodeImportText(files[i].bytes);
    DecimalEvidence evidence(',');
    CommaPlace undecided;
    if (!CommaFileForm(f.text, f.semicolons, f.decimalComma, evidence, undecided)) {
      if (undecided.line > 0)
        RefuseCell(file, CsvRefusal::kCommaUndecided, undecided.line, undecided.column, undecided.cell);
      else
        RefuseMark(file, evidence);
      file.refusedFile = static_cast<int64_t>(i) + 1;
      return InputCheck::kRefused;
    }
    f.grammar = evidence.Grammar();
    f.grammar.decimal = f.decimalComma ? ',' : '.';
    total += std::count_if(f.text.begin(), f.text.end(),
                           [&](char c) { return IsCommaFileSeparator(c, f.semicolons, f.decimalComma); });
    if (total * 4 > maxBytes) return Refuse(file, CsvRefusal::kTooManySamples, 0, total);
  }
  if (total == 0) return Lacking(file, CsvLack::kCommaValues);
  StartFile(file, kCsvImportPort, note, periodMs, static_cast<int32_t>(files.size()));
  file.start = now;
  std::string value;
  for (std::size_t i = 1; i <= files.size(); ++i) {
    const Form& f = forms[i - 1];
    const std::string name = ic::NameOf(files[i - 1].path);
    file.connection.Vars[i] = RealVar(name.size() >= 4 ? std::string_view(name).substr(0, name.size() - 4)
                                                       : std::string_view());
    const NumberGrammar& grammar = f.grammar;
    file.decimal = grammar.decimal;
    std::vector<float>& samples = file.values[i];
    const int64_t inputFile = static_cast<int64_t>(i);
    bool refused = false;
    // Every separator ends a value; a line without a value is no sample,
    // and the text after the file's last separator is none.
    ForEachLine(f.text, [&](std::string_view line, int64_t lineNo) {
      if (refused || IsEmptyCommaLine(line)) return;
      int64_t column = 0;
      value.clear();
      for (char c : line) {
        if (IsCommaFileSeparator(c, f.semicolons, f.decimalComma)) {
          float v = 0;
          if (!ReadValue(value, grammar, v, file, lineNo, ++column, inputFile)) {
            refused = true;
            return;
          }
          samples.push_back(v);
          value.clear();
        } else {
          value += c == '\r' ? ' ' : c;
        }
      }
    });
    if (refused) {
      file.refusedFile = inputFile;
      return InputCheck::kRefused;
    }
  }
  if (std::all_of(file.values.begin(), file.values.end(), [](const std::vector<float>& v) { return v.empty(); }))
    return Lacking(file, CsvLack::kCommaValues);
  return InputCheck::kOk;
}

InputCheck BuildRowImport(std::string_view bytes, const std::string& note, double periodMs, CsvImportFile& file,
                          int64_t maxBytes) {
  if (bytes.empty()) return Lacking(file, CsvLack::kText);
  const ImportText decoded(bytes);
  const std::string_view text = decoded.text();
  // Signal lines: the records after the header (a quoted field may hold
  // line breaks), the last one kept when the file does not end with a line
  // break (a spreadsheet's save often does not). Excel's "sep=" line names
  // the separator and stands before the header.
  const NamedRecords records = SplitNamedRecords(text);
  const char named = records.named;
  std::vector<std::string_view> lines;
  std::vector<int64_t> lineNumbers;  // the file's line of each signal line
  for (std::size_t i = records.head + 1; i < records.records.size(); ++i) {
    lines.push_back(records.records[i]);
    lineNumbers.push_back(records.LineOf(i));
  }
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back(), lineNumbers.pop_back();
  // Each line names its own fields, as many as its samples: the separator
  // of the three that the first lines hold most of (outside quotes).
  char separator = named;
  if (separator == 0) {
    std::size_t counts[3] = {0, 0, 0};
    constexpr char kSeparators[] = {',', ';', '\t'};
    for (std::size_t i = 0; i < lines.size() && i < kDialectSampleRows; ++i)
      for (int c = 0; c < 3; ++c) counts[c] += CountSeparators(lines[i], kSeparators[c]);
    separator = kSeparators[std::max_element(counts, counts + 3) - counts];
  } else if (!lines.empty() && !SeparatorLineFits(lines[0], named)) {
    return RefuseSeparatorLine(file, records, lineNumbers[0]);
  }
  // Lines whose every field is empty are no signals.
  {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (!IsEmptyRow(lines[i], separator)) lines[kept] = lines[i], lineNumbers[kept++] = lineNumbers[i];
    lines.resize(kept);
    lineNumbers.resize(kept);
  }
  if (lines.size() > static_cast<std::size_t>(kMaxCsvSignals))
    return Refuse(file, CsvRefusal::kTooManySignals, 0, static_cast<int64_t>(lines.size()));
  if (records.unclosedLine > 0) return RefuseQuote(file, records, text, separator);
  // Only separator-terminated fields count, untrimmed: the text after the
  // last separator of a line is none.
  // A line's fields up to its samples: the count in field 13 bounds what
  // is split.
  CsvFields fields;
  auto split = [&](std::string_view line) -> std::size_t {
    auto upTo = [&](std::size_t most) {
      fields.Split(line, separator, false, most + 1);
      return fields.size() > most ? most : fields.size() - 1;
    };
    const std::size_t n = upTo(13);
    if (n < 13) return n;
    const int64_t count = std::clamp<int64_t>(StrToInt64Safe(fields.Field(13)), 0, kMaxRowSamples + 1);
    return count == 0 ? n : upTo(13 + static_cast<std::size_t>(count));
  };
  DecimalEvidence evidence(separator);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t n = split(lines[i]);
    // The period, the count and the samples.
    for (std::size_t k = 12; k <= n; ++k) evidence.Add(fields.Field(k), lineNumbers[i], static_cast<int64_t>(k));
  }
  if (GrammarFails(evidence)) return RefuseMark(file, evidence);
  const NumberGrammar grammar = evidence.Grammar();
  const char decimal = grammar.decimal;
  StartFile(file, kRowImportPort, note, periodMs, static_cast<int32_t>(lines.size()));
  file.separator = separator;
  file.decimal = decimal;
  file.setsSamplePeriod = true;
  int64_t total = 0;
  std::vector<std::pair<int64_t, int64_t>> places;
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    const std::size_t n = split(lines[i - 1]);
    auto field = [&](std::size_t k) { return k <= n ? fields.Field(k) : std::string_view(); };
    TVar& v = file.connection.Vars[i];
    v = RealVar(field(1));
    if (n >= 1 && decoded.Changed(field(1))) file.changedNames.push_back({lineNumbers[i - 1], 1, v.Name.str()});
    if (n >= 1) NoteUntoldName(decoded, field(1), lineNumbers[i - 1], 1, file);
    places.emplace_back(lineNumbers[i - 1], 1);
    v.Note = ic::CutAnsi(field(2), 63);
    v.Unit = ic::CutAnsi(field(3), 12);
    v.CodeA = ic::CutAnsi(field(4), 15);
    v.NameA = ic::CutAnsi(field(5), 50);
    v.CodeB = ic::CutAnsi(field(6), 15);
    v.NameB = ic::CutAnsi(field(7), 50);
    v.CodeC = ic::CutAnsi(field(8), 15);
    v.NameC = ic::CutAnsi(field(9), 80);
    v.id = ic::CutAnsi(field(10), 10);
    if (n >= 11 && !Trim(field(11)).empty())
      file.start = CellTime(field(11), decimal, separator == ';');
    // The period and the count are number cells of the file's grammar too.
    for (std::size_t k : {std::size_t{12}, std::size_t{13}}) {
      double unused = 0;
      if (n >= k && ReadNumberCell(field(k), grammar, unused) == CellRead::kNotNumber)
        return RefuseCell(file, CsvRefusal::kNumberMisfit, lineNumbers[i - 1], static_cast<int64_t>(k), field(k));
    }
    if (n >= 12) {
      const double period = NumberSafe(WithDecimalPoint(field(12), decimal)) * 1000.0;
      // A period of 0 or below is one the readers would divide by.
      if (period > 0 && std::isfinite(period))
        file.connection.TBase = period;
      else
        file.periodIgnored = true;
    }
    if (n < 13) continue;
    const int64_t count = std::max<int64_t>(0, StrToInt64Safe(field(13)));
    // The count is checked before it is scaled: a huge one would overflow.
    if (count > kMaxRowSamples)
      return Refuse(file, CsvRefusal::kSampleCount, lineNumbers[i - 1], count);
    total += count * 4;
    if (total > maxBytes) return Refuse(file, CsvRefusal::kTooManySamples, 0, total / 4);
    const int32_t stored = static_cast<int32_t>(count);
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + kRowCountOffset, &stored, sizeof stored);
    std::vector<float>& samples = file.values[i];
    samples.assign(static_cast<std::size_t>(count), 0.0f);
    std::size_t written = 0;
    for (; written < samples.size() && 14 + written <= n; ++written)
      if (!ReadValue(fields.Field(14 + written), grammar, samples[written], file, lineNumbers[i - 1],
                     static_cast<int64_t>(14 + written)))
        return InputCheck::kRefused;
    // The samples the line's count asks for and its fields leave out are
    // empty; the values it writes beyond its count are left out.
    if (written < samples.size())
      NoteEmpty(file, lineNumbers[i - 1], static_cast<int64_t>(14 + written), 0,
                static_cast<int64_t>(samples.size() - written));
    if (n == 13 + samples.size() && fields.size() > n && EndsBeforeSeparator(lines[i - 1], fields[n], separator)) {
      const int64_t beyond = static_cast<int64_t>(CountSeparators(lines[i - 1], separator)) - 13 - count;
      CellCount& extra = file.valuesBeyondCount;
      if (beyond > 0) {
        if (extra.count == 0) {
          extra.line = lineNumbers[i - 1];
          extra.column = 14 + count;
          extra.text = std::to_string(count);
        }
        extra.count += beyond;
      }
    }
  }
  if (total == 0) return Lacking(file, CsvLack::kRowSamples);
  NoteSharedNames(file, places);
  return InputCheck::kOk;
}

// ---- Names ----

std::string CsvTargetName(const std::string& input, const char* suffix) {
  return (input.size() >= 4 ? input.substr(0, input.size() - 4) : std::string()) + suffix;
}

std::string CommaFilesTarget(const std::string& firstPath) {
  std::string folder = ic::FolderOf(firstPath);
  if (folder.size() <= 2) {
    folder.erase(std::remove(folder.begin(), folder.end(), ':'), folder.end());
    // A bare drive or the root: the name would land in the current directory.
    if (folder.find_first_of("/\\") == std::string::npos) return std::string();
  }
  std::string lower = folder.size() >= 4 ? folder.substr(folder.size() - 4) : std::string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == ".dat" ? folder : folder + ".dat";
}

std::string RowImportTarget(const std::string& input) {
  const std::string name = ic::NameOf(input);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? input + ".dat" : input.substr(0, input.size() - (name.size() - dot)) + ".dat";
}

// ---- Writing ----

bool WriteCsvImportFile(const CsvImportFile& file, const std::string& target, std::string& error) {
  error.clear();
  const TConnection& c = file.connection;
  JobProgress progress(ic::NameOf(target), c.CH);
  DataFile86Writer writer;
  auto fail = [&]() {
    error = writer.ErrorText().empty() ? std::string("write failed") : writer.ErrorText();
    writer.Abort();
    return false;
  };
  if (!writer.Open(target)) return fail();
  if (!file.clocks.empty()) {
    // The re-import: one connection per group of signals, written as the
    // exports write their clocks, each with its time array.
    std::vector<ClockConnection> connections;
    connections.reserve(file.clocks.size());
    for (std::size_t g = 0; g < file.clocks.size(); ++g) {
      const CsvImportClock& clock = file.clocks[g];
      ClockConnection out;
      out.port = c.Port + static_cast<int32_t>(g);
      out.note = c.Note.str();
      out.periodMs = clock.periodMs;
      out.times = clock.times;
      for (const int32_t n : clock.channels) {
        if (n < 1 || n > c.CH || static_cast<std::size_t>(n) >= c.Vars.size()) continue;
        const TVar& v = c.Vars[std::size_t(n)];
        ClockChannel ch;
        ch.var = v;
        if (IsTextVar(v)) {
          const std::string& t = file.texts[std::size_t(n)];
          ch.bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size());
          ch.samples = v.Len > 0 ? static_cast<int64_t>(t.size()) / v.Len : 0;
        } else {
          const std::vector<float>& values = file.values[std::size_t(n)];
          ch.bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(values.data()), values.size() * 4);
          ch.samples = static_cast<int64_t>(values.size());
          if (!v.IsBit) {
            ch.min = 3.4e38f;
            ch.max = -3.4e38f;
            for (const float x : values) {
              ch.min = std::min(ch.min, x);
              ch.max = std::max(ch.max, x);
            }
          }
        }
        out.channels.push_back(ch);
      }
      connections.push_back(std::move(out));
    }
    int64_t done = 0;
    bool stopped = false;
    if (!WriteClockedFile(writer, connections, [&] { return progress.Step(++done); }, stopped, true)) {
      if (stopped) return false;
      return fail();
    }
    return true;
  }
  if (!writer.WriteHeader(file.start, 1, c.TBase)) return fail();
  if (!writer.WriteConnection(c, std::span<const TVar>(c.Vars).subspan(1))) return fail();
  for (int n = 1; n <= c.CH; ++n) {
    const TVar& v = c.Vars[std::size_t(n)];
    bool ok;
    if (IsTextVar(v)) {
      const std::string& t = file.texts[std::size_t(n)];
      const int64_t count = v.Len > 0 ? static_cast<int64_t>(t.size()) / v.Len : 0;
      ok = writer.WriteChannel(c.Port, kTextTypeCode, static_cast<uint16_t>(n),
                               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size()), 0, 0,
                               count);
    } else {
      const std::vector<float>& s = file.values[std::size_t(n)];
      float min = 3.4e38f, max = -3.4e38f;
      if (v.IsBit) {
        min = max = 0;
      } else {
        for (float x : s) {
          min = std::min(min, x);
          max = std::max(max, x);
        }
      }
      ok = writer.WriteChannel(c.Port, v.TypeCode, static_cast<uint16_t>(n),
                               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size() * 4),
                               min, max, static_cast<int64_t>(s.size()));
    }
    if (!ok) return fail();
    if (!progress.Step(n)) {
      writer.Abort();
      return false;
    }
  }
  if (!file.times.empty() && !writer.WriteTimeArray(0, file.times)) return fail();
  if (!writer.Commit()) return fail();
  return true;
}

// ---- Commands ----

namespace {

enum class Layout { kColumn, kRealtime, kReimport, kCommaFiles, kRow };

std::string DialogTitle(Layout layout) {
  const TLangStr& rule = SystemRuleLangStr();
  switch (layout) {
    case Layout::kColumn: return rule.Label[kLabelOpenCsv];
    case Layout::kRealtime: return rule.Label[kLabelOpenRealtime];
    case Layout::kReimport: return rule.Control[kControlOpenExport];
    case Layout::kCommaFiles: return rule.Help[kHelpOpenCommaFiles];
    case Layout::kRow: return rule.Label[kLabelOpenRowCsv];
  }
  return std::string();
}

// The input file name without folder and without its last 4 characters.
std::string BaseNote(const std::string& input) {
  const std::string name = ic::NameOf(input);
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
}

std::string RowNote(const std::string& input) {
  const std::string name = ic::NameOf(input);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string StampText(TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return Format("%.6f", t);
  return Format("%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec);
}

// A signed span of milliseconds as [-+][d ]hh:mm:ss.zzz.
std::string SpanText(double ms) {
  const char sign = ms < 0 ? '-' : '+';
  int64_t rest = std::llround(std::fabs(ms));
  const int64_t days = rest / 86400000;
  rest %= 86400000;
  std::string out(1, sign);
  if (days > 0) out += std::to_string(days) + "d ";
  return out + Format("%02d:%02d:%02d.%03d", rest / 3600000, rest / 60000 % 60, rest / 1000 % 60, rest % 1000);
}

// Why the input is refused, with its place: the file (the comma files: the
// one concerned), then the reason with the line and the numbers.
void RefuseInput(WindowHandle owner, const std::vector<std::string>& inputs, const CsvImportFile& file) {
  const TLangStr& rule = SystemRuleLangStr();
  const auto& label = rule.Label;
  const int64_t megabytes = kMaxCsvImportBytes >> 20;
  std::string why;
  switch (file.refusal) {
    case CsvRefusal::kNone: why = rule.Message[kMessageDataFileError]; break;
    case CsvRefusal::kTooLarge: why = Format(label[kLabelFileTooLarge], megabytes); break;
    case CsvRefusal::kTooManyColumns:
      why = Format(label[kLabelTooManyColumns], file.refusedLine, file.refusedCount, kMaxCsvSignals);
      break;
    case CsvRefusal::kTooManySignals:
      why = Format(label[kLabelTooManySignals], file.refusedCount, kMaxCsvSignals);
      break;
    case CsvRefusal::kTooManySamples:
      why = Format(label[kLabelTooManySamples], file.refusedCount, megabytes);
      break;
    case CsvRefusal::kSampleCount:
      why = Format(label[kLabelSampleCount], file.refusedLine, file.refusedCount, kMaxRowSamples);
      break;
    case CsvRefusal::kSeparatorUnclear: why = Format(label[kLabelSeparatorUnclear], file.refusedLine); break;
    case CsvRefusal::kDecimalMarkUnclear:
      why = Format(label[kLabelDecimalMarkUnclear], file.refusedLine, file.refusedText);
      break;
    case CsvRefusal::kNumberMisfit:
      why = Format(label[kLabelNumberMisfit], file.refusedLine, file.refusedColumn, file.refusedText,
                   std::string(1, file.decimal));
      break;
    case CsvRefusal::kNumberAmbiguous:
      why = Format(label[kLabelNumberAmbiguous], file.refusedLine, file.refusedColumn, file.refusedText);
      break;
    case CsvRefusal::kTimeUnreadable:
      why = Format(label[kLabelTimeUnreadable], file.refusedLine, file.refusedColumn, file.refusedText);
      break;
    case CsvRefusal::kGroupsUnclear:
      why = Format(label[kLabelGroupsUnclear], file.refusedLine, file.refusedColumn, file.refusedText);
      break;
    case CsvRefusal::kQuoteUnclosed:
      why = Format(label[kLabelQuoteUnclosed], file.refusedLine, file.refusedColumn);
      break;
    case CsvRefusal::kLinesBeforeHeader:
      why = Format(label[kLabelLinesBeforeHeader], file.refusedLine, file.refusedText, file.refusedCount);
      break;
    case CsvRefusal::kRowTooWide:
      why = Format(label[kLabelRowTooWide], file.refusedLine, file.refusedCount, file.refusedLimit,
                   file.refusedHeaderLine);
      break;
    case CsvRefusal::kSeparatorLineMisfit:
      why = Format(label[kLabelSeparatorLineMisfit], file.refusedLine, file.refusedText, file.refusedHeaderLine);
      break;
    case CsvRefusal::kCommaUndecided:
      why = Format(label[kLabelCommaUndecided], file.refusedLine, file.refusedColumn, file.refusedText);
      break;
    case CsvRefusal::kTooManyClocks:
      why = Format(label[kLabelTooManyClocks], file.refusedLine, kMaxConnections);
      break;
  }
  const std::size_t which =
      file.refusedFile >= 1 && static_cast<std::size_t>(file.refusedFile) <= inputs.size()
          ? static_cast<std::size_t>(file.refusedFile - 1)
          : 0;
  const std::string name = inputs.empty() ? std::string() : inputs[which];
  ic::ShowInfo(owner, name + "\r\r" + why);
  WriteLog(true, "ZymClient.csv", 1, name + ": " + why);
}

// A code page as the user knows it.
std::string CodePageName(const std::string& codePage) {
  if (codePage.empty()) return "GBK";
  if (codePage == "CP950") return "Big5";
  if (codePage.rfind("WINDOWS-", 0) == 0) return "Windows-" + codePage.substr(8);
  return codePage;
}

// A stored 32-bit value with the digits it holds: a whole number in full,
// else nine significant digits.
std::string StoredText(float v) {
  const double d = static_cast<double>(v);
  if (!std::isfinite(d)) return Format("%f", d);
  char buffer[64];
  const bool whole = d == std::trunc(d) && std::fabs(d) < 1e16;
  const auto [end, ec] = whole ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, 0)
                               : std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 9);
  return ec == std::errc() ? std::string(buffer, end) : Format("%e", d);
}

// The line of a realtime input whose time could not be read, and its text.
std::string UnreadableLineText(const CsvImportFile& file) {
  return SystemRuleLangStr().Label[kLabelUnreadableTimeLine] + std::to_string(file.unreadableLine) + "\r" +
         file.unreadableText;
}

// An input that would give no samples: the file (every chosen file of the
// comma files) and what it lacks.
void ReportShortInput(WindowHandle owner, const std::vector<std::string>& inputs, const CsvImportFile& file) {
  int what = kLabelFileEmpty;
  switch (file.lack) {
    case CsvLack::kText: what = kLabelFileEmpty; break;
    case CsvLack::kRealtimeRows: what = kLabelRealtimeRowsMissing; break;
    case CsvLack::kExportHeader: what = kLabelExportHeaderMissing; break;
    case CsvLack::kColumnRows: what = kLabelColumnRowsMissing; break;
    case CsvLack::kExportSignals: what = kLabelExportSignalsMissing; break;
    case CsvLack::kExportRows: what = kLabelExportRowsMissing; break;
    case CsvLack::kCommaValues: what = kLabelCommaValuesMissing; break;
    case CsvLack::kRowSamples: what = kLabelRowSamplesMissing; break;
  }
  constexpr std::size_t kNamesShown = 10;
  std::string names;
  for (std::size_t i = 0; i < inputs.size() && i < kNamesShown; ++i) names += (i ? "\r" : "") + inputs[i];
  if (inputs.size() > kNamesShown) names += "\r...";
  std::string text = names + "\r\r";
  if (file.unreadableLine > 0) text += UnreadableLineText(file) + "\r";
  ic::ShowInfo(owner, text + SystemRuleLangStr().Label[what]);
}

// The whole input; false after the refusal box when it is larger than the
// bound. A file that cannot be read gives the empty text.
bool ReadInput(WindowHandle owner, const std::string& input, std::string& bytes) {
  struct stat st;
  if (::stat(input.c_str(), &st) == 0 && st.st_size > kMaxCsvImportBytes) {
    CsvImportFile refused;
    refused.refusal = CsvRefusal::kTooLarge;
    RefuseInput(owner, {input}, refused);
    return false;
  }
  if (!ic::ReadWholeFile(input, bytes, static_cast<uint64_t>(kMaxCsvImportBytes))) bytes.clear();
  return true;
}

// What the user learns of an import that went through: a row whose time
// cannot be read ended the rows taken, rows part from their laid-out times,
// rows beyond the cap were left out. One box for all of them; empty when
// there is nothing to tell.
std::string ImportNotices(const CsvImportFile& file, const std::vector<std::string>& inputs) {
  const auto& label = SystemRuleLangStr().Label;
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : "\r\r") + part; };
  if (file.unreadableLine > 0) add(UnreadableLineText(file) + "\r" + label[kLabelRowsBeforeTaken]);
  if (file.partLine > 0)
    add(Format(label[kLabelRowsPart], file.partLine, StampText(file.partOwn), Format("%.3f", file.connection.TBase),
               StampText(file.partLaid), SpanText((file.partOwn - file.partLaid) * kMsPerDay)));
  if (file.droppedRows > 0) add(Format(label[kLabelRowsBeyondCap], file.droppedRows, kMaxRealtimeRows));
  if (!file.changedNames.empty()) {
    std::string names = label[kLabelNamesChanged];
    for (const ChangedName& n : file.changedNames) names += "\r" + Format(label[kLabelNamePlace], n.line, n.column, n.name);
    add(names);
  }
  // Names that fall together: the signals can be told apart by their place only.
  if (!file.sharedNames.empty()) {
    std::string shared = label[kLabelNamesShared];
    for (const SharedName& n : file.sharedNames)
      for (const auto& [line, column] : n.places) shared += "\r" + Format(label[kLabelNamePlace], line, column, n.name);
    add(shared);
  }
  if (!file.untoldNames.empty()) {
    std::string untold = Format(label[kLabelNamesUntold], CodePageName(file.codePage));
    for (const ChangedName& n : file.untoldNames) untold += "\r" + Format(label[kLabelNamePlace], n.line, n.column, n.name);
    add(untold);
  }
  // Where in several chosen files the first cell stands.
  auto inFile = [&](const CellCount& c) {
    return c.file >= 1 && static_cast<std::size_t>(c.file) <= inputs.size() && inputs.size() > 1
               ? inputs[static_cast<std::size_t>(c.file - 1)] + ": "
               : std::string();
  };
  if (file.emptyCells.count > 0)
    add(inFile(file.emptyCells) +
        Format(label[kLabelEmptyCells], file.emptyCells.count, file.emptyCells.line, file.emptyCells.column));
  if (file.roundedValues.count > 0)
    add(inFile(file.roundedValues) + Format(label[kLabelRoundedValues], file.roundedValues.count,
                                            file.roundedValues.line, file.roundedValues.column,
                                            file.roundedValues.text, StoredText(file.roundedValues.stored)));
  if (file.valuesBeyondCount.count > 0)
    add(Format(label[kLabelValuesBeyondCount], file.valuesBeyondCount.count, file.valuesBeyondCount.line,
               file.valuesBeyondCount.text));
  return text;
}

// Step 10 and the common end: the realtime-clock mode off (the realtime
// import only after writing), no connection configured after the realtime
// import and the re-import, the file opened, the pick cleared. A re-import
// whose samples only its time arrays place (`ownTimes`; the file as it is
// after "No": read from it) opens on the realtime clock instead: at even
// steps from its start they would stand at times they were not taken at.
void OpenTarget(WindowHandle owner, Layout layout, const std::string& target, bool written, bool ownTimes = false) {
  if (layout == Layout::kReimport)
    ic::SwitchRealtimeClock(written ? ownTimes : FileSamplesOffEvenClocks(target));
  else if (layout != Layout::kRealtime || written)
    ic::SwitchRealtimeClockOff();
  if (layout == Layout::kRealtime || layout == Layout::kReimport) ic::ClearConnectionCount();
  ic::OpenImportedDataFile(owner, target);
  ic::ClearPickedCurve();
}

void RunImport(WindowHandle owner, Layout layout) EXCLUDES(WorkspaceMutex) {
  // 1-3: the dialog, the input, the target.
  FileDialogRequest request;
  request.owner = owner;
  request.title = DialogTitle(layout);
  request.filter = layout == Layout::kCommaFiles ? "(*.txt)|*.txt" : "(*.csv)|*.csv";
  request.fileName = "Untitled";
  request.multiple = layout == Layout::kCommaFiles;
  std::vector<std::string> inputs;
  std::string target;
  if (layout == Layout::kCommaFiles) {
    inputs = AskFiles(request).paths;
    if (inputs.empty()) return;
    target = CommaFilesTarget(inputs[0]);
    if (target.empty()) {
      ic::ShowCannotCreate(owner, ic::FolderOf(inputs[0]) + ".dat");
      return;
    }
  } else {
    const std::string chosen = AskFileName(request);
    if (chosen.empty() || !ic::FileExists(chosen)) return;
    inputs.push_back(chosen);
    target = layout == Layout::kRow ? RowImportTarget(chosen)
                                    : CsvTargetName(chosen, layout == Layout::kColumn ? ".dat" : "_realtime.dat");
  }
  const std::string& input = inputs[0];

  // 4: the overwrite question; "No" opens the file as it is.
  if (ic::FileExists(target)) {
    const TLangStr& rule = SystemRuleLangStr();
    if (!ic::AskYesNo(MessageBoxRequest{owner, rule.Message[0], target + "\r\n\r\n" + rule.Label[kLabelOverwrite],
                                        MessageIcon::Question})) {
      OpenTarget(owner, layout, target, false);
      return;
    }
  }
  // 6: the busy test, then the input read and checked. Nothing is written
  // yet, so every stop leaves the target as it was.
  if (layout != Layout::kRealtime && CurvesBusy.load() != 0) return;
  double period;
  {
    MutexLock lock(WorkspaceMutex);
    period = CsvTimeBase;
  }
  CsvImportFile file;
  InputCheck check = InputCheck::kShort;
  try {
    std::string bytes;
    switch (layout) {
      case Layout::kColumn:
        if (!ReadInput(owner, input, bytes)) return;
        check = BuildColumnImport(bytes, BaseNote(input), period, ic::ImportNow(), file);
        break;
      case Layout::kRealtime:
        if (!ReadInput(owner, input, bytes)) return;
        check = BuildRealtimeImport(bytes, BaseNote(input), period, file);
        break;
      case Layout::kReimport:
        if (!ReadInput(owner, input, bytes)) return;
        check = BuildExportReimport(bytes, BaseNote(input), ic::ImportNow(), file);
        break;
      case Layout::kCommaFiles: {
        std::vector<CommaFileInput> files(inputs.size());
        int64_t total = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          files[i].path = inputs[i];
          struct stat st;
          if (::stat(inputs[i].c_str(), &st) == 0) total += st.st_size;
          if (total > kMaxCsvImportBytes) {
            CsvImportFile refused;
            refused.refusal = CsvRefusal::kTooLarge;
            refused.refusedFile = static_cast<int64_t>(i) + 1;
            RefuseInput(owner, inputs, refused);
            return;
          }
          if (!ic::ReadWholeFile(inputs[i], files[i].bytes, static_cast<uint64_t>(kMaxCsvImportBytes)))
            files[i].bytes.clear();
        }
        check = BuildCommaFilesImport(files, target, period, ic::ImportNow(), file);
        break;
      }
      case Layout::kRow:
        if (!ReadInput(owner, input, bytes)) return;
        check = BuildRowImport(bytes, RowNote(input), period, file);
        break;
    }
  } catch (const std::bad_alloc&) {
    check = InputCheck::kRefused;
  }
  if (check == InputCheck::kRefused) RefuseInput(owner, inputs, file);
  if (check == InputCheck::kShort) ReportShortInput(owner, inputs, file);
  if (check != InputCheck::kOk) return;
  // What the user must know of the rows taken, before the file opens.
  if (const std::string notices = ImportNotices(file, inputs); !notices.empty())
    ic::ShowInfo(owner, input + "\r\r" + notices);

  // 7-9: the settings, then the file.
  BusyCursor busy;
  if (file.unreadableLine > 0)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": line " + std::to_string(file.unreadableLine) + " holds no readable time; " +
                 std::to_string(file.unreadableLine - 2) + " rows taken");
  if (file.periodNotKept)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": the mean row interval of " + Format("%.3f", file.connection.TBase) +
                 " ms is not kept as the sample period; it stays " + Format("%.3f", period) + " ms");
  if (file.timesDoNotRise)
    WriteLog(true, "ZymClient.csv", 1, input + ": the row times do not rise; the sample period stays " +
                                           Format("%.3f", period) + " ms");
  if (file.periodIgnored)
    WriteLog(true, "ZymClient.csv", 1, input + ": a period of 0 or below was ignored");
  if (file.droppedRows > 0)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": " + std::to_string(file.droppedRows) + " rows beyond " + std::to_string(kMaxRealtimeRows) +
                 " dropped");
  if (file.partLine > 0)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": line " + std::to_string(file.partLine) + " holds " + StampText(file.partOwn) +
                 ", laid out at " + StampText(file.partLaid) + " by the period of " +
                 Format("%.3f", file.connection.TBase) + " ms");
  for (const SharedName& n : file.sharedNames)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": " + std::to_string(n.places.size()) + " signals now carry the name " + n.name);
  if (!file.untoldNames.empty())
    WriteLog(true, "ZymClient.csv", 1,
             input + ": the code page of " + std::to_string(file.untoldNames.size()) +
                 " names could not be told; read as " + CodePageName(file.codePage));
  auto place = [&](const CellCount& c) {
    return (c.file >= 1 && static_cast<std::size_t>(c.file) <= inputs.size() ? inputs[std::size_t(c.file - 1)] + " "
                                                                               : std::string()) +
           "line " + std::to_string(c.line) + ", column " + std::to_string(c.column);
  };
  if (file.emptyCells.count > 0)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": " + std::to_string(file.emptyCells.count) + " empty cells stored as 0, the first at " +
                 place(file.emptyCells));
  if (file.roundedValues.count > 0)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": " + std::to_string(file.roundedValues.count) +
                 " values stored beyond the rounding of their digits, the first at " + place(file.roundedValues) +
                 ": " + file.roundedValues.text + " as " + StoredText(file.roundedValues.stored));
  if (file.valuesBeyondCount.count > 0)
    WriteLog(true, "ZymClient.csv", 1,
             input + ": " + std::to_string(file.valuesBeyondCount.count) +
                 " values beyond the sample counts left out, the first line " +
                 std::to_string(file.valuesBeyondCount.line));
  if (layout != Layout::kRealtime) ic::ClearRecorderNaming();
  if (layout == Layout::kReimport) ServerSettings.Suffix = file.connection.Note.str();
  std::string error;
  if (!WriteCsvImportFile(file, target, error)) {
    if (!error.empty()) ic::ShowCannotCreate(owner, target);
    return;
  }
  // Only a written file hands its period on to the next import.
  if (file.setsSamplePeriod && !file.periodNotKept) {
    MutexLock lock(WorkspaceMutex);
    CsvTimeBase = file.connection.TBase;
  }
  const bool ownTimes = file.ownTimes;
  file = CsvImportFile{};
  // 10-11.
  OpenTarget(owner, layout, target, true, ownTimes);
}

}  // namespace

void OpenExcelcsvfile1Click(WindowHandle owner) { RunImport(owner, Layout::kColumn); }
void OpenExcelcsvfilewithrealtime1Click(WindowHandle owner) { RunImport(owner, Layout::kRealtime); }
void OpenExcelcsvfileofexportedbyZym1Click(WindowHandle owner) { RunImport(owner, Layout::kReimport); }
void Opencommaseparateddatafiles1Click(WindowHandle owner) { RunImport(owner, Layout::kCommaFiles); }
void OpenExcelrowcsv1Click(WindowHandle owner) { RunImport(owner, Layout::kRow); }

}  // namespace zym

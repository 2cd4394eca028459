// The csv and text imports of the File menu: five text layouts that become
// a version-86 data file beside their input and open at once.
//
//   column     one "*.csv", names in line 1, one sample row per line;
//   realtime   one "*.csv", a time column and value columns, rows laid out
//              at equal steps of the row interval with a time array;
//   re-import  a csv written by the curve export, with its header lines,
//              quoted fields, text and bit columns: each curve at its own
//              rows' times, one connection per set of moments, with time
//              arrays;
//   comma      several "*.txt", one signal per file, values between commas;
//   row        one "*.csv", one signal per line with its own header fields.
//
// The builders take the input's bytes from memory, read them through the one
// text reader of the imports (import_text.h: the encoding, quoted fields, a
// spreadsheet's ";" with decimal commas) and check every count before they
// allocate; the commands read the files, ask, write through a temporary and
// open. A stop or a cancelled job leaves an existing target as it was.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "client/imports/fermentation.h"  // InputCheck
#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/records.h"
#include "common/types.h"

namespace zym {

// Rows of the realtime import beyond this count are dropped.
constexpr int64_t kMaxRealtimeRows = 1080000;
// The readers' bound on the signals of one connection.
constexpr int32_t kMaxCsvSignals = 30000;
// The largest sample count a row-import line may ask for.
constexpr int64_t kMaxRowSamples = int64_t{1} << 28;
// All samples of one import together: at most this many bytes (and no input
// file above it is read).
constexpr int64_t kMaxCsvImportBytes = int64_t{1} << 30;

constexpr int32_t kCsvImportPort = 1000;
constexpr int32_t kRowImportPort = 2000;
// Width of a text value in a re-imported file.
constexpr int kMaxReimportTextWidth = 48;

// What an input too short or empty to import lacks (with InputCheck::kShort).
enum class CsvLack {
  kText,            // no line at all
  kRealtimeRows,    // a header and two rows with readable times
  kExportHeader,    // the 11 header lines of a curve export
  kColumnRows,      // rows of values under the names
  kExportSignals,   // a signal named in line 5
  kExportRows,      // rows after the header lines
  kCommaValues,     // a value ended by a comma, tab or line feed
  kRowSamples,      // a signal line with a sample count above 0
};

// Why an input is refused (with InputCheck::kRefused); the message names it
// with the line and the count kept beside it.
enum class CsvRefusal {
  kNone,
  kTooLarge,            // the file is larger than kMaxCsvImportBytes
  kTooManyColumns,      // the line holds `count` columns, more signals than kMaxCsvSignals
  kTooManySignals,      // `count` signal lines or chosen files, more than kMaxCsvSignals
  kTooManySamples,      // `count` values: more than the samples' bound
  kSampleCount,         // the line asks for `count` samples, more than kMaxRowSamples
  kSeparatorUnclear,    // "," and ";" split the file's first lines equally well
  kDecimalMarkUnclear,  // the line's `text` writes its decimals with the other mark
  kNumberMisfit,        // the cell `text` at line and column is no number in the file's grammar
  kNumberAmbiguous,     // the cell `text` may be a decimal or a group, and no cell tells which
  kTimeUnreadable,      // the time column's cell `text` at line and column cannot be read
  kGroupsUnclear,       // the cell `text` groups its thousands otherwise than a cell before it
  kQuoteUnclosed,       // the quote at line and column is never closed
  kLinesBeforeHeader,   // line `line` (`text`) stands before the header, which is line `count`
  kRowTooWide,          // line `line` holds `count` fields, more than the `limit` of its header (line `headerLine`)
  kSeparatorLineMisfit, // the "sep=" line `line` (`text`) names a separator that does not split the header (line `headerLine`)
  kCommaUndecided,      // the cell `text` at line and column may be one number or several values between commas
  kTooManyClocks,       // the columns of a curve export hold values at more sets of moments (`count` found) than a file's connections
};

// A name whose letters the interface code page cannot hold, stored in their
// near spelling: where it stood and what it became.
struct ChangedName {
  int64_t line = 0;
  int64_t column = 0;
  std::string name;
};

// The first of several cells, and how many there are.
struct CellCount {
  int64_t count = 0;
  int64_t line = 0;
  int64_t column = 0;
  int64_t file = 0;  // the comma files: the file from 1
  std::string text;
  float stored = 0;
};

// Signals whose names fall together once stored in their near spelling
// ("Öl 1" and "Oel 1" both "Oel 1"): the name and the place of each.
struct SharedName {
  std::string name;
  std::vector<std::pair<int64_t, int64_t>> places;  // line, column
};

// The samples of a re-imported curve export that stand at the same moments:
// its signals (`channels`, from 1, in column order; a signal may hold fewer
// samples, at the first of the times) and their times. (Not `signals`: a
// word Qt takes for itself.)
struct CsvImportClock {
  double periodMs = 0;
  std::vector<TDateTime> times;
  std::vector<int32_t> channels;
};

// What a checked input makes: one connection (signals in Vars 1..CH) with
// its samples.
struct CsvImportFile {
  TDateTime start = 0;
  TConnection connection;
  // [signal] from 1: the samples of a numeric signal ...
  std::vector<std::vector<float>> values;
  // ... or the fixed-width values of a text signal, back to back.
  std::vector<std::string> texts;
  // One time per sample; empty for the layouts without a time array. The
  // re-import: the time of every row.
  std::vector<TDateTime> times;
  // The re-import: the signals grouped by the moments they hold values at,
  // each group written as a connection of its own (ports from the
  // connection's on, its note and kind); `ownTimes` when the samples of a
  // group do not lie at even steps of its period from the file's start, so
  // that only the file's time arrays place them.
  std::vector<CsvImportClock> clocks;
  bool ownTimes = false;
  // The realtime and row imports give CsvSamplePeriod a new value.
  bool setsSamplePeriod = false;
  // Realtime: row times that do not rise give no period (the period given to
  // the builder is kept); rows past kMaxRealtimeRows are dropped.
  bool timesDoNotRise = false;
  int64_t droppedRows = 0;
  // Row import: a period field of 0 or below was ignored.
  bool periodIgnored = false;
  // Realtime: the first row whose time could not be read (its line, the
  // header being line 1, and its text); only the rows before it were taken.
  int64_t unreadableLine = 0;
  std::string unreadableText;
  // Realtime: a row interval no process samples at (below 0.01 ms or
  // above a day); the file keeps it, CsvSamplePeriod does not.
  bool periodNotKept = false;
  // Realtime: the first row whose own time parts from its laid-out time by
  // more than a period (and the times' resolution): its line, its own time
  // and the laid-out one. 0 when every row stays with its place.
  int64_t partLine = 0;
  TDateTime partOwn = 0, partLaid = 0;
  // The separator and decimal mark the input was read with.
  char separator = ',';
  char decimal = '.';
  // Realtime: the date and the time of day stand in the first two columns.
  bool dateAndTime = false;
  // Names stored in their near spelling, to be told.
  std::vector<ChangedName> changedNames;
  // Names that two signals or more now carry, one of them changed.
  std::vector<SharedName> sharedNames;
  // Names read in an 8-bit code page that could not be told for certain
  // (`codePage` names the one they were read in: "" the interface code
  // page), to be told with their places.
  std::vector<ChangedName> untoldNames;
  std::string codePage;
  // Empty cells (and cells a row leaves out), stored as 0: how many, the
  // first. Values a 32-bit float holds farther from the file's than the
  // rounding of their digits: how many, the first with its cell and the
  // value stored. Row import: values a line writes beyond its count, which
  // are left out: how many, the first line with them (its count in `text`).
  CellCount emptyCells;
  CellCount roundedValues;
  CellCount valuesBeyondCount;
  // With InputCheck::kShort: what is missing.
  CsvLack lack = CsvLack::kText;
  // With InputCheck::kRefused: why, where (a line from 1, 0 for none; the
  // comma files: the file from 1 in `refusedFile`) and the numbers.
  CsvRefusal refusal = CsvRefusal::kNone;
  int64_t refusedLine = 0;
  int64_t refusedColumn = 0;
  int64_t refusedFile = 0;
  int64_t refusedCount = 0;
  int64_t refusedLimit = 0;
  int64_t refusedHeaderLine = 0;
  std::string refusedText;
};

// `bytes` the input as read, split into lines; `note` the connection's note;
// `periodMs` the current CsvSamplePeriod. kShort, with `lack` set, for the
// inputs that would give a file without samples (no line, names without
// rows, fewer than two rows with readable times in the realtime import, 10
// lines or fewer or no signal or row in the re-import, no value in the comma
// files, no sample count in the row import); kRefused, with `refusal` set,
// for counts above the bounds, for a separator or decimal mark that the
// input leaves unclear, for a value cell that is no number in the file's
// grammar (import_text.h: decided once from all the cells, then applied to
// each; digits behind a character it does not know make none), for a row
// that holds something beyond its header's fields, for a "sep=" line whose
// separator does not split the header, or for a time the realtime import
// cannot read. Rows whose every cell is empty are no rows; an empty cell is
// 0, and the file tells it (`emptyCells`) as it tells values a 32-bit float
// holds farther from the cell than its digits round (`roundedValues`) and
// names whose code page could not be told (`untoldNames`).
InputCheck BuildColumnImport(std::string_view bytes, const std::string& note, double periodMs, TDateTime now,
                             CsvImportFile& file, int64_t maxBytes = kMaxCsvImportBytes);
// The rows are taken up to the first one whose time cannot be read, and laid
// out at equal steps of their period from the first row's time. A date in
// the first column and the time of day in the second are one time.
InputCheck BuildRealtimeImport(std::string_view bytes, const std::string& note, double periodMs,
                               CsvImportFile& file, int64_t maxBytes = kMaxCsvImportBytes);
// A curve export holds each curve at its own times: a cell the export left
// empty is no sample of its curve at that row's moment (an empty text is
// written ""). Only a file in which every column holds its cells from the
// first row on without a gap, and no text is written "", is the layout of
// one clock, where a text column's empty cells are empty texts.
InputCheck BuildExportReimport(std::string_view bytes, const std::string& note, TDateTime now,
                               CsvImportFile& file, int64_t maxBytes = kMaxCsvImportBytes);
// One comma file: its path (names the signal) and its bytes as read (empty
// when it cannot be read).
struct CommaFileInput {
  std::string path;
  std::string bytes;
};
InputCheck BuildCommaFilesImport(std::span<const CommaFileInput> files, const std::string& note,
                                 double periodMs, TDateTime now, CsvImportFile& file,
                                 int64_t maxBytes = kMaxCsvImportBytes);
InputCheck BuildRowImport(std::string_view bytes, const std::string& note, double periodMs, CsvImportFile& file,
                          int64_t maxBytes = kMaxCsvImportBytes);

// Fields of one line of a curve export: split at commas outside quotes, a
// quoted field with its doubled quotes undone, unquoted ones trimmed (the
// fields of CsvFields, import_text.h).
std::vector<std::string> QuotedCsvFields(std::string_view line);
// Records of a curve export: lines split at CR, LF or CR LF outside quotes,
// empty lines at the end dropped.
std::vector<std::string_view> QuotedCsvLines(std::string_view text);

// Target names. The comma files' target is the folder of the first chosen
// file plus ".dat"; "" when that folder would not name a place of its own
// (a root or a bare drive would put the file into the current directory).
std::string CsvTargetName(const std::string& input, const char* suffix);
std::string CommaFilesTarget(const std::string& firstPath);
std::string RowImportTarget(const std::string& input);

// Writes the file through a temporary; false with `error` set on a failure,
// false with `error` empty when the user cancelled.
bool WriteCsvImportFile(const CsvImportFile& file, const std::string& target, std::string& error);

// The five File-menu commands.
void OpenExcelcsvfile1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void OpenExcelcsvfilewithrealtime1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void OpenExcelcsvfileofexportedbyZym1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void Opencommaseparateddatafiles1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void OpenExcelrowcsv1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);

}  // namespace zym

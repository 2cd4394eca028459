// The csv layout of the program's own data exports (CurveCsvFile), shared by
// the curve exports of the trend display and the export of chosen signals of
// the opened data files: two time lines and two empty lines, seven head lines
// (an empty time field, then one field per column: name, note, unit, period,
// type, length, nothing), then one row per moment of any column's clock: its
// time and one field per column, each field followed by a comma; a column
// without a sample at that moment leaves its field empty. The text is built in memory and
// written through the atomic writer, so a failed or cancelled job leaves an
// existing file as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/types.h"

namespace zym {

class JobProgress;
namespace platform {
class AtomicFileWriter;
}

// `name` with `extension` (".csv", ".dat") appended unless its last four
// characters are that extension in any letter case.
std::string WithExtension(const std::string& name, std::string_view extension);
// A csv field: quoted, quotes doubled, when it holds a comma, a quote, CR or
// LF; else as it is.
std::string CsvField(std::string_view text);
// "yyyy-mm-dd hh:mm:ss.zzz" ("" for a time that is no date).
std::string ExportTimeText(TDateTime t);
void AppendExportTime(std::string& out, TDateTime t);

// The head fields of one column, as they are to appear (quoted on output).
struct CsvColumnHead {
  std::string name, note, unit;
  std::string period;  // "10.000ms"
  std::string type;    // "REAL", "BIT", "CHAR", a stored type name
  std::string length;  // decimal
};

class CurveCsvFile {
 public:
  // The two time lines and the two empty lines.
  CurveCsvFile(TDateTime start, TDateTime end);

  void Reserve(std::size_t bytes) { text_.reserve(bytes); }
  // The seven head lines; nothing without columns.
  void HeadLines(std::span<const CsvColumnHead> columns);
  // A row starts with its time field.
  void BeginRow(TDateTime t);
  void BeginRowWithoutTime() { text_ += ','; }
  // A field and its comma: quoted as CsvField says / as it is (numbers).
  void Cell(std::string_view text);
  void RawCell(std::string_view text);
  // A text sample: as Cell, but an empty text, or one with blanks at an
  // end, in quotes: "" is told from the empty cell of a row at which the
  // column holds no sample, and a reader that trims cells keeps the blanks.
  void TextCell(std::string_view text);
  void EmptyCell() { text_ += ','; }
  void EndRow() { text_ += "\r\n"; }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

enum class CsvWriteResult { kWritten, kFailed, kCancelled };
// Writes `text` through the opened `file` in chunks, stepping `progress` on
// from `done`, and commits. On failure `err` holds the errno and the file is
// abandoned.
CsvWriteResult WriteCsvText(platform::AtomicFileWriter& file, const std::string& text, JobProgress& progress,
                            int64_t done, int& err);
// Chunks WriteCsvText writes `bytes` in (for a job's progress total).
int64_t CsvWriteSteps(std::size_t bytes);

}  // namespace zym

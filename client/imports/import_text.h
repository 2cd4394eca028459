// The one reader of every import's text. An input's bytes become text in the
// interface code page whatever the spreadsheet saved them as; a line splits
// into fields at its separator outside double quotes; and the separator and
// decimal mark a file writes are told from its header and rows, so that a
// spreadsheet's ";" with decimal commas reads as its "," form and no value is
// ever cut at its decimal comma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zym {

enum class TextEncoding {
  kAnsi,
  kUtf8,
  kUtf8Mark,
  kUtf16Le,
  kUtf16Be,
  kUtf16LeNoMark,
  kUtf16BeNoMark,
  kWindows1252,
  kCodePage,  // another 8-bit code page: codePage() names it
};

// An input's text in the interface code page. UTF-16 is known by its
// byte-order mark (either order), or without one by the zero bytes its ASCII
// characters leave in every other byte; UTF-8 by its mark or, without one, by
// every byte sequence of the input being UTF-8 with one at least beyond
// ASCII. Other bytes beyond ASCII are read in the code page they are written
// in (text_code_page.h): the interface code page (GBK) as they stand, Big5,
// or a code page of one byte a letter (Windows-1252, -1250, -1251, ...);
// where that could not be told for certain, codePageUntold() says so. A
// character the interface code page cannot hold is written
// in its near spelling ("Oel" for an O with umlaut), and its place kept, so
// that the import can tell the user which names changed. The text views the
// bytes when they needed no conversion: they must outlive it.
class ImportText {
 public:
  explicit ImportText(std::string_view bytes);
  ImportText(const ImportText&) = delete;
  ImportText& operator=(const ImportText&) = delete;

  std::string_view text() const { return converted_ ? std::string_view(owned_) : bytes_; }
  TextEncoding encoding() const { return encoding_; }
  // The 8-bit code page the bytes were read in (its iconv name); empty for
  // the interface code page and for Unicode.
  const std::string& codePage() const { return codePage_; }
  // Whether the 8-bit code page could not be told for certain: the names
  // may read otherwise than the file meant.
  bool codePageUntold() const { return codePageUntold_; }
  // Whether a character of `piece` (a view into text()) was written in its
  // near spelling.
  bool Changed(std::string_view piece) const;
  // The fields (from 1) of `line` (a view into text()) that hold such a
  // character, split as CsvFields splits.
  std::vector<std::size_t> ChangedFields(std::string_view line, char separator) const;

 private:
  std::string_view bytes_;
  std::string owned_;
  std::vector<std::size_t> changedAt_;
  bool converted_ = false;
  TextEncoding encoding_ = TextEncoding::kAnsi;
  std::string codePage_;
  bool codePageUntold_ = false;
};

// The same as a text of its own.
std::string DecodeImportText(std::string_view bytes);

// The fields of one line split at `separator` outside double quotes. A field
// that begins with a quote (after blanks, when trimming) runs to its closing
// quote, a doubled quote standing for one, and keeps what follows it up to
// the separator; with `trim` every field loses the bytes up to 0x20 at both
// ends outside its quotes, as GetField trims. At most `most` fields are
// taken; the rest of the line is left. The fields stay valid until the next
// Split; Quoted tells the fields written in quotes ("" is an empty field so
// written).
class CsvFields {
 public:
  void Split(std::string_view line, char separator, bool trim = true, std::size_t most = SIZE_MAX);
  std::size_t size() const { return fields_.size(); }
  std::string_view operator[](std::size_t i) const { return fields_[i]; }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }
  // Field n from 1; empty past the last.
  std::string_view Field(std::size_t n) const {
    return n >= 1 && n <= fields_.size() ? fields_[n - 1] : std::string_view();
  }
  // Whether field n (from 1) begins with a quote.
  bool Quoted(std::size_t n) const { return n >= 1 && n <= quoted_.size() && quoted_[n - 1] != 0; }

 private:
  std::vector<std::string_view> fields_;
  std::vector<uint8_t> quoted_;
  std::string held_;
};

// The separators of a line outside double quotes.
std::size_t CountSeparators(std::string_view line, char separator);

// The marks that group thousands only, never a decimal mark: a blank, an
// apostrophe, and U+2019 and U+2018 (a Swiss spreadsheet's group), which
// take two bytes in the interface code page and go by these codes here.
constexpr char kRightQuoteMark = '\x19';
constexpr char kLeftQuoteMark = '\x18';
inline bool IsGroupOnly(char c) { return c == ' ' || c == '\'' || c == kRightQuoteMark || c == kLeftQuoteMark; }
// The mark between digits at s[i] (".", ",", or one of the group marks
// above) and its width in bytes; 0 for none.
char MarkAt(std::string_view s, std::size_t i, std::size_t& width);

// A number cell as spreadsheets write it: blanks, then a sign ("-" or "+"
// before the digits, a "-" right behind them, or the whole in parentheses),
// the digits with their marks and exponent, an optional percent sign (the
// value is the number shown) and an optional unit text behind it that
// begins with a letter, a character beyond ASCII or "/" ("12.5 ms",
// "2,5 °C"), and behind whose first character no digit goes on ("0x1F",
// "5/8" and "1·234" are no numbers). The marks are "." and ",", and a blank
// or an apostrophe between two digits ("1 234,5", "1'234.50", "1’234.50":
// the no-break spaces of a spreadsheet are blanks once the text is
// decoded). `core` is the digits with their marks; false when the cell is
// none of these (an empty cell included).
bool NumberCore(std::string_view cell, std::string_view& core, bool& negative);

// The form of a number cell, as far as its decimal mark goes (of its core). "1,250" and
// "20.125" could be a decimal or a thousands group; "1.234,5" and "1,234.5"
// are grouped numbers with their decimal after the group.
enum class NumberForm {
  kNone,            // not a number (a text, an empty cell)
  kInteger,         // digits alone, with a sign or an exponent
  kPoint,           // a decimal point
  kComma,           // a decimal comma
  kPointOrGrouped,  // one "." before exactly three digits
  kCommaOrGrouped,  // one "," before exactly three digits
};
NumberForm ClassifyNumber(std::string_view cell);

// The form of a cell and the mark that certainly groups its thousands: a
// blank or an apostrophe (never a decimal mark), or "." and "," where the
// cell holds both or one of them twice; 0 for none.
struct NumberMarks {
  NumberForm form = NumberForm::kNone;
  char group = 0;
};
NumberMarks ClassifyMarks(std::string_view cell);

struct CsvDialect {
  char separator = ',';
  char decimal = '.';
};

// One file's way of writing numbers: its decimal mark, and its group of
// thousands: a mark that groups only where the file groups so, else the
// other mark.
struct NumberGrammar {
  char decimal = '.';
  char groupMark = 0;
  char group() const { return groupMark != 0 ? groupMark : decimal == ',' ? '.' : ','; }
};

enum class CellRead { kNumber, kEmpty, kNotNumber };
// A cell read by the file's grammar: groups of three behind a first group of
// one to three digits, one decimal mark, the signs, percent and unit of
// NumberCore. An empty cell is kEmpty with 0 (a gap the tolerant reading
// also gives 0); anything else that does not fit is kNotNumber.
// `lastPlace`, when given, receives the power of ten of the cell's last
// digit (its exponent less its decimals): the value stands for itself to
// within half a unit there; kBeyondDouble where not even a double holds it
// (then the value is infinite or 0).
constexpr int kBeyondDouble = INT32_MIN;
CellRead ReadNumberCell(std::string_view cell, const NumberGrammar& grammar, double& value,
                        int* lastPlace = nullptr);

// The number of a cell written with `decimal` as its mark; tolerant as
// StrToFloatSafe is (a cell that is no number gives what it gives there).
// With a decimal comma a "." is a thousands group.
float ImportNumber(std::string_view cell, char decimal);
// A period or time text of such a file with its decimal comma as a point.
std::string WithDecimalPoint(std::string_view text, char decimal);

// The rows of the header and the lines that follow it looked at to tell the
// separator.
constexpr std::size_t kDialectSampleRows = 100;

// ",", ";" or a tab from the header and up to kDialectSampleRows rows under
// it, the same rule for every import: the character found alone, else the
// one that splits the rows into the header's fields with numbers in the value
// fields (from `firstValue`, 1-based); ";" where a single name stands over
// rows of numbers with decimal commas. `unclear` when two do equally well.
char DetectSeparator(std::string_view header, std::span<const std::string_view> rows, std::size_t firstValue,
                     bool& unclear);

// The number grammar of a file, from all its value cells. A cell that can be
// read one way only ("2,5", "1.234,5", "1,234.5", "1.5") tells the decimal
// mark; cells of both kinds make it unclear, and the line and cell where the
// second kind first appears are kept for the message. A blank or an
// apostrophe between digits groups thousands, and so tells that "." and ","
// are decimal marks there; a file that groups two ways is unclear too. A
// cell such as "1.500" or "1,500", a decimal or a group of thousands alike,
// where no cell of the whole file tells which, is ambiguous whatever the
// separator, and its line and cell are kept. Where no cell holds a mark at
// all, the separator names the mark that period texts are read with: a ","
// file writes decimal points, a ";" file (a spreadsheet's list separator
// where the comma is the decimal mark) decimal commas.
class DecimalEvidence {
 public:
  explicit DecimalEvidence(char separator) : separator_(separator) {}
  // `line` and `column` as the caller counts them (for the message).
  void Add(std::string_view cell, int64_t line, int64_t column = 0);
  char Mark() const;
  bool Unclear() const { return commas_ > 0 && points_ > 0; }
  // Two ways of grouping thousands.
  bool GroupsUnclear() const { return groupConflictLine_ > 0; }
  // Ambiguous cells and no cell that tells.
  bool Ambiguous() const { return commas_ == 0 && points_ == 0 && group_ == 0 && ambiguousLine_ > 0; }
  NumberGrammar Grammar() const;
  int64_t ConflictLine() const { return conflictLine_; }
  int64_t ConflictColumn() const { return conflictColumn_; }
  const std::string& ConflictCell() const { return conflictCell_; }
  int64_t GroupConflictLine() const { return groupConflictLine_; }
  int64_t GroupConflictColumn() const { return groupConflictColumn_; }
  const std::string& GroupConflictCell() const { return groupConflictCell_; }
  int64_t AmbiguousLine() const { return ambiguousLine_; }
  int64_t AmbiguousColumn() const { return ambiguousColumn_; }
  const std::string& AmbiguousCell() const { return ambiguousCell_; }

 private:
  char separator_;
  int64_t commas_ = 0, points_ = 0;
  int64_t conflictLine_ = 0, conflictColumn_ = 0;
  std::string conflictCell_;
  // The first mark that certainly groups, and the first cell grouping
  // otherwise.
  char group_ = 0;
  int64_t groupConflictLine_ = 0, groupConflictColumn_ = 0;
  std::string groupConflictCell_;
  int64_t ambiguousLine_ = 0, ambiguousColumn_ = 0;
  std::string ambiguousCell_;
  char ambiguousMark_ = 0;
};

// Excel's first line "sep=;" (also quoted): the separator it names, any
// single character but a quote ("sep=|", "sep=" and a tab), or 0 for a line
// that is none.
char SeparatorLine(std::string_view line);
// Whether the separator a "sep=" line names can be the header's: the
// header holds it, or holds none of ",", ";" and a tab either (one name).
bool SeparatorLineFits(std::string_view header, char named);
// A row whose every cell is empty (separators, blanks and empty quotes
// alone), such as the ";;;;" rows a spreadsheet writes below its data.
bool IsEmptyRow(std::string_view line, char separator);
// Whether the fields of `line` past its first `fields` are all empty (or
// there are none).
bool FieldsBeyondAreEmpty(std::string_view line, char separator, std::size_t fields);

// The records of a text (RFC 4180): lines split at CR, LF or CR LF, except
// inside a field that opens with a double quote (after blanks, at the
// start of a line or behind one of the separators ",", ";" and a tab), which
// runs to its closing quote across line breaks. `lines` holds the line (from
// 1) each record begins on, for the messages. Empty records at the end are
// dropped. A quote that is never closed leaves its line in `unclosedLine`
// and its place in the text in `unclosedAt`, and the record runs to the end.
struct TextRecords {
  std::vector<std::string_view> records;
  std::vector<int64_t> lines;
  int64_t unclosedLine = 0;
  std::size_t unclosedAt = 0;
  // The field (from 1) of a line split at `separator` that the quote opens.
  int64_t UnclosedField(std::string_view text, char separator) const;
  int64_t LineOf(std::size_t record) const { return record < lines.size() ? lines[record] : 0; }
};
// `alsoSeparator` (a separator a "sep=" line names) opens quoted fields
// behind it as the usual three do.
TextRecords SplitRecords(std::string_view text, char alsoSeparator = 0);

// A file's records with Excel's "sep=X" line taken off where it is the
// first: `named` is the separator it names (0: none), Lines() the records
// after it, LineAfterHead(i) the file's line of Lines()[i].
struct NamedRecords : TextRecords {
  char named = 0;
  std::size_t head = 0;
  std::span<const std::string_view> Lines() const { return std::span(records).subspan(head); }
  int64_t LineAfterHead(std::size_t i) const { return LineOf(head + i); }
};
NamedRecords SplitNamedRecords(std::string_view text);

}  // namespace zym

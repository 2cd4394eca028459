#include "client/imports/import_text.h"

#include <algorithm>
#include <cstring>

#include "common/convert.h"
#include "platform/codepage.h"

namespace zym {

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Whether the bytes are UTF-8 throughout (no overlong form, no surrogate,
// nothing above U+10FFFF); `beyondAscii` tells whether any byte is above 0x7F.
bool IsUtf8(std::string_view s, bool& beyondAscii) {
  beyondAscii = false;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // ASCII runs eight bytes at a time: most inputs are nothing else.
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    beyondAscii = true;
    int more;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, min = 0x10000;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    uint32_t cp = c & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += more + 1;
  }
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- Decoding ----

ImportText::ImportText(std::string_view bytes) : bytes_(bytes) {
  if (StartsWith(bytes, "\xFF\xFE")) {
    encoding_ = TextEncoding::kUtf16Le;
    owned_ = platform::Utf8ToAnsi(platform::Utf16ToUtf8(bytes.substr(2), false));
  } else if (StartsWith(bytes, "\xFE\xFF")) {
    encoding_ = TextEncoding::kUtf16Be;
    owned_ = platform::Utf8ToAnsi(platform::Utf16ToUtf8(bytes.substr(2), true));
  } else if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    encoding_ = TextEncoding::kUtf8Mark;
    owned_ = platform::Utf8ToAnsi(bytes.substr(3));
  } else {
    bool beyondAscii = false;
    if (!IsUtf8(bytes, beyondAscii) || !beyondAscii) return;
    encoding_ = TextEncoding::kUtf8;
    owned_ = platform::Utf8ToAnsi(bytes);
  }
  converted_ = true;
}

std::string DecodeImportText(std::string_view bytes) { return std::string(ImportText(bytes).text()); }

// ---- Fields ----

void CsvFields::Split(std::string_view line, char separator, bool trim, std::size_t most) {
  fields_.clear();
  if (most == 0) return;
  auto plain = [&](std::string_view f) { fields_.push_back(trim ? TrimBlanks(f) : f); };
  if (line.find('"') == std::string_view::npos) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t at = line.find(separator, start);
      if (at == std::string_view::npos) {
        plain(line.substr(start));
        return;
      }
      plain(line.substr(start, at - start));
      if (fields_.size() == most) return;
      start = at + 1;
    }
  }
  // Quoted fields are copied out without their quotes; a field is never
  // longer than its source, so the copies never move once reserved.
  held_.clear();
  held_.reserve(line.size());
  std::size_t i = 0;
  for (;;) {
    std::size_t j = i;
    if (trim)
      while (j < line.size() && line[j] != separator && IsBlank(line[j])) ++j;
    if (j < line.size() && line[j] == '"') {
      const std::size_t from = held_.size();
      ++j;
      while (j < line.size()) {
        if (line[j] == '"') {
          if (j + 1 < line.size() && line[j + 1] == '"') {
            held_ += '"';
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        held_ += line[j++];
      }
      const std::size_t at = line.find(separator, j);
      std::string_view rest = line.substr(j, at == std::string_view::npos ? std::string_view::npos : at - j);
      if (trim) rest = TrimBlanks(rest);
      held_.append(rest);
      fields_.push_back(std::string_view(held_).substr(from));
      if (at == std::string_view::npos || fields_.size() == most) return;
      i = at + 1;
    } else {
      const std::size_t at = line.find(separator, i);
      plain(line.substr(i, at == std::string_view::npos ? std::string_view::npos : at - i));
      if (at == std::string_view::npos || fields_.size() == most) return;
      i = at + 1;
    }
  }
}

std::size_t CountSeparators(std::string_view line, char separator) {
  std::size_t n = 0;
  bool fieldStart = true;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' && fieldStart) {
      // To the closing quote; a doubled quote is one quote within.
      for (++i; i < line.size(); ++i)
        if (line[i] == '"' && !(i + 1 < line.size() && line[++i] == '"')) break;
      fieldStart = false;
      if (i < line.size() && line[i] == separator) {
        ++n;
        fieldStart = true;
      }
    } else if (c == separator) {
      ++n;
      fieldStart = true;
    } else if (!IsBlank(c)) {
      fieldStart = false;
    }
  }
  return n;
}

// ---- Numbers ----

NumberForm ClassifyNumber(std::string_view cell) {
  std::string_view s = TrimBlanks(cell);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  // An exponent ends the number.
  const std::size_t e = s.find_first_of("eE");
  const bool exponent = e != std::string_view::npos;
  if (exponent) {
    std::string_view x = s.substr(e + 1);
    if (!x.empty() && (x.front() == '+' || x.front() == '-')) x.remove_prefix(1);
    if (x.empty() || !std::all_of(x.begin(), x.end(), IsDigit)) return NumberForm::kNone;
    s = s.substr(0, e);
  }
  // Digit groups and the marks between them; a number of more groups than
  // a long one has in thousands is no number.
  constexpr std::size_t kMostGroups = 8;
  std::size_t lengths[kMostGroups];
  char marks[kMostGroups];
  std::size_t count = 0, length = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && IsDigit(s[i])) {
      ++length;
      continue;
    }
    if (i < s.size() && s[i] != '.' && s[i] != ',') return NumberForm::kNone;
    if (count == kMostGroups) return NumberForm::kNone;
    lengths[count] = length;
    marks[count] = i < s.size() ? s[i] : '\0';
    ++count;
    length = 0;
  }
  const std::size_t nMarks = count - 1;
  if (nMarks == 0) return lengths[0] == 0 ? NumberForm::kNone : NumberForm::kInteger;
  if (lengths[count - 1] == 0) return NumberForm::kNone;
  // A first group of one to three digits without a leading zero, then groups
  // of three: the form of a thousands group.
  const bool leads = lengths[0] >= 1 && lengths[0] <= 3 && s[0] != '0';
  if (nMarks == 1) {
    const bool point = marks[0] == '.';
    if (!exponent && leads && lengths[1] == 3) return point ? NumberForm::kPointOrGrouped : NumberForm::kCommaOrGrouped;
    return point ? NumberForm::kPoint : NumberForm::kComma;
  }
  // Several marks: groups of three behind one mark, perhaps a decimal behind
  // the other.
  if (exponent || !leads) return NumberForm::kNone;
  const char group = marks[0];
  std::size_t g = 1;
  for (; g < nMarks && marks[g] == group; ++g)
    if (lengths[g] != 3) return NumberForm::kNone;
  if (g == nMarks) {
    if (lengths[nMarks] != 3) return NumberForm::kNone;
    // Groups alone: the mark that groups is not the decimal mark.
    return group == '.' ? NumberForm::kComma : NumberForm::kPoint;
  }
  // The other mark, last and behind a group of three, before the decimals.
  if (g != nMarks - 1 || lengths[g] != 3) return NumberForm::kNone;
  return marks[g] == ',' ? NumberForm::kComma : NumberForm::kPoint;
}

std::string WithDecimalPoint(std::string_view text, char decimal) {
  std::string out(text);
  if (decimal == ',') std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

float ImportNumber(std::string_view cell, char decimal) {
  if (decimal != ',' || cell.find_first_of(",.") == std::string_view::npos) return StrToFloatSafe(cell);
  char buf[64];
  std::string longer;
  char* out = buf;
  if (cell.size() > sizeof buf) {
    longer.resize(cell.size());
    out = longer.data();
  }
  std::size_t n = 0;
  for (char c : cell) {
    if (c == '.') continue;  // a thousands group
    out[n++] = c == ',' ? '.' : c;
  }
  return StrToFloatSafe(std::string_view(out, n));
}

// ---- The file's form ----

namespace {

// How well a separator fits: rows whose field count is not the header's, and
// value cells that are not numbers.
struct Fit {
  int64_t notNumbers = 0;
  int64_t otherCounts = 0;
  bool operator<(const Fit& o) const {
    return notNumbers != o.notNumbers ? notNumbers < o.notNumbers : otherCounts < o.otherCounts;
  }
  bool operator==(const Fit& o) const { return notNumbers == o.notNumbers && otherCounts == o.otherCounts; }
};

Fit FitOf(char separator, std::string_view header, std::span<const std::string_view> rows, std::size_t firstValue) {
  Fit fit;
  CsvFields fields;
  const std::size_t want = CountSeparators(header, separator) + 1;
  // Far more fields than the header are no fit, and need no looking at.
  const std::size_t most = 4 * want + 64;
  for (std::string_view row : rows) {
    if (TrimBlanks(row).empty()) continue;
    fields.Split(row, separator, true, most);
    if (fields.size() != want) ++fit.otherCounts;
    for (std::size_t n = std::max<std::size_t>(firstValue, 1); n <= fields.size(); ++n) {
      const std::string_view cell = fields.Field(n);
      if (!cell.empty() && ClassifyNumber(cell) == NumberForm::kNone) ++fit.notNumbers;
    }
  }
  return fit;
}

}  // namespace

char DetectSeparator(std::string_view header, std::span<const std::string_view> rows, std::size_t firstValue,
                     bool& unclear) {
  unclear = false;
  rows = rows.first(std::min(rows.size(), kDialectSampleRows));
  const std::size_t headerCommaCount = CountSeparators(header, ',');
  const std::size_t headerSemicolonCount = CountSeparators(header, ';');
  // A header wider than any import takes is refused for its width: the
  // separator it holds most of names it.
  constexpr std::size_t kWidest = 100000;
  if (headerCommaCount > kWidest || headerSemicolonCount > kWidest)
    return headerSemicolonCount > headerCommaCount ? ';' : ',';
  const bool headerCommas = headerCommaCount > 0;
  bool semicolons = headerSemicolonCount > 0;
  bool commas = headerCommas;
  for (std::string_view row : rows) {
    semicolons = semicolons || CountSeparators(row, ';') > 0;
    commas = commas || CountSeparators(row, ',') > 0;
  }
  // Commas alone split the rows, unless a single name stands over them:
  // then "1,5" under "Temp" is one value with its decimal comma.
  if (!semicolons && (headerCommas || !commas)) return ',';
  if (!commas) return ';';
  const Fit byComma = FitOf(',', header, rows, firstValue);
  const Fit bySemicolon = FitOf(';', header, rows, firstValue);
  if (byComma == bySemicolon) {
    unclear = true;
    return ',';
  }
  return bySemicolon < byComma ? ';' : ',';
}

void DecimalEvidence::Add(std::string_view cell, int64_t line) {
  bool comma = false;
  switch (ClassifyNumber(cell)) {
    case NumberForm::kComma: comma = true; break;
    case NumberForm::kPoint:
    case NumberForm::kPointOrGrouped: break;
    // In a ";" file a lone "," before three digits is a decimal comma far
    // more often than a thousands group; in a "," file only a quoted cell
    // holds a comma, and there it is the group of an English spreadsheet.
    case NumberForm::kCommaOrGrouped:
      if (separator_ == ',') return;
      comma = true;
      break;
    default: return;
  }
  const bool firstOfItsKind = comma ? commas_ == 0 : points_ == 0;
  const bool otherSeen = comma ? points_ > 0 : commas_ > 0;
  if (firstOfItsKind && otherSeen && conflictLine_ == 0) {
    conflictLine_ = line;
    conflictCell_ = std::string(TrimBlanks(cell).substr(0, 40));
  }
  (comma ? commas_ : points_) += 1;
}

}  // namespace zym

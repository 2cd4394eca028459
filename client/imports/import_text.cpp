#include "client/imports/import_text.h"

#include <algorithm>
#include <cstring>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "client/imports/import_course.h"
#include "client/imports/text_code_page.h"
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

// UTF-16 without its mark: the text of a csv is mostly ASCII, which UTF-16
// writes with a zero byte beside every character; 8-bit text holds no zero
// bytes at all. 0 for neither, 1 little-endian, 2 big-endian.
int Utf16WithoutMark(std::string_view bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 8192) & ~std::size_t{1};
  if (n < 4) return 0;
  std::size_t evenZeros = 0, oddZeros = 0;
  for (std::size_t i = 0; i < n; i += 2) {
    evenZeros += bytes[i] == 0;
    oddZeros += bytes[i + 1] == 0;
  }
  const std::size_t units = n / 2;
  if (oddZeros * 5 >= units * 2 && evenZeros * 20 <= units) return 1;
  if (evenZeros * 5 >= units * 2 && oddZeros * 20 <= units) return 2;
  return 0;
}

}  // namespace

// ---- Decoding ----

ImportText::ImportText(std::string_view bytes) : bytes_(bytes) {
  auto convert = [&](const std::string& utf8) { owned_ = platform::Utf8ToAnsiNear(utf8, changedAt_); };
  if (StartsWith(bytes, "\xFF\xFE")) {
    encoding_ = TextEncoding::kUtf16Le;
    convert(platform::Utf16ToUtf8(bytes.substr(2), false));
  } else if (StartsWith(bytes, "\xFE\xFF")) {
    encoding_ = TextEncoding::kUtf16Be;
    convert(platform::Utf16ToUtf8(bytes.substr(2), true));
  } else if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    encoding_ = TextEncoding::kUtf8Mark;
    convert(std::string(bytes.substr(3)));
  } else if (const int order = Utf16WithoutMark(bytes)) {
    encoding_ = order == 1 ? TextEncoding::kUtf16LeNoMark : TextEncoding::kUtf16BeNoMark;
    convert(platform::Utf16ToUtf8(bytes, order == 2));
  } else {
    bool beyondAscii = false;
    if (IsUtf8(bytes, beyondAscii)) {
      if (!beyondAscii) return;
      encoding_ = TextEncoding::kUtf8;
      convert(std::string(bytes));
    } else {
      const TextCodePage page = ChooseTextCodePage(bytes);
      codePageUntold_ = page.untold;
      if (page.name.empty()) return;
      codePage_ = page.name;
      encoding_ = page.name == "WINDOWS-1252" ? TextEncoding::kWindows1252 : TextEncoding::kCodePage;
      convert(platform::CodePageToUtf8(bytes, page.name.c_str()));
    }
  }
  converted_ = true;
}

bool ImportText::Changed(std::string_view piece) const {
  if (!converted_ || changedAt_.empty()) return false;
  const char* base = owned_.data();
  if (piece.data() < base || piece.data() > base + owned_.size()) return false;
  const std::size_t from = static_cast<std::size_t>(piece.data() - base);
  const auto hit = std::lower_bound(changedAt_.begin(), changedAt_.end(), from);
  return hit != changedAt_.end() && *hit < from + piece.size();
}

std::vector<std::size_t> ImportText::ChangedFields(std::string_view line, char separator) const {
  std::vector<std::size_t> out;
  if (!Changed(line)) return out;
  // The fields' spans as CountSeparators finds the separators.
  std::size_t field = 1, start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] == '"') quoted = !quoted;
    if (i < line.size() && (quoted || line[i] != separator)) continue;
    if (Changed(line.substr(start, i - start))) out.push_back(field);
    ++field;
    start = i + 1;
  }
  return out;
}

std::string DecodeImportText(std::string_view bytes) { return std::string(ImportText(bytes).text()); }

// ---- Fields ----

void CsvFields::Split(std::string_view line, char separator, bool trim, std::size_t most) {
  fields_.clear();
  quoted_.clear();
  if (most == 0) return;
  auto plain = [&](std::string_view f) {
    fields_.push_back(trim ? TrimBlanks(f) : f);
    quoted_.push_back(0);
  };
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
      quoted_.push_back(1);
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

namespace {

// Walks `line` as one record whose fields may be quoted: the separators met,
// at most `most`, and the place just past the last one counted.
struct SeparatorWalk {
  std::size_t count = 0;
  std::size_t end = 0;
};
SeparatorWalk WalkSeparators(std::string_view line, char separator, std::size_t most) {
  std::size_t n = 0;
  bool fieldStart = true;
  std::size_t i = 0;
  for (; i < line.size() && n < most; ++i) {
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
  return {n, std::min(i, line.size())};
}

}  // namespace

std::size_t CountSeparators(std::string_view line, char separator) {
  return WalkSeparators(line, separator, std::numeric_limits<std::size_t>::max()).count;
}

// ---- Numbers ----

namespace {

// U+2019 and U+2018 in the interface code page: a Swiss spreadsheet groups
// its thousands with the first (Windows-1252 0x92), some write the second.
constexpr char kQuoteLead = '\xA1';
constexpr char kRightQuoteTrail = '\xAF';
constexpr char kLeftQuoteTrail = '\xAE';

// A digit as a Chinese input method writes it (fullwidth, two bytes).
bool IsWideDigit(std::string_view s, std::size_t i) {
  return i + 1 < s.size() && s[i] == '\xA3' && static_cast<unsigned char>(s[i + 1]) >= 0xB0 &&
         static_cast<unsigned char>(s[i + 1]) <= 0xB9;
}

bool IsDigitAt(std::string_view s, std::size_t i) { return i < s.size() && (IsDigit(s[i]) || IsWideDigit(s, i)); }

// The width of the character at s[i]: two for a lead byte of the interface
// code page with its trail byte, else one.
std::size_t CharWidth(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  return c >= 0x81 && c <= 0xFE && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x40 ? 2 : 1;
}

}  // namespace

char MarkAt(std::string_view s, std::size_t i, std::size_t& width) {
  width = 1;
  if (i >= s.size()) return 0;
  const char c = s[i];
  if (c == '.' || c == ',' || c == ' ' || c == '\'') return c;
  if (c == kQuoteLead && i + 1 < s.size() && (s[i + 1] == kRightQuoteTrail || s[i + 1] == kLeftQuoteTrail)) {
    width = 2;
    return s[i + 1] == kRightQuoteTrail ? kRightQuoteMark : kLeftQuoteMark;
  }
  return 0;
}

bool NumberCore(std::string_view cell, std::string_view& core, bool& negative) {
  std::string_view s = TrimBlanks(cell);
  negative = false;
  int signs = 0;
  const bool paren = !s.empty() && s.front() == '(';
  if (paren) {
    s.remove_prefix(1);
    s = TrimBlanks(s);
    ++signs;
  }
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
    ++signs;
  }
  // The digits with their marks, then an exponent where a digit follows it.
  // A blank or an apostrophe (U+2019 and U+2018 too) belongs to the digits
  // only between two of them.
  std::size_t i = 0;
  bool digit = false;
  for (; i < s.size(); ++i) {
    if (IsDigit(s[i])) {
      digit = true;
      continue;
    }
    std::size_t width = 1;
    const char mark = MarkAt(s, i, width);
    if (mark == 0) break;
    if (IsGroupOnly(mark)) {
      if (!(i > 0 && IsDigit(s[i - 1]) && i + width < s.size() && IsDigit(s[i + width]))) break;
      i += width - 1;
    }
  }
  if (!digit) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      while (j < s.size() && IsDigit(s[j])) ++j;
      i = j;
    }
  }
  core = s.substr(0, i);
  std::string_view rest = s.substr(i);
  // Whether what follows begins right behind the number, no blank between.
  bool attached = true;
  auto trim = [&](std::string_view v) {
    const std::string_view t = TrimBlanks(v);
    attached = t.empty() || t.data() == v.data();
    return t;
  };
  if (!rest.empty() && rest.front() == '-') {
    if (signs > 0 && !paren) return false;
    negative = true;
    rest.remove_prefix(1);
    ++signs;
  }
  rest = trim(rest);
  bool percent = false;
  if (!rest.empty() && rest.front() == '%') {
    percent = true;
    rest = trim(rest.substr(1));
  }
  if (paren) {
    if (rest.empty() || rest.front() != ')' || signs > 1) return false;
    negative = true;
    rest = trim(rest.substr(1));
    if (!percent && !rest.empty() && rest.front() == '%') rest = trim(rest.substr(1));
  }
  // A unit begins with a letter, a character beyond ASCII or "/". Where
  // digits go on behind its first character ("1’234" in a file that groups
  // no other way, "0x1F", "5/8", "3,5x10^3"), the number does not end
  // there: the cell is none the grammar knows. Neither is a cell whose
  // digits go on in the fullwidth digits of a Chinese input method.
  if (!rest.empty()) {
    const auto c = static_cast<unsigned char>(rest.front());
    if (!(std::isalpha(c) || c >= 0x80 || c == '/')) return false;
    if (rest.find_first_of("()") != std::string_view::npos) return false;
    if (IsWideDigit(rest, 0)) return false;
    if (IsDigitAt(rest, CharWidth(rest, 0)) && (attached || !std::isalpha(c))) return false;
  }
  return true;
}

NumberMarks ClassifyMarks(std::string_view cell) {
  constexpr NumberMarks kNotNumber{};
  std::string_view s;
  bool negative = false;
  if (!NumberCore(cell, s, negative)) return kNotNumber;
  // An exponent ends the number.
  const std::size_t e = s.find_first_of("eE");
  const bool exponent = e != std::string_view::npos;
  if (exponent) {
    std::string_view x = s.substr(e + 1);
    if (!x.empty() && (x.front() == '+' || x.front() == '-')) x.remove_prefix(1);
    if (x.empty() || !std::all_of(x.begin(), x.end(), IsDigit)) return kNotNumber;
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
    std::size_t width = 1;
    const char mark = i < s.size() ? MarkAt(s, i, width) : '\0';
    if (i < s.size() && mark == 0) return kNotNumber;
    if (count == kMostGroups) return kNotNumber;
    lengths[count] = length;
    marks[count] = mark;
    ++count;
    length = 0;
    i += width - 1;
  }
  const std::size_t nMarks = count - 1;
  if (nMarks == 0) return lengths[0] == 0 ? kNotNumber : NumberMarks{NumberForm::kInteger, 0};
  if (lengths[count - 1] == 0) return kNotNumber;
  // A first group of one to three digits without a leading zero, then groups
  // of three: the form of a thousands group.
  const bool leads = lengths[0] >= 1 && lengths[0] <= 3 && s[0] != '0';
  if (nMarks == 1 && !IsGroupOnly(marks[0])) {
    const bool point = marks[0] == '.';
    if (!exponent && leads && lengths[1] == 3)
      return {point ? NumberForm::kPointOrGrouped : NumberForm::kCommaOrGrouped, 0};
    return {point ? NumberForm::kPoint : NumberForm::kComma, 0};
  }
  // Several marks (or a blank or an apostrophe): groups of three behind one
  // mark, perhaps a decimal behind the other.
  if (exponent || !leads) return kNotNumber;
  const char group = marks[0];
  std::size_t g = 1;
  for (; g < nMarks && marks[g] == group; ++g)
    if (lengths[g] != 3) return kNotNumber;
  if (g == nMarks) {
    if (lengths[nMarks] != 3) return kNotNumber;
    // Groups alone: the mark that groups is not the decimal mark.
    if (IsGroupOnly(group)) return {NumberForm::kInteger, group};
    return {group == '.' ? NumberForm::kComma : NumberForm::kPoint, group};
  }
  // The other mark, last and behind a group of three, before the decimals.
  if (g != nMarks - 1 || lengths[g] != 3 || IsGroupOnly(marks[g])) return kNotNumber;
  return {marks[g] == ',' ? NumberForm::kComma : NumberForm::kPoint, group};
}

NumberForm ClassifyNumber(std::string_view cell) { return ClassifyMarks(cell).form; }

namespace {

// The form nearly every cell of a recording has: a minus or none, digits,
// then a decimal point and digits or nothing. The converter reads it where
// it stands; the power of ten of its last digit is its decimals below 0.
// False for anything else, and for digits no double holds.
bool ReadPlainPointNumber(std::string_view cell, double& value, int* lastPlace) {
  const char* p = cell.data();
  const char* const end = p + cell.size();
  if (p != end && *p == '-') ++p;
  const char* const digits = p;
  while (p != end && IsDigit(*p)) ++p;
  if (p == digits) return false;
  int decimals = 0;
  if (p != end && *p == '.') {
    const char* const from = ++p;
    while (p != end && IsDigit(*p)) ++p;
    if (p == from) return false;
    decimals = static_cast<int>(std::min<std::ptrdiff_t>(p - from, 100000));
  }
  if (p != end) return false;
  const auto [at, ec] = std::from_chars(cell.data(), end, value);
  if (at != end || ec != std::errc()) return false;
  if (lastPlace != nullptr) *lastPlace = -decimals;
  return true;
}

}  // namespace

CellRead ReadNumberCell(std::string_view cell, const NumberGrammar& grammar, double& value, int* lastPlace) {
  value = 0;
  if (grammar.decimal == '.' && grammar.group() != '.' && ReadPlainPointNumber(cell, value, lastPlace))
    return CellRead::kNumber;
  value = 0;
  std::string_view core;
  bool negative = false;
  if (!NumberCore(cell, core, negative)) {
    return TrimBlanks(cell).empty() ? CellRead::kEmpty : CellRead::kNotNumber;
  }
  // The digits as the converter takes them: groups dropped where they stand
  // as groups, the decimal mark a point.
  char buf[96];
  std::string longer;
  char* out = buf;
  if (core.size() + 2 > sizeof buf) {
    longer.resize(core.size() + 2);
    out = longer.data();
  }
  std::size_t n = 0;
  if (negative) out[n++] = '-';
  const char group = grammar.group();
  std::size_t i = 0;
  std::size_t firstGroup = 0;
  while (i < core.size() && IsDigit(core[i])) out[n++] = core[i++], ++firstGroup;
  std::size_t width = 1;
  while (i < core.size() && MarkAt(core, i, width) == group) {
    // A group of thousands: a first group of one to three digits without a
    // leading zero, then exactly three digits behind each mark.
    if (firstGroup == 0 || firstGroup > 3 || core[0] == '0') return CellRead::kNotNumber;
    if (i + width + 2 >= core.size()) return CellRead::kNotNumber;
    for (std::size_t k = 0; k < 3; ++k)
      if (!IsDigit(core[i + width + k])) return CellRead::kNotNumber;
    if (i + width + 3 < core.size() && IsDigit(core[i + width + 3])) return CellRead::kNotNumber;
    for (std::size_t k = 0; k < 3; ++k) out[n++] = core[i + width + k];
    i += width + 3;
  }
  int64_t decimals = 0;
  if (i < core.size() && core[i] == grammar.decimal) {
    out[n++] = '.';
    ++i;
    const std::size_t from = i;
    while (i < core.size() && IsDigit(core[i])) out[n++] = core[i++];
    decimals = static_cast<int64_t>(i - from);
  }
  int64_t exponent = 0;
  if (i < core.size() && (core[i] == 'e' || core[i] == 'E')) {
    out[n++] = 'e';
    ++i;
    bool below = false;
    if (i < core.size() && (core[i] == '+' || core[i] == '-')) below = core[i] == '-', out[n++] = core[i++];
    while (i < core.size() && IsDigit(core[i])) {
      if (exponent < 100000) exponent = exponent * 10 + (core[i] - '0');
      out[n++] = core[i++];
    }
    if (below) exponent = -exponent;
  }
  if (i != core.size()) return CellRead::kNotNumber;
  const auto [end, ec] = std::from_chars(out, out + n, value);
  if (end != out + n) return CellRead::kNotNumber;
  if (ec == std::errc::result_out_of_range) {
    // Too large for a double, or so small that it is 0: by the power of ten
    // of the leading digit other than 0.
    const std::size_t from = negative ? 1 : 0;
    char* const mantissaEnd = std::find(out + from, out + n, 'e');
    const char* point = std::find(out + from, mantissaEnd, '.');
    int64_t lead = INT64_MIN;
    for (const char* p = out + from; p < mantissaEnd && lead == INT64_MIN; ++p) {
      if (*p == '.' || *p == '0') continue;
      lead = p < point ? static_cast<int64_t>(point - p) - 1 : -static_cast<int64_t>(p - point);
    }
    const bool tiny = lead != INT64_MIN && lead + exponent < 0;
    value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    if (lastPlace != nullptr) *lastPlace = kBeyondDouble;
    return CellRead::kNumber;
  }
  if (lastPlace != nullptr) *lastPlace = static_cast<int>(std::clamp<int64_t>(exponent - decimals, -100000, 100000));
  return CellRead::kNumber;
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

// A date or a time of day ("05.03.2024", "08:00:00"): neither a number nor
// a misfit when a separator is weighed.
bool LooksLikeTime(std::string_view cell) {
  std::size_t points = 0, dashes = 0;
  bool colon = false, slash = false;
  for (char c : cell) {
    if (c == ':') colon = true;
    else if (c == '/') slash = true;
    else if (c == '.') ++points;
    else if (c == '-') ++dashes;
    else if (!IsDigit(c) && c != ' ' && c != ',' && c != 'T') return false;
  }
  return colon || slash || points == 2 || dashes == 2;
}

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
      if (!cell.empty() && ClassifyNumber(cell) == NumberForm::kNone && !LooksLikeTime(cell)) ++fit.notNumbers;
    }
  }
  return fit;
}

}  // namespace

char DetectSeparator(std::string_view header, std::span<const std::string_view> rows, std::size_t firstValue,
                     bool& unclear) {
  unclear = false;
  rows = rows.first(std::min(rows.size(), kDialectSampleRows));
  constexpr char kCandidates[] = {',', ';', '\t'};
  std::size_t inHeader[3];
  bool found[3];
  for (int c = 0; c < 3; ++c) {
    inHeader[c] = CountSeparators(header, kCandidates[c]);
    found[c] = inHeader[c] > 0;
  }
  // A header wider than any import takes is refused for its width: the
  // separator it holds most of names it.
  constexpr std::size_t kWidest = 100000;
  if (inHeader[0] > kWidest || inHeader[1] > kWidest || inHeader[2] > kWidest) {
    const int most = static_cast<int>(std::max_element(inHeader, inHeader + 3) - inHeader);
    return kCandidates[most];
  }
  for (std::string_view row : rows)
    for (int c = 0; c < 3; ++c) found[c] = found[c] || CountSeparators(row, kCandidates[c]) > 0;
  // A tab is never part of a number or a name: a header split by tabs is a
  // tab file.
  if (inHeader[2] > 0 && inHeader[0] == 0 && inHeader[1] == 0) return '\t';
  // Commas alone split the rows, unless a single name stands over them:
  // then "1,5" under "Temp" is one value with its decimal comma.
  if (!found[1] && !found[2] && (inHeader[0] > 0 || !found[0])) return ',';
  if (!found[0] && !found[2]) return ';';
  // Commas in the rows alone may be decimal commas under a single name: ";"
  // (which splits nothing there) is weighed against them.
  found[1] = true;
  Fit best;
  int chosen = -1;
  bool tie = false;
  for (int c = 0; c < 3; ++c) {
    if (!found[c]) continue;
    const Fit fit = FitOf(kCandidates[c], header, rows, firstValue);
    if (chosen < 0 || fit < best) {
      best = fit;
      chosen = c;
      tie = false;
    } else if (fit == best) {
      tie = true;
    }
  }
  if (tie) {
    unclear = true;
    return ',';
  }
  return kCandidates[chosen];
}

namespace {

// The form of the common cell, a sign, digits and at most one mark between
// digits, without reading it whole; false for any other cell.
bool PlainForm(std::string_view cell, NumberForm& form) {
  std::size_t i = !cell.empty() && cell[0] == '-' ? 1 : 0;
  const std::size_t from = i;
  while (i < cell.size() && IsDigit(cell[i])) ++i;
  const std::size_t whole = i - from;
  if (whole == 0) return false;
  if (i == cell.size()) {
    form = NumberForm::kInteger;
    return true;
  }
  const char mark = cell[i];
  if (mark != '.' && mark != ',') return false;
  const std::size_t at = ++i;
  while (i < cell.size() && IsDigit(cell[i])) ++i;
  const std::size_t decimals = i - at;
  if (i != cell.size() || decimals == 0) return false;
  const bool mayGroup = whole <= 3 && cell[from] != '0' && decimals == 3;
  form = mark == '.' ? (mayGroup ? NumberForm::kPointOrGrouped : NumberForm::kPoint)
                     : (mayGroup ? NumberForm::kCommaOrGrouped : NumberForm::kComma);
  return true;
}

}  // namespace

void DecimalEvidence::Add(std::string_view cell, int64_t line, int64_t column) {
  NumberMarks marks;
  if (!PlainForm(cell, marks.form)) marks = ClassifyMarks(cell);
  auto keep = [&](int64_t& keptLine, int64_t& keptColumn, std::string& keptCell) {
    keptLine = line;
    keptColumn = column;
    keptCell = std::string(TrimBlanks(cell).substr(0, 40));
  };
  if (marks.group != 0) {
    if (group_ == 0) group_ = marks.group;
    else if (marks.group != group_ && groupConflictLine_ == 0) keep(groupConflictLine_, groupConflictColumn_, groupConflictCell_);
  }
  bool comma = false;
  switch (marks.form) {
    case NumberForm::kComma: comma = true; break;
    case NumberForm::kPoint: break;
    // "1.500" and "1,500": a decimal or a group of thousands; the other
    // cells tell which.
    case NumberForm::kPointOrGrouped:
    case NumberForm::kCommaOrGrouped:
      if (ambiguousLine_ == 0) {
        keep(ambiguousLine_, ambiguousColumn_, ambiguousCell_);
        ambiguousMark_ = marks.form == NumberForm::kPointOrGrouped ? '.' : ',';
      }
      return;
    default: return;
  }
  const bool firstOfItsKind = comma ? commas_ == 0 : points_ == 0;
  const bool otherSeen = comma ? points_ > 0 : commas_ > 0;
  if (firstOfItsKind && otherSeen && conflictLine_ == 0) keep(conflictLine_, conflictColumn_, conflictCell_);
  (comma ? commas_ : points_) += 1;
}

char DecimalEvidence::Mark() const {
  if (commas_ > 0 && points_ == 0) return ',';
  if (points_ > 0) return '.';
  // A file grouped by blanks or apostrophes writes its decimals with the
  // mark of a cell such as "1.500": it groups no other way.
  if (group_ != 0 && ambiguousMark_ != 0) return ambiguousMark_;
  return separator_ == ';' ? ',' : '.';
}

NumberGrammar DecimalEvidence::Grammar() const {
  NumberGrammar grammar{Mark()};
  if (IsGroupOnly(group_)) grammar.groupMark = group_;
  return grammar;
}

// ---- Lines ----

char SeparatorLine(std::string_view line) {
  // Blanks before it, quotes around it; the character behind "=" is the
  // separator whatever it is (a blank or a tab too), and only blanks may
  // follow it.
  std::size_t from = 0;
  while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
  std::string_view s = line.substr(from);
  bool quoted = false;
  if (!s.empty() && s.front() == '"') {
    s.remove_prefix(1);
    quoted = true;
  }
  static constexpr char kSep[] = "sep=";
  if (s.size() < 5) return 0;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != kSep[i]) return 0;
  const char c = s[4];
  std::string_view rest = s.substr(5);
  if (quoted) {
    if (rest.empty() || rest.front() != '"') return 0;
    rest.remove_prefix(1);
  }
  for (char r : rest)
    if (r != ' ' && r != '\t') return 0;
  // A quote opens fields and a line break ends them: neither separates.
  return c == '"' || c == '\r' || c == '\n' || c == '\0' ? 0 : c;
}

NamedRecords SplitNamedRecords(std::string_view text) {
  NamedRecords out;
  // The "sep=" line is the first line; the separator it names opens quoted
  // fields as the usual ones do.
  const std::size_t firstBreak = text.find_first_of("\r\n");
  const char named = SeparatorLine(text.substr(0, firstBreak));
  static_cast<TextRecords&>(out) = SplitRecords(text, named);
  out.named = out.records.empty() ? 0 : named;
  out.head = out.named != 0 ? 1 : 0;
  return out;
}

bool SeparatorLineFits(std::string_view header, char named) {
  if (CountSeparators(header, named) > 0) return true;
  for (char other : {',', ';', '\t'})
    if (other != named && CountSeparators(header, other) > 0) return false;
  return true;
}

bool IsEmptyRow(std::string_view line, char separator) {
  for (char c : line)
    if (c != separator && c != '"' && !IsBlank(c)) return false;
  return true;
}

bool FieldsBeyondAreEmpty(std::string_view line, char separator, std::size_t fields) {
  // Past the separator that ends field `fields`.
  const SeparatorWalk walk = WalkSeparators(line, separator, fields);
  return walk.count < fields || IsEmptyRow(line.substr(walk.end), separator);
}

TextRecords SplitRecords(std::string_view text, char alsoSeparator) {
  TextRecords out;
  // Most inputs hold no quote: their records are their lines.
  if (text.find('"') == std::string_view::npos) {
    out.records = import_course::SplitLines(text);
    out.lines.resize(out.records.size());
    // The line of each record: one for each line break before it.
    for (std::size_t r = 0; r < out.records.size(); ++r) out.lines[r] = static_cast<int64_t>(r) + 1;
    return out;
  }
  std::size_t start = 0, i = 0;
  int64_t line = 1;
  int64_t recordLine = 1;
  bool fieldStart = true;
  // The width of the line break at `at`: CR LF is one.
  auto breakAt = [&](std::size_t at) -> std::size_t {
    return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out.records.push_back(text.substr(start, i - start));
      out.lines.push_back(recordLine);
      i += breakAt(i);
      ++line;
      start = i;
      recordLine = line;
      fieldStart = true;
      continue;
    }
    if (c == '"' && fieldStart) {
      const int64_t openLine = line;
      const std::size_t openAt = i;
      bool closed = false;
      for (++i; i < text.size();) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (text[i] == '\r' || text[i] == '\n') {
          i += breakAt(i);
          ++line;
          continue;
        }
        ++i;
      }
      if (!closed && out.unclosedLine == 0) {
        out.unclosedLine = openLine;
        out.unclosedAt = openAt;
      }
      fieldStart = false;
      continue;
    }
    if (c == ',' || c == ';' || c == '\t' || (alsoSeparator != 0 && c == alsoSeparator)) fieldStart = true;
    else if (!IsBlank(c)) fieldStart = false;
    ++i;
  }
  if (start < text.size()) {
    out.records.push_back(text.substr(start));
    out.lines.push_back(recordLine);
  }
  while (!out.records.empty() && out.records.back().empty()) {
    out.records.pop_back();
    out.lines.pop_back();
  }
  return out;
}

int64_t TextRecords::UnclosedField(std::string_view text, char separator) const {
  // The quote runs to the end: its record is the last.
  const std::size_t at = std::min(unclosedAt, text.size());
  std::size_t from = 0;
  if (!records.empty() && records.back().data() >= text.data() &&
      static_cast<std::size_t>(records.back().data() - text.data()) <= at)
    from = static_cast<std::size_t>(records.back().data() - text.data());
  return static_cast<int64_t>(CountSeparators(text.substr(from, at - from), separator)) + 1;
}

}  // namespace zym

/*
 * Finds one signal's line in the configuration text, cuts it at its commas and stores each piece
 * in a TVar by its position. The search stays within one section. A found line passes through
 * StoreField field by field and then FinishVar, while a missing one goes to ResetVarLineFields.
 * The type-name and comparison helpers turn free spellings into the fixed values the record holds,
 * and VarLineSplitByQuotes is a separate check that stores nothing.
 */
#include "common/var_line.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/config_text.h"
#include "common/convert.h"
#include "common/text_ops.h"

namespace zym {

namespace {

constexpr int kVarLineFields = 48;
constexpr std::size_t kMaxFieldChars = 1024;

// Names, notes and symbols store a comma as "`" so that it cannot split the line.
std::string Commas(const std::string& s) { return text::ReplaceAll(s, "`", ","); }

// A port reference is written signed ("-1" names the logical connection) and
// kept as its bit pattern in the unsigned record field.
uint32_t PortRef(const std::string& s) { return static_cast<uint32_t>(StrToIntSafe(s)); }

// The case numbers are the positions in the line, counted from 1 after the separator, so they are
// the file format: a new field can only go at the end, together with kVarLineFields and
// ResetVarLineFields. The integer casts keep the low bits, so 300 in field 8 becomes 44.
void StoreField(TVar& v, int field, const std::string& s) {
  switch (field) {
    case 1: v.Name = Commas(s); break;
    case 2: v.Note = Commas(s); break;
    case 3: v.Unit = s; break;
    case 4: v.Len = static_cast<int16_t>(StrToIntSafe(s)); break;
    case 5: v.Offset = StrToFloatSafe(s); break;
    case 6: v.Gain = StrToFloatSafe(s); break;
    case 7: v.Type = NormalizeTypeName(s); break;
    case 8: v.ALM = static_cast<uint8_t>(StrToIntSafe(s)); break;
    case 9: v.HH = StrToFloatSafe(s); break;
    case 10: v.HI = StrToFloatSafe(s); break;
    case 11: v.LO = StrToFloatSafe(s); break;
    case 12: v.LL = StrToFloatSafe(s); break;
    case 13: v.Opr = static_cast<uint8_t>(StrToIntSafe(s)); break;
    case 14: v.Zym_symbol = Commas(s); break;
    case 15: v.Area = static_cast<uint8_t>(StrToIntSafe(s)); break;
    case 16: v.jPort = PortRef(s); break;
    case 17: v.jCH = static_cast<int16_t>(StrToIntSafe(s)); break;
    case 18: v.jOp = StrToCompareOp(s); break;
    case 19: v.jValue = StrToFloatSafe(s); break;
    case 20: v.vPort = PortRef(s); break;
    case 21: v.vCH = static_cast<int16_t>(StrToIntSafe(s)); break;
    case 22: v.tPort = PortRef(s); break;
    case 23: v.tCH = static_cast<int16_t>(StrToIntSafe(s)); break;
    case 24: v.Rev = static_cast<uint8_t>(StrToIntSafe(s)); break;
    case 25: v.Syn = static_cast<uint8_t>(StrToIntSafe(s)); break;
    case 26: v.PLCBit = static_cast<int8_t>(StrToIntSafe(s)); break;
    // Heads and tails are kept as magnitudes: -2.5 is stored as 2.5.
    case 27: v.sHead = std::fabs(StrToFloatSafe(s)); break;
    case 28: v.sTail = std::fabs(StrToFloatSafe(s)); break;
    case 29: v.mHead = std::fabs(StrToFloatSafe(s)); break;
    case 30: v.mTail = std::fabs(StrToFloatSafe(s)); break;
    case 31: v.Dec = static_cast<uint8_t>(StrToCardinalSafe(s)); break;
    case 32: v.Stat = static_cast<uint8_t>(StrToCardinalSafe(s)); break;
    case 33: v.Rate = StrToCardinalSafe(s); break;
    case 34: v.ModbusAdr = s; break;
    case 35: v.Group = s; break;
    case 36: v.GFlag = static_cast<uint16_t>(StrToCardinalSafe(s)); break;
    case 37: v.Trend = static_cast<uint16_t>(StrToCardinalSafe(s)); break;
    case 38: v.sChk = static_cast<uint8_t>(StrToCardinalSafe(s)); break;
    case 39: v.TableName = s; break;
    case 40: v.TableNote = s; break;
    case 41: v.CodeA = s; break;
    case 42: v.NameA = s; break;
    case 43: v.CodeB = s; break;
    case 44: v.NameB = s; break;
    case 45: v.CodeC = s; break;
    case 46: v.NameC = s; break;
    case 47: v.id = s; break;
    case 48: v.Expressions = s; break;
    default: break;
  }
}

// A line ends with CR LF, a line feed alone or a carriage return alone:
// whichever an editor wrote, no field runs on into the next line.
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Walks back over blanks to a line break or the start of the text. It may look at bytes before the
// search range, so a search that begins in the middle of a line does not take that point for a
// line start.
bool AtLineStart(std::string_view text, std::size_t p) {
  while (p > 0 && (text[p - 1] == ' ' || text[p - 1] == '\t')) --p;
  return p == 0 || IsLineBreak(text[p - 1]);
}

// Must run after the last field is stored, since field 7 would otherwise overwrite the forced
// "REAL". A gain or rate of 0 becomes 1, the same value a missing line gets.
void FinishVar(TVar& v, uint16_t kind) {
  if (v.Gain == 0) v.Gain = 1;
  if (kind == kKindDlt645) v.Type = "REAL";
  if (v.Rate == 0) v.Rate = 1;
}

// Returns a view into the caller's text, without a copy. The carriage return is stripped only at
// the back, where a line cut at its line feed still carries it.
std::string_view TrimmedField(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A field that a quote closes: it ends in a quote that is not the doubled
// quote standing for one inside a quoted text.
bool ClosesQuote(std::string_view f) {
  // Counts the run of quotes at the end. One quote closes, two are a doubled quote inside the
  // text, and three are a doubled quote followed by the closing one.
  std::size_t quotes = 0;
  while (quotes < f.size() && f[f.size() - 1 - quotes] == '"') ++quotes;
  return quotes % 2 == 1;
}

}  // namespace

// Cuts at every comma first and then looks for an opening quote whose closing quote landed in a
// later part. For ,"a, b",x the parts are empty, "a, b" and x; the second opens, the third closes,
// and the result is true.
bool VarLineSplitByQuotes(std::string_view fields) {
  std::vector<std::string_view> parts;
  for (std::size_t p = 0;;) {
    const std::size_t comma = fields.find(',', p);
    parts.push_back(TrimmedField(fields.substr(p, comma == std::string_view::npos ? fields.npos : comma - p)));
    if (comma == std::string_view::npos) break;
    p = comma + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view f = parts[i];
    if (f.empty() || f.front() != '"') continue;
    // The opening quote is taken off before the test, so that a field holding a single quote does
    // not count as closing itself, while an empty quoted field does.
    if (f.size() >= 2 && ClosesQuote(f.substr(1))) continue;  // quoted whole within its field
    for (std::size_t j = i + 1; j < parts.size(); ++j)
      if (ClosesQuote(parts[j])) return true;
  }
  return false;
}

// Covers the same 48 fields as StoreField, so that a record used before keeps nothing from its old
// line. The type here is "REAL", whereas an empty type field in a line that exists gives "INT".
void ResetVarLineFields(TVar& v) {
  v.Name.assign({});
  v.Note.assign({});
  v.Group.assign({});
  v.Unit.assign({});
  v.Zym_symbol.assign({});
  v.ModbusAdr.assign({});
  v.TableName.assign({});
  v.TableNote.assign({});
  v.CodeA.assign({});
  v.NameA.assign({});
  v.CodeB.assign({});
  v.NameB.assign({});
  v.CodeC.assign({});
  v.NameC.assign({});
  v.id.assign({});
  v.Expressions.assign({});
  v.Gain = 1;
  v.Type = "REAL";
  v.Rate = 1;
  v.Len = 0;
  v.Offset = 0;
  v.ALM = 0;
  v.HH = v.HI = v.LO = v.LL = 0;
  v.Opr = 0;
  v.Area = 0;
  v.jPort = 0;
  v.jCH = 0;
  v.jOp = 0;
  v.jValue = 0;
  v.vPort = 0;
  v.vCH = 0;
  v.tPort = 0;
  v.tCH = 0;
  v.Rev = 0;
  v.Syn = 0;
  v.PLCBit = 0;
  v.sHead = v.sTail = v.mHead = v.mTail = 0;
  v.Dec = 0;
  v.Stat = 0;
  v.GFlag = 0;
  v.Trend = 0;
  v.sChk = 0;
}

int32_t ParseVarLine(std::string_view text, int32_t start, int32_t end, uint16_t kind, int32_t signal, TVar& var) {
  // A negative end becomes 0, which leaves nothing to search and gives the result of a missing
  // line.
  const std::size_t stop = static_cast<std::size_t>(std::clamp<int64_t>(end, 0, static_cast<int64_t>(text.size())));
  const std::size_t from = static_cast<std::size_t>(std::max<int32_t>(start, 0));
  // The "=" belongs to the key, so that a search for CH1 does not stop at CH12.
  const std::string key = "CH" + std::to_string(signal) + "=";

  std::size_t found = std::string_view::npos;
  // The section test needs a line break directly before the bracket. So start must lie behind the
  // line break that precedes the section's own header, or the search ends at once.
  for (std::size_t p = from; p + key.size() <= stop; ++p) {
    if (stop - p >= 3 && IsLineBreak(text[p]) && (text[p + 1] == '[' || (text[p + 1] == ';' && text[p + 2] == '[')))
      break;  // the next section (or a commented-out one) begins: the line is missing
    if (text.compare(p, key.size(), key) == 0 && AtLineStart(text, p)) {
      found = p;
      break;
    }
  }
  // Only this path returns 0: a found line ends behind its key, so its result is always positive.
  if (found == std::string_view::npos) {
    ResetVarLineFields(var);
    return 0;
  }

  // One separator character follows the key (the export writes ",").
  std::size_t pos = found + key.size() + 1;
  for (int field = 1; field <= kVarLineFields; ++field) {
    // The last field runs to the line's end and may hold commas. Scanning by bytes is enough,
    // because a comma (0x2C) lies below the range of GBK trail bytes and cannot be half of a
    // character.
    std::size_t i = pos;
    while (i < stop && !IsLineBreak(text[i]) && !(field < kVarLineFields && text[i] == ',')) ++i;
    if (i >= stop) {
      FinishVar(var, kind);  // the field never ended inside the section: it is not stored
      return static_cast<int32_t>(stop);
    }
    // The cut to kMaxFieldChars limits only what is stored; the next field still starts behind the
    // comma found at i.
    StoreField(var, field, Trim(text.substr(pos, std::min(i - pos, kMaxFieldChars))));
    // A line may end before field 48. The fields it does not reach keep what var held before,
    // apart from what FinishVar sets.
    if (IsLineBreak(text[i])) {
      FinishVar(var, kind);
      return static_cast<int32_t>(i);
    }
    pos = i + 1;
  }
  FinishVar(var, kind);  // not reached: field 48 ends only at the line's end
  return static_cast<int32_t>(std::min(pos, stop));
}

// Both lists are used from index 1, and entry 0 is never written. Without a matching record the
// line is parsed into scratch, so the returned position still lets a caller go on from there.
int32_t ParseVarLine(ConnectionConfig& config, int32_t start, int32_t end, int16_t connection, int32_t signal) {
  TVar scratch;
  TVar* var = &scratch;
  uint16_t kind = 0;
  if (connection >= 1 && static_cast<std::size_t>(connection) < config.Connections.size()) {
    TConnection& c = config.Connections[connection];
    kind = c.Kind;
    if (signal >= 1 && static_cast<std::size_t>(signal) < c.Vars.size()) var = &c.Vars[signal];
  }
  return ParseVarLine(ConfigText, start, end, kind, signal, *var);
}

// Trims and uppercases, then needs an exact match, first with the canonical names and then with
// the aliases: " uint " becomes "UINT" and gives "WORD".
std::string NormalizeTypeName(std::string_view name) {
  const std::string t = text::Upper(Trim(name));
  static constexpr std::string_view kCanonical[] = {"REAL", "BIT",  "INT",  "WORD", "LSTRING", "STRING", "CHAR",
                                                    "DWORD", "BYTE", "SINT", "DINT", "DOUBLE", "INT64",  "UINT64"};
  for (std::string_view c : kCanonical)
    if (t == c) return t;
  struct Alias {
    std::string_view from, to;
  };
  static constexpr Alias kAliases[] = {
      {"BOOL", "BIT"},           {"BOOLEAN", "BIT"},        {"UINT", "WORD"},          {"UDINT", "DWORD"},
      {"FLOAT", "REAL"},         {"SINGLE", "REAL"},        {"LREAL", "DOUBLE"},       {"DATETIM", "DOUBLE"},
      {"DATETIME", "DOUBLE"},    {"SIGNED CHAR", "SINT"},   {"INT8", "SINT"},          {"SMALLINT", "SINT"},
      {"SBYTE", "SINT"},         {"SHORT", "INT"},          {"INT16", "INT"},          {"SHORTINT", "INT"},
      {"LONG", "DINT"},          {"INT32", "DINT"},         {"LONGINT", "DINT"},       {"LINT", "DINT"},
      {"INTEGER", "DINT"},       {"USINT", "BYTE"},         {"UNSIGNED CHAR", "BYTE"}, {"UINT8", "BYTE"},
      {"UINT16", "WORD"},        {"UNSIGNED INT", "WORD"},  {"UNSIGNED LONG", "DWORD"}, {"ULONG", "DWORD"},
      {"UINT32", "DWORD"},       {"LONGWORD", "DWORD"},     {"CARDINAL", "DWORD"},     {"DATE", "WORD"},
      {"S5TIME", "WORD"},        {"TIME", "DWORD"},         {"TIME_OF_DAY", "DWORD"},  {"TEXT", "CHAR"},
  };
  for (const Alias& a : kAliases)
    if (t == a.from) return std::string(a.to);
  return "INT";
}

// The two-character operators must be tested first, because each contains a shorter one: "<>"
// would otherwise be read as ">".
uint8_t StrToCompareOp(std::string_view s) {
  if (s.find(">=") != std::string_view::npos) return kOpGreaterEqual;
  if (s.find("<=") != std::string_view::npos) return kOpLessEqual;
  if (s.find("<>") != std::string_view::npos) return kOpNotEqual;
  if (s.find('>') != std::string_view::npos) return kOpGreater;
  if (s.find('<') != std::string_view::npos) return kOpLess;
  if (s.find('=') != std::string_view::npos) return kOpEqual;
  return kOpGreater;
}

// Codes 0 to 5 come back unchanged when the result is read by StrToCompareOp.
std::string CompareOpToStr(int code) {
  switch (code) {
    case kOpLess: return "<";
    case kOpEqual: return "=";
    case kOpGreaterEqual: return ">=";
    case kOpLessEqual: return "<=";
    case kOpNotEqual: return "<>";
    default: return ">";
  }
}

}  // namespace zym

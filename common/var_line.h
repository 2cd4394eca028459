// Signal lines of the configuration text ("CH<n>=,<48 fields>"), the data-type
// names and the comparison codes shared by the whole system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/records.h"

namespace zym {

// Comparison codes of judging conditions and settings.
enum CompareOp : uint8_t { kOpGreater = 0, kOpLess = 1, kOpEqual = 2, kOpGreaterEqual = 3, kOpLessEqual = 4, kOpNotEqual = 5 };

// Finds the line of signal n in text[start, end) and reads its fields into
// `var`; a connection of `kind` 10 always gets "REAL". The key "CH<n>=" counts
// only at the start of a line (blanks may precede it), so a field holding such
// a text is never taken for a signal line. The search ends at a line starting
// with "[" or ";[". A line ends with CR LF, LF or CR. Returns where reading
// stopped (the line break ending the line, or end), or 0 when the line is
// missing, in which case `var` gets the defaults.
int32_t ParseVarLine(std::string_view text, int32_t start, int32_t end, uint16_t kind, int32_t signal, TVar& var);

// The same over ConfigText into signal `signal` of connection `connection` of
// a configuration being read. A connection or signal outside the lists is
// searched for but stored nowhere.
int32_t ParseVarLine(ConnectionConfig& config, int32_t start, int32_t end, int16_t connection, int32_t signal);

// Whether a spreadsheet's quoting has split the fields of a signal line (the
// text after "CH<n>="): a field opens with a double quote whose closing quote
// stands in a later field, so the comma inside the quotes shifts every field
// behind it. The system's own writer never quotes a field.
bool VarLineSplitByQuotes(std::string_view fields);

// Resets the fields a signal line sets to the values of a missing line.
void ResetVarLineFields(TVar& var);

// One of the canonical type names for any spelling (unknown ones give "INT").
std::string NormalizeTypeName(std::string_view name);

// ">=" 3, "<=" 4, "<>" 5, ">" 0, "<" 1, "=" 2, tested in this order anywhere
// in the text; none 0.
uint8_t StrToCompareOp(std::string_view text);
// 1 "<", 2 "=", 3 ">=", 4 "<=", 5 "<>", anything else ">".
std::string CompareOpToStr(int code);

}  // namespace zym

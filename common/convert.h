// Tolerant conversions and small text helpers shared by every reader, writer
// and editor. Typed-in numbers, configuration fields and imported csv cells
// all pass through here, so a bad text yields a defined number, never an
// error. Texts are bytes in the interface code page; positions are 1-based.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/types.h"

namespace zym {

struct ConnectionConfig;  // common/records.h

// Raised by the strict conversions; only RefTempIndex lets it escape.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- Strict conversions of a whole text --------------------------------

// Integer text: optional leading blanks, optional sign, then decimal digits
// or "$" and hexadecimal digits; nothing may follow. A hexadecimal value may
// fill all 32 (64) bits and then reads as negative. False on anything else
// and on overflow; value is untouched then.
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
// Integer text as above; raises EConvertError when it is not one.
int32_t StrToInt(std::string_view text);

// Decimal number text: optional blanks around it, optional sign, digits with
// an optional point and fraction, optional exponent ("e" or "E", optional
// sign, digits). The point is always ".", whatever the process locale; "inf",
// "nan" and hexadecimal floats are not numbers. Values beyond the 80-bit
// extended range fail; those beyond double's range give an infinity, those
// too small give 0.
bool TryStrToFloat(std::string_view text, double& value);

// ---- Tolerant converters (never raise) ---------------------------------

// Whole-text conversion first; otherwise the digits of the text (after a
// "0x" prefix its hexadecimal digits), a leading "-" and nothing after the
// first ".": "12ms" gives 12, "-3.7" -3, "5-3" 53, "0x1Fh" 31. Empty text 0;
// 13 or more decimal characters, or a rest that still does not convert,
// 2147483647.
int64_t StrToInt64Safe(std::string_view text);
// As StrToInt64Safe, clamped to -2147483647..2147483647, unless the text
// converts as a whole as a 32-bit integer. Empty text and "0.000" give 0.
int32_t StrToIntSafe(std::string_view text);
// |StrToInt64Safe|; a value above 4294967290 gives 0.
uint32_t StrToCardinalSafe(std::string_view text);
// Whole-text decimal conversion first, rounded to single precision;
// otherwise the digits, the first "." and a leading "-" of the text ("12.5ms"
// gives 12.5, "1.2.3" 1.2); 0 when even that fails. Exactly "pi" and "e"
// give the two constants.
float StrToFloatSafe(std::string_view text);
float AbsStrToFloat(std::string_view text);

// value > hi gives hi; else value < lo gives lo; else value.
int32_t EnsureRangeInt(int32_t value, int32_t lo, int32_t hi);
// value > hi gives hi; else value >= lo gives value; else lo. So NaN gives
// lo, and with lo > hi every value up to hi gives lo.
float EnsureRangeSingle(float value, float lo, float hi);

inline int32_t IifInt(bool condition, int32_t a, int32_t b) { return condition ? a : b; }
inline std::string IifStr(bool condition, std::string_view a, std::string_view b) {
  return std::string(condition ? a : b);
}

// ---- Text helpers ------------------------------------------------------

// The text without leading and trailing blanks and control characters
// (bytes up to 0x20).
std::string Trim(std::string_view text);

// The n-th field (from 1) of the text split at the first character of the
// delimiter, trimmed. Empty when the text or the delimiter is empty or the
// text has fewer than n fields; n <= 0 gives the whole text trimmed.
std::string GetField(std::string_view text, int16_t n, std::string_view delimiter);

// The n-th comma-separated field (from 1) of a settings value, trimmed. A
// comma between double quotes is text, not a separator (a doubled quote
// toggles twice), and the quotes stay in the field, so that the fields
// joined again give the value as it was. A value whose quotes do not close
// splits at every comma as GetField does.
std::string GetSettingsField(std::string_view text, int n);

// Number of "," characters.
int CountCommas(std::string_view text);
// Number of positions holding ch; 0 when ch is not exactly one character.
int CountChar(std::string_view text, std::string_view ch);
// Whether the characters at positions from..to are all "0".."9": false when
// the text is shorter than from, true when to < from. Positions outside the
// text are not digits.
bool IsDigits(std::string_view text, int16_t from, int16_t to);
// The part after the last "\" (the whole text when there is none).
std::string FileNameOfPath(std::string_view path);
// A text beginning with "[" gets that bracket and its last "]" replaced by
// blanks; any other text comes back unchanged.
std::string StripBrackets(std::string_view text);
// Every blank removed, then A-Z lowered; other bytes stay as they are.
std::string CompactLower(std::string_view text);
// The four bytes in reverse order (big-endian PLC data).
constexpr uint32_t SwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
// "<port>:CH<channel>".
std::string PortChannelText(int32_t port, int16_t channel);
// The first signal (from 1) of config.Connections[connection] whose name
// equals name with A-Z lowered on both sides; 0 when the index is outside
// 1..Connections.size()-1, the connection has no signals or none matches.
int16_t VarIndexByName(const ConnectionConfig& config, int16_t connection, std::string_view name);

// ---- Signal references ("[port:channel]", temporaries "[ym:n]") -------

// The port of a reference: "[ym" and "[" removed, the part before the first
// ":" through StrToIntSafe. "[12:3]" gives 12, "[-1:4]" -1, "[ym:2]" 0.
int32_t RefPort(std::string_view ref);
// The channel of a reference: "ai", "di" and "]" removed, the second
// ":"-field through StrToIntSafe. "[5:12]", "[5:ai12]", "[5:di12]" give 12.
int32_t RefChannel(std::string_view ref);
// PortIndex of RefPort: the position of the referenced connection in
// config.Connections, 0 when none.
int16_t RefPortIndex(const ConnectionConfig& config, std::string_view ref);
// The number of a temporary: the characters from position 5 up to but not
// including the last one, converted strictly. Raises EConvertError when they
// are no integer.
int32_t RefTempIndex(std::string_view ref);

// ---- S7 date and time --------------------------------------------------

// Eight BCD bytes: year in the century (90-99 = 1990s, 00-89 = 2000s),
// month, day, hour, minute, second, then the milliseconds in three digits
// and the day of the week (1 = Sunday) in the last nibble.
using S7DateTime = std::array<uint8_t, 8>;
static_assert(sizeof(S7DateTime) == 8);

// 1991-01-01 01:01:01.001: what an invalid S7 date and time decodes to.
TDateTime NoTimeDate();

// The date-time of the bytes, or NoTimeDate() when they hold no valid date
// and time.
TDateTime S7ToDateTime(const S7DateTime& bytes);
// The bytes of a date-time. A value outside years 1..9999 (or not a number)
// gives eight zero bytes, which decode as NoTimeDate().
S7DateTime DateTimeToS7(TDateTime t);

// ---- Number formatting -------------------------------------------------
// Always "." as the decimal point. Digits are taken to 18 significant places
// and then rounded with halves away from zero. NaN and infinities give
// "NAN", "INF" and "-INF".

// Format "%.<decimals>f": fixed notation with 0..18 decimals. A value with
// more than 18 digits before the point falls back to the short exponent form
// ("1E20").
std::string FormatFixed(double value, int decimals);
// Format "%.<digits>e": one digit before the point, digits significant
// digits in all (2..18), "E", the exponent's sign and at least three exponent
// digits: FormatExponent(1234.5, 3) is "1.23E+003".
std::string FormatExponent(double value, int digits);

// The picture patterns "0e+0" (decimals 0) and "0.000e+0" (decimals 3): one
// digit before the point, `decimals` after it (0..17), a lower-case "e", the
// exponent's sign always and its digits without padding: 1234567 with 3
// decimals is "1.235e+6", 0.05 with 0 is "5e-2".
std::string FormatFloatExponent(double value, int decimals);

// Display value with n decimals (below 0 none, 0..3 three, at most eight):
// whole numbers without decimals, or "%.4e" above the limit; others in the
// exponent form when tiny (below 0.01) or above the limit, else fixed. NaN
// gives an empty text.
std::string FormatValue(int8_t n, float value, float limit);
// FormatValue of a figure held as a double (a sum, a variance, a
// difference): the same decimals and forms, without passing the figure
// through a 32-bit float, which would print a variance of 1e-58 as "0" and
// one of 1e40, or a span of 6e38, as "INF". Whole numbers are those equal to
// their integer part; tiny ones lie below 0.01 and are not zero.
std::string FormatFigure(int8_t n, double value, double limit);
// As FormatValue without the whole-number case; n <= 0 means no decimals.
std::string FormatValueDec(int8_t n, float value, float limit);
// Whole numbers as "%.0f" (or "%e" above the limit); others "%e" when tiny or
// above the limit, else "%.8f".
std::string FormatValueAuto(float value, float limit);

}  // namespace zym

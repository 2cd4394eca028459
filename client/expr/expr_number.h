// Number texts of the expression language: constants as they are written in
// expressions, values folded back into a text, and the tolerant integer and
// float readings of reference fields. All of it is independent of the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zym {

// The constants "pi" and "e" of the language, as 32-bit floats.
inline constexpr float kExprPi = 3.1415927f;
inline constexpr float kExprE = 2.7182817f;

// A decimal number: optional sign, digits with an optional point (at least
// one digit), optional exponent. "nan", "inf" and hexadecimal texts are no
// numbers. The value is the nearest 32-bit float; beyond the float range it
// is an infinity or zero.
bool ParseExprNumber(std::string_view text, float& value);

// The value of a constant as the functions read it: "pi", "e", a number, and
// for any other text the number made of its digits, its first "." and a
// leading "-"; 0 when nothing is left or the text is empty.
float ExprFloatTolerant(std::string_view text);

// Tolerant integer of a reference field: trimmed; a leading "-" and the digits
// up to the first "." count, anything else is skipped; a hexadecimal text gives
// 0. Clamped to -2147483647..2147483647.
int32_t ExprIntTolerant(std::string_view text);

// A folded value as "%.9f" would write it (point, nine decimals, no exponent);
// "NAN", "INF" or "-INF" when it is not finite. Appends to `out`.
void AppendExprNumber(long double value, std::string& out);

}  // namespace zym

// Number texts of the expression language: values folded back into a text.
// Constants are read with StrToFloatSafe and reference fields with
// StrToIntSafe (common/convert.h). Independent of the locale.
#pragma once

#include <string>

namespace zym {

// A folded value as "%.9f" would write it (point, nine decimals, no exponent);
// "NAN", "INF" or "-INF" when it is not finite. Appends to `out`.
void AppendExprNumber(long double value, std::string& out);

}  // namespace zym

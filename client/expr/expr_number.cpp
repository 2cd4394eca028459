#include "client/expr/expr_number.h"

#include <charconv>
#include <cmath>

namespace zym {

void AppendExprNumber(long double value, std::string& out) {
  if (std::isnan(value)) { out += "NAN"; return; }
  if (std::isinf(value)) { out += value < 0 ? "-INF" : "INF"; return; }
  // The largest extended value has 4933 digits before the point.
  char buf[5008];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 9);
  if (r.ec != std::errc()) { out += "NAN"; return; }
  out.append(buf, r.ptr);
}

}  // namespace zym

// The connection editor's two queries: signals of one connection whose
// names (or field names) are equal apart from letter case.
#pragma once

#include <string>
#include <vector>

#include "common/records.h"

namespace zym {

enum class DuplicateField { Name, Symbol };

// The lines of the query over signals 1..CH: for each signal a with a text
// that is not empty, not a spare ("备用", or "spare" in any letter case),
// one line "[port:a] = [port:b] text" for every later signal b with the same
// lower-case text, and an empty line after a's lines. A text met three times
// gives the pairs (1,2), (1,3), (2,3). Signals are grouped by their
// lower-case text, so the query stays linear in the signal count.
std::vector<std::string> DuplicateLines(const TConnection& c, DuplicateField field);

}  // namespace zym

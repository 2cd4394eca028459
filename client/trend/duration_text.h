// Durations as the statistics grid writes cursor spans: an optional "-", an
// optional day count and a blank, then hh:mm:ss.mmm. Read back into
// milliseconds when the grid copies a span "converted to millisecond".
#pragma once

#include <string_view>

namespace zym {

// Milliseconds of a duration text. Never fails: missing or unreadable parts
// count as 0. The digits after the "." are milliseconds as written ("12.5"
// seconds is 12,005 ms), which is how the grid writes them.
double DurationToMs(std::string_view text);

}  // namespace zym

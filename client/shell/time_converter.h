// The time converter's stamps: local time (China standard time, a fixed
// UTC + 8 h whatever the machine's zone) and UTC stamps in milliseconds and
// nanoseconds, all in 64-bit integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zym {

// The fixed offset of the local time shown, in milliseconds.
inline constexpr int64_t kConverterOffsetMs = 8LL * 3600 * 1000;

// The millisecond stamp of a local time "yyyy-mm-dd hh:mm:ss.zzz" (fields
// split at " ", ".", ":" and "-", each read tolerantly; missing fields 0);
// nothing when the fields form no date and time of day.
std::optional<int64_t> LocalTextToStampMs(std::string_view text);
// Milliseconds to nanoseconds.
inline int64_t StampMsToNs(int64_t ms) { return ms * 1000000; }
// The local time of a nanosecond stamp as "yyyy-mm-dd hh:mm:ss.zzz" (the
// stamp cut to whole milliseconds towards the past); empty beyond 1..9999.
std::string StampNsToLocalText(int64_t ns);
// The millisecond stamp of local wall-clock milliseconds since 1970-01-01
// 00:00:00 (the machine's clock read as a plain date and time).
inline int64_t WallMsToStampMs(int64_t wallMs) { return wallMs - kConverterOffsetMs; }
// The machine's local wall clock as milliseconds since 1970-01-01 00:00:00.
int64_t LocalWallClockMs();
// "yyyy-mm-dd hh:mm:ss.zzz" of wall-clock milliseconds since 1970-01-01.
std::string WallMsText(int64_t wallMs);

}  // namespace zym

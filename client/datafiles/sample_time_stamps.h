// Time arrays of data files that carry their own clock: the time-stamp entries
// (kind 10) of a change-block book or a compressed index point at a raw run of
// 8-byte date-times, one per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "client/datafiles/sample_source.h"
#include "common/types.h"

namespace zym {

// Appends the time array of the connection with this port (0: the common
// array) to stamps. False, with stamps unchanged, when the file holds none or
// its book, entry or array does not lie within the file.
bool ReadConnectionTimeArray(const ByteSource& file, uint32_t port, std::vector<TDateTime>& stamps);

}  // namespace zym

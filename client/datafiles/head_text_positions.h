// Where the text-header readers found a channel's "beginchannel:" line last,
// so that the next read of the channel searches from just in front of it.
// The position belongs to the channel record: a file's own record takes it
// directly; the published configuration is shared read-only, so for its
// records the position is kept here beside it, until another configuration
// is published.
#pragma once

#include <cstdint>

#include "common/client/workspace_lock.h"
#include "common/records.h"

namespace zym {

// The position remembered for (connection index, channel); `var` is that
// channel's record in the configuration in use, as FindChannel gives it from
// `config` (while the configuration is taken from the data files: the
// file's own record, which holds the position itself).
int32_t RememberedHeadTextPos(const ConnectionConfigPtr& config, int16_t connectionIndex,
                              int16_t channel, const TVar& var)
    REQUIRES(WorkspaceMutex);

// Stores the position: into the record of opened file `row` while the
// configuration is taken from the data files, else beside `config`.
void RememberHeadTextPos(const ConnectionConfigPtr& config, int16_t row, int16_t connectionIndex,
                         int16_t channel, int32_t position) REQUIRES(WorkspaceMutex);

}  // namespace zym

// Group lists inside an opened data file, built from the file's own
// connections the way the global lists are built from the configuration in use.
#pragma once

#include <cstdint>
#include <string>
#include "common/client/workspace_lock.h"

namespace zym {

// Builds list g of opened file fileIndex from its FileConnections (by the
// Group text; nothing for g = 13 or 15). Signals with a Group text get bit 0.
void BuildFileGroups(int16_t fileIndex, uint8_t g) REQUIRES(WorkspaceMutex);

// Finds or creates the group connection named `name` in list g of opened file
// fileIndex; false for a file that is not open or an empty name.
bool FindFileGroupConnection(int16_t fileIndex, const std::string& name, int32_t& index, uint8_t g) REQUIRES(WorkspaceMutex);

}  // namespace zym

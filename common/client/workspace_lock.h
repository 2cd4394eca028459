// The one lock of the client's workspace: the opened files, the group lists,
// the trend tables and the sample arrays beside them. Workers that append samples hold it
// briefly; the window thread holds it while it reads the tables to draw or
// replaces them (a template load). It is recursive because the window code
// calls table routines from within other table routines.
#pragma once

#include <mutex>

namespace zym {

std::recursive_mutex& WorkspaceLock();

}  // namespace zym

#include "common/workspace_lock.h"

#include "common/program.h"

namespace zym {

Mutex WorkspaceMutex{&ShowHeldBackMessageBoxes};

}  // namespace zym

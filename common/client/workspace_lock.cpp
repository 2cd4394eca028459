#include "common/client/workspace_lock.h"

namespace zym {

Mutex WorkspaceMutex;

}  // namespace zym

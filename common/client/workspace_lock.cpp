#include "common/client/workspace_lock.h"

namespace zym {

std::recursive_mutex& WorkspaceLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace zym

#include "common/workspace_lock.h"

#include "common/program.h"
#include "common/view_changes.h"

namespace zym {
namespace {

// What waited for the release: message boxes, and view changes announced
// under the lock on a thread that has no event queue to hand them to.
void AfterWorkspaceRelease() {
  ShowHeldBackMessageBoxes();
  DeliverChangesHeldUnderLock();
}

}  // namespace

Mutex WorkspaceMutex{&AfterWorkspaceRelease};

}  // namespace zym

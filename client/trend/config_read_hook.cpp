/*
 * Registers a callback for the start of a configuration read that sets the data span to its empty
 * values under the workspace lock.
 */
#include "client/trend/config_read_hook.h"

#include <mutex>

#include "client/trend/trend_tables.h"
#include "common/client/workspace_lock.h"
#include "common/config_reader.h"

namespace zym {

namespace {
void ResetDataSpan() {
  std::lock_guard lock(WorkspaceLock());
  DataStart = kEmptyDataStart;
  DataEnd = kEmptyDataEnd;
}
}  // namespace

void InstallConfigReadHooks() { SetConfigReadStartHook(&ResetDataSpan); }

}  // namespace zym

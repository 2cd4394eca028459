/*
 * Gives the configuration reader a start hook that sets both ends of the loaded data span to their
 * empty values under WorkspaceMutex.
 */
#include "client/model/config_read_hook.h"

#include <mutex>

#include "client/model/trend_tables.h"
#include "common/client/workspace_lock.h"
#include "common/config_reader.h"

namespace zym {

namespace {
void ResetDataSpan() {
  MutexLock lock(WorkspaceMutex);
  DataStart = kEmptyDataStart;
  DataEnd = kEmptyDataEnd;
}
}  // namespace

void InstallConfigReadHooks() { SetConfigReadStartHook(&ResetDataSpan); }

}  // namespace zym

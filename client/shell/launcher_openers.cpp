#include "client/shell/launcher_openers.h"

#include <map>

#include "common/log.h"
#include "platform/thread_annotations.h"

namespace zym {

namespace {

// Main-thread only in practice; the lock keeps a registration from another
// thread sound.
Mutex registryMutex;
std::map<std::string, LauncherOpener> openers GUARDED_BY(registryMutex);
std::map<std::string, int> uses GUARDED_BY(registryMutex);

}  // namespace

void SetLauncherOpener(const std::string& row, LauncherOpener opener) {
  MutexLock lock(registryMutex);
  if (opener)
    openers[row] = std::move(opener);
  else
    openers.erase(row);
}

bool HasLauncherOpener(const std::string& row) {
  MutexLock lock(registryMutex);
  return openers.count(row) != 0;
}

int LauncherUses(const std::string& row) {
  MutexLock lock(registryMutex);
  const auto it = uses.find(row);
  return it == uses.end() ? 0 : it->second;
}

bool RunLauncherOpener(LaunchRequest request) {
  LauncherOpener opener;
  {
    MutexLock lock(registryMutex);
    const auto it = openers.find(request.row);
    if (it == openers.end()) {
      WriteLog(false, "RunLauncherOpener", 1, "no window is registered for " + request.row);
      return false;
    }
    opener = it->second;
    request.firstUse = uses[request.row]++ == 0;
  }
  if (!request.firstUse) {
    // Start values belong to the window's first opening only.
    request.oilFilmStart = nullptr;
    request.surfaceView = nullptr;
  }
  // Outside the lock: the window may register further openers.
  opener(request);
  return true;
}

}  // namespace zym

/*
 * Defines the one shared recorder time state, accessed only under WorkspaceMutex.
 */
#include "client/datafiles/recorder_globals.h"

namespace zym {

TRecorderTimeGlobals RecorderTimeGlobals{};

}  // namespace zym

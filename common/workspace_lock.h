// The one lock of the client's workspace: the opened files, the group lists,
// the trend tables and the sample arrays beside them. Workers that append
// samples hold it briefly (never across file reads or decompression); the
// window thread holds it while it reads the tables to draw or replaces them
// (a template load). It is not recursive: an entry point takes it once and
// the routines it calls state that they need it (REQUIRES).
//
// Nothing that runs a nested event loop (a message box, a dialog, a file
// dialog, a popup menu's exec) may be called while it is held: the main
// window's timers take it inside that loop. Such routines say
// EXCLUDES(WorkspaceMutex), so clang refuses a call under the lock, and a
// message box asked for under it anyway is held back until the lock is
// released (common/program.h).
#pragma once

#include "platform/thread_annotations.h"

namespace zym {

extern Mutex WorkspaceMutex;

}  // namespace zym

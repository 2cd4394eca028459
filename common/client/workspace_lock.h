// The one lock of the client's workspace: the opened files, the group lists,
// the trend tables and the sample arrays beside them. Workers that append
// samples hold it briefly (never across file reads or decompression); the
// window thread holds it while it reads the tables to draw or replaces them
// (a template load). It is not recursive: an entry point takes it once and
// the routines it calls state that they need it (REQUIRES).
#pragma once

#include "platform/thread_annotations.h"

namespace zym {

extern Mutex WorkspaceMutex;

}  // namespace zym

// The workspace lock lives with the client's foundation, where the group lists
// that it also guards are built.
#pragma once

#include "common/client/workspace_lock.h"

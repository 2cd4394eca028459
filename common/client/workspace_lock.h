// The workspace lock lives with the foundation (common/workspace_lock.h),
// where the message boxes check it.
#pragma once

#include "common/workspace_lock.h"

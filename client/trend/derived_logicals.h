// The derived-logical commands of the signal trees: one bit of a signal, its
// negation or its running integral as a logical signal. Each finds a logical
// with the same expression, type and data file again, or writes a new one to
// "Logicals.ini" and appends it to the table, and then puts it on an area.
#pragma once

#include <cstdint>

#include "client/config/tree_node.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

// `node` is the selected signal node (level 2, 4 or 5; not a text signal, and
// for the bit and the negation not a bit signal either). In a group tree
// (`groupTree`, group index `group`) the node names a channel of a group copy
// and the signal is the one the copy stands for. Each returns the number of
// the logical it found or made, 0 when the node or the signal was refused.
int32_t AddBitLogical(WindowHandle owner, const TreeNode* node, int bit, int group, bool groupTree, int area)
    EXCLUDES(WorkspaceMutex);
int32_t AddReverseLogical(WindowHandle owner, const TreeNode* node, int area, int group, bool groupTree)
    EXCLUDES(WorkspaceMutex);
int32_t AddIntegralLogical(WindowHandle owner, const TreeNode* node, int area, int group, bool groupTree)
    EXCLUDES(WorkspaceMutex);

}  // namespace zym

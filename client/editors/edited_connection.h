// The connection an editor works on, found by its data-file row and port in
// the configuration in use each time it is needed, so that the editor never
// keeps a reference into a list that may be replaced meanwhile.
#pragma once

#include <cstdint>
#include <functional>

#include "client/config/tree_node.h"
#include "common/records.h"

namespace zym {

struct ConnectionKey {
  int16_t Row = 0;
  int32_t Port = 0;
};

// The key of a connection node (level 1): the row is the image index of its
// root, the port the number before the first ":" of its caption. False for
// no node or a node at another level.
bool ConnectionKeyOfNode(const TreeNode* node, ConnectionKey* key);

// Runs `use` with the connection of `key` (in the opened data file of its
// row while the configuration comes from the data files) while the
// workspace lock and the snapshot are held; false, without calling, when
// there is no such connection. `use` must not take the workspace lock.
bool WithConnection(const ConnectionKey& key, const std::function<void(const TConnection&)>& use);

// The dialogs' font size: 9 for the interface charset 1, else 10.
int DialogFontSize();

}  // namespace zym

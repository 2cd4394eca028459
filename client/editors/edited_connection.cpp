/*
 * Resolves a tree node to a row and port, and that key to a connection at the moment of use. The
 * index is looked up in the current snapshot, but in ConfigMode 3 the record itself comes from the
 * opened file's list.
 */
#include "client/editors/edited_connection.h"

#include "client/config/client_settings.h"
#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/opened_data_files.h"
#include "common/client/groups.h"
#include "common/client/workspace_lock.h"
#include "common/convert.h"

namespace zym {

bool ConnectionKeyOfNode(const TreeNode* node, ConnectionKey* key) {
  if (!node || node->Level() != 1 || !key) return false;
  key->Row = static_cast<int16_t>(node->Root()->ImageIndex());
  key->Port = StrToIntSafe(GetField(node->Caption(), 1, ":"));
  return true;
}

bool WithConnection(const ConnectionKey& key, const std::function<void(const TConnection&)>& use) {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  MutexLock lock(WorkspaceMutex);
  const int16_t index = ConnectionIndexByPort(*config, key.Row, key.Port);
  if (index < 1) return false;
  const std::vector<TConnection>* list = &config->Connections;
  if (ConfigMode == 3) {
    if (key.Row < 0 || key.Row >= OpenedDataFileCount || key.Row >= static_cast<int>(OpenedDataFiles.size()))
      return false;
    list = &OpenedDataFiles[static_cast<std::size_t>(key.Row)].FileConnections;
  }
  // The index was found through the snapshot while the list may be the data file's own, so it is
  // checked again against the list actually read.
  if (index >= static_cast<int>(list->size())) return false;
  use((*list)[static_cast<std::size_t>(index)]);
  return true;
}

int DialogFontSize() { return FontCharset == 1 ? 9 : 10; }

}  // namespace zym

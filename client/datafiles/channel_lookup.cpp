/*
 * Resolves a port, then a channel number, to records of one opened file (ConfigMode 3) or of the
 * passed configuration; an index from the port lookup fits FindChannel only while mode, row and
 * configuration stay the same.
 */
#include "client/datafiles/channel_lookup.h"

#include <algorithm>

#include "client/datafiles/opened_data_files.h"
#include "common/client/groups.h"

namespace zym {

namespace {

// The opened file of a row, or null.
const TOpenedDataFile* FileOfRow(int16_t row) REQUIRES(WorkspaceMutex) {
  // The row must lie within both the count and the vector, since nothing here keeps the two equal.
  if (row < 0 || row >= OpenedDataFileCount || row >= static_cast<int>(OpenedDataFiles.size()))
    return nullptr;
  return &OpenedDataFiles[row];
}

}  // namespace

int16_t DataFileConnectionIndex(int16_t row, int32_t port) {
  const TOpenedDataFile* f = FileOfRow(row);
  if (!f) return 0;
  // Element 0 is skipped, so a count of 5 with 4 elements stops at 3; an empty list gives -1 and
  // no pass.
  const int last = std::min<int>(f->ConnectionNumber, static_cast<int>(f->FileConnections.size()) - 1);
  for (int i = 1; i <= last; ++i)
    if (f->FileConnections[i].Port == port) return static_cast<int16_t>(i);
  return 0;
}

int16_t ConnectionIndexByPort(const ConnectionConfig& config, int16_t row, int32_t port) {
  return ConfigMode == 3 ? DataFileConnectionIndex(row, port) : PortIndex(config, port);
}

bool FindChannel(const ConnectionConfig& config, int16_t row, int16_t connectionIndex, int16_t channel,
                 const TConnection** connection, const TVar** var) {
  const std::vector<TConnection>* list = &config.Connections;
  if (ConfigMode == 3) {
    const TOpenedDataFile* f = FileOfRow(row);
    if (!f) return false;
    list = &f->FileConnections;
  }
  // Index 0, the lookups' "not found", ends here as false, leaving the out-parameters untouched.
  if (connectionIndex < 1 || channel < 1 || connectionIndex >= static_cast<int>(list->size()))
    return false;
  const TConnection& c = (*list)[connectionIndex];
  if (channel >= static_cast<int>(c.Vars.size())) return false;
  if (connection) *connection = &c;
  if (var) *var = &c.Vars[channel];
  return true;
}

double CurveConnectionPeriod(const ConnectionConfig& config, int16_t row, int32_t port) {
  if (ConfigMode == 3) {
    const int16_t i = DataFileConnectionIndex(row, port);
    // A positive index proves that FileOfRow accepted the row, so it needs no second check.
    return i > 0 ? OwnPeriod(OpenedDataFiles[row].FileConnections[i]) : 0.0;
  }
  const int16_t i = PortIndex(config, port);
  if (i < 1 || i >= static_cast<int>(config.Connections.size())) return 0;
  const TConnection& c = config.Connections[i];
  return ConfigMode == 2 ? OwnPeriod(c) : c.TBase;
}

}  // namespace zym

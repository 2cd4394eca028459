// The configuration stored in a data file: the connection and channel records
// behind the header of our own files (five record forms), or the key lines of
// another recorder's head text. Reading fills a scratch list; only a complete
// read replaces the process-wide configuration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/records.h"

namespace zym {

struct StoredConfiguration {
  std::vector<TConnection> Connections;  // element 0 holds no connection
  int32_t Count = 0;
  bool KeepRecords = false;    // version 30: the records in memory stay
  bool HasBasePeriod = false;  // head texts carry their own base period
  double BasePeriod = 0;
  // Where the records end and the body begins (0 where they were not read
  // whole).
  uint64_t End = 0;
};

// Reads the records of a record-header file (every version but 18, 19, 20).
// False when a form that checks its records finds them damaged; reading stops
// at the first such error.
bool ReadRecordConfiguration(int32_t handle, int16_t version, int32_t connectionNumber,
                             StoredConfiguration& out);

// Publishes a configuration read by the readers above as the one in use (a
// new snapshot: Connections, ConnectionCount, BasePeriod and the frame
// layout, each connection keeping its stored period as ConfiguredPeriod); for
// the record-header files also sets the curve slots' sample periods to those
// own periods. Returns the snapshot it published.
ConnectionConfigPtr CommitStoredConfiguration(StoredConfiguration& configuration, bool recordHeader)
    REQUIRES(WorkspaceMutex);

// The message (or, without an owner, the log line) of a damaged configuration.
void ReportStoredConfigurationError(WindowHandle owner, const std::string& fileName);

// Reads the configuration of opened file `index` and publishes it. False only
// when its records are damaged; the configuration in use then stays as it was.
bool GetConInfoFromDataFile(WindowHandle owner, int index, int32_t handle,
                            const std::string& fileName);

}  // namespace zym

// Finding a signal's connection and channel record in the configuration in
// use: the opened data file's own connections while the configuration is
// taken from the data files, else the published connection configuration.
// The sample readers look their signals up this way.
#pragma once

#include <cstdint>

#include "common/records.h"
#include "common/client/workspace_lock.h"

namespace zym {

// The index (from 1) of the first connection with that port among the first
// ConnectionNumber connections of opened file `row`; 0 when the row is
// outside the set, the file stores no connection or none has the port.
int16_t DataFileConnectionIndex(int16_t row, int32_t port) REQUIRES(WorkspaceMutex);

// The index of the connection with that port in `config`, the caller's hold
// of the configuration in use (of file `row` while it is taken from the data
// files); 0 when none.
int16_t ConnectionIndexByPort(const ConnectionConfig& config, int16_t row, int32_t port)
    REQUIRES(WorkspaceMutex);

// The connection and the channel record of (connection index, channel) in
// `config` (or file `row`'s own list, as above); false when either is below 1
// or beyond its list. Either out-parameter may be null; what they point to
// lives as long as the caller holds `config` and the workspace lock.
bool FindChannel(const ConnectionConfig& config, int16_t row, int16_t connectionIndex, int16_t channel,
                 const TConnection** connection = nullptr, const TVar** var = nullptr) REQUIRES(WorkspaceMutex);

// The sample period (ms) that lays out the samples of the signals of `port`
// on the time axis. While the configuration comes from opened data files
// (modes 2 and 3) it is the period the file stores for that connection
// (OwnPeriod: file `row`'s own list in mode 3, `config` otherwise): the
// common period in TBase serves the live rings, and a file may hold
// connections of different rates. Else the connection's TBase in `config`;
// 0 when the port is unknown.
double CurveConnectionPeriod(const ConnectionConfig& config, int16_t row, int32_t port) REQUIRES(WorkspaceMutex);

}  // namespace zym

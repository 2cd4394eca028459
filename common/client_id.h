// The identifier under which the client announces itself to the recording
// server, and removal of its monitored-signal list file when monitoring ends.
#pragma once

#include <string>
#include <string_view>

#include "common/log.h"

namespace zym {

// Made by MakeClientId when online monitoring is first switched on; empty
// until then.
extern std::string ClientId;
// Full path of the client's monitored-signal list file; empty until written.
extern std::string MonitorFilePath;

// 15 to 30 lower-case hex digits from the computer name and the local time to
// the millisecond; empty when the computer name cannot be read.
std::string MakeClientId();
// The same from a given computer name (at most 15 characters are used) and time.
std::string MakeClientIdFrom(std::string_view computerName, const LogTime& when);

// Deletes MonitorFilePath, retrying every 10 ms for up to 1 s; a file that
// cannot be removed in that time is left behind. Blocks its caller.
void DeleteMonitorFile();

}  // namespace zym

// The device index "Device.ini": every channel that carries a device (group)
// text, listed by device as name=[port:channel].
#pragma once

#include "common/program.h"
#include "common/records.h"

namespace zym {

// Writes the channels of `config` into the ini text held by `writer`: section
// the device text, key the channel's name or, for an unnamed channel, the
// smallest number the section does not hold yet, value "[port:channel]".
// Sections and keys already there stay.
class ProfileWriter;
void WriteDeviceIndex(const ConnectionConfig& config, ProfileWriter& writer);

// The main menu's "Export Device.ini": asks for the file (a save dialog in
// DirSignalTree) and writes the connections in use into it. Whatever the
// configuration mode, the list is the one of Connections.
void ExportDeviceIni(WindowHandle owner) EXCLUDES(WorkspaceMutex);

}  // namespace zym

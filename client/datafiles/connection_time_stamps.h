// Time stamps of the connections that carry their own clock, from the opened
// data files.
#pragma once

namespace zym {

// Refills the time stamps (ConnectionStamps) of the common clock (entry 0) and
// of every connection with its own clock from the opened data files, in their
// order, and sets each file's RealtimeClock: false when the file lacks the
// array of the last such connection.
void LoadConnectionTimeStamps();

}  // namespace zym

// SIGTERM and SIGINT end ZymClient at once, whatever window or box is open:
// a log line, the open boxes closed, the message loop left, so that the
// program's own end (its windows, the maps it made, the log) still runs.
#pragma once

#include <functional>

namespace zym {

// From here on a stop signal runs `quit` on the main thread (by default it
// leaves the message loop) after the log line and the closing of every modal
// window. Needs the QApplication.
void InstallStopSignals(std::function<void()> quit = nullptr);
// The signals' default action again.
void RemoveStopSignals();

}  // namespace zym

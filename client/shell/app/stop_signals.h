// SIGTERM, SIGINT and SIGHUP end ZymClient at once, whatever window or box is
// open (a desktop logout, a service stop, a closed terminal): a log line,
// every event loop left, the open boxes closed, so that the program's own end
// (its windows, the maps it made, the log) still runs. Nothing is asked: a
// window that would refuse to close or ask a question (the digital meters
// with unsaved changes) is left with its changes given up.
#pragma once

#include <functional>

namespace zym {

// From here on a stop signal runs `quit` on the main thread (by default it
// leaves every event loop, the nested ones of dialogs included, and no new
// one starts) after the log line, then closes every modal window. Needs the
// QApplication. `arrival`, when given, runs in the signal handler itself, at
// once, whatever the main thread is doing (a long load): it may only store
// into lock-free atomics.
void InstallStopSignals(std::function<void()> quit = nullptr, void (*arrival)() = nullptr);
// The signals' default action again.
void RemoveStopSignals();
// Whether a stop signal came since InstallStopSignals: one that came before
// the main loop ran (a box of the start was open) cannot end that loop, so
// the loop is not started.
bool StopSignalled();

}  // namespace zym

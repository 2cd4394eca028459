// The run of ZymClient as main runs it: --help and --version answered before
// Qt looks for a display, the program composed and its window shown, the stop
// signals, the message loop, the log written out.
#pragma once

#include <functional>

namespace zym {

class Program;

// The exit code of the run. `shown` is called once the main window shows and
// the stop signals are in place (test seam: a test's driver steers the
// running program from there; main passes none).
int RunClient(int argc, char** argv, const std::function<void(Program&)>& shown = nullptr);

}  // namespace zym

// Openers of the windows the main window launches but other parts of the
// client build (oil-film form, stretch fit, surface view, the reports, the
// expert notes, the server dialogs). The main window runs its checks, then
// calls the opener registered under the menu row's name; the window code
// registers its opener when it is built. A row without an opener does
// nothing but leave a log line.
#pragma once

#include <functional>
#include <string>

#include "client/shell/launcher_checks.h"
#include "common/program.h"

namespace zym {

// What a launcher hands to the window it opens.
struct LaunchRequest {
  std::string row;          // the item name, e.g. "StrFit1"
  WindowHandle owner = 0;   // the main window, or 0 for a window without owner
  bool firstUse = false;    // the first launch of this row in the run
  // Set by the rows that prepare data (nullptr otherwise).
  const OilFilmStartValues* oilFilmStart = nullptr;  // StrFit1, on its first use only
  const SurfaceData* surface = nullptr;              // N3DSurface1
  const SurfaceViewDefaults* surfaceView = nullptr;  // N3DSurface1, on its first use only
  std::string reportTitle;  // Report1: Name of the area's first curve
  int reportTag = 0;        // Report1: 2
};

using LauncherOpener = std::function<void(const LaunchRequest&)>;

// Registers (or with an empty function removes) the opener of `row`.
void SetLauncherOpener(const std::string& row, LauncherOpener opener);
bool HasLauncherOpener(const std::string& row);
// Runs the opener of request.row, setting request.firstUse from the count of
// launches of that row; false (and a log line) when none is registered.
bool RunLauncherOpener(LaunchRequest request);
// Launches of `row` so far (for the first-use rule).
int LauncherUses(const std::string& row);

}  // namespace zym

// What windows outside the trend panel ask of it: the pending "areas full"
// notice, the placing of the area buttons and the refresh after a curve was
// added. The panel installs its handlers; without them (tests, tools) the
// parts that need no panel still run.
#pragma once

#include <functional>
#include <optional>

#include "common/program.h"

namespace zym {

// Sets the notice, its message to be owned by `owner`.
void SetAreasFullNotice(WindowHandle owner);
bool AreasFullNoticePending();
// Clears the notice and returns its owner; nothing when none was pending.
std::optional<WindowHandle> TakeAreasFullNotice();
// Clears the notice and, when one was pending, shows "The max of area is 32 !"
// (System information, information icon) owned by its window.
void ShowAreasFullNotice() EXCLUDES(WorkspaceMutex);

// The panel's TPanelA::PlaceAreaButtons (the handler takes the workspace lock
// itself). Nothing happens without a handler.
void SetPlaceAreaButtonsHandler(std::function<void(int)> handler);
void PlaceAreaButtons(int n);

// The refresh after a curve was added from outside the panel: the panel's own
// part (cursor statistics, the statistics grid rebuilt, the current-area
// highlight, the area panel scrolled to its end) through its handler, then the
// monitored-signal list, CurvesBusy cleared and a full redraw requested.
void SetCurveAddedHandler(std::function<void()> handler);
void RefreshAfterCurveAdded();

}  // namespace zym

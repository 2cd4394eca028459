// A redraw of the trend panel asked for from any thread. Workers that append
// samples call RequestRedraw after they let go of the workspace lock; however
// many requests arrive before the window thread gets to it, one call runs.
#pragma once

#include <functional>

namespace zym {

// Hands the redraw handler to the main thread (through RunOnMainThread)
// unless a request is pending already. A request stays pending until the
// redraw it asked for begins: the handler (or the queued call it posts) calls
// ConsumeRedrawRequest first thing, so requests made while it draws ask for
// the next redraw.
void RequestRedraw();
void ConsumeRedrawRequest();
// The panel installs its redraw; an empty function removes it (requests are
// then consumed and dropped).
void SetRedrawHandler(std::function<void()> handler);
// Whether a request is queued and not yet run.
bool RedrawPending();

}  // namespace zym

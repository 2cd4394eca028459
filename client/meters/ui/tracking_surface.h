// The tracking surface of a layout with zone lists, shapes or circles of set
// B: an image of the screen's visible size that the window thread paints from
// the refresh pass's TrackingPicture and the screen shows at its top-left
// corner, under the meters and fixed while the screen scrolls.
#pragma once

#include <QImage>
#include <QSize>

#include "client/canvas/canvas.h"
#include "client/meters/tracking_pass.h"

namespace zym {

// A raised panel: two dark outlines, a light one inside the first, the face
// filled within.
void DrawPanel(Canvas& dc, int left, int top, int right, int bottom);

// The surface's font: "Arial" of 14-pixel cell height.
QFont TrackingSurfaceFont();

// Fills `size` with the background grey and draws the picture on it.
QImage PaintTrackingSurface(const TrackingPicture& picture, QSize size);
// The same into an existing image (its whole area), for callers that keep
// one image between refreshes.
void PaintTrackingSurface(const TrackingPicture& picture, QImage& surface);

}  // namespace zym

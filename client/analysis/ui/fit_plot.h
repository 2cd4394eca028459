// The plot of both curve-fit windows: a 550 x 361 picture with a dotted
// frame grid and thick axes, the raw points in red and the fit in blue.
#pragma once

#include <QImage>

#include "client/analysis/curve_fit.h"

namespace zym {

// Button face (0x00F0F0F0) background, dotted lines at fifths, 3-pixel axes.
void DrawFitFrame(QImage& plot);
// The frame, then the two polylines.
void DrawFitPlot(QImage& plot, const analysis::FitPlot& p);

}  // namespace zym

// The scenes of the oil-film windows: the film family of a stand's table in
// its fixed view with the axis label places, and the three pictures of the
// surface view (recorded path, fitted path, calculated mesh) in their box.
// Ranges of zero width count as 1, so a single force, speed or a flat table
// still gives finite coordinates.
#pragma once

#include <string>
#include <vector>

#include "client/analysis/oil_film.h"
#include "client/analysis/oil_film_fits.h"
#include "client/scene3d/scene3d.h"
#include "common/client/workspace_lock.h"

namespace zym {

// ------------------------------------------------------------- film form

struct OilFilmLabel {
  std::string text;
  int left = 0, top = 0;
  bool blue = false;
};

struct OilFilmPicture {
  Scene3D scene;
  std::vector<OilFilmLabel> forceLabels, speedLabels;
  std::string maxText, minText;  // Label1, Label2
};

// The film family of `t` (fitted table when `fit`), grid, measured curve and
// label places, in the form's fixed view.
OilFilmPicture OilFilmScene(const analysis::TOilFilmTables& t, bool fit);

// ---------------------------------------------------------- surface view

struct SurfaceViewAngles {
  int RotX = 30, RotY = -30, RotZ = 0, RotXYZ = 45;
  double PanX = -0.5, PanY = -0.2;
};

// The view's transform; `skew` uses the one rotation about (1, -1, -0.288).
Transform3D SurfaceTransform(const SurfaceViewAngles& a, bool skew);

constexpr double kSurfaceDepth = 0.5;

// The grey box of the surface view.
void AddSurfaceFrame(Scene3D& scene, double depth = kSurfaceDepth);

// Items 0 and 1: the recorded path (heights recorded, or fitted from `coef`
// when `fitted`), thinned to points that move 0.002 along X or Z.
void AddSurfacePath(Scene3D& scene, const analysis::SurfaceSamples& s, bool fitted, const analysis::NineTerms& coef,
                    const analysis::SurfaceTransforms& tr, double depth = kSurfaceDepth);

// Item 2: the grid joined both ways, red (low) to blue (high).
void AddSurfaceMesh(Scene3D& scene, const analysis::SurfaceGrid& grid, double depth = kSurfaceDepth);

// name + " : %.3f ~ %.3f " + unit ("-Yoffset : ..." when `yoffset`).
std::string SurfaceRangeText(const std::string& name, double lo, double hi, const std::string& unit,
                             bool yoffset = false);

// The range of curve slot `curve` of `area` that the surface view maps into
// its box: the analysis range of a spectrum or filter area, else the shown
// range. 0 for a slot out of range.
double SurfaceCurveMax(int area, int curve) REQUIRES(WorkspaceMutex);
double SurfaceCurveMin(int area, int curve) REQUIRES(WorkspaceMutex);

// The full name and unit of curve slot `curve` of `area` ("" out of range).
std::string AreaCurveName(int area, int curve) REQUIRES(WorkspaceMutex);
std::string AreaCurveUnit(int area, int curve) REQUIRES(WorkspaceMutex);

}  // namespace zym

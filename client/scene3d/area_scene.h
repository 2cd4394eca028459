// The scene of one trend graph area in three dimensions: the horizontal axis
// of the area (time, frequency or the X curve) along x, the values along y
// and the curves one behind the other along z, in the box x 0..1, y 0..1,
// z 0..0.5. The builders read the trend tables in place at the moment of
// drawing and keep nothing of their own.
#pragma once

#include <cstdint>

#include "client/datafiles/analysis_file.h"
#include "client/scene3d/scene3d.h"
#include "common/client/workspace_lock.h"

namespace zym {

// ---- View settings ----
// They live in View3D so that an analysis template carries them.
inline int16_t& Mode3D = View3D.Style;               // display mode 0..8
inline int32_t& AngleX3D = View3D.TrackBars[0];      // degrees
inline int32_t& AngleY3D = View3D.TrackBars[1];
inline int32_t& AngleZ3D = View3D.TrackBars[2];
inline int32_t& AngleXYZ3D = View3D.TrackBars[3];    // about the skew axis
inline double& PanX3D = View3D.ViewValues[0];        // normalised device units
inline double& PanY3D = View3D.ViewValues[1];
inline double& PanZ3D = View3D.ViewValues[2];        // stored, never drawn with
inline double& ColourMax3D = View3D.ValueMax;        // the colour scale's range,
inline double& ColourMin3D = View3D.ValueMin;        // recomputed before each drawing

constexpr int kModes3D = 9;
// The items of the mode choice, in index order.
extern const char* const kMode3DNames[kModes3D];
// The start values: mode 8, angles 30, -30, 0, 45, pan -0.5, -0.2, 0.
void ResetView3DSettings();

constexpr double kSceneDepth3D = 0.5;
constexpr double kZScale3D = 0.6;
constexpr float kThinning3D = 0.004f;  // least x advance of a new column

// The drawing state kept with the window.
struct Area3DState {
  int16_t AreaNumber = 1;  // 1-based; 0 counts as 1
  double Depth = kSceneDepth3D;
  double DepthStep = 0;    // set by each drawing
  bool XYZFlag = false;    // the next scene turns about the skew axis
  int Mode = -1;           // the mode drawn (the window's choice); -1: Mode3D
};

// ---- Colour scale ----
double GetR(double c);  // c clamped to [0, 1]
double GetB(double c);  // -c clamped to [0, 1]
// Red at +1, green at 0, blue at -1 (channels clamped to 0..1).
Colour3D ScaleColour3D(double cv);
// Blue in the middle, darkening to black towards both ends.
Colour3D MonoColour3D(double cv);

// ---- Sample routines ----
// Each returns 0 for a non-positive area or slot, a negative i, a slot that
// is not analog, i not below the signal's sample count, or i beyond the
// array it reads.
double XValue3D(int area, int slot, int32_t i) REQUIRES(WorkspaceMutex);
double XValueStamped3D(int area, int slot, int32_t i) REQUIRES(WorkspaceMutex);
double YValue3D(int area, int slot, int32_t i) REQUIRES(WorkspaceMutex);
// The width of the area's x axis in the units of XValue3D; 1.0 when not above 0.
double XSpan3D(int area) REQUIRES(WorkspaceMutex);
double CurveMax3D(int area, int slot) REQUIRES(WorkspaceMutex);
double CurveMin3D(int area, int slot) REQUIRES(WorkspaceMutex);
// Over the analog slots from `from` on; -3.4e38 (+3.4e38) when there are none.
double AreaMax3D(int area, int from) REQUIRES(WorkspaceMutex);
double AreaMin3D(int area, int from) REQUIRES(WorkspaceMutex);

// ColourMax3D / ColourMin3D := the largest shown maximum and smallest shown
// minimum over every slot of the area, in single precision.
void MaxMinCalc3D(int area) REQUIRES(WorkspaceMutex);

// ---- Drawing ----
// Build the scene of state.AreaNumber into `out` (cleared first): the grid,
// the strips or the surface bands of the mode, the transform of the view
// settings and whether it is to be presented. False when nothing was built
// (area outside 1..AreasInUse; live: monitoring while the online worker
// writes), leaving `out` as it was.
bool Draw3DRealTimeNot(Area3DState& state, Scene3D& out) REQUIRES(WorkspaceMutex);
// The same for curves with a time stamp per sample. Holds Live3DBusy while
// it builds; a live value beyond the curve's band marks the scene not to be
// presented.
bool Draw3DRealTime(Area3DState& state, Scene3D& out) REQUIRES(WorkspaceMutex);

}  // namespace zym

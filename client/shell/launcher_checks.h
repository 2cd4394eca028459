// What the main window prepares and checks before it opens an analysis or
// report window: the 3-D surface's data, the quality report's curve list, the
// oil-film defaults. The windows themselves are opened through the registry
// of launcher_openers.h or directly by the window code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/client/workspace_lock.h"

namespace zym {

// Why an area is refused for the 3-D surface (or kSurfaceFits).
enum class SurfaceRefusal {
  kFits,
  kTooFewCurves,  // fewer than 3 curves: Message 64
  kNotAnalog,     // a first-three slot not analog: Label 309
  kPointsDiffer,  // visible ranges differ, hold one point, or the data are short: Label 288
};

// The three value arrays the surface draws and fits, and their range.
struct SurfaceData {
  int area = 0;
  int32_t points = 0;  // c1
  std::array<std::vector<float>, 3> values;
};

// Checks 1-3 of the surface and reads the three curves' visible values
// (Derived for the filter and derivative kinds, the drawn spectrum for FFT
// areas, the transform's signed magnitude for FFT filters, else the samples).
// A source shorter than the visible range refuses with kPointsDiffer.
SurfaceRefusal ReadSurfaceData(int area, SurfaceData& out) REQUIRES(WorkspaceMutex);
// Step 4: autoscale on, every slot's shift 0, the Y factor 0.96, area dirty.
void PrepareSurfaceArea(int area) REQUIRES(WorkspaceMutex);
// Maximum and minimum of a value array (0, 0 when empty).
void SurfaceCurveRange(const std::vector<float>& values, float& max, float& min);
// The message texts of a refusal (system-rule language): the text and the
// caption.
std::string SurfaceRefusalText(SurfaceRefusal refusal);

// The surface window's view on its first use.
struct SurfaceViewDefaults {
  int16_t rotX = 30, rotY = -30, rotZ = 0, rotXYZ = 45;
  double a = -0.5, b = -0.2, c = 0;
};

// The quality report's verdict on an area.
enum class ReportCheck {
  kSilent,   // time-stamped mode: nothing at all
  kRefused,  // fewer than 5 curves or a text curve in slots 1-5: Message 61
  kAccepted,
};
// Checks `area`; on acceptance `firstName` is the name of slot 1.
ReportCheck CheckQualityReport(int area, std::string& firstName) REQUIRES(WorkspaceMutex);

// The oil-film form's start values (set once, on its first use).
struct OilFilmStartValues {
  std::array<int32_t, 4> ints{20, 700, 600, 500};
  std::array<double, 6> doubles{30, -30, 0, 45, -0.3, -0.0};
};


}  // namespace zym

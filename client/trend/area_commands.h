// The area and curve commands of the main window's menus, over the trend
// tables: the kind of one area, the display switches, the commands on all
// areas, the two curve-data commands, the height, line-width and Boolean
// switches, the grip's drop frame and the view around a found value. Each
// runs under WorkspaceMutex and returns what the panel still has to do once
// it has let the lock go; the dialogs stay on the window side, which hands
// in what the user typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "client/trend/layout.h"
#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

// What the panel does after a command changed the tables.
struct AreaCommandEffect {
  bool redraw = false;         // TPanelA::AllRefresh
  int spectrumArea = 0;        // ComputeAreaSpectrum(area) before the redraw
  bool watchdogTick = false;   // the main window's 3-second check-mark refresh after the redraw
};

// ---- Kind of one area ----
enum class AreaKindCommand {
  kTimeBased,                  // Standard time view
  kDerivative,
  kEnergy,
  kWidthAdjust,                // Multi position width adjust
  kXY,                         // X - Y convert
  kPowerSpectralDensity,       // FFTType 1
  kAverageFluctuation,         // 2
  kFundamentalAmplitude,       // 3
  kFundamentalPhaseDifference, // 4
  kFundamentalFrequency,       // 5
  kHalfPeakToPeak,             // 6
};
// Nothing outside areas 1..32.
AreaCommandEffect ApplyAreaKind(int area, AreaKindCommand command) REQUIRES(WorkspaceMutex);

// The three plain spectra, after the FFT style dialog answered OK.
enum class SpectrumKind { kAmplitude, kPhase, kDB };
// `style` 0 "Normal", 1 low pass, 2 high pass, 3 band pass, 4 band stop; the
// two frequency texts are stored as absolute values, the lower one first.
AreaCommandEffect ApplyFFTStyle(int area, SpectrumKind kind, int style, std::string_view f1Text,
                                std::string_view f2Text) REQUIRES(WorkspaceMutex);

// ---- Display switches of one area ----
AreaCommandEffect AutoScaleArea(int area) REQUIRES(WorkspaceMutex);
// The range dialog's presets: ShownMax and ShownMin of curve slot 1's
// display signal (0 and 0 when it has none).
std::pair<double, double> AreaRangePreset(int area) REQUIRES(WorkspaceMutex);
// Every curve slot 1..AreaCurveCount gets the typed range (a text that is no
// number gives 0); the area stops following its samples.
AreaCommandEffect ApplyAreaRange(int area, std::string_view maxText, std::string_view minText)
    REQUIRES(WorkspaceMutex);
AreaCommandEffect ToggleAreaGrid(int area) REQUIRES(WorkspaceMutex);
// `checked`: the menu item's check mark after it was inverted.
AreaCommandEffect SetReciprocalFrequency(bool checked) REQUIRES(WorkspaceMutex);
AreaCommandEffect SetDrawAllXCurve(bool checked) REQUIRES(WorkspaceMutex);

// ---- All used areas ----
enum class AllAreasKind { kTimeBased, kTimeAlign, kXY, kXYAlign };
AreaCommandEffect ApplyAllAreasKind(AllAreasKind kind) REQUIRES(WorkspaceMutex);
AreaCommandEffect CancelAutoScaleAll() REQUIRES(WorkspaceMutex);

// ---- Curve data of the picked curve ----
// Both do nothing without a full pick; a text curve is only redrawn, an
// empty sample array is not redrawn. They rewrite the samples in place, so
// the online worker, which appends under the same lock, never meets them
// half done.
AreaCommandEffect NegatePickedCurve() REQUIRES(WorkspaceMutex);
AreaCommandEffect ReversePickedCurve() REQUIRES(WorkspaceMutex);

// ---- Heights ----
// Inverts FixedHeight; redraws only when the flag is now clear.
AreaCommandEffect ToggleFixedHeight(int area) REQUIRES(WorkspaceMutex);
// Rows from AreasInUse and ColumnCount; every used area gets the same
// height, at least 60, from the client height of the panel's frame.
AreaCommandEffect SpaceAreasEqually(int frameClientHeight) REQUIRES(WorkspaceMutex);
AreaCommandEffect FixAllToCurrentHeight() REQUIRES(WorkspaceMutex);

// ---- Line widths and Boolean traces ----
// Every display signal 1..3713 to width 1 when any is wider, else to 3;
// the pens and brushes of the used curves are made again.
AreaCommandEffect ToggleLineWidths() REQUIRES(WorkspaceMutex);
// 6/3 becomes 16/16; anything else becomes 6/3.
AreaCommandEffect ToggleBoolSizes() REQUIRES(WorkspaceMutex);

// ---- Grip drop frame ----
// The closed frame drawn while a grip is dragged: through (left, top),
// (right, top), (right, bottom) and (left, bottom), in panel pixels.
struct DropFrame {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const DropFrame&) const = default;
};
// Inside a used area's plot, or along its time row; none elsewhere.
std::optional<DropFrame> GripDropFrame(int x, int y) REQUIRES(WorkspaceMutex);

// ---- Find data ----
// Centres the view on t, five sample periods of the picked curve either side,
// clipped to the data. False (nothing changed) when t is 0 or the view start.
bool CentreViewOnFoundTime(TDateTime t) REQUIRES(WorkspaceMutex);
// The "x1 x2" command's first step: the cursors at a quarter and three
// quarters of the plot. The caller then switches them on.
void PlaceDefaultCursors() REQUIRES(WorkspaceMutex);

}  // namespace zym

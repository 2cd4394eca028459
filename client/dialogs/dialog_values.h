// The decisions behind the area view, setup and profile dialogs. Each
// dialog's window only moves texts: what it shows comes from a Show...
// function, what its OK does is an Accept.../Apply... function here, so the
// rules are exercised without widgets. Numbers go through the tolerant
// converters unless a function says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "client/model/trend_records.h"
#include "client/trend/curve_exports.h"
#include "client/trend/view_commands.h"
#include "common/client/workspace_lock.h"

namespace zym {

// Formatting of the preset texts ("%.3f", "%9.3f", ...).
std::string FormatFloat(const char* format, double v);
// A single as text: up to 15 significant digits ("%.15g"), no trailing zeros.
std::string FloatToStr(float v);

// ---- Area maximum and minimum (TFormMaxMin) ----
struct RangeAnswer {
  std::string maxText, minText;  // both rewritten as "%.3f"
  bool ok = false;               // false: Message 73, the dialog stays open
};
RangeAnswer CheckAreaRange(std::string_view maxText, std::string_view minText);

// ---- Width setup (TfrmMoldWidthSetup) ----
// Strict and in order: a text that is not a number stops the conversion, so
// a bad offset leaves both values unchanged.
void ApplyMoldWidthTexts(std::string_view offsetText, std::string_view maxText) REQUIRES(WorkspaceMutex);

// ---- Mark width (TForm7) ----
struct MarkSize {
  uint32_t width = 0;
  int height = 14;
};
// The width typed and 14 pixels per text line (at least one line).
MarkSize MarkSizeFromText(std::string_view text, int textLines);
std::string CardinalText(std::string_view text);

// ---- Area limits (TfrmSetHighLower) ----
struct LimitsForm {
  bool byPdi = false;
  bool byValue = false;                 // "By value", else "By percent target"
  std::array<std::string, 4> edits;     // HH, HI, LO, LL as "%12.3f"
};
// Presets 2, 1, -1, -2 into an area that never had limits.
LimitsForm ShowAreaLimits(int area) REQUIRES(WorkspaceMutex);
std::string LimitText(std::string_view typed);
void AcceptAreaLimits(int area, const LimitsForm& form) REQUIRES(WorkspaceMutex);
// Hides the limit lines; the values stay for the next opening.
void CancelAreaLimits(int area) REQUIRES(WorkspaceMutex);

// ---- Line width (TfrmSetLineWidth) ----
int LineWidthFromText(std::string_view text);
// The picked curve's width clamped to 1..8; 1 without a valid pick.
int PickedLineWidth() REQUIRES(WorkspaceMutex);
// Stores the width and re-creates the pen through SetCurveColor; false without a pick.
bool ApplyLineWidth(std::string_view text) REQUIRES(WorkspaceMutex);

// ---- Boolean traces (TfrmBOOLHeightInterval) ----
void ApplyBoolSizes(std::string_view heightText, std::string_view spacingText) REQUIRES(WorkspaceMutex);

// ---- Area comment (TFormAreaComment) ----
// At most maxBytes bytes of a GBK text, never half a double-byte character.
std::string CutAnsiText(std::string_view text, std::size_t maxBytes);
void ApplyAreaComment(int area, std::string_view ansiText) REQUIRES(WorkspaceMutex);

// ---- FFT style (TFormFFTstyle) ----
struct FFTStyleForm {
  int item = 0;          // 0 normal, 1 low pass, 2 high pass, 3 band pass, 4 band stop
  bool fillEdits = false;
  std::string f1, f2;    // "%.3f" of KindParam, KindParam2 when fillEdits
};
FFTStyleForm ShowFFTStyle(int area) REQUIRES(WorkspaceMutex);
std::string FrequencyText(std::string_view typed);

// ---- Find data (TfrmDataFind) ----
bool IsTextCurveClass(uint8_t curveClass);
// The first sample from FirstVisible on that matches; the time it stands for
// on the present view's scale, 0 when nothing matches.
TDateTime FindCurveData(int area, int curve, std::string_view op, std::string_view typed) REQUIRES(WorkspaceMutex);

// ---- Statistics time setup (TfrmSetStat) ----
// ExportEveryN (client/trend/curve_exports.h): exports keep every N-th sample.
extern double CsvTimeBase GUARDED_BY(WorkspaceMutex);     // ms
struct StatForm {
  // Edit1 statistics time, Edit2 Y autoscale time, Edit3 online time (s),
  // Edit4 decimation, Edit6 start percent, Edit7 end percent.
  std::array<std::string, 6> edits;
};
StatForm ShowStatSetup() REQUIRES(WorkspaceMutex);
// Spin buttons 1..3: +-1, then a value below the minimum becomes it.
std::string SecondsSpin(std::string_view text, int delta, uint32_t minimum);
// Spin button 4: up always, down only above 1.
std::string DecimationSpin(std::string_view text, int delta);
void AcceptStatSetup(StatForm& form) REQUIRES(WorkspaceMutex);
// What runs after the statistics setup (reload every curve, recompute every
// area); the default asks for a redraw.
void SetStatSetupFollower(std::function<void()> follower);
void RunStatSetupFollower();

// ---- System time base (TfrmSetTimeBase) ----
struct TimeBaseForm {
  std::string basePeriod, timeBase, csv;  // Edit2, Edit1, Edit3 as "%.3f"
};
TimeBaseForm ShowTimeBaseSetup() REQUIRES(WorkspaceMutex);
// Up adds `step` unless the sum passes 250; down subtracts it unless the
// result falls below step - 0.000001.
std::string TimeBaseSpin(std::string_view text, bool up, double step);
// Steps 1-5: the new period into every connection, opened file and curve,
// the span rescaled around DataStart, the time base applied.
ViewEffect AcceptTimeBaseSetup(const TimeBaseForm& form) REQUIRES(WorkspaceMutex);

// ---- Alignment (TfrmAlignSet) ----
struct AlignForm {
  std::string op;         // ">", "=" or "<"
  std::string threshold;  // "%9.3f"
};
AlignForm ShowAlignSetup(int area) REQUIRES(WorkspaceMutex);
// tag 1 align on time, 2 on length.
void AcceptAlignSetup(int area, int tag, std::string_view op, std::string_view threshold) REQUIRES(WorkspaceMutex);

// ---- Flatness and crown (TfrmFlatness, TfrmFlatnessXY, TfrmCrown, TfrmCrownXY) ----
struct FlatnessForm {
  bool byPdi = false;
  std::string maxText, minText;
};
// Writes the 150 default of a maximum below 0.01 into the area, as showing does.
FlatnessForm ShowFlatness(int area, bool xy) REQUIRES(WorkspaceMutex);
std::string FlatnessText(std::string_view typed, bool xy);  // "%12.3f", X-Y "%10.3f"
// False (Message 18, X-Y 16) when min >= max; the area is then unchanged.
bool AcceptFlatness(int area, bool xy, const FlatnessForm& form) REQUIRES(WorkspaceMutex);
struct CrownForm {
  bool byPdi = false;
  bool byValue = false;
  std::string upper, lower;
};
// By percent, references within 0.01 of 0 become 1 and -1 in the area.
CrownForm ShowCrown(int area) REQUIRES(WorkspaceMutex);
void AcceptCrown(int area, bool xy, const CrownForm& form) REQUIRES(WorkspaceMutex);

// ---- Colour-legend windows ----
struct LegendLine {
  int left = 0, top = 0, width = 0, height = 0;
};
struct LegendLayout {
  std::array<LegendLine, 7> shapes;  // [1..6]
  int label1Top = 0;
  int labelLeft = 0;  // Label1, Label4, Label5
};
LegendLayout LegendWindowLayout(int clientWidth, int clientHeight, int label1Height);

}  // namespace zym

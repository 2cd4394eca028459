// Texts of times and durations for the cursor readout, the statistics grid
// and the time rows under the areas. Pure functions of their arguments; the
// workspace forms read the loaded span and the "Show us" switch.
#pragma once

#include <string>

#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

// Menu "Show us": times of day carry microseconds.
extern bool MicrosecondsShown GUARDED_BY(WorkspaceMutex);

struct TimeTextStyle {
  bool multiDay = false;      // the loaded data span more than one day
  bool microseconds = false;  // MicrosecondsShown
};

// Multi-day: "YYYY-MM-DD hh:mm:ss". Else the time of day "  hh:mm:ss.zzz  "
// or, with microseconds, "hh:mm:ss.zzzuuu" (no outer blanks).
std::string TimeLabelText(TDateTime t, TimeTextStyle style);
// a - b: multi-day "D hh:mm:ss", else as the time of day of TimeLabelText.
std::string DurationText(TDateTime a, TDateTime b, TimeTextStyle style);
// As TimeLabelText, with the date "yyyy-mm-dd " before the time of day.
std::string DateTimeLabelText(TDateTime t, TimeTextStyle style);

// The same over the workspace (DataEnd - DataStart and MicrosecondsShown).
TimeTextStyle CurrentTimeTextStyle() REQUIRES(WorkspaceMutex);
std::string TimeLabelText(TDateTime t) REQUIRES(WorkspaceMutex);
std::string DurationText(TDateTime a, TDateTime b) REQUIRES(WorkspaceMutex);
std::string DateTimeLabelText(TDateTime t) REQUIRES(WorkspaceMutex);

}  // namespace zym

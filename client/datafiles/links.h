// What opening data files needs from its neighbours: the trend display's busy
// flags and curve slots, the frame layout, the log, the interface texts and
// the signal groups. Kept in one place so that the data-file code reads the
// same whichever program or test links it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/program.h"
#include "common/client/workspace_lock.h"

namespace zym {
struct ConnectionConfig;  // common/records.h
}

namespace zym::datafile_links {

// A message box waits for the user, while the workspace lock may be held only
// briefly. As long as one of these lives on a thread, the boxes that thread
// asks for through ShowBox are kept back and shown when it ends: declare it
// before the lock guard, so that it ends after the lock is released.
class HeldMessageBoxes {
 public:
  HeldMessageBoxes();
  ~HeldMessageBoxes();
  HeldMessageBoxes(const HeldMessageBoxes&) = delete;
  HeldMessageBoxes& operator=(const HeldMessageBoxes&) = delete;

 private:
  friend void ShowBox(const MessageBoxRequest& request) EXCLUDES(WorkspaceMutex);
  bool outermost_ = false;
  std::vector<MessageBoxRequest> boxes_;
};

// Shows a message box now, or when the thread's HeldMessageBoxes ends.
void ShowBox(const MessageBoxRequest& request) EXCLUDES(WorkspaceMutex);

// True while the trend display draws or rebuilds its curves.
bool TrendDisplayBusy();

// Recomputes the frame layout of a configuration read from data files,
// before it is published.
void RecomputeFrameLayout(ConnectionConfig& config);

// One line of the program's log file.
void Log(const std::string& source, int32_t code, const std::string& text);

// Interface texts by table and row: in the current language, or, with
// systemRule, in the current language only on a simplified-Chinese system
// and in English everywhere else.
std::string MessageText(int row, bool systemRule);
std::string LabelText(int row, bool systemRule);

// One of the canonical type names for a type name written by other programs.
std::string NormalizeTypeName(std::string_view name);

// Rebuilds the signal groups after the configuration of opened file n was read.
void RebuildGroups(int fileIndex, bool allConfigurations) REQUIRES(WorkspaceMutex);

// Curve slots take the sample periods of the connections just read: their own
// periods as stored (OwnPeriod), not the common one of the live layout.
void ApplyConnectionPeriodsToCurveSlots(const ConnectionConfig& config) REQUIRES(WorkspaceMutex);
// Curve slots bound to signals of the opened configuration take their limits.
void RefreshCurveSlotLimits(bool allConfigurations) REQUIRES(WorkspaceMutex);

}  // namespace zym::datafile_links

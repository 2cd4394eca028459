// Display slots of loaded signals: which slot a signal's samples go into and
// the inputs of computed curves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/client/workspace_lock.h"

namespace zym {

// One input signal of a computed curve, loaded into a slot of its own.
struct TLogicalVar {
  std::string RefText;   // the signal reference as written in the expression
  int32_t Port = 0;
  int16_t Channel = 0;
  uint8_t SignalClass = 0;  // 5 analog, 7 text, 9 Boolean
  int32_t Slot = 0;         // display slot
  int16_t FileRow = 0;      // opened data file (configuration taken from the data files)
};

// Every input registered so far; only grows while the program runs.
// Guarded by WorkspaceMutex.
extern std::vector<TLogicalVar> ExpressionInputs GUARDED_BY(WorkspaceMutex);

// The display slot of a signal: that of the first curve showing it, else that
// of its expression input, else one past the largest slot in use. The table of
// sample arrays then holds the slot (slots above 3713 get no arrays: the
// readers read nothing into them).
int32_t GetSignalSlot(int32_t port, int16_t channel, int16_t row);

// Registers an input of a computed curve, with a new slot, unless one with the
// same port and channel (and row, while the configuration is taken from the
// data files) is registered already.
void AddExpressionInput(std::string_view refText, int32_t port, int16_t channel,
                        uint8_t signalClass, int16_t row);

}  // namespace zym

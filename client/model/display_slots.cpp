#include "client/model/display_slots.h"

#include <algorithm>
#include <mutex>

#include "client/model/trend_tables.h"
#include "common/client/groups.h"

namespace zym {

std::vector<TLogicalVar> ExpressionInputs;

namespace {

// While the configuration is taken from the data files, curves and inputs
// belong to one opened file each.
bool RowsCount() REQUIRES(WorkspaceMutex) { return ConfigMode == 3; }

// The table of sample arrays takes a slot of 1..3713 and its text array too.
void HoldSlot(int32_t slot) REQUIRES(WorkspaceMutex) {
  if (slot >= 1 && static_cast<int64_t>(Samples.size()) < int64_t{slot} + 1) GrowSignalArrays(slot);
}

}  // namespace

int32_t GetSignalSlot(int32_t port, int16_t channel, int16_t row) {
  MutexLock lock(WorkspaceMutex);
  const bool rows = RowsCount();
  int32_t largest = 0;
  int32_t found = -1;
  for (int a = 1; a <= kMaxAreas && found < 0; ++a) {
    for (int k = 1; k <= kCurvesPerArea; ++k) {
      const TAreaCurve& c = AreaCurves[a][k];
      if (c.Port == port && c.Channel == channel && (!rows || c.FileRow == row)) {
        found = c.SignalIndex;
        break;
      }
      largest = std::max<int32_t>(largest, c.SignalIndex);
    }
  }
  for (std::size_t i = 0; found < 0 && i < ExpressionInputs.size(); ++i) {
    const TLogicalVar& v = ExpressionInputs[i];
    if (v.Port == port && v.Channel == channel && (!rows || v.FileRow == row)) {
      found = v.Slot;
      break;
    }
    largest = std::max(largest, v.Slot);
  }
  const int32_t slot = found >= 0 ? found : largest + 1;
  HoldSlot(slot);
  return slot;
}

void AddExpressionInput(std::string_view refText, int32_t port, int16_t channel,
                        uint8_t signalClass, int16_t row) {
  MutexLock lock(WorkspaceMutex);
  const bool rows = RowsCount();
  for (const TLogicalVar& v : ExpressionInputs)
    if (v.Port == port && v.Channel == channel && (!rows || v.FileRow == row)) return;
  // A new slot is the current length of the sample table; slot 0 is never used.
  const int32_t slot = std::max<int32_t>(1, static_cast<int32_t>(Samples.size()));
  ExpressionInputs.push_back(TLogicalVar{std::string(refText), port, channel, signalClass, slot, row});
  HoldSlot(slot);
}

}  // namespace zym

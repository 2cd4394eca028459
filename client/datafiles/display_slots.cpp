#include "client/datafiles/display_slots.h"

#include <algorithm>
#include <mutex>

#include "client/datafiles/file_access.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_source.h"
#include "client/datafiles/sample_time_stamps.h"
#include "client/trend/trend_tables.h"
#include "common/client/groups.h"
#include "common/datetime.h"
#include "common/records.h"

namespace zym {

std::vector<TLogicalVar> ExpressionInputs;

namespace {

// While the configuration is taken from the data files, curves and inputs
// belong to one opened file each.
bool RowsCount() { return ConfigMode == 3; }

// The table of sample arrays takes a slot of 1..3713 and its text array too.
void HoldSlot(int32_t slot) {
  if (slot >= 1 && static_cast<int64_t>(Samples.size()) < int64_t{slot} + 1) GrowSignalArrays(slot);
}

// Text-header files carry no time array; their common clock is computed
// from the start and the period, for as many frames as their reader takes.
constexpr int32_t kMaxComputedStamps = 7000000;

}  // namespace

int32_t GetSignalSlot(int32_t port, int16_t channel, int16_t row) {
  std::lock_guard lock(WorkspaceLock());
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
  std::lock_guard lock(WorkspaceLock());
  const bool rows = RowsCount();
  for (const TLogicalVar& v : ExpressionInputs)
    if (v.Port == port && v.Channel == channel && (!rows || v.FileRow == row)) return;
  // A new slot is the current length of the sample table; slot 0 is never used.
  const int32_t slot = std::max<int32_t>(1, static_cast<int32_t>(Samples.size()));
  ExpressionInputs.push_back(TLogicalVar{std::string(refText), port, channel, signalClass, slot, row});
  HoldSlot(slot);
}

void LoadConnectionTimeStamps() {
  std::lock_guard lock(WorkspaceLock());
  if (Connections.empty()) return;
  // Element 0 stands for the common clock.
  Connections[0].Kind = 0;
  Connections[0].Port = 0;
  const int last = std::min({static_cast<int>(ConnectionCount), static_cast<int>(Connections.size()) - 1,
                             static_cast<int>(ConnectionStamps.size()) - 1});
  const int files = std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size()));
  for (int s = 0; s <= last; ++s) {
    if (KindFlags(kKindServed, Connections[s].Kind)) continue;  // served kinds share the common clock
    std::vector<TDateTime>& stamps = ConnectionStamps[s];
    stamps.clear();
    const uint32_t port = static_cast<uint32_t>(Connections[s].Port);
    for (int i = 0; i < files; ++i) {
      TOpenedDataFile& f = OpenedDataFiles[i];
      f.RealtimeClock = 1;
      if ((f.Version == 19 || f.Version == 20) && s == 0) {
        if (f.Frames <= 0 || f.Frames > kMaxComputedStamps) continue;
        const std::size_t old = stamps.size();
        stamps.resize(old + static_cast<std::size_t>(f.Frames));
        for (int32_t k = 0; k < f.Frames; ++k) stamps[old + k] = f.StartTime + k * f.Clk / MSecsPerDay;
        continue;
      }
      const FileByteSource file(f.Handle);
      if (!IsOpenHandle(f.Handle) || !ReadConnectionTimeArray(file, port, stamps)) f.RealtimeClock = 0;
    }
  }
}

}  // namespace zym

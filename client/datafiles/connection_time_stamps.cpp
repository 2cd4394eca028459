#include "client/datafiles/connection_time_stamps.h"

#include <algorithm>
#include <mutex>

#include "client/datafiles/file_access.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_source.h"
#include "client/datafiles/sample_time_stamps.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/datetime.h"
#include "common/records.h"

namespace zym {

namespace {

// Text-header files carry no time array; their common clock is computed
// from the start and the period, for as many frames as their reader takes.
constexpr int32_t kMaxComputedStamps = 7000000;

}  // namespace

void LoadConnectionTimeStamps() {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const auto& connections = config->Connections;
  MutexLock lock(WorkspaceMutex);
  if (connections.empty()) return;
  const int last = std::min({static_cast<int>(config->ConnectionCount), static_cast<int>(connections.size()) - 1,
                             static_cast<int>(ConnectionStamps.size()) - 1});
  const int files = std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size()));
  for (int s = 0; s <= last; ++s) {
    // Entry 0 stands for the common clock (kind 0, port 0), whatever element 0
    // of the list holds; served kinds share the common clock.
    const uint16_t kind = s == 0 ? 0 : connections[s].Kind;
    if (KindFlags(kKindServed, kind)) continue;
    std::vector<TDateTime>& stamps = ConnectionStamps[s];
    stamps.clear();
    const uint32_t port = s == 0 ? 0 : static_cast<uint32_t>(connections[s].Port);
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

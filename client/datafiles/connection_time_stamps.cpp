#include "client/datafiles/connection_time_stamps.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>
#include <mutex>

#include "client/datafiles/file_access.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recording_watch.h"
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
  if (connections.empty()) return;

  // What the arrays are read from, taken under the lock; the files are then
  // read through handles of this call's own, with the workspace free.
  struct FileInfo {
    std::unique_ptr<HeldFileHandle> handle;
    int16_t version = 0;
    int32_t frames = 0;
    TDateTime start = 0;
    double clk = 0;
    std::shared_ptr<RecordingWatch> watch;
  };
  std::vector<FileInfo> files;
  int last = -1;
  uint64_t generation = 0;
  {
    MutexLock lock(WorkspaceMutex);
    last = std::min({static_cast<int>(config->ConnectionCount), static_cast<int>(connections.size()) - 1,
                     static_cast<int>(ConnectionStamps.size()) - 1});
    const int n = std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size()));
    for (int i = 0; i < n; ++i) {
      const TOpenedDataFile& f = OpenedDataFiles[i];
      files.push_back(FileInfo{std::make_unique<HeldFileHandle>(f.Handle), f.Version, f.Frames,
                               f.StartTime, f.Clk, f.Watch});
    }
    generation = WorkspaceGeneration;
  }

  std::vector<std::pair<int, std::vector<TDateTime>>> arrays;
  // Each file's own-clock flag as the last connection with its own clock left it.
  std::vector<int> realtime(files.size(), -1);
  for (int s = 0; s <= last; ++s) {
    // Entry 0 stands for the common clock (kind 0, port 0), whatever element 0
    // of the list holds; served kinds share the common clock.
    const uint16_t kind = s == 0 ? 0 : connections[s].Kind;
    if (KindFlags(kKindServed, kind)) continue;
    std::vector<TDateTime> stamps;
    const uint32_t port = s == 0 ? 0 : static_cast<uint32_t>(connections[s].Port);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const FileInfo& f = files[i];
      realtime[i] = 1;
      if ((f.version == 19 || f.version == 20) && s == 0) {
        if (f.frames <= 0 || f.frames > kMaxComputedStamps) continue;
        const std::size_t old = stamps.size();
        stamps.resize(old + static_cast<std::size_t>(f.frames));
        for (int32_t k = 0; k < f.frames; ++k) stamps[old + k] = f.start + k * f.clk / MSecsPerDay;
        continue;
      }
      // A file changed since it was opened gives no stamps; its readers say so.
      if (!f.handle->valid() || (f.watch && f.watch->Changed(f.handle->get()))) {
        realtime[i] = 0;
        continue;
      }
      const FileByteSource file(f.handle->get());
      if (!ReadConnectionTimeArray(file, port, stamps)) realtime[i] = 0;
    }
    arrays.emplace_back(s, std::move(stamps));
  }

  MutexLock lock(WorkspaceMutex);
  if (WorkspaceGeneration != generation) return;  // another set of files came meanwhile
  for (auto& [s, stamps] : arrays) ConnectionStamps[s].swap(stamps);
  const std::size_t n = std::min(files.size(), OpenedDataFiles.size());
  for (std::size_t i = 0; i < n; ++i)
    if (realtime[i] >= 0) OpenedDataFiles[i].RealtimeClock = static_cast<uint8_t>(realtime[i]);
}

}  // namespace zym

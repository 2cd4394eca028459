// The long-term merge: a range of days of per-second snapshot files of the
// big-data folder ("yyyy-mm-dd/hh/hhmmss.dat", the combined snapshot of all
// connections) becomes one version-80 data file sampled every 1 to 60
// seconds, named after the range in the big-data folder.
//
// The merge records from a private copy of the configuration with the merged
// period: the published configuration (BasePeriod, FramesPerMap, read by the
// online threads) and the setting "Path" never change.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/program.h"
#include "common/records.h"
#include "common/types.h"

namespace zym {

// The snapshot of the second `ms` (milliseconds since day 0 of TDateTime)
// under `folder`: folder + "yyyy-mm-dd/hh/hhmmss.dat".
std::string SecondSnapshotPath(const std::string& folder, int64_t ms);
// folder + the trimmed text of prefix, " yyyymmdd~", "yyyymmdd " and suffix,
// + ".dat".
std::string MergedFileName(const std::string& folder, TDateTime rangeStart, TDateTime rangeEnd,
                           const std::string& prefix, const std::string& suffix);

// The texts of the limit fields for time base k (1..60): maximum days, months
// and years ("62", "2.000", "0.170" for k = 2).
struct MergeLimitTexts {
  std::string days, months, years;
};
MergeLimitTexts MergeLimits(int k);

// A copy of `base` with BasePeriod and every connection's period 1000 k ms and
// the layout computed again.
ConnectionConfig MergeConfig(const ConnectionConfig& base, int k);

// Reads a snapshot read-only, at most `size` bytes, into `buffer`. True when
// `size` bytes could be read (a shorter or missing file is no snapshot).
bool ReadSnapshot(const std::string& path, int32_t size, std::vector<uint8_t>& buffer);

// The frame buffers of the merge, one per connection (value-frame length +
// 100 bytes). Each keeps the values of the last valid snapshot, zeros before.
class MergeFrames {
 public:
  explicit MergeFrames(const ConnectionConfig& config);
  // Takes every connection's values from a snapshot; false, and nothing
  // taken, when it is shorter than the configuration's SnapshotSize.
  bool Apply(std::span<const uint8_t> snapshot);
  // The frame of connection i (1..n) stamped with time t; empty when the
  // connection has no frame layout.
  std::span<const uint8_t> Frame(int i, TDateTime t);

 private:
  const ConnectionConfig& config_;
  std::vector<std::vector<uint8_t>> frames_;
};

// Moves a file without ever replacing one: a no-replace rename, else (across
// file systems) a copy that is then removed. False with errno-text in `error`.
bool MoveWithoutReplace(const std::string& from, const std::string& to, std::string& error);

// The folder choice of the file-dialog service: true with the chosen folder,
// "/" appended unless it ends in one; false with an empty path.
bool SelectFolderDialog(WindowHandle owner, const std::string& title, std::string& path, const std::string& root) EXCLUDES(WorkspaceMutex);

struct LongTermMergeRequest {
  WindowHandle owner = 0;
  TDateTime startDate = 0, endDate = 0;  // the dates count, the times not
  int timeBase = 1;                      // seconds, 1..60
  std::string folder;                    // the big-data folder, with its "/"
  int64_t maxSteps = 0;                  // benchmarks: at most this many steps (0: the range)
};
enum class MergeOutcome {
  kTooLong,      // the range exceeds 31 x k days: the box, nothing written
  kNoFolder,     // no big-data folder given
  kCancelled,    // the user cancelled: nothing is left
  kTooBig,       // the file would outgrow its 32-bit offsets: removed, the box
  kCannotCreate, // the recorder could not write its file: the box
  kNotMoved,     // merged, but the file could not take its name: the box
  kDone,
};
struct MergeResult {
  MergeOutcome outcome = MergeOutcome::kDone;
  std::string file;  // where the merged file is
  int64_t steps = 0;
};

// The merge of the Ok button (window thread), with the busy cursor and a
// progress dialog with Cancel.
MergeResult RunLongTermMerge(const LongTermMergeRequest& request);

// For tests: the largest file offset a merged file may reach (4 GiB - 1).
void SetMergeOffsetLimit(uint64_t limit);

}  // namespace zym

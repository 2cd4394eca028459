// What the client keeps of an opened recording besides its handle: the
// file's identity when it was opened, so that a recording changed under it
// (copied over in place, replaced by another file of its name) is noticed
// before it is read again, and what its readers found lost in it, so that
// the user is told once, per file, not once per curve.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/types.h"

namespace zym {

// The identity of a file and what a writer changes of it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;  // ns since the epoch
  int64_t changed = 0;   // status change, ns (a copy that keeps the time still changes it)
  static std::optional<FileIdentity> OfHandle(int32_t handle);
  static std::optional<FileIdentity> OfPath(const std::string& path);
};

class RecordingWatch {
 public:
  RecordingWatch(std::string path, std::optional<FileIdentity> opened);

  // Whether the recording changed since it was opened: the open file's size
  // or times, or another file now at its name. The first time it is noted
  // for the report.
  bool Changed(int32_t handle);
  // A channel whose samples could not be read whole: it has no data from
  // `from` on.
  void NoteLost(int32_t port, int16_t channel, TDateTime from);
  // A channel the user was told of when the file was opened: a reader that
  // finds it lost again tells nothing new.
  void NoteTold(int32_t port, int16_t channel);

  struct Lost {
    int32_t port = 0;
    int16_t channel = 0;
    TDateTime from = 0;
  };
  struct News {
    bool changed = false;
    std::vector<Lost> lost;
    bool empty() const { return !changed && lost.empty(); }
  };
  // What was noted and not told yet; each thing is told once.
  News TakeNews();

 private:
  const std::string path_;
  const std::optional<FileIdentity> opened_;
  Mutex mutex_;
  bool changed_ GUARDED_BY(mutex_) = false;
  bool changeTold_ GUARDED_BY(mutex_) = false;
  std::vector<Lost> lost_ GUARDED_BY(mutex_);
  std::size_t lostTold_ GUARDED_BY(mutex_) = 0;
};

// A channel as the user is told it has no data from some time on.
struct LostChannelText {
  std::string name;  // "7:CH3 Name": the channel as the configuration counts it
  TDateTime from = 0;
};

// What is told of a recording that is cut short or damaged: the box (the
// file, that what it still holds is opened, what is damaged, and the
// channels with the time from which each has no data) and the log line.
// `damage` and `damageLog` say what is damaged, for the box and the log.
struct TroubleText {
  std::string box, log;
};
TroubleText DescribeTrouble(const std::string& fileName, const std::vector<std::string>& damage,
                            const std::vector<std::string>& damageLog, const std::vector<LostChannelText>& lost);

// Tells what the readers found in the opened recordings since the last
// report, once per file: one that changed since it was opened ("open it
// again"), and the channels whose data is lost and from when. A box over
// `owner` (none without one) and a log line each. Called when a load of
// curves ends.
void ReportRecordingTrouble(WindowHandle owner) EXCLUDES(WorkspaceMutex);

}  // namespace zym

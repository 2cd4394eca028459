// Opening a recording that its recorder did not finish: the "<name>.dat.part"
// that a crash, a power failure or a recording still in progress leaves,
// with the checkpoint in "<name>.dat.part.tail" beside it
// (recording_tail.h). The two make the whole recording as it stood at the
// last checkpoint; the readers read that, an unnamed copy, in place of the
// ".part", and the user is told that the recording was cut off (or is still
// being written) and where each channel's data ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/datafiles/recording_tail.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

struct CutRecordingInfo {
  // Its recorder still holds the ".part": the recording is in progress.
  bool stillWritten = false;
  TDateTime takenAt = 0;     // the recorder's clock at the checkpoint
  uint32_t frameCount = 0;   // the header's frame count then
  std::vector<ConnectionEnd> ends;  // per connection, in the order of its records
};

// `handle` was just opened on `path`. When `path` is a ".part" whose tail
// finishes it, the handle is closed and replaced by one on the finished
// recording, and what the checkpoint tells is returned; otherwise null, the
// handle untouched (a tail that cannot finish its ".part" is logged).
std::shared_ptr<const CutRecordingInfo> FinishCutRecording(const std::string& path, int32_t& handle)
    EXCLUDES(WorkspaceMutex);

// The box over `owner` (none without one) and the log line for an opened
// recording that was finished from its checkpoint: that it was cut off, or is
// still being written, and where the data of every channel ends, the
// channels named by the records of `handle`'s file.
void TellCutRecording(WindowHandle owner, const std::string& fileName, int32_t handle,
                      uint16_t connectionNumber, const CutRecordingInfo& info) EXCLUDES(WorkspaceMutex);

}  // namespace zym

// Writes a recording's checkpoints into its tail file (recording_tail.h) on
// a thread of its own, so that the recording never waits for the disk. A
// checkpoint reaches the disk in this order: the ".part" up to the length the
// checkpoint follows, then the checkpoint's records; the first one also makes
// the folder keep both names. So after a crash or a power failure the newest
// whole checkpoint always finds its bytes in the ".part".
//
// Checkpoints submitted while the thread is still writing an earlier one are
// joined: their time bytes are all kept, the newest state wins. When the
// journal has grown well beyond what it holds, it is replaced as a whole by
// one head, one time record per array and the newest state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "client/datafiles/recording_tail.h"
#include "common/worker_thread.h"

namespace zym {

struct RecordingCheckpoint {
  // New bytes of the time arrays: array, position in it, bytes.
  std::vector<std::tuple<uint8_t, uint32_t, std::vector<uint8_t>>> times;
  RecordingTailState state;
};

class RecordingTailWriter {
 public:
  // `partFd` is the recorder's; it stays open until Finish has returned.
  RecordingTailWriter(std::string tailPath, int partFd, RecordingTailHead head);
  ~RecordingTailWriter();
  RecordingTailWriter(const RecordingTailWriter&) = delete;
  RecordingTailWriter& operator=(const RecordingTailWriter&) = delete;

  void Submit(RecordingCheckpoint checkpoint);
  // Waits until everything submitted is on the disk, or has failed.
  void WaitWritten();
  // Waits for what was submitted, then ends the thread. The tail stays.
  void Finish();
  const std::string& path() const { return path_; }

 private:
  void Run();
  bool Write(const RecordingCheckpoint& c);
  bool Compact();
  void Fail(const std::string& what, int error);

  const std::string path_;
  const int partFd_;
  const RecordingTailHead head_;
  int fd_ = -1;              // the thread's alone
  uint64_t size_ = 0;        // the journal's length
  uint64_t compactSize_ = 0; // its length when it was last written whole
  bool failed_ = false;      // the thread's alone: nothing more is written

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<RecordingCheckpoint> pending_;  // guarded by mutex_, as are the two below
  bool busy_ = false;
  bool stop_ = false;
  std::optional<WorkerThread> thread_;
};

}  // namespace zym

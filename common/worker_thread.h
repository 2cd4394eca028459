// A joinable thread with a stack of the size it is given, for the threads a
// load starts and ends with it (its readers): a stack of the usual size
// (8 MB) is more than the system keeps for the next thread once a handful
// have ended, so each end of a load would hand stacks back to the system
// (which stops every other thread of the program for a moment) and the next
// load would map new ones; small stacks are kept and taken again.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace zym {

// A reader's stack: zlib and the readers keep their buffers on the heap and
// call no deeper than a few frames; a quarter of the usual size leaves ample
// room.
inline constexpr std::size_t kReaderStackBytes = std::size_t{2} << 20;

class WorkerThread {
 public:
  // Starts `body` on a new thread with a stack of `stackBytes` (at least the
  // system's least); throws std::system_error when no thread can be made,
  // as std::thread does.
  WorkerThread(std::size_t stackBytes, std::function<void()> body);
  WorkerThread(WorkerThread&& other) noexcept;
  WorkerThread& operator=(WorkerThread&& other) noexcept;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Waits for the thread, as Join does.
  ~WorkerThread();

  bool Joinable() const { return joinable_; }
  void Join();

 private:
  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace zym

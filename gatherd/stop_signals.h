// SIGTERM and SIGINT for a program whose threads may all be busy: the service
// thread can wait for a message box the GUI thread runs. A thread of its own
// takes the signals (blocked in every other thread) and hands each to a
// handler, which can close the boxes and ask for the close sequence.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace zym::gatherd {

class StopSignalWatcher {
 public:
  // `handler` runs on the watcher's thread with the signal's number. The
  // signals must already be blocked in the calling thread (and so in every
  // thread started after).
  explicit StopSignalWatcher(std::function<void(int)> handler);
  ~StopSignalWatcher();
  StopSignalWatcher(const StopSignalWatcher&) = delete;
  StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

  // Whether a stop signal came.
  bool stopRequested() const { return requested_.load(); }

 private:
  std::function<void(int)> handler_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// "SIGTERM", "SIGINT" or the number.
const char* StopSignalName(int signal);

}  // namespace zym::gatherd

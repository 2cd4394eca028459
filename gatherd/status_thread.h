// The status thread: a loop at idle priority that runs one pass every
// 200 ms until its stop flag is set. Stop wakes the sleep and joins, so
// nothing the pass uses is freed while a pass is still running.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace zym::gatherd {

inline constexpr int kStatusPassMs = 200;

class StatusPainterThread {
 public:
  StatusPainterThread() = default;
  ~StatusPainterThread() { Stop(); }
  StatusPainterThread(const StatusPainterThread&) = delete;
  StatusPainterThread& operator=(const StatusPainterThread&) = delete;

  // Starts the loop: `pass`, then a sleep of periodMs, until Stop.
  bool Start(std::function<void()> pass, int periodMs = kStatusPassMs);
  // Sets the stop flag, wakes the sleep and joins; the pass in progress ends first.
  void Stop();
  bool running() const { return thread_.joinable(); }
  // Whether SCHED_IDLE was granted (known once Start returned).
  bool idleGranted() const { return idleGranted_.load(); }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> idleGranted_{false};
  int wake_ = -1;
};

}  // namespace zym::gatherd

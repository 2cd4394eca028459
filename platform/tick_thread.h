// A periodic thread: the stand-in for a periodic multimedia timer. It sleeps
// with clock_nanosleep to absolute CLOCK_MONOTONIC deadlines, so the period
// does not drift with the body's run time. A wake that comes after the next
// deadline skips the deadlines it missed: one call, never a burst of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace zym::platform {

// Nanoseconds of CLOCK_MONOTONIC.
int64_t MonotonicNanos();

// Asks SCHED_FIFO at `priority` for the calling thread: 0 when granted, else
// the error (EPERM without CAP_SYS_NICE or an RLIMIT_RTPRIO that allows it).
int AskFifoPriority(int priority);

struct TickWake {
  int64_t deadline = 0;  // CLOCK_MONOTONIC ns
  int64_t woke = 0;      // when the thread woke for it
  int64_t missed = 0;    // deadlines skipped before this one
};

class TickThread {
 public:
  using Body = std::function<void(const TickWake&)>;

  TickThread() = default;
  TickThread(const TickThread&) = delete;
  TickThread& operator=(const TickThread&) = delete;
  ~TickThread() { Stop(); }

  // Starts calling `body` every periodNanos, the first time one period from
  // now. SCHED_FIFO (priority fifoPriority) is asked for when it is above 0;
  // the answer is in fifoGranted()/fifoError() once Start returns.
  bool Start(int64_t periodNanos, Body body, int fifoPriority = 0);
  // Stops and joins; the body is not called after Stop returns.
  void Stop();
  bool running() const { return thread_.joinable(); }

  bool fifoGranted() const { return fifoGranted_; }
  int fifoError() const { return fifoError_; }
  int64_t missed() const { return missed_.load(std::memory_order_relaxed); }

 private:
  void Loop(int64_t period, Body body);

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> missed_{0};
  bool fifoGranted_ = false;
  int fifoError_ = 0;
};

}  // namespace zym::platform

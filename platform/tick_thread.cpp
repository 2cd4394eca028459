/*
 * Calls a body at fixed steps of CLOCK_MONOTONIC on a thread of its own. Start launches the thread
 * and waits for its answer about SCHED_FIFO; Loop then sleeps, calls the body and moves the
 * deadline on by whole periods. Stop raises the flag that Loop polls, then joins.
 */
#include "platform/tick_thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <future>

namespace zym::platform {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
// A long period is slept in slices, so that Stop is answered soon.
constexpr int64_t kStopSlice = 100000000;

timespec ToTimespec(int64_t ns) {
  return timespec{static_cast<time_t>(ns / kNanosPerSecond), static_cast<long>(ns % kNanosPerSecond)};
}

}  // namespace

int64_t MonotonicNanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

int AskFifoPriority(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  // pthread functions return the error itself and do not report it through errno.
  return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
}

bool TickThread::Start(int64_t periodNanos, Body body, int fifoPriority) {
  if (running() || periodNanos <= 0 || !body) return false;
  stop_.store(false);
  missed_.store(0);
  fifoGranted_ = false;
  fifoError_ = 0;
  // AskFifoPriority acts on its caller, so the new thread must ask for itself; the promise brings
  // the answer back: -1 not asked, 0 granted, above 0 the error.
  std::promise<int> fifo;
  std::future<int> fifoAnswer = fifo.get_future();
  thread_ = std::thread([this, periodNanos, fifoPriority, body = std::move(body), fifo = std::move(fifo)]() mutable {
    int error = -1;  // not asked
    if (fifoPriority > 0) error = AskFifoPriority(fifoPriority);
    fifo.set_value(error);
    Loop(periodNanos, std::move(body));
  });
  const int error = fifoAnswer.get();
  fifoGranted_ = error == 0;
  fifoError_ = error > 0 ? error : 0;
  return true;
}

void TickThread::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void TickThread::Loop(int64_t period, Body body) {
  int64_t deadline = MonotonicNanos() + period;
  while (!stop_.load(std::memory_order_relaxed)) {
    int64_t now = MonotonicNanos();
    while (now < deadline) {
      // A 250 ms period is slept as 100, 100 and 50 ms.
      const int64_t until = deadline - now > kStopSlice ? now + kStopSlice : deadline;
      const timespec ts = ToTimespec(until);
      ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      if (stop_.load(std::memory_order_relaxed)) return;
      now = MonotonicNanos();
    }
    TickWake wake{deadline, now, 0};
    // Deadlines already past when we woke are skipped, not made up for.
    const int64_t late = now - deadline;
    if (late >= period) {
      // Period 10, deadline 100, woken at 125: late is 25, missed 2, and the next deadline 100 +
      // 10 * 3 = 130, still on the original grid.
      wake.missed = late / period;
      missed_.fetch_add(wake.missed, std::memory_order_relaxed);
    }
    body(wake);
    deadline += period * (wake.missed + 1);
  }
}

}  // namespace zym::platform

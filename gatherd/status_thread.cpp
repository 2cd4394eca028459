/*
 * Start opens an eventfd and launches the loop thread; Stop writes to that eventfd so that a
 * sleeping poll returns early. Both go by thread_.joinable(), so Start is refused while a loop
 * exists and a repeated Stop does nothing.
 */
#include "gatherd/status_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <future>

namespace zym::gatherd {

bool StatusPainterThread::Start(std::function<void()> pass, int periodMs) {
  if (thread_.joinable()) return false;
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return false;
  stop_.store(false);
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  const int wake = wake_;
  thread_ = std::thread([this, wake, periodMs, pass = std::move(pass), &started] {
    // Idle priority: the lamps must never take time from the receivers.
    sched_param param{};
    param.sched_priority = 0;
    idleGranted_.store(::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &param) == 0);
    started.set_value();
    while (!stop_.load(std::memory_order_acquire)) {
      pass();
      if (stop_.load(std::memory_order_acquire)) break;
      pollfd p{wake, POLLIN, 0};
      ::poll(&p, 1, periodMs);
    }
  });
  ready.wait();
  return true;
}

void StatusPainterThread::Stop() {
  if (!thread_.joinable()) return;
  // The flag is set before the write, so a loop woken by it finds stop_ true. A write that comes
  // before the poll stays in the eventfd's counter and ends that poll at once.
  stop_.store(true, std::memory_order_release);
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
  wake_ = -1;
}

}  // namespace zym::gatherd

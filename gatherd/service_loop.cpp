/*
 * Runs supervision, posted work, socket callbacks and stop handling on whichever thread calls Run.
 * Other threads only change state under the mutex and then write to the eventfd, which wakes
 * epoll_wait. Init has to succeed first, since every other step uses the descriptors it opens.
 * Callbacks run one at a time with the mutex released, so one that is slow delays all the rest.
 */
#include "gatherd/service_loop.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zym::gatherd {

namespace {

bool Add(int epoll, int fd) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

// Reads until nothing is left, so fd must be non-blocking or the last read would hang the loop. An
// undrained descriptor stays readable, and epoll would report it again at once.
void Drain(int fd) {
  uint64_t value;
  while (::read(fd, &value, sizeof value) > 0) {
  }
}

}  // namespace

ServiceLoop::~ServiceLoop() {
  for (int fd : {epoll_, event_, timer_, signal_})
    if (fd >= 0) ::close(fd);
}

void ServiceLoop::BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool ServiceLoop::Init(bool takeSignals) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  event_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (epoll_ < 0 || event_ < 0 || timer_ < 0 || !Add(epoll_, event_) || !Add(epoll_, timer_)) return false;
  if (takeSignals) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // A signalfd receives only signals that are blocked; an unblocked SIGTERM would still take its
    // default action.
    signal_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_ < 0 || !Add(epoll_, signal_)) return false;
  }
  return true;
}

void ServiceLoop::Post(std::function<void()> work) {
  {
    MutexLock lock(mutex_);
    posted_.push_back(std::move(work));
  }
  const uint64_t one = 1;
  (void)!::write(event_, &one, sizeof one);
}

void ServiceLoop::Quit() {
  {
    MutexLock lock(mutex_);
    quit_ = true;
  }
  const uint64_t one = 1;
  (void)!::write(event_, &one, sizeof one);
}

void ServiceLoop::SetTimer(int intervalMs, std::function<void()> tick) {
  timerTick_ = std::move(tick);
  itimerspec spec{};
  spec.it_interval.tv_sec = intervalMs / 1000;
  spec.it_interval.tv_nsec = static_cast<long>(intervalMs % 1000) * 1000000;
  // The first tick comes one full interval after the call. Interval 0 leaves it_value zero, which
  // disarms a timerfd; 1500 ms becomes 1 s and 500000000 ns.
  spec.it_value = spec.it_interval;
  ::timerfd_settime(timer_, 0, &spec, nullptr);
}

bool ServiceLoop::Watch(int fd, std::function<void()> ready) {
  if (!Add(epoll_, fd)) return false;
  watched_[fd] = std::move(ready);
  return true;
}

void ServiceLoop::Unwatch(int fd) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  watched_.erase(fd);
}

void ServiceLoop::Run() {
  for (;;) {
    {
      MutexLock lock(mutex_);
      if (quit_) return;
    }
    epoll_event events[16];
    const int n = ::epoll_wait(epoll_, events, 16, -1);
    // An interrupted wait gives n = -1, so the event loop below is skipped and quit_ is looked at
    // again.
    if (n < 0 && errno != EINTR) return;
    for (int k = 0; k < n; ++k) {
      const int fd = events[k].data.fd;
      if (fd == event_) {
        // Drained before the swap: a Post landing in between leaves the eventfd readable and costs
        // at most an empty round, whereas the other order could lose its wake-up.
        Drain(event_);
        std::vector<std::function<void()>> work;
        {
          MutexLock lock(mutex_);
          // The work is moved out so that it runs unlocked; an item may itself call Post, and what
          // it adds runs in a later round.
          work.swap(posted_);
        }
        for (auto& w : work) w();
      } else if (fd == timer_) {
        Drain(timer_);
        if (timerTick_) timerTick_();
      } else if (fd == signal_) {
        signalfd_siginfo info;
        while (::read(signal_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        // However many signals were pending, the handler is called once.
        if (onSignal_) onSignal_();
      } else if (auto it = watched_.find(fd); it != watched_.end()) {
        auto ready = it->second;  // the handler may unwatch itself
        ready();
      }
      MutexLock lock(mutex_);
      if (quit_) return;
    }
  }
}

}  // namespace zym::gatherd

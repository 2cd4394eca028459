// The service loop of gatherd's window thread: one epoll over an eventfd for
// posted work, a timerfd for the once-a-second supervision, a signalfd for
// SIGTERM and SIGINT, and the sockets that are added to it.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "platform/thread_annotations.h"

namespace zym::gatherd {

class ServiceLoop {
 public:
  ServiceLoop() = default;
  ~ServiceLoop();
  ServiceLoop(const ServiceLoop&) = delete;
  ServiceLoop& operator=(const ServiceLoop&) = delete;

  // takeSignals: SIGTERM and SIGINT arrive through the loop; the caller has
  // blocked them in every thread (BlockStopSignals before any thread starts).
  bool Init(bool takeSignals);
  static void BlockStopSignals();

  // Runs `work` on the loop's thread; callable from any thread.
  void Post(std::function<void()> work);
  // Runs `tick` every intervalMs on the loop's thread; 0 stops it.
  void SetTimer(int intervalMs, std::function<void()> tick);
  void OnStopSignal(std::function<void()> handler) { onSignal_ = std::move(handler); }
  // Calls `ready` when fd is readable (loop thread only).
  bool Watch(int fd, std::function<void()> ready);
  void Unwatch(int fd);

  void Run();
  // Ends Run after the event in progress; callable from any thread.
  void Quit();

 private:
  int epoll_ = -1, event_ = -1, timer_ = -1, signal_ = -1;
  Mutex mutex_;
  std::vector<std::function<void()>> posted_ GUARDED_BY(mutex_);
  bool quit_ GUARDED_BY(mutex_) = false;
  std::function<void()> timerTick_, onSignal_;
  std::map<int, std::function<void()>> watched_;
};

}  // namespace zym::gatherd

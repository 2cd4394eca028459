/*
 * One thread waits for SIGTERM or SIGINT in short turns, records the request and calls the
 * handler, until the destructor sets quit_ and joins.
 */
#include "gatherd/stop_signals.h"

#include <signal.h>
#include <time.h>

namespace zym::gatherd {

StopSignalWatcher::StopSignalWatcher(std::function<void(int)> handler) : handler_(std::move(handler)) {
  thread_ = std::thread([this] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // A short wait, so that the destructor never waits long for the thread.
    const timespec wait{0, 100 * 1000 * 1000};
    while (!quit_.load()) {
      const int signal = ::sigtimedwait(&set, nullptr, &wait);
      // A timeout returns -1 and lands here too, which brings the loop back to test quit_.
      if (signal != SIGTERM && signal != SIGINT) continue;
      // Stored first, so stopRequested() is already true while the handler runs.
      requested_.store(true);
      if (handler_) handler_(signal);
    }
  });
}

StopSignalWatcher::~StopSignalWatcher() {
  quit_.store(true);
  if (thread_.joinable()) thread_.join();
}

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    default: return "a stop signal";
  }
}

}  // namespace zym::gatherd

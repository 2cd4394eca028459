/*
 * Runs posted functions on the queue's own thread, one per queued call.
 */
#include "client/shell/app/main_thread_queue.h"

#include <QMetaObject>

namespace zym {

void MainThreadQueue::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    works_.push_back(std::move(work));
  }
  QMetaObject::invokeMethod(this, "RunOne", Qt::QueuedConnection);
}

void MainThreadQueue::RunOne() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (works_.empty()) return;
    work = std::move(works_.front());
    works_.pop_front();
  }
  // Run with the lock released, so work may call Post without deadlocking.
  work();
}

}  // namespace zym

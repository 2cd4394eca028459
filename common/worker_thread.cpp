/*
 * Runs a function on a POSIX thread with a chosen stack size. The joinable_ flag marks the one
 * object that still has to join, so moving passes it on and a second Join does nothing.
 */
#include "common/worker_thread.h"

#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

namespace zym {

namespace {

void* RunBody(void* arg) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

WorkerThread::WorkerThread(std::size_t stackBytes, std::function<void()> body) {
  // Frees the body if no thread starts; otherwise RunBody deletes it on the new thread.
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    if (rc == 0) rc = pthread_create(&thread_, &attr, RunBody, owned.get());
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "thread");
  owned.release();  // the thread owns its body now
  joinable_ = true;
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : thread_(other.thread_), joinable_(std::exchange(other.joinable_, false)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far is waited for first, since overwriting its handle would leave it
    // unjoined.
    Join();
    thread_ = other.thread_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

WorkerThread::~WorkerThread() { Join(); }

void WorkerThread::Join() {
  if (!joinable_) return;
  joinable_ = false;
  pthread_join(thread_, nullptr);
}

}  // namespace zym

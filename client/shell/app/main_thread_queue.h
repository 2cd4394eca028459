// Work handed to the main thread by other threads: a queue under a lock of
// its own, one queued call per piece of work, taken in the order given. The
// lock orders what the sending thread did before its work runs in a way
// ThreadSanitizer sees; the queued call itself is made and carried inside
// Qt, so no object of ours crosses between the threads through Qt's event
// queue, whose locking it cannot see.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

namespace zym {

class MainThreadQueue : public QObject {
  Q_OBJECT
 public:
  explicit MainThreadQueue(QObject* parent) : QObject(parent) {}
  // From any thread.
  void Post(std::function<void()> work);

 private:
  // On the main thread: the oldest piece of work.
  Q_INVOKABLE void RunOne();

  std::mutex mutex_;
  std::deque<std::function<void()>> works_;
};

}  // namespace zym

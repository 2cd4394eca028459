#include "common/parallel_jobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace zym {
namespace {

thread_local bool insideJob = false;

class Workers {
 public:
  explicit Workers(unsigned helpers) {
    for (unsigned i = 0; i < helpers; ++i) std::thread([this] { Serve(); }).detach();
    helpers_ = helpers;
  }

  // Runs one batch; false when another batch is running.
  bool Run(std::size_t count, const std::function<void(std::size_t)>& job) {
    std::unique_lock<std::mutex> batch(batchMutex_, std::try_to_lock);
    if (!batch.owns_lock()) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      ++generation_;
    }
    wake_.notify_all();
    Take();
    std::unique_lock<std::mutex> lock(mutex_);
    // Every job is taken; wait for the workers still inside one. A worker
    // that wakes only now finds no job left and does not touch `job`.
    done_.wait(lock, [this] { return busy_ == 0 && next_.load(std::memory_order_relaxed) >= count_; });
    job_ = nullptr;
    return true;
  }

  unsigned Helpers() const { return helpers_; }

 private:
  void Take() {
    const std::function<void(std::size_t)>& job = *job_;
    insideJob = true;
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count_;) job(i);
    insideJob = false;
  }

  void Serve() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (!job_ || next_.load(std::memory_order_relaxed) >= count_) continue;
      ++busy_;
      lock.unlock();
      Take();
      lock.lock();
      if (--busy_ == 0) done_.notify_all();
    }
  }

  std::mutex batchMutex_;  // one batch at a time
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t generation_ = 0;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  int busy_ = 0;
  unsigned helpers_ = 0;
};

Workers& Pool() {
  // Kept to the end of the program: the workers wait on it until then.
  static Workers* workers = new Workers(ParallelThreads() - 1);
  return *workers;
}

}  // namespace

unsigned ParallelThreads() {
  // The cores this process may run on (a pinned or limited process has fewer
  // than the machine).
  static const unsigned threads = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
  }();
  return threads;
}

void RunParallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  if (count == 1 || insideJob || ParallelThreads() < 2 || !Pool().Run(count, job))
    for (std::size_t i = 0; i < count; ++i) job(i);
}

}  // namespace zym

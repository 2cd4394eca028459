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
  // Runs one batch with at most `helpers` workers beside the caller; false
  // when another batch is running.
  bool Run(std::size_t count, const std::function<void(std::size_t)>& job, unsigned helpers) {
    std::unique_lock<std::mutex> batch(batchMutex_, std::try_to_lock);
    if (!batch.owns_lock()) return false;
    // Workers beyond the limit are never started; those started under a
    // higher limit sit this batch out.
    helpers = static_cast<unsigned>(std::min<std::size_t>(helpers, count - 1));
    for (; started_ < helpers; ++started_) std::thread([this] { Serve(); }).detach();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      count_ = count;
      allowed_ = helpers;
      joined_ = 0;
      next_.store(0, std::memory_order_relaxed);
      ++generation_;
    }
    // As many workers as take part are woken; the others sleep on.
    for (unsigned i = 0; i < helpers; ++i) wake_.notify_one();
    Take();
    std::unique_lock<std::mutex> lock(mutex_);
    // Every job is taken; wait for the workers still inside one. A worker
    // that wakes only now finds no job left and does not touch `job`.
    done_.wait(lock, [this] { return busy_ == 0 && next_.load(std::memory_order_relaxed) >= count_; });
    job_ = nullptr;
    return true;
  }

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
      if (!job_ || joined_ >= allowed_ || next_.load(std::memory_order_relaxed) >= count_) continue;
      ++joined_;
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
  unsigned allowed_ = 0;  // how many workers take part in this batch
  unsigned joined_ = 0;   // how many have joined it
  unsigned started_ = 0;  // guarded by batchMutex_
};

Workers& Pool() {
  // Kept to the end of the program: the workers wait on it until then.
  static Workers* workers = new Workers;
  return *workers;
}

std::atomic<unsigned> g_threadLimit{0};

unsigned UsableCores() {
  // A pinned or limited process has fewer cores than the machine.
  static const unsigned cores = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
  }();
  return cores;
}

}  // namespace

unsigned ParallelThreads() {
  const unsigned limit = g_threadLimit.load(std::memory_order_relaxed);
  return limit > 0 ? std::min(limit, UsableCores()) : UsableCores();
}

void SetParallelThreads(unsigned threads) { g_threadLimit.store(threads, std::memory_order_relaxed); }

void RunParallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  if (count == 0) return;
  const unsigned threads = ParallelThreads();
  if (count == 1 || insideJob || threads < 2 || !Pool().Run(count, job, threads - 1))
    for (std::size_t i = 0; i < count; ++i) job(i);
}

}  // namespace zym

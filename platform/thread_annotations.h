// Lock discipline that the compiler checks. clang's thread-safety analysis
// (-Wthread-safety) reads these attributes; other compilers ignore them.
// Data shared between threads is declared GUARDED_BY its mutex, and routines
// that touch it either take the mutex (at an entry point) or state that the
// caller holds it (REQUIRES).
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#if defined(__clang__)
#define ZYM_THREAD_ATTR(x) __attribute__((x))
#else
#define ZYM_THREAD_ATTR(x)
#endif

#define CAPABILITY(x) ZYM_THREAD_ATTR(capability(x))
#define SCOPED_CAPABILITY ZYM_THREAD_ATTR(scoped_lockable)
#define GUARDED_BY(x) ZYM_THREAD_ATTR(guarded_by(x))
#define PT_GUARDED_BY(x) ZYM_THREAD_ATTR(pt_guarded_by(x))
#define REQUIRES(...) ZYM_THREAD_ATTR(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZYM_THREAD_ATTR(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZYM_THREAD_ATTR(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZYM_THREAD_ATTR(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) ZYM_THREAD_ATTR(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ZYM_THREAD_ATTR(assert_capability(x))
#define RETURN_CAPABILITY(x) ZYM_THREAD_ATTR(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS ZYM_THREAD_ATTR(no_thread_safety_analysis)

namespace zym {

// A plain (non-recursive) mutex the analysis knows. Taking it twice on one
// thread is a programming error that would deadlock silently; it stops the
// program with a message instead, so a test finds it at once.
class CAPABILITY("mutex") Mutex {
 public:
  constexpr Mutex() = default;
  // `afterRelease` runs on the releasing thread after every release, the
  // mutex already free (the workspace lock shows the message boxes held back
  // while it was held).
  constexpr explicit Mutex(void (*afterRelease)()) : afterRelease_(afterRelease) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() {
    if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
      std::fputs("zym: a thread took a lock it already holds\n", stderr);
      std::abort();
    }
    m_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock() TRY_ACQUIRE(true) {
    if (!m_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() RELEASE() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    m_.unlock();
    if (afterRelease_) afterRelease_();
  }
  // Whether the calling thread holds it (for checks, never for decisions
  // about taking it).
  bool HeldByMe() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Tells the analysis that the caller holds the mutex; stops the program
  // when it does not.
  void AssertHeld() const ASSERT_CAPABILITY(this) {
    if (!HeldByMe()) {
      std::fputs("zym: a routine that needs a lock was called without it\n", stderr);
      std::abort();
    }
  }

 private:
  std::mutex m_;
  std::atomic<std::thread::id> owner_{};
  void (*const afterRelease_)() = nullptr;
};

// Holds a Mutex for a scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
  ~MutexLock() RELEASE() { m_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_;
};

}  // namespace zym

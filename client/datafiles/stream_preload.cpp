/*
 * Inflates streams of a recording on background threads and hands the samples to the load that
 * asks for them. One Preload sits behind g_preload; its thread 0 plans the list of streams, and
 * its threads then claim them one at a time. mutex_ guards the hand-over between those threads and
 * Take, while changed_ wakes whoever waits for the plan, a stream or the end. A stream goes from
 * kWaiting to kInflating and on to kDone or kFailed; a taker turns kDone into kTaken, or kWaiting
 * into kLeft. Ending joins the threads before the descriptor is closed and the list emptied.
 */
#include "client/datafiles/stream_preload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "client/datafiles/analysis_file.h"
#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/data_file_header.h"
#include "client/datafiles/file_access.h"
#include "client/datafiles/sample_source.h"
#include "common/parallel_jobs.h"
#include "common/worker_thread.h"

namespace zym {

namespace {

// A file as the system knows it: the same one, unchanged.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t changedSec = 0, changedNsec = 0;
  bool operator==(const FileId&) const = default;
};

// False when fstat fails, with id left as it was. The time compared is st_mtim, so a file
// rewritten in place stops matching once its size or that time differs.
bool IdOf(int fd, FileId& id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return true;
}

struct Stream {
  BlockPlace place;
  enum class State { kWaiting, kInflating, kDone, kFailed, kTaken, kLeft } state = State::kWaiting;
  SampleArray samples;
  SampleSummary summary;
  std::size_t inflated = 0;
};

class Preload {
 public:
  Preload(std::string recording, std::string templatePath, std::function<bool()> stop)
      : recording_(std::move(recording)), template_(std::move(templatePath)), stop_(std::move(stop)) {}
  // End may already have run through EndStreamPreload; a second run finds no threads, no streams
  // and fd_ at -1.
  ~Preload() { End(); }

  // With a limit of 8 threads this starts 7; with a limit of 1 it still starts one, because thread
  // 0 has to plan.
  void Start() {
    const unsigned n = Allowed();
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back(kReaderStackBytes, [this, i] { Work(i); });
  }

  bool Take(int fd, uint64_t at, std::size_t length, SampleArray& out, std::size_t& inflated, SampleSummary* summary) {
    FileId id;
    if (!out.empty() || !IdOf(fd, id)) return false;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return planned_ || ended_; });
    if (ended_ || !(id == id_)) return false;
    const auto s = std::find_if(streams_.begin(), streams_.end(),
                                [&](const Stream& x) { return x.place.at == at && x.place.length == length; });
    if (s == streams_.end()) return false;
    // Marking the stream kLeft under the lock makes the workers pass over it, so it is not
    // inflated twice.
    if (s->state == Stream::State::kWaiting) {
      s->state = Stream::State::kLeft;
      return false;
    }
    // ended_ is tested first, here and below, because End empties streams_ and s must not be
    // followed after that.
    changed_.wait(lock, [&] { return ended_ || s->state != Stream::State::kInflating; });
    if (ended_ || s->state != Stream::State::kDone) return false;
    out = std::move(s->samples);
    inflated = s->inflated;
    if (summary) *summary = std::move(s->summary);
    s->state = Stream::State::kTaken;
    return true;
  }

  StreamPreloadCounts Counts() {
    std::lock_guard lock(mutex_);
    StreamPreloadCounts c;
    c.ready = planned_;
    c.planned = static_cast<int>(streams_.size());
    // A taken stream counts as inflated too: two in kDone and one in kTaken give inflated 3 and
    // taken 1.
    for (const Stream& s : streams_) {
      c.inflated += s.state == Stream::State::kDone || s.state == Stream::State::kTaken;
      c.taken += s.state == Stream::State::kTaken;
    }
    return c;
  }

  void Hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }

  // ended_ is set under mutex_ so that a waiter between its test and its sleep cannot miss the
  // notification. The join runs without the lock, which the workers need in order to finish, and
  // fd_ is closed after it because they read through it.
  void End() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    for (WorkerThread& t : threads_) t.Join();
    threads_.clear();
    std::lock_guard lock(mutex_);
    streams_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // The threads the preload may use: one core stays with the window being
  // built; the program's thread limit holds from the moment it is known.
  static unsigned Allowed() { return std::max(1u, ParallelThreads() - 1); }

  // Called with mutex_ held as well as without, so stop_ must not call anything that locks this
  // preload. An empty stop_ counts as no request.
  bool Stopping() { return ended_.load() || (stop_ && stop_()); }

  // The streams of the template's curves, in its order.
  void Plan() {
    std::vector<BlockPlace> places;
    FileId id;
    const int fd = ::open(recording_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && IdOf(fd, id) && DataFileVersion(fd) == kVersion86) {
      std::vector<ChannelKey> keys;
      for (const TemplateCurve& c : TemplateCurves(template_))
        if (!c.expression && c.channel > 0 && (c.signalClass == kClassAnalog || c.signalClass == kClassBool))
          keys.push_back(ChannelKey{c.port, c.signalClass, static_cast<uint16_t>(c.channel)});
      const FileByteSource file(fd);
      if (file.valid() && !keys.empty()) places = FirstBlocksOf(file, keys);
    }
    std::lock_guard lock(mutex_);
    fd_ = fd;
    id_ = id;
    // Two curves of one channel lead to the same place, so only one entry is kept for it.
    for (const BlockPlace& p : places) {
      if (p.length == 0) continue;
      const bool twice = std::any_of(streams_.begin(), streams_.end(), [&](const Stream& s) {
        return s.place.at == p.at && s.place.length == p.length;
      });
      if (twice) continue;
      Stream s;
      s.place = p;
      streams_.push_back(std::move(s));
    }
    // Set even when nothing was found; otherwise Take and the other workers would wait until the
    // preload ends.
    planned_ = true;
  }

  void Work(unsigned index) {
    if (index == 0) Plan();
    changed_.notify_all();
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return planned_ || ended_; });
    }
    // A stream half inflated is given up when the program closes or the
    // preload ends.
    const ReadStopScope giveUp([this] { return Stopping(); });
    for (;;) {
      Stream* s = nullptr;
      {
        std::lock_guard lock(mutex_);
        // If the thread limit drops to 4, Allowed() is 3 and threads 3 and up leave here; thread 0
        // always passes that test.
        if (held_ || Stopping() || index >= Allowed()) break;
        while (next_ < streams_.size() && streams_[next_].state != Stream::State::kWaiting) ++next_;
        if (next_ >= streams_.size()) break;
        // The pointer stays good without the lock because streams_ no longer grows and End joins
        // this thread before clearing it.
        s = &streams_[next_++];
        s->state = Stream::State::kInflating;
      }
      const FileByteSource file(fd_);
      SampleArray samples;
      SampleSummary summary;
      std::size_t inflated = 0;
      // A stream of 1000 bytes may give up to 1000 * 1032 + 1024 = 1033024 bytes, unless the limit
      // from kMaxSlotSamples is lower.
      const std::size_t maxOut = static_cast<std::size_t>(
          std::min<uint64_t>(uint64_t{s->place.length} * 1032 + 1024, static_cast<uint64_t>(kMaxSlotSamples) * 4 + 3));
      const InflateResult r =
          InflateStreamSamples(file, s->place.at, s->place.length, maxOut, samples, inflated, &summary);
      {
        std::lock_guard lock(mutex_);
        // The state and the results change in one locked step, so a taker that sees kDone finds
        // them complete. After kFailed the caller inflates the stream itself.
        s->state = r == InflateResult::kOk ? Stream::State::kDone : Stream::State::kFailed;
        if (r == InflateResult::kOk) {
          s->samples = std::move(samples);
          s->summary = std::move(summary);
          s->inflated = inflated;
        }
      }
      changed_.notify_all();
    }
  }

  const std::string recording_, template_;
  const std::function<bool()> stop_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool planned_ = false;  // guarded by mutex_, as the rest below
  bool held_ = false;
  std::atomic<bool> ended_{false};
  int fd_ = -1;
  FileId id_;
  std::vector<Stream> streams_;  // planned once; never grows after
  std::size_t next_ = 0;
  std::vector<WorkerThread> threads_;
};

std::mutex g_mutex;
std::shared_ptr<Preload> g_preload;  // guarded by g_mutex
std::atomic<bool> g_active{false};

// The returned copy keeps the object alive for a caller still waiting in Take after g_preload was
// reset.
std::shared_ptr<Preload> Current() {
  std::lock_guard lock(g_mutex);
  return g_preload;
}

}  // namespace

void StartStreamPreload(const std::string& recording, const std::string& templatePath, std::function<bool()> stop) {
  EndStreamPreload();
  auto preload = std::make_shared<Preload>(recording, templatePath, std::move(stop));
  {
    std::lock_guard lock(g_mutex);
    g_preload = preload;
    g_active.store(true);
  }
  preload->Start();
}

bool StreamPreloadActive() { return g_active.load(); }

bool TakePreloadedStream(int fd, uint64_t at, std::size_t length, SampleArray& out, std::size_t& inflated,
                         SampleSummary* summary) {
  // Spares ordinary reads the mutex when no preload exists.
  if (!g_active.load()) return false;
  const std::shared_ptr<Preload> preload = Current();
  return preload && preload->Take(fd, at, length, out, inflated, summary);
}

StreamPreloadCounts CurrentStreamPreload() {
  const std::shared_ptr<Preload> preload = Current();
  return preload ? preload->Counts() : StreamPreloadCounts{};
}

void HoldStreamPreload() {
  if (const std::shared_ptr<Preload> preload = Current()) preload->Hold();
}

void EndStreamPreload() {
  std::shared_ptr<Preload> preload;
  {
    std::lock_guard lock(g_mutex);
    preload = std::move(g_preload);
    g_preload.reset();
    g_active.store(false);
  }
  // Run outside g_mutex: the join can take a while, and other threads calling Current() should not
  // wait for it.
  if (preload) preload->End();
}

}  // namespace zym

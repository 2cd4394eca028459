// The online buffer of the meters screen and the feeds that fill it, in
// falling order of precedence: the server's live-data and screen-data
// messages, the copy thread that takes the newest frame of every connection
// from gatherd's rings, and the snapshot file "zizi.nls" that the refresh
// thread reads while neither of the others has delivered anything.
//
// One mutex keeps the buffer's growth, the copies and the refresh's read
// apart; frames are taken from the rings only through bounds-checked slots,
// and no copy passes the buffer's end. The threads are std::jthreads, joined
// when the form closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "client/meters/meter_values.h"
#include "platform/thread_annotations.h"

namespace zym {

inline constexpr char kScreenDataMessageName[] = "zymServer_HMI_data_Message";
inline constexpr char kMetersLiveDataMessageName[] = "gatherd_realtime_data_Message";
inline constexpr char kSnapshotFileName[] = "zizi.nls";
// A snapshot file is read up to the snapshot size plus this much.
inline constexpr int64_t kSnapshotReadReserve = int64_t{1} << 20;

class SnapshotBuffer {
 public:
  std::size_t Size() const EXCLUDES(mu_);
  // Before a message or ring copy: a buffer of at most snapshotSize bytes
  // grows to snapshotSize + 100.
  void GrowForCopy(int32_t snapshotSize) EXCLUDES(mu_);
  // The refresh thread's rule: a buffer shorter than snapshotSize grows to
  // snapshotSize + 500.
  void GrowForRefresh(int32_t snapshotSize) EXCLUDES(mu_);
  // Copies at most `length` bytes of `frame` to `start`, never past the end;
  // the number of bytes copied. The frame is connection `connection`'s
  // (0: not told) and, with noValue, one gatherd marks as carrying no value
  // the source sent. A connection has no value in the buffer until a frame
  // with values was copied for it (the zeros of a buffer nothing fed yet are
  // no value either).
  std::size_t CopyFrame(int32_t start, std::span<const uint8_t> frame, int32_t length, int connection = 0,
                        bool noValue = false) EXCLUDES(mu_);
  // The whole buffer becomes `bytes` followed by 500 zero bytes: the
  // server's values of every connection.
  void ReplaceWithFile(std::span<const uint8_t> bytes) EXCLUDES(mu_);
  // Runs `read` over the bytes with the lock held (no widget may be touched
  // inside); a `read` of two arguments gets, second, one byte per connection
  // index (1..100), not 0 where the buffer holds no value of the connection.
  template <class F>
  void Read(F&& read) const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if constexpr (std::is_invocable_v<F, std::span<const uint8_t>, std::span<const uint8_t>>)
      read(std::span<const uint8_t>(bytes_), std::span<const uint8_t>(noValue_));
    else
      read(std::span<const uint8_t>(bytes_));
  }
  std::vector<uint8_t> Copy() const EXCLUDES(mu_);
  void Clear() EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::vector<uint8_t> bytes_ GUARDED_BY(mu_);
  // [connection index]: the buffer holds no value of the connection.
  std::vector<uint8_t> noValue_ GUARDED_BY(mu_) = std::vector<uint8_t>(kNoValueEntries, 1);
  static constexpr std::size_t kNoValueEntries = 101;
};

// What the feed needs from outside, replaceable in tests. Set before Start().
struct MeterFeedHooks {
  // The main window's newest ring slot; by default word 0 of the IndexMap.
  std::function<int32_t()> NewestRingIndex;
  // A steady clock in milliseconds and a sleep.
  std::function<int64_t()> NowMs;
  std::function<void(int ms)> SleepMs;
  // The refresh pass, run on the refresh thread after each feed step.
  std::function<void()> Refresh;
};

class MetersFeed {
 public:
  explicit MetersFeed(SnapshotBuffer& buffer);
  ~MetersFeed();  // stops and joins the threads
  MetersFeed(const MetersFeed&) = delete;
  MetersFeed& operator=(const MetersFeed&) = delete;

  void SetHooks(MeterFeedHooks hooks);
  // At every showing: the frame starts of the configuration in use.
  void SetLayout(MeterFrameLayoutPtr layout) EXCLUDES(mu_);
  MeterFrameLayoutPtr Layout() const EXCLUDES(mu_);
  // The snapshot file is read in place: the server folder's when it exists,
  // else the program folder's (folders with or without a trailing "/").
  void SetSnapshotFolders(std::string serverFolder, std::string programFolder) EXCLUDES(mu_);
  std::string SnapshotPath() const EXCLUDES(mu_);

  // The registered messages (window thread). A live-data message copies slot
  // wParam of every served connection's ring; a screen-data message copies
  // slot 0 of connection (lParam & 0xFFFF). Each sets MessageFed when it
  // copied; a slot outside the ring, or a connection that does not exist or
  // has no mapping, copies nothing.
  bool OnLiveDataMessage(uint32_t wParam);
  bool OnScreenDataMessage(uint32_t lParam);
  // The ids as this process registered them; 0 before Register().
  void RegisterMessages();
  bool HandleBusMessage(uint32_t id, uint32_t wParam, uint32_t lParam);

  // One copy-thread cycle after its wait; `ringSeen` is the thread's flag.
  void CopyCycle(bool& ringSeen);
  // The refresh thread's feed step: the snapshot file while neither flag is
  // set. True when the file was read into the buffer.
  bool SnapshotFileStep();
  // One refresh-thread cycle: feed step, refresh, then the wait to 185 ms
  // from the start. Returns the wait asked for (0: none).
  int RefreshCycle();

  // Starts each thread that is not running (every activation).
  void Start();
  // The close request: Closing and both stop flags. True when the form may
  // close now (no thread runs).
  bool RequestClose();
  bool Running() const { return CopyThreadRunning.load() || RefreshThreadRunning.load(); }
  // The close: joins both threads and clears Closing.
  void Close();
  // Waits up to ms in steps of 10 ms; returns at once while Closing is set.
  void SleepWithBreak(int ms);

  SnapshotBuffer& Buffer() { return buffer_; }

  std::atomic<bool> MessageFed{false};
  std::atomic<bool> SharedMemoryFed{false};
  std::atomic<int32_t> LastCopiedIndex{0};
  std::atomic<bool> CopyThreadRunning{false}, RefreshThreadRunning{false};
  std::atomic<bool> CopyThreadStop{false}, RefreshThreadStop{false};
  std::atomic<bool> Closing{false};
  std::atomic<bool> RefreshBusy{false};
  std::atomic<int32_t> CopyThreadStarts{0}, RefreshThreadStarts{0};

 private:
  void CopyThreadBody();
  void RefreshThreadBody();
  bool CopySlot(const MeterFrameLayout& layout, int connection, int32_t slot, double* frameTime);

  SnapshotBuffer& buffer_;
  MeterFeedHooks hooks_;
  uint32_t liveDataId_ = 0, screenDataId_ = 0;
  mutable Mutex mu_;
  MeterFrameLayoutPtr layout_ GUARDED_BY(mu_);
  std::string serverFolder_ GUARDED_BY(mu_), programFolder_ GUARDED_BY(mu_);
  std::jthread copyThread_, refreshThread_;
};

}  // namespace zym

/*
 * Fills the meters' byte buffer from bus messages, ring slots and a snapshot file, and runs the
 * two threads that keep it current. The message handlers and the copy cycle meet in CopySlot,
 * which reads one ring slot and hands it to the buffer at the connection's frame start; the
 * refresh thread tries the file and then calls the Refresh hook. MessageFed and SharedMemoryFed
 * tie the sources together: once set, nothing here clears them, so the lower sources stay shut
 * out. Each cycle fetches the layout pointer once under the lock and works on that layout to its
 * end.
 */
#include "client/meters/meter_feed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/frame_layout.h"
#include "common/shared_maps.h"
#include "platform/local_bus.h"

namespace zym {
namespace {

// The copy thread waits this period in full before each cycle, whereas the refresh period is
// counted from the start of its cycle and so includes the work.
constexpr int kCopyPeriodMs = 200;
constexpr int kRefreshPeriodMs = 185;
constexpr int kSleepStepMs = 10;

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Kinds above 127 count as not served, and the bound is tested first so that KindFlags is not
// asked about them. CopyCycle reads the newest slot for a served connection and slot 0 for the
// others.
bool IsServed(const MeterFrameLayout& layout, int connection) {
  const int kind = layout.Config->Connections[static_cast<std::size_t>(connection)].Kind;
  return kind <= 127 && KindFlags(kKindServed, kind);
}

}  // namespace

// ---- SnapshotBuffer ----

std::size_t SnapshotBuffer::Size() const {
  MutexLock lock(mu_);
  return bytes_.size();
}

void SnapshotBuffer::GrowForCopy(int32_t snapshotSize) {
  MutexLock lock(mu_);
  // Equality grows too: with a snapshot size of 1000, a buffer of 1000 becomes 1100 and one of
  // 1001 stays. Existing bytes are kept and the new ones are zero.
  if (static_cast<int64_t>(bytes_.size()) <= snapshotSize) bytes_.resize(static_cast<std::size_t>(snapshotSize) + 100, 0);
}

void SnapshotBuffer::GrowForRefresh(int32_t snapshotSize) {
  MutexLock lock(mu_);
  // Here equality is enough: for a snapshot size of 1000, a buffer of 999 becomes 1500 and one of
  // 1000 stays.
  if (static_cast<int64_t>(bytes_.size()) < snapshotSize) bytes_.resize(static_cast<std::size_t>(snapshotSize) + 500, 0);
}

std::size_t SnapshotBuffer::CopyFrame(int32_t start, std::span<const uint8_t> frame, int32_t length, int connection,
                                      bool noValue) {
  if (start <= 0 || length <= 0) return 0;
  MutexLock lock(mu_);
  if (static_cast<std::size_t>(start) >= bytes_.size()) return 0;
  // The flag changes under the same lock as the bytes, so a reader sees the two together. A frame
  // whose start lies beyond the buffer has already returned and leaves the flag as it was.
  if (connection > 0 && static_cast<std::size_t>(connection) < noValue_.size())
    noValue_[static_cast<std::size_t>(connection)] = noValue ? 1 : 0;
  std::size_t n = std::min(frame.size(), static_cast<std::size_t>(length));
  // With 1100 bytes in the buffer, start 1000, a frame of 300 and length 200, the first limit
  // gives 200 and this one 100.
  n = std::min(n, bytes_.size() - static_cast<std::size_t>(start));
  if (n) std::memcpy(bytes_.data() + start, frame.data(), n);
  return n;
}

void SnapshotBuffer::ReplaceWithFile(std::span<const uint8_t> bytes) {
  MutexLock lock(mu_);
  std::fill(noValue_.begin(), noValue_.end(), uint8_t{0});
  // The buffer takes the file's length, so unlike the two growth calls this can also make it
  // shorter.
  bytes_.assign(bytes.begin(), bytes.end());
  bytes_.resize(bytes.size() + 500, 0);
}

std::vector<uint8_t> SnapshotBuffer::Copy() const {
  MutexLock lock(mu_);
  return bytes_;
}

void SnapshotBuffer::Clear() {
  MutexLock lock(mu_);
  bytes_.clear();
  std::fill(noValue_.begin(), noValue_.end(), uint8_t{1});
}

// ---- MetersFeed ----

MetersFeed::MetersFeed(SnapshotBuffer& buffer) : buffer_(buffer) {
  SetHooks({});
  SetLayout(ComputeMeterFrameLayout(CurrentConnectionConfig()));
}

MetersFeed::~MetersFeed() {
  // RequestClose comes first because it sets Closing, which ends the threads' sleeps early; Close
  // alone would wait for the sleeps to run out.
  RequestClose();
  Close();
}

// Each empty member is filled on its own, so a caller may replace just one. Refresh may stay
// empty, as RefreshCycle tests it. The threads read hooks_ without a lock, so it must not change
// while they run.
void MetersFeed::SetHooks(MeterFeedHooks hooks) {
  hooks_ = std::move(hooks);
  if (!hooks_.NewestRingIndex) hooks_.NewestRingIndex = [] { return LoadIndexWord(0).value_or(0); };
  if (!hooks_.NowMs) hooks_.NowMs = &SteadyNowMs;
  if (!hooks_.SleepMs) hooks_.SleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void MetersFeed::SetLayout(MeterFrameLayoutPtr layout) {
  MutexLock lock(mu_);
  layout_ = std::move(layout);
}

MeterFrameLayoutPtr MetersFeed::Layout() const {
  MutexLock lock(mu_);
  return layout_;
}

void MetersFeed::SetSnapshotFolders(std::string serverFolder, std::string programFolder) {
  MutexLock lock(mu_);
  serverFolder_ = std::move(serverFolder);
  programFolder_ = std::move(programFolder);
}

std::string MetersFeed::SnapshotPath() const {
  std::string server, program;
  {
    // The folders are copied out so that a slow file system lookup below does not hold the lock
    // that Layout() needs.
    MutexLock lock(mu_);
    server = serverFolder_;
    program = programFolder_;
  }
  // Read in place: nothing is copied into the program folder, which may be
  // read-only.
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!server.empty()) {
    const fs::path p = fs::path(server) / kSnapshotFileName;
    // With an error code the lookup does not throw; a folder that cannot be reached counts as
    // having no file, and the program folder is used. That second path is returned unchecked, and
    // SnapshotFileStep finds out when it opens it.
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  if (program.empty()) return {};
  return (fs::path(program) / kSnapshotFileName).string();
}

// True means that the slot gave bytes, even if the buffer had no room for them. frameTime is
// written only on success, and is 0 when less than a whole frame head was copied.
bool MetersFeed::CopySlot(const MeterFrameLayout& layout, int connection, int32_t slot, double* frameTime) {
  const int32_t start = layout.FrameStart[static_cast<std::size_t>(connection)];
  const int32_t length = layout.Config->Connections[static_cast<std::size_t>(connection)].ValueFrameLen;
  if (start <= 0 || length <= 0) return false;
  if (!OpenConnectionMap(*layout.Config, static_cast<int16_t>(connection))) return false;
  const SharedMapHold ring = HoldRingMap(static_cast<int16_t>(connection));
  if (!ring) return false;
  const std::span<const uint8_t> in = ring->ReadSlot(slot);
  if (in.empty()) return false;
  double time = 0;
  const bool head = in.size() >= static_cast<std::size_t>(kFrameHeadSize) && in[0] == 0xFE && in[1] == 0xFD;
  // memcpy is used because the double sits at offset 6, where it need not be aligned.
  if (in.size() >= static_cast<std::size_t>(kFrameHeadSize)) std::memcpy(&time, in.data() + 6, sizeof time);
  // A slot that holds no frame, and gatherd's zeros before the connection's
  // first frame, are no value.
  const bool noValue = !head || ring->Marks().NoValue(slot, time);
  const std::size_t n = buffer_.CopyFrame(start, in, length, connection, noValue);
  if (frameTime) *frameTime = n >= static_cast<std::size_t>(kFrameHeadSize) ? time : 0;
  return true;
}

bool MetersFeed::OnLiveDataMessage(uint32_t wParam) {
  const MeterFrameLayoutPtr layout = Layout();
  if (!layout || !layout->Config) return false;
  // The slot comes from another process: one outside the ring copies nothing.
  if (wParam >= static_cast<uint32_t>(std::max(layout->FramesPerMap, 0))) return false;
  buffer_.GrowForCopy(layout->SnapshotSize);
  for (int c = 1; c <= layout->ConnectionCount(); ++c) {
    if (IsServed(*layout, c)) CopySlot(*layout, c, static_cast<int32_t>(wParam), nullptr);
  }
  MessageFed.store(true);
  return true;
}

bool MetersFeed::OnScreenDataMessage(uint32_t lParam) {
  const MeterFrameLayoutPtr layout = Layout();
  if (!layout || !layout->Config) return false;
  buffer_.GrowForCopy(layout->SnapshotSize);
  // Only the low 16 bits name the connection: 0x00030002 means connection 2.
  const int c = static_cast<int>(lParam & 0xFFFF);
  if (c < 1 || c > layout->ConnectionCount()) return false;
  if (!CopySlot(*layout, c, 0, nullptr)) return false;
  MessageFed.store(true);
  return true;
}

void MetersFeed::RegisterMessages() {
  liveDataId_ = platform::RegisterMessage(kMetersLiveDataMessageName);
  screenDataId_ = platform::RegisterMessage(kScreenDataMessageName);
}

bool MetersFeed::HandleBusMessage(uint32_t id, uint32_t wParam, uint32_t lParam) {
  // Both stored ids are 0 until RegisterMessages has run, so an id of 0 would otherwise match one
  // of them.
  if (id == 0) return false;
  if (id == liveDataId_) return OnLiveDataMessage(wParam), true;
  if (id == screenDataId_) return OnScreenDataMessage(lParam), true;
  return false;
}

void MetersFeed::CopyCycle(bool& ringSeen) {
  if (MessageFed.load()) return;
  const MeterFrameLayoutPtr layout = Layout();
  if (!layout || !layout->Config) return;
  buffer_.GrowForCopy(layout->SnapshotSize);
  // Read once: the index may move on while the cycle runs.
  const int32_t newest = hooks_.NewestRingIndex();
  // An unchanged index is skipped only after a served ring was copied. If the index stays at 7
  // while no ring can be opened, the cycles keep trying slot 7 until one succeeds.
  if (ringSeen && newest == LastCopiedIndex.load()) return;
  LastCopiedIndex.store(newest);
  const bool slotInRing = newest >= 0 && newest < layout->FramesPerMap;
  for (int c = 1; c <= layout->ConnectionCount(); ++c) {
    if (IsServed(*layout, c)) {
      if (!slotInRing) continue;
      if (!CopySlot(*layout, c, newest, nullptr)) continue;
      ringSeen = true;
      // Index 0 is also what the default hook returns when the index word cannot be read, so
      // copying slot 0 does not yet shut out the snapshot file.
      if (newest > 0) SharedMemoryFed.store(true);
    } else {
      double time = 0;
      if (!CopySlot(*layout, c, 0, &time)) continue;
      // For slot 0 the frame's own time is the evidence: a zero time leaves the file in use.
      if (std::isfinite(time) && time > 0) SharedMemoryFed.store(true);
    }
  }
}

bool MetersFeed::SnapshotFileStep() {
  if (MessageFed.load() || SharedMemoryFed.load()) return false;
  const MeterFrameLayoutPtr layout = Layout();
  const int32_t snapshotSize = layout ? layout->SnapshotSize : 8;
  buffer_.GrowForRefresh(snapshotSize);
  const std::string path = SnapshotPath();
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1 and is refused here as well.
  if (size < 0 || size < snapshotSize) return false;
  // A file from elsewhere is read only as far as a snapshot can reach.
  const int64_t take = std::min<int64_t>(size, int64_t{snapshotSize} + kSnapshotReadReserve);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(take));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The file may shrink between the size query and the read, so the bytes really read are checked
  // again before the buffer is replaced.
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  if (static_cast<int64_t>(bytes.size()) < snapshotSize) return false;
  buffer_.ReplaceWithFile(bytes);
  return true;
}

int MetersFeed::RefreshCycle() {
  const int64_t t0 = hooks_.NowMs();
  SnapshotFileStep();
  RefreshBusy.store(true);
  if (hooks_.Refresh) hooks_.Refresh();
  RefreshBusy.store(false);
  // Work of 60 ms leaves a wait of 125 ms; work of 200 ms leaves none, and the next cycle follows
  // at once.
  const int64_t rest = kRefreshPeriodMs - (hooks_.NowMs() - t0);
  if (rest <= 0) return 0;
  SleepWithBreak(static_cast<int>(rest));
  return static_cast<int>(rest);
}

void MetersFeed::SleepWithBreak(int ms) {
  const int64_t start = hooks_.NowMs();
  // The time is tested before each step, so a wait can overrun by part of one: 25 ms takes three
  // steps.
  while (hooks_.NowMs() - start < ms) {
    if (Closing.load()) return;
    hooks_.SleepMs(kSleepStepMs);
  }
}

void MetersFeed::CopyThreadBody() {
  CopyThreadRunning.store(true);
  // A restarted thread looks for a ring afresh; LastCopiedIndex stays.
  bool ringSeen = false;
  while (!CopyThreadStop.load()) {
    SleepWithBreak(kCopyPeriodMs);
    // The stop flag is tested again because it may have been set during the wait, and no copy
    // should follow it.
    if (CopyThreadStop.load()) break;
    CopyCycle(ringSeen);
  }
  CopyThreadRunning.store(false);
}

void MetersFeed::RefreshThreadBody() {
  RefreshThreadRunning.store(true);
  while (!RefreshThreadStop.load()) RefreshCycle();
  RefreshThreadRunning.store(false);
}

void MetersFeed::Start() {
  // The stop flag is cleared before the test, and a joinable thread is kept, so repeated calls
  // start no second one.
  CopyThreadStop.store(false);
  if (!copyThread_.joinable()) {
    // Running is set here, before the thread runs, so that a close request
    // right after the start waits for it.
    CopyThreadRunning.store(true);
    CopyThreadStarts.fetch_add(1);
    copyThread_ = std::jthread([this] { CopyThreadBody(); });
  }
  RefreshThreadStop.store(false);
  if (!refreshThread_.joinable()) {
    RefreshThreadRunning.store(true);
    RefreshThreadStarts.fetch_add(1);
    refreshThread_ = std::jthread([this] { RefreshThreadBody(); });
  }
}

bool MetersFeed::RequestClose() {
  Closing.store(true);
  CopyThreadStop.store(true);
  RefreshThreadStop.store(true);
  // This does not wait. The thread bodies clear their running flags at their end, so a caller that
  // got false can ask again later.
  return !Running();
}

void MetersFeed::Close() {
  CopyThreadStop.store(true);
  RefreshThreadStop.store(true);
  // The caller is blocked until both bodies have ended, so the Refresh hook must not wait for the
  // thread that calls Close.
  if (copyThread_.joinable()) copyThread_.join();
  if (refreshThread_.joinable()) refreshThread_.join();
  copyThread_ = std::jthread();
  refreshThread_ = std::jthread();
  // Cleared only after the joins, since clearing it earlier would let a thread still asleep use up
  // its full wait; left set, it would cut short each wait after a restart.
  Closing.store(false);
}

}  // namespace zym

// The online curve refresh: appends the samples of a staging buffer (filled
// by the online transfer from the shared rings, or read from the subscriber
// value file) to every curve slot in use, computes the live expression
// curves, widens the data span and keeps the live view a few seconds behind
// the newest sample.
//
// Threads: the refresh runs on the online worker threads. It takes the
// workspace lock for the tables it writes and lets go of it before the live
// expression evaluator runs and before the per-channel online files are
// written; it asks for a redraw after it let go (the caller does).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/client/workspace_lock.h"
#include "common/records.h"
#include "common/types.h"

namespace zym {

// ---- Staging buffer ----

// One block: port (i32), connection index (i16), class (u8), channel (i16),
// n (i32), then n values of w bytes, then n TDateTime stamps.
inline constexpr uint32_t kStagingHeadSize = 13;
// The buffer grows by at least this much and never shrinks.
inline constexpr std::size_t kStagingGrowth = 204800;

// A growable byte buffer with its fill length. Each road (shared rings,
// subscriber file) has its own, used by one thread.
class StagingBuffer {
 public:
  // Makes room for `need` bytes in all: when the buffer holds fewer, it grows
  // to at least need + kStagingGrowth. Existing bytes are kept.
  void Reserve(std::size_t need);
  std::size_t Capacity() const { return bytes_.size(); }
  uint8_t* Data() { return bytes_.data(); }
  // The blocks in use.
  std::span<const uint8_t> Blocks() const { return {bytes_.data(), Length}; }
  // Appends `data` (growing as Reserve does).
  void Append(std::span<const uint8_t> data);
  uint32_t Length = 0;  // bytes in use

 private:
  std::vector<uint8_t> bytes_;
};

// The blocks of a staging buffer, walked once: a block is taken only while
// its count is not negative and it fits in what is left; the walk stops at
// the first one that does not. The first block of each (port, connection
// index, class, channel) is the one found. A text block's width is its
// signal's string length in `config`.
class OnlineBlocks {
 public:
  struct Block {
    int32_t count = 0;
    int32_t width = 4;
    std::span<const uint8_t> values;  // count x width
    std::span<const uint8_t> stamps;  // count x 8
  };
  OnlineBlocks() = default;
  OnlineBlocks(std::span<const uint8_t> bytes, const ConnectionConfig& config);
  const Block* Find(int32_t port, int16_t connIndex, uint8_t cls, int16_t channel) const;
  std::size_t size() const { return blocks_.size(); }

 private:
  std::map<std::tuple<int32_t, int16_t, uint8_t, int16_t>, Block> blocks_;
};

// ---- Globals of the refresh ----

extern int16_t RefreshCycle GUARDED_BY(WorkspaceMutex);  // raised once per refresh
// Transfer count (shared rings) or file serial (subscriber file) of the last refresh.
extern std::atomic<int32_t> LastOnlineSerial;
// During a live expression curve: the earliest of its inputs' newest stamps.
inline constexpr TDateTime kNoLiveInputStamp = 1'000'000'000.0;
extern TDateTime LiveInputStamp GUARDED_BY(WorkspaceMutex);

// The refresh mark of each signal: the RefreshCycle in which its block was
// last decoded, [connection][channel]. (The configuration snapshot is
// immutable, so the mark lives here and not in the signal record.)
int16_t RefreshMarkOf(int16_t connIndex, int16_t channel) REQUIRES(WorkspaceMutex);
// Forgets every mark (a new configuration or a new monitoring run).
void ClearRefreshMarks() REQUIRES(WorkspaceMutex);

// ---- Per-connection state of the online link ----

// Own-time-axis flags and the time of the newest frame taken per connection
// (element 0 unused). Their own lock: the transfer thread reads and writes
// them outside the workspace.
void SizeConnectionStateArraysNow();  // installed as the configuration's hook
void SetAllOwnTimeAxisFlags();
bool OwnTimeAxisFlag(int connIndex);
void ResetLastFrameTimes();
// The newest frame time taken for the connection, 0 before the first.
double LastFrameTime(int connIndex);
void SetLastFrameTime(int connIndex, double t);
std::size_t ConnectionStateSize();

// ---- Appending ----

// A block's samples handed to the per-channel online files after the lock
// is released.
struct OnlineChannelBlock {
  int32_t port = 0;
  int16_t channel = 0;
  uint8_t cls = 0;
  std::vector<float> values;
  std::vector<TDateTime> stamps;
};

// What AppendOnlineCurve needs of a curve slot (or of an expression input).
struct OnlineCurveArgs {
  int32_t port = 0;
  int16_t channel = 0;
  int16_t signalIndex = 0;
  float gain = 1;
  float offset = 0;
  int16_t strLen = 0;
  int16_t connIndex = 0;
  uint8_t cls = 5;
};

// Appends the signal's block (if any) to display signal args.signalIndex,
// trimming the arrays to the online window first; a signal already decoded in
// this RefreshCycle is copied from the first slot that shows it. Blocks of
// classes other than text are added to `files` when given.
void AppendOnlineCurve(const OnlineBlocks& blocks, const ConnectionConfig& config, const OnlineCurveArgs& args,
                       std::vector<OnlineChannelBlock>* files) REQUIRES(WorkspaceMutex);

// ---- The refresh ----

// Shared-memory road: the transfer's buffer and its count. Nothing when the
// count equals LastOnlineSerial. True when curves were refreshed.
bool RefreshOnlineCurves(std::span<const uint8_t> staging, int32_t transferCount) EXCLUDES(WorkspaceMutex);
// Subscriber road: reads the value file at `path` (through the subscriber
// file reader) into `staging` when its serial changed.
bool RefreshOnlineCurvesFromFile(const std::string& path, StagingBuffer& staging) EXCLUDES(WorkspaceMutex);

// Step 8 alone: moves ClockOffset by 0.5 s towards a shown end 2 to 3 s
// behind DataEnd while playback runs.
void AdjustLiveViewDistance() REQUIRES(WorkspaceMutex);

// Runs instead of the per-channel online files (nullptr: the files).
using OnlineChannelSink = std::function<void(const OnlineChannelBlock&)>;
// test seam: the program writes the files; tests read the blocks instead.
void SetOnlineChannelSink(OnlineChannelSink sink);

}  // namespace zym

// A small writer of the shared rings for tests: creates the IndexMap and the
// rings of the configuration in use as their writer, as gatherd does, writes
// frames into the slot at the common write index, publishes the newest slot,
// and gives frames back as a reader sees them; with marks, it keeps the
// rings' marks as gatherd does. Removes what it created.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/records.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"

namespace zym::testing_support {

class TestRingWriter {
 public:
  explicit TestRingWriter(WriterMarks marks = WriterMarks::None) : config_(CurrentConnectionConfig()) {
    ok_ = CreateIndexMap(MapRole::Writer);
    for (int16_t i = 1; i <= ConnectionLimit(*config_); ++i)
      ok_ = OpenConnectionMap(*config_, i, MapRole::Writer, nullptr, marks) && ok_;
  }
  ~TestRingWriter() {
    CloseAllMaps();
    platform::RemoveSharedMemory(kIndexMapName);
    for (int16_t i = 1; i <= ConnectionLimit(*config_); ++i) {
      platform::RemoveSharedMemory(RingMapName(config_->Connections[static_cast<std::size_t>(i)].Port));
      platform::RemoveSharedMemory(RingMarksName(config_->Connections[static_cast<std::size_t>(i)].Port));
    }
  }
  TestRingWriter(const TestRingWriter&) = delete;
  TestRingWriter& operator=(const TestRingWriter&) = delete;

  bool ok() const { return ok_; }

  // Writes the frame of connection i into the slot at the write index;
  // returns that slot, or -1 when the ring has no room for it.
  int32_t Write(int16_t i, const std::vector<uint8_t>& frame) {
    const int32_t slot = next_;
    HeldSlot<uint8_t> out = WriteRingSlot(i, slot);
    if (out.empty() || out.size() < frame.size()) return -1;
    std::memcpy(out.data(), frame.data(), frame.size());
    return slot;
  }
  // Writes a frame into a given slot of connection i's ring; the slot, or -1.
  static int32_t WriteAt(int16_t i, int32_t slot, const std::vector<uint8_t>& frame) {
    HeldSlot<uint8_t> out = WriteRingSlot(i, slot);
    if (out.empty() || out.size() < frame.size()) return -1;
    std::memcpy(out.data(), frame.data(), frame.size());
    return slot;
  }
  // The mark beside a slot of connection i's ring, as the tick sets it
  // after writing the frame stamped `time` there.
  static void Mark(int16_t i, int32_t slot, double time, bool noValue) {
    if (const SharedMapHold ring = HoldRingMap(i)) ring->Marks().Set(slot, time, noValue);
  }
  // Publishes a tick as gatherd does after writing its frames: IndexMap word
  // 0 (offset 0) the slot of the tick's first sample, then word 1 (offset 4)
  // S x 65536 + ticks10, each stored with release ordering.
  static void Publish(int32_t firstSlot, int32_t samplesPerTick, int32_t ticks10 = 0) {
    StoreIndexWord(0, firstSlot);
    StoreIndexWord(1, samplesPerTick * 65536 + ticks10);
  }
  // A value frame of `frameLen` bytes: FE FD, the port, the time, a zero body.
  static std::vector<uint8_t> ValueFrame(int32_t port, double time, std::size_t frameLen) {
    std::vector<uint8_t> f(std::max<std::size_t>(frameLen, 14), 0);
    f[0] = 0xFE;
    f[1] = 0xFD;
    std::memcpy(f.data() + 2, &port, 4);
    std::memcpy(f.data() + 6, &time, 8);
    return f;
  }
  // Ends a tick: publishes the slot just written and advances the index.
  void EndTick() {
    StoreIndexWord(0, next_);
    StoreIndexWord(2, next_);
    next_ = (next_ + 1) % config_->FramesPerMap;
  }
  // The frame of connection i at a slot, as a reader copies it.
  static std::vector<uint8_t> Read(int16_t i, int32_t slot) {
    HeldSlot<const uint8_t> in = ReadRingSlot(i, slot);
    return {in.begin(), in.end()};
  }

 private:
  ConnectionConfigPtr config_;
  bool ok_ = false;
  int32_t next_ = 0;
};

}  // namespace zym::testing_support

#include "common/shared_maps.h"

#include <mutex>

#include "common/log.h"
#include "common/records.h"
#include "platform/shared_memory.h"

namespace zym {

std::atomic<uint8_t*> IndexMapView{nullptr};
std::atomic<uint8_t*> RingViews[kRingEntries];

namespace {

using platform::MapAccess;
using platform::OnOtherSize;
using platform::SharedMemory;

struct Entry {
  SharedMemory map;
  bool writable = false;
  int32_t frameLen = 0;
  int64_t refusedSize = 0;  // last oversized ring logged, to log it once
};

// Opening and closing are rare; one lock keeps two threads from opening the
// same entry at once.
std::mutex g_mapsMutex;
Entry g_index;
Entry g_rings[kRingEntries];

bool IsRingEntry(int i) { return i >= 1 && i < kRingEntries; }

SharedMemory Map(const std::string& name, int64_t size, MapRole role) {
  return role == MapRole::Writer
             ? SharedMemory::CreateOrOpen(name, static_cast<uint64_t>(size), MapAccess::ReadWrite, OnOtherSize::Replace)
             : SharedMemory::CreateOrOpen(name, static_cast<uint64_t>(size), MapAccess::ReadOnly, OnOtherSize::Refuse);
}

// The slot's bytes, or an empty span; the view must be loaded by the caller.
std::span<uint8_t> Slot(int16_t i, int32_t slot, bool forWriting) {
  if (!IsRingEntry(i)) return {};
  uint8_t* view = RingViews[i].load(std::memory_order_acquire);
  if (!view) return {};
  const Entry& e = g_rings[i];  // published before the view
  if (forWriting && !e.writable) return {};
  if (slot < 0 || e.frameLen <= 0) return {};
  const uint64_t start = static_cast<uint64_t>(slot) * static_cast<uint64_t>(e.frameLen);
  if (start + static_cast<uint64_t>(e.frameLen) > e.map.size()) return {};
  return {view + start, static_cast<size_t>(e.frameLen)};
}

}  // namespace

std::string RingMapName(int32_t port) { return kRingNamePrefix + std::to_string(port); }

int64_t ConnectionRingSize(int16_t i) {
  if (i < 1 || i > ConnectionLimit()) return 0;
  // 64 bits: 100000 frames of 32767 bytes overflow 32-bit arithmetic.
  return int64_t{Connections[i].ValueFrameLen} * int64_t{FramesPerMap};
}

bool CreateIndexMap(MapRole role) {
  std::lock_guard lock(g_mapsMutex);
  if (IndexMapView.load(std::memory_order_relaxed)) return true;
  g_index.map = Map(kIndexMapName, kIndexMapSize, role);
  if (!g_index.map.valid()) return false;
  g_index.writable = role == MapRole::Writer;
  IndexMapView.store(g_index.map.data(), std::memory_order_release);
  return true;
}

bool OpenConnectionMap(int16_t i, MapRole role) {
  if (!IsRingEntry(i)) return false;
  std::lock_guard lock(g_mapsMutex);
  if (RingViews[i].load(std::memory_order_relaxed)) return true;
  if (i > ConnectionLimit()) return false;
  const TConnection& c = Connections[i];
  const int64_t size = ConnectionRingSize(i);
  Entry& e = g_rings[i];
  if (size <= 0) return false;  // no frame layout: refused when it was computed
  if (size > kMaxRingSize) {
    if (e.refusedSize != size) {
      e.refusedSize = size;
      WriteLog(true, "SharedMap", 1,
               RingMapName(c.Port) + ": ring of " + std::to_string(size) + " bytes (" +
                   std::to_string(c.ValueFrameLen) + " x " + std::to_string(FramesPerMap) +
                   ") exceeds 1 GiB; the connection gets no ring.");
    }
    return false;
  }
  e.map = Map(RingMapName(c.Port), size, role);
  if (!e.map.valid()) return false;
  e.writable = role == MapRole::Writer;
  e.frameLen = c.ValueFrameLen;
  RingViews[i].store(e.map.data(), std::memory_order_release);
  return true;
}

void CloseConnectionMap(int16_t i) {
  if (!IsRingEntry(i)) return;
  std::lock_guard lock(g_mapsMutex);
  RingViews[i].store(nullptr, std::memory_order_release);
  g_rings[i].map.Close();
  g_rings[i].writable = false;
  g_rings[i].frameLen = 0;
}

void CloseIndexMap() {
  std::lock_guard lock(g_mapsMutex);
  IndexMapView.store(nullptr, std::memory_order_release);
  g_index.map.Close();
  g_index.writable = false;
}

void CloseAllMaps() {
  CloseIndexMap();
  for (int i = 1; i < kRingEntries; ++i) CloseConnectionMap(static_cast<int16_t>(i));
}

bool StoreIndexWord(int word, int32_t value) {
  if (word < 0 || word >= kIndexMapSize / 4) return false;
  uint8_t* view = IndexMapView.load(std::memory_order_acquire);
  if (!view || !g_index.writable) return false;
  std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(view + 4 * word)).store(value, std::memory_order_release);
  return true;
}

std::optional<int32_t> LoadIndexWord(int word) {
  if (word < 0 || word >= kIndexMapSize / 4) return std::nullopt;
  uint8_t* view = IndexMapView.load(std::memory_order_acquire);
  if (!view) return std::nullopt;
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(view + 4 * word)).load(std::memory_order_acquire);
}

std::span<const uint8_t> ReadRingSlot(int16_t i, int32_t slot) { return Slot(i, slot, false); }
std::span<uint8_t> WriteRingSlot(int16_t i, int32_t slot) { return Slot(i, slot, true); }

}  // namespace zym

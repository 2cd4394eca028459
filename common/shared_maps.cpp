#include "common/shared_maps.h"

#include <utility>
#include <vector>

#include "common/log.h"
#include "common/records.h"
#include "platform/thread_annotations.h"

namespace zym {

namespace {

using platform::SharedMemory;

// Opening and closing are rare and may take a while (the mapping itself):
// one lock keeps two threads from opening the same entry at once. The table's
// holds have a lock of their own, held only to copy or swap a pointer, so
// that readers never wait for a mapping being made.
Mutex g_openMutex;
Mutex g_viewsMutex;

struct Entry {
  SharedMapHold view GUARDED_BY(g_viewsMutex);
  // The object the view maps (rings): a configuration that names another one
  // for this entry replaces the view instead of reading the old ring.
  std::string name GUARDED_BY(g_openMutex);
  int64_t refusedSize GUARDED_BY(g_openMutex) = 0;  // last oversized ring logged, to log it once
};

Entry g_index;
Entry g_rings[kRingEntries];

// The objects this process made as the writer.
struct CreatedObject {
  std::string name;
  platform::SharedMemory::Identity identity;
};
std::vector<CreatedObject> g_createdAsWriter GUARDED_BY(g_openMutex);

bool IsRingEntry(int i) { return i >= 1 && i < kRingEntries; }

SharedMemory Map(const std::string& name, int64_t size, MapRole role, MapReport* report) REQUIRES(g_openMutex) {
  MapReport local;
  MapReport& out = report ? *report : local;
  out = {};
  if (role == MapRole::Writer) {
    platform::SharedMemory::CreateReport made;
    SharedMemory map =
        SharedMemory::CreateOwned(name, static_cast<uint64_t>(size), platform::kOwnedMapMode, &made);
    out.removed = std::move(made.removed);
    out.refused = std::move(made.refused);
    out.occupant = std::move(made.occupant);
    if (map.valid()) g_createdAsWriter.push_back({name, map.identity()});
    return map;
  }
  platform::SharedMemory::Refusal refusal = platform::SharedMemory::Refusal::None;
  SharedMemory map = SharedMemory::OpenForReading(name, static_cast<uint64_t>(size), &refusal, &out.refused);
  out.absent = refusal == platform::SharedMemory::Refusal::Absent;
  out.noAccess = refusal == platform::SharedMemory::Refusal::NoAccess;
  if (refusal == platform::SharedMemory::Refusal::Stranger) out.occupant = out.refused;
  return map;
}

SharedMapHold Hold(const Entry& e) {
  MutexLock lock(g_viewsMutex);
  return e.view;
}

void Publish(Entry& e, SharedMapHold view) {
  MutexLock lock(g_viewsMutex);
  e.view = std::move(view);
}

// Takes the table's hold out of the entry; the caller lets go of it after
// the lock, so that an unmap never happens under it.
SharedMapHold TakeOut(Entry& e) {
  MutexLock lock(g_viewsMutex);
  return std::exchange(e.view, nullptr);
}

}  // namespace

SharedMapView::SharedMapView(SharedMemory map, bool writable, int32_t frameLen, SharedMemory marks)
    : map_(std::move(map)), marks_(std::move(marks)), data_(map_.data()), size_(map_.size()), writable_(writable),
      frameLen_(frameLen > 0 ? frameLen : 0),
      frames_(frameLen > 0 ? static_cast<int64_t>(map_.size() / static_cast<std::size_t>(frameLen)) : 0) {}

SharedMapHold HoldIndexMap() { return Hold(g_index); }

SharedMapHold HoldRingMap(int16_t i) {
  if (!IsRingEntry(i)) return nullptr;
  return Hold(g_rings[i]);
}

std::string RingMapName(int32_t port) { return kRingNamePrefix + std::to_string(port); }
std::string RingMarksName(int32_t port) { return kRingMarksPrefix + std::to_string(port); }

int64_t ConnectionRingSize(const ConnectionConfig& config, int16_t i) {
  if (i < 1 || i > ConnectionLimit(config)) return 0;
  // 64 bits: 100000 frames of 32767 bytes overflow 32-bit arithmetic.
  return int64_t{config.Connections[i].ValueFrameLen} * int64_t{config.FramesPerMap};
}

// A writer's view still stands for its object: mapped by a writer, and the
// name not removed or made again since (a service that ended and started
// again in one process makes its maps anew).
static bool StillTheWriters(const SharedMapHold& view) { return view->writable() && view->StillNamed(); }

bool CreateIndexMap(MapRole role, MapReport* report) {
  SharedMapHold dropped;
  MutexLock lock(g_openMutex);
  if (const SharedMapHold held = Hold(g_index); held && (role == MapRole::Reader || StillTheWriters(held)))
    return true;
  dropped = TakeOut(g_index);
  SharedMemory map = Map(kIndexMapName, kIndexMapSize, role, report);
  if (!map.valid()) return false;
  Publish(g_index, std::make_shared<const SharedMapView>(std::move(map), role == MapRole::Writer, 0));
  return true;
}

bool OpenConnectionMap(int16_t i, MapRole role) {
  // The sizes come from one snapshot, held for the whole open.
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  return OpenConnectionMap(*config, i, role);
}

namespace {

// The ring `config` gives entry i: its name and size; size 0 for none.
struct WantedRing {
  std::string name;
  int64_t size = 0;
  int32_t frameLen = 0;
};
WantedRing WantedRingOf(const ConnectionConfig& config, int16_t i) {
  if (!IsRingEntry(i) || i > ConnectionLimit(config)) return {};
  const TConnection& c = config.Connections[static_cast<std::size_t>(i)];
  return {RingMapName(c.Port), ConnectionRingSize(config, i), c.ValueFrameLen};
}

bool Maps(const Entry& e, const SharedMapHold& view, const WantedRing& want) REQUIRES(g_openMutex) {
  return view && e.name == want.name && static_cast<int64_t>(view->size()) == want.size &&
         view->frameLen() == want.frameLen;
}

}  // namespace

bool OpenConnectionMap(const ConnectionConfig& config, int16_t i, MapRole role, MapReport* report,
                       WriterMarks writerMarks) {
  if (!IsRingEntry(i)) return false;
  MutexLock lock(g_openMutex);
  Entry& e = g_rings[i];
  const WantedRing want = WantedRingOf(config, i);
  SharedMapHold old = Hold(e);
  if (old && want.size > 0 && Maps(e, old, want) && (role == MapRole::Reader || StillTheWriters(old)))
    return true;
  // Mapped for another configuration (another port, frame length or ring
  // size): that ring is no longer this connection's. A thread still reading
  // it keeps its own hold; the table lets go now.
  if (old) {
    old.reset();
    SharedMapHold dropped = TakeOut(e);
    e.name.clear();
  }
  if (want.size <= 0) return false;  // none in the list, or no frame layout
  const TConnection& c = config.Connections[static_cast<std::size_t>(i)];
  if (want.size > kMaxRingSize) {
    if (e.refusedSize != want.size) {
      e.refusedSize = want.size;
      WriteLog(true, "SharedMap", 1,
               want.name + ": ring of " + std::to_string(want.size) + " bytes (" + std::to_string(c.ValueFrameLen) +
                   " x " + std::to_string(config.FramesPerMap) + ") exceeds 1 GiB; the connection gets no ring.");
    }
    return false;
  }
  // The writer's marks come first: a reader that finds the ring finds them.
  const std::string marksName = RingMarksName(c.Port);
  const int64_t marksSize = int64_t{config.FramesPerMap} * kSlotMarkSize;
  SharedMemory marks;
  if (role == MapRole::Writer && writerMarks == WriterMarks::Made) {
    MapReport marksReport;
    marks = Map(marksName, marksSize, role, &marksReport);
    if (!marks.valid())
      WriteLog(true, "SharedMap", 2,
               marksName + " cannot be made (" + marksReport.refused +
                   "); the ring's frames before the connection's first value are not told apart from values.");
  }
  SharedMemory map = Map(want.name, want.size, role, report);
  if (!map.valid()) return false;
  if (role == MapRole::Reader) {
    // Absent for a ring of another writer: its frames all count as values.
    MapReport marksReport;
    marks = Map(marksName, marksSize, role, &marksReport);
  }
  e.name = want.name;
  Publish(e, std::make_shared<const SharedMapView>(std::move(map), role == MapRole::Writer, c.ValueFrameLen,
                                                   std::move(marks)));
  return true;
}

void CloseConnectionMapsNotOf(const ConnectionConfig& config) {
  for (int16_t i = 1; i < kRingEntries; ++i) {
    SharedMapHold dropped;
    MutexLock lock(g_openMutex);
    Entry& e = g_rings[i];
    const SharedMapHold view = Hold(e);
    if (!view || Maps(e, view, WantedRingOf(config, i))) continue;
    dropped = TakeOut(e);
    e.name.clear();
  }
}

bool ReopenIndexMap(MapRole role) {
  SharedMapHold dropped;
  MutexLock lock(g_openMutex);
  SharedMemory map = Map(kIndexMapName, kIndexMapSize, role, nullptr);
  if (!map.valid()) {
    dropped = TakeOut(g_index);
    return false;
  }
  dropped = TakeOut(g_index);
  Publish(g_index, std::make_shared<const SharedMapView>(std::move(map), role == MapRole::Writer, 0));
  return true;
}

void CloseConnectionMap(int16_t i) {
  if (!IsRingEntry(i)) return;
  SharedMapHold dropped;
  {
    MutexLock lock(g_openMutex);
    dropped = TakeOut(g_rings[i]);
    g_rings[i].name.clear();
  }
}

void CloseIndexMap() {
  SharedMapHold dropped;
  {
    MutexLock lock(g_openMutex);
    dropped = TakeOut(g_index);
  }
}

void CloseAllMaps() {
  CloseIndexMap();
  for (int i = 1; i < kRingEntries; ++i) CloseConnectionMap(static_cast<int16_t>(i));
}

void RemoveMapsCreatedAsWriter() {
  std::vector<CreatedObject> created;
  {
    MutexLock lock(g_openMutex);
    created.swap(g_createdAsWriter);
  }
  for (const CreatedObject& o : created) platform::RemoveSharedMemoryIfSame(o.name, o.identity);
}

bool IndexMapReplaced() {
  const SharedMapHold view = HoldIndexMap();
  return view && !view->StillNamed();
}

bool StoreIndexWord(int word, int32_t value) {
  const SharedMapHold view = HoldIndexMap();
  return view && view->StoreWord(word, value);
}

std::optional<int32_t> LoadIndexWord(int word) {
  const SharedMapHold view = HoldIndexMap();
  if (!view) return std::nullopt;
  return view->LoadWord(word);
}

HeldSlot<const uint8_t> ReadRingSlot(int16_t i, int32_t slot) {
  SharedMapHold view = HoldRingMap(i);
  if (!view) return {};
  const std::span<const uint8_t> bytes = view->ReadSlot(slot);
  if (bytes.empty()) return {};
  return {std::move(view), bytes};
}

HeldSlot<uint8_t> WriteRingSlot(int16_t i, int32_t slot) {
  SharedMapHold view = HoldRingMap(i);
  if (!view) return {};
  const std::span<uint8_t> bytes = view->WriteSlot(slot);
  if (bytes.empty()) return {};
  return {std::move(view), bytes};
}

}  // namespace zym
